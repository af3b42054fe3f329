// The error of a request the user asked wrongly: an unknown stat or node, a wrong instance or key
// count, a bad instance text. Its message is one line in the user's terms; a front end shows it
// as it stands.
#pragma once

#include <stdexcept>
#include <string>

namespace Client {

class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace Client
