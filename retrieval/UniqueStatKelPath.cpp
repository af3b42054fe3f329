/*
 * Builds the grouping key of a read: the node's decimal number, then each instance text after a
 * newline.
 */
#include "retrieval/UniqueStatKelPath.h"

#include <limits>

#include "retrieval/NumberText.h"

namespace StatsRegistry {

UniqueStatKelPath::~UniqueStatKelPath() = default;

std::string UniqueStatKelPath::GetUniqueKey(unsigned int node, std::vector<std::string> const& attrInstances) {
    // The node's decimal text takes at most this many characters.
    constexpr size_t kNodeDigits = std::numeric_limits<unsigned int>::digits10 + 1;
    // The reserve covers at most kNodeDigits plus one separator and the text of each instance, so
    // the appends below never regrow the string. For example, node 3 with {"a", "bc"} gives
    // "3\na\nbc".
    size_t length = kNodeDigits;
    for (const auto& instance : attrInstances) length += 1 + instance.size();
    std::string key;
    key.reserve(length);
    NumberText::AppendUnsigned64(key, node);
    for (const auto& instance : attrInstances) {
        key += '\n';
        key += instance;
    }
    return key;
}

}  // namespace StatsRegistry
