// Requests of `tarnstats get`: what the user typed, checked against the statNames, and what the
// library is asked for it.
//
// A request is a stat (as StatNames::Resolve reads it) followed by one instance per attribute
// level of the stat, synthetic levels included, or by no instance at all, which means "*" on every
// level. An integer level (data type "int", except a virtual disk level, which takes the disk's
// device name) takes a decimal number or "*", kept without leading zeros (01001 is asked, and
// shown, as 1001); any level rejects an empty text.
//
// A VM moid level names a VM by its managed object id and is no level of the sysinfo tree: the
// library leaves it out of the kernel path and puts back in a result whatever text was asked, so
// it cannot tell which ports a VM owns. The tool, which knows the host, asks the library per VM
// instead, and only ever for ports the VM owns: LibraryRequests turns "*" at a VM moid level into
// one request per VM of the host (or the VM named), and "*" at the vNIC port level after it into
// that VM's ports; "*" for the VM with a port gives the VM that owns the port; a VM and a port
// are asked as they stand when the VM owns the port. Anything else (a moid that names no VM of
// the host, a port no VM owns, a port of another VM, a VM without vNIC) gives no request, and
// `whyNone` (when given) receives the reason in the user's terms, e.g. "no VM has the moid
// moid-999". The result is then empty.
//
// Throws: ParseRequest throws UsageError with the reason (unknown or ambiguous stat, wrong
// instance count with the attribute names, and a hint to quote '*' when some of the words name
// files, bad instance text).
#pragma once

#include <string>
#include <vector>

#include "client/HostObjects.h"
#include "client/StatNames.h"

namespace Client {

struct Request {
    long statId = 0;
    std::vector<std::string> instances;  // one per attribute level
};

// `words` is STAT [INSTANCE...]; REQUIRES: it is not empty. THROWS UsageError.
Request ParseRequest(const StatNames& statNames, const std::vector<std::string>& words);

// The request's text for messages: "virtualDisk.throughput.usage@vDisk 2001 *".
std::string RequestText(const StatNames& statNames, const Request& request);

// The requests that the library answers for `request` on `host` (see above), in host order. When
// the result is empty because the host has no such VM or port, `*whyNone` says so; it is left
// alone otherwise.
std::vector<Request> LibraryRequests(const StatNames& statNames, const HostObjects& host, const Request& request,
                                     std::string* whyNone = nullptr);

// Why `request` yields no value on `host`, in the user's terms, from what the host holds: the
// first named instance the host lacks ("no virtual disk under world group 1001 (1001 is the world
// id of moid-101, whose world group is 2001)", "no VM with world id 7"), or that the host has no
// object of the stat's kind. "" when the host holds every instance named.
std::string NoValueReason(const StatNames& statNames, const HostObjects& host, const Request& request);

}  // namespace Client
