// Host description files: a simulated host written as JSON, read into a Sim::Host.
//
// The format (docs/host-format.md) describes the host as a user thinks of it: VMs with their
// managed object id, world id, world group id, vCPUs, vNIC ports, virtual disks (vSCSI handle and
// device name) and the LUNs they use; the host's LUNs, storage adapters, storage paths and
// physical NICs; and under "values" in each object the value of any of that object's stats, by
// stat name (the object type follows from where the object stands); and "nodeHashes", the node
// hashes the host's kernel publishes where they differ from the compiled-in schema's; "motion",
// the seed of a host whose values move (Host::motionSeed, EvolvingHost.h).
//
// Guarantees: a file is read completely and checked completely before anything is returned: the
// result is either a whole Host that BuildTree accepts, with every value the file omits completed
// by the host model (CompleteValues), or an exception. Nothing is cached.
// Warnings: a file with values outside their unit's range (a percentage outside 0 to 100, a
// negative size, time, rate, ...) is still read; one line per file goes to `warnings`:
// "SOURCE:LINE:COLUMN: POINTER: warning: 140 percent is outside 0 to 100", followed by
// " (and N more values outside their unit's range)" when there are more. A file whose given values
// break a rule of the host model (HostRules.h) is read too, with one more line at the first given
// value that takes part: "SOURCE:LINE:COLUMN: POINTER: warning: the host's mem.capacity.usage
// (4194304) is above the host's mem.capacity.usable (1048576)", followed by
// " (and N more contradictions)" when there are more.
// Throws: HostFileError, whose what() is one line "SOURCE:LINE:COLUMN: POINTER: MESSAGE" (LINE
// and COLUMN 1-based, COLUMN in bytes; POINTER the JSON pointer of the offending value, left out
// for syntax errors and for the whole document) or "SOURCE: MESSAGE" when the file cannot be
// read. MESSAGE says what was expected and what was found.
#pragma once

#include <cstddef>
#include <iostream>
#include <stdexcept>
#include <string>

#include "sim/Host.h"

namespace Sim {

class HostFileError : public std::runtime_error {
public:
    // `line` 0: the error has no position (the file could not be read).
    HostFileError(std::string source, std::size_t line, std::size_t column, std::string pointer,
                  std::string message);

    const std::string& Source() const noexcept { return source_; }
    std::size_t Line() const noexcept { return line_; }
    std::size_t Column() const noexcept { return column_; }
    const std::string& Pointer() const noexcept { return pointer_; }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string source_;
    std::size_t line_;
    std::size_t column_;
    std::string pointer_;
    std::string message_;
};

// The only version of the format: the value of the top-level member "version".
constexpr int kHostFileVersion = 1;

// Reads the file at `path`; `path` names the source in messages.
// THROWS HostFileError (see above).
Host LoadHostFile(const std::string& path, std::ostream& warnings = std::cerr);

// Reads a host description held in memory; `source` names it in messages.
// THROWS HostFileError (see above).
Host ParseHostText(const std::string& text, const std::string& source, std::ostream& warnings = std::cerr);

}  // namespace Sim
