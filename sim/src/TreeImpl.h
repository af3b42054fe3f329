// Internal: the data of a Tree, shared by its set-up, fault and read units.
//
// Everything the read path touches is immutable once set up, except the counters and the
// firing counts of limited faults, which are atomics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PathMap.h"
#include "sim/Tree.h"

namespace Sim {
namespace detail {

// The instances of one instance node below one path, in insertion order, in the form List
// hands them out.
struct InstanceList {
    std::vector<unsigned long long> numbers;  // integer-keyed nodes
    std::vector<std::string> names;           // string-keyed nodes
    std::size_t nameBytes = 0;                // the names' lengths summed
    uint64_t mirrorAt = 0;                    // offset of its bytes in the crossing file
};

// A stored record.
struct Record {
    std::vector<uint8_t> bytes;
    uint64_t mirrorAt = 0;  // offset of its bytes in the crossing file
};

struct Present {};

// What is stored at one node.
struct NodeStore {
    PathMap<InstanceList> children;          // instance nodes: keyed by the path above the node
    PathMap<Present> instances;              // instance nodes: keyed by the full path, own key last
    PathMap<Record> records;                 // leaves: keyed by the full read path
};

struct alignas(64) CounterCell {
    std::atomic<uint64_t> binds{0};
    std::atomic<uint64_t> lists{0};
    std::atomic<uint64_t> gets{0};
};

struct FaultEntry {
    Fault fault;
    std::atomic<long> left{0};  // firings left when fault.times >= 0
};

// Kernel crossing: a file in memory that holds a copy of every record, instance list and node
// descriptor, read back with one positional read per accessor operation. Set-up appends (the file
// only grows; a rewritten record or a grown list gets a new copy); reads are thread-safe.
class Crossing {
public:
    Crossing() = default;
    ~Crossing();
    Crossing(const Crossing&) = delete;
    Crossing& operator=(const Crossing&) = delete;

    bool On() const noexcept { return fd_ >= 0; }
    // THROWS std::runtime_error when no file can be made.
    void Open();
    void Close() noexcept;
    // Appends `n` bytes; returns their offset. THROWS std::runtime_error on a failed write.
    uint64_t Append(const void* data, std::size_t n);
    // One pread of `n` bytes at `at` into `to` (n may be 0: the call is made all the same).
    // THROWS std::runtime_error on a failed or short read.
    void Read(void* to, std::size_t n, uint64_t at) const;
    uint64_t Count() const noexcept { return count_.load(std::memory_order_relaxed); }
    void ResetCount() noexcept { count_.store(0, std::memory_order_relaxed); }

private:
    int fd_ = -1;
    uint64_t end_ = 0;
    mutable std::atomic<uint64_t> count_{0};
};

constexpr uint8_t OpBit(Op op) noexcept { return static_cast<uint8_t>(1U << static_cast<unsigned>(op)); }

// Throws what a fired throwing fault asks for.
[[noreturn]] void RaiseFault(const Fault& f);
// Applies a fired Get fault: throws for the throwing kinds, else returns how many of `bytes`
// bytes to copy.
std::size_t ApplyGetFault(const Fault& f, std::size_t bytes);

}  // namespace detail

// What a tree knows of its nodes; never changed once made.
struct Tree::Shape {
    std::vector<NodeInfo> nodes;
    // Per node: its instance levels from the top down (instance ancestors, then the node itself
    // when it is an instance node), and how many of them are ancestors.
    std::vector<std::vector<unsigned>> levels;
    std::vector<unsigned> ancestorCount;
};

struct Tree::Impl {
    explicit Impl(std::shared_ptr<const Shape> shape_);

    std::shared_ptr<const Shape> shape;
    const std::vector<NodeInfo>& nodes;
    const std::vector<std::vector<unsigned>>& levels;
    const std::vector<unsigned>& ancestorCount;
    // Per node, made when something is first stored there (most nodes of a tree stay empty);
    // `stored` lists the nodes that have one.
    std::vector<std::unique_ptr<detail::NodeStore>> stores;
    std::vector<unsigned> stored;
    std::unique_ptr<detail::CounterCell[]> counters;
    std::vector<std::unique_ptr<detail::FaultEntry>> faults;
    std::vector<uint8_t> faultOps;  // per node: OpBit of every op with a fault
    detail::Crossing crossing;

    // Copies into the crossing file (when it is open): every node descriptor (8 bytes per node,
    // at 8 * node), every instance list and record.
    void MirrorAll();
    void MirrorList(detail::InstanceList& list);
    void MirrorRecord(detail::Record& record);

    // The store of `node`: an empty one when nothing was stored there.
    const detail::NodeStore& Store(unsigned node) const noexcept {
        static const detail::NodeStore kEmpty;
        return stores[node] ? *stores[node] : kEmpty;
    }
    detail::NodeStore& MutableStore(unsigned node) {
        if (!stores[node]) {
            stored.reserve(stored.size() + 1);
            stores[node].reset(new detail::NodeStore);
            stored.push_back(node);
        }
        return *stores[node];
    }

    // Checks count and kinds of `path` against the first `need` levels of `node`; throws
    // KeelException (read) or std::invalid_argument (set-up) naming `op`.
    void CheckShape(const char* op, bool setup, unsigned node, unsigned need, const Key* path,
                    unsigned count) const;
    // Whether the first `n` keys of `path` name existing instances of the first `n` levels of
    // `node` (checks only the deepest, which implies the others).
    bool Exists(unsigned node, const Key* path, unsigned n) const noexcept;
    // The reason text for the first key of `path` that names no instance, or "" when all do.
    std::string MissingReason(unsigned node, const Key* path, unsigned n) const;
    // The first matching fault that still fires (taking one firing), or null.
    const Fault* Fire(Op op, unsigned node, const Key* path, unsigned count) const;
};

}  // namespace Sim
