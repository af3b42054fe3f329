/*
 * Keeps the current Tree version behind a shared_ptr that is swapped atomically: Publish replaces
 * it and Current reads it. Bind, List and Get run on the version that is current when the call
 * starts, then pass through Passed. Passed counts down the changes planned by ChangeAfter, and the
 * call that takes a plan's count to zero runs its change. This happens whether that call returned
 * or threw. AddInstancePath and SetInstance go straight to the current version and are never
 * counted.
 */
#include "sim/TreeVersions.h"

#include <stdexcept>
#include <utility>

namespace Sim {

// One planned change, run once after the nth pass of `op` at `node`; `left` counts the passes
// still to come and stops at zero.
struct TreeVersions::Planned {
    Op op;
    unsigned node;
    std::atomic<uint64_t> left;
    std::function<void()> change;
};

TreeVersions::TreeVersions(std::shared_ptr<const Tree> first) : current_(std::move(first)) {
    if (!current_) throw std::invalid_argument("TreeVersions: no first version");
}

TreeVersions::~TreeVersions() = default;

void TreeVersions::Publish(std::shared_ptr<const Tree> next) {
    if (!next) throw std::invalid_argument("TreeVersions: an empty version");
    // Current loads with acquire, so a reader that sees the new pointer also sees the tree as it
    // was built before Publish.
    std::atomic_store_explicit(&current_, std::move(next), std::memory_order_release);
    published_.fetch_add(1, std::memory_order_acq_rel);
}

std::shared_ptr<const Tree> TreeVersions::Current() const { return std::atomic_load_explicit(&current_, std::memory_order_acquire); }

void TreeVersions::ChangeAfter(Op op, unsigned node, uint64_t nth, std::function<void()> change) {
    // Only these three ops go through Run and Passed, so a plan for any other op could never fire.
    if (op != Op::Bind && op != Op::List && op != Op::Get) throw std::invalid_argument("ChangeAfter: only Bind, List or Get");
    // Zero is refused because the countdown runs its change on the step from 1 to 0; with nth = 1
    // it runs after the first pass.
    if (nth == 0) throw std::invalid_argument("ChangeAfter: nth counts from 1");
    auto planned = std::make_unique<Planned>();
    planned->op = op;
    planned->node = node;
    planned->left.store(nth, std::memory_order_relaxed);
    planned->change = std::move(change);
    planned_.push_back(std::move(planned));
    // Lets Passed skip its loop entirely while nothing is planned.
    anyPlanned_.store(true, std::memory_order_release);
}

void TreeVersions::ClearChanges() {
    anyPlanned_.store(false, std::memory_order_release);
    planned_.clear();
}

void TreeVersions::Passed(Op op, unsigned node) const {
    if (!anyPlanned_.load(std::memory_order_acquire)) return;
    for (const auto& p : planned_) {
        if (p->op != op || p->node != node) continue;
        uint64_t left = p->left.load(std::memory_order_relaxed);
        // The thread that takes the count from 1 to 0 runs the change; the others pass.
        while (left > 0 && !p->left.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel)) {
        }
        // After a successful exchange `left` holds the old count. With nth = 3, the third pass
        // takes 1 to 0 and runs the change; later passes find 0 and leave it.
        if (left == 1) p->change();
    }
}

template <class Call>
void TreeVersions::Run(Op op, unsigned node, Call call) const {
    // The local copy keeps this version alive for the whole call, even if a change publishes a new
    // one meanwhile.
    const std::shared_ptr<const Tree> version = Current();
    try {
        call(*version);
    } catch (...) {
        // A refused call still counts as a pass, and its exception is rethrown once the count is
        // taken.
        Passed(op, node);
        throw;
    }
    Passed(op, node);
}

void TreeVersions::Bind(unsigned node) const {
    Run(Op::Bind, node, [&](const Tree& t) { t.Bind(node); });
}

void TreeVersions::AddInstancePath(unsigned node, const Key* path, unsigned count) const {
    Current()->AddInstancePath(node, path, count);
}

void TreeVersions::SetInstance(unsigned node, const Key& key, const Key* path, unsigned count) const {
    Current()->SetInstance(node, key, path, count);
}

void TreeVersions::List(unsigned node, const Key* path, unsigned count, std::vector<std::string>& out) const {
    Run(Op::List, node, [&](const Tree& t) { t.List(node, path, count, out); });
}

void TreeVersions::List(unsigned node, const Key* path, unsigned count, std::vector<unsigned long long>& out) const {
    Run(Op::List, node, [&](const Tree& t) { t.List(node, path, count, out); });
}

void TreeVersions::Get(unsigned node, const Key* path, unsigned count, void* buffer, unsigned size) const {
    Run(Op::Get, node, [&](const Tree& t) { t.Get(node, path, count, buffer, size); });
}

void Install(std::shared_ptr<TreeVersions> versions) { TarnCtl::Util::Sysinfo::Backend::Install(std::move(versions)); }

}  // namespace Sim
