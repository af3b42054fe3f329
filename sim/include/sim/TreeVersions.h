// A sysinfo tree that changes while it is read, as a host's kernel does.
//
// TreeVersions is the accessor's backend in place of one Tree: it holds the current version (an
// immutable Tree) and hands every accessor operation to the version current when the operation
// starts. Publish swaps in the next version atomically: an operation sees one whole version,
// never a mix, and a change may land between any two operations of one accessor or of one
// collection (a listing and the read that follows it see different versions).
//
// A change can also be planned at a chosen point: ChangeAfter runs a callback right after the
// n-th operation of a kind on a node (between a listing and the read of what it listed, say), on
// the thread of that operation, before the operation returns to its caller.
//
// Guarantees: a published version is never written again (it is shared with readers that may
// still hold it; each lives as long as its last reader). Counters and faults are those of each
// version (Tree.h).
// Threads: any number of readers and one or more writers (Publish) at once; ChangeAfter and
// ClearChanges are for set-up, not while operations run.
// Throws: the operations throw what the version's Tree throws; ChangeAfter's callback is run as
// part of the operation, and what it throws reaches the operation's caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/Tree.h"

namespace Sim {

class TreeVersions final : public TarnCtl::Util::Sysinfo::Backend {
public:
    // THROWS std::invalid_argument for an empty `first`.
    explicit TreeVersions(std::shared_ptr<const Tree> first);
    ~TreeVersions() override;
    TreeVersions(const TreeVersions&) = delete;
    TreeVersions& operator=(const TreeVersions&) = delete;

    // Makes `next` the version every operation from now on reads. THROWS std::invalid_argument
    // for an empty `next` (the current version stays).
    void Publish(std::shared_ptr<const Tree> next);
    std::shared_ptr<const Tree> Current() const;
    // How many versions were published after the first.
    uint64_t Published() const noexcept { return published_.load(std::memory_order_acquire); }

    // Runs `change` once, after the `nth` (1 for the first) operation `op` on `node` counted from
    // this call, whatever that operation's outcome. Ops: Bind, List or Get.
    // THROWS std::invalid_argument for another op or `nth` 0.
    void ChangeAfter(Op op, unsigned node, uint64_t nth, std::function<void()> change);
    void ClearChanges();

    void Bind(unsigned node) const override;
    void AddInstancePath(unsigned node, const Key* path, unsigned count) const override;
    void SetInstance(unsigned node, const Key& key, const Key* path, unsigned count) const override;
    void List(unsigned node, const Key* path, unsigned count, std::vector<std::string>& out) const override;
    void List(unsigned node, const Key* path, unsigned count, std::vector<unsigned long long>& out) const override;
    void Get(unsigned node, const Key* path, unsigned count, void* buffer, unsigned size) const override;

private:
    struct Planned;
    // Runs the planned changes that `op` on `node` brings due.
    void Passed(Op op, unsigned node) const;
    template <class Call>
    void Run(Op op, unsigned node, Call call) const;

    std::shared_ptr<const Tree> current_;  // read and written with the atomic shared_ptr functions
    std::atomic<uint64_t> published_{0};
    std::vector<std::unique_ptr<Planned>> planned_;
    std::atomic<bool> anyPlanned_{false};
};

// Makes `versions` the backend every accessor binds to (see Install in Tree.h).
void Install(std::shared_ptr<TreeVersions> versions);

}  // namespace Sim
