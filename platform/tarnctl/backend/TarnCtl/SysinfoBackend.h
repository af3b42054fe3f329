// The bundled kernel control library's hook for a record source: what a Sysinfo accessor asks of
// whatever stands in for the kernel (the in-memory tree of the simulator).
//
// Not part of the library's interface as a host ships it: only the bundled build has it.
//
// A backend is installed process-wide; an accessor takes the one installed when it is bound and
// keeps reading it, so a backend that is replaced must outlive its accessors (Install keeps a
// reference until the next Install). Every call may throw Keel::Lib::KeelException, which the
// accessor passes on unchanged; paths are handed over as the accessor holds them: `count` keys
// from the top down, or kMaxPathKeys + 1 for a path that has overflowed (then only kMaxPathKeys
// keys are readable).
// Threads: a backend is called from any number of accessors at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TarnCtl/Sysinfo.h"

namespace TarnCtl {
namespace Util {

class Sysinfo::Backend {
public:
    using Key = Sysinfo::Key;
    static constexpr unsigned kMaxPathKeys = Sysinfo::kMaxPathKeys;

    virtual ~Backend();

    // An accessor is being bound to `node`. THROWS when the node is unknown.
    virtual void Bind(unsigned node) const = 0;
    // A key was appended; `path` holds the path with it (null when the path has overflowed).
    virtual void AddInstancePath(unsigned node, const Key* path, unsigned count) const = 0;
    // THROWS when `node` takes no single key; `path` is the accessor's current path, for messages.
    virtual void SetInstance(unsigned node, const Key& key, const Key* path, unsigned count) const = 0;
    virtual void List(unsigned node, const Key* path, unsigned count, std::vector<std::string>& out) const = 0;
    virtual void List(unsigned node, const Key* path, unsigned count,
                      std::vector<unsigned long long>& out) const = 0;
    virtual void Get(unsigned node, const Key* path, unsigned count, void* buffer, unsigned size) const = 0;

    // Makes `backend` the one accessors bind to from now on; an empty pointer removes it (then
    // every bind throws "no sysinfo tree installed").
    static void Install(std::shared_ptr<Backend> backend);
    static std::shared_ptr<Backend> Installed();
    // The installed backend without taking a reference, or null.
    static const Backend* Current() noexcept;
};

}  // namespace Util
}  // namespace TarnCtl
