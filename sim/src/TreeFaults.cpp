// Path checks shared by set-up and reads, and fault injection.
#include <stdexcept>

#include "Keel/KeelException.h"
#include "Messages.h"
#include "TreeImpl.h"

namespace Sim {

// `setup` selects the exception: std::invalid_argument for set-up calls, KeelException for reads.
// The checks run in order: the key limit, the exact key count, then the kind of each key against
// its level.
void Tree::Impl::CheckShape(const char* op, bool setup, unsigned node, unsigned need, const Key* path,
                            unsigned count) const {
    // fail never returns, because both throw helpers are noreturn.
    auto fail = [&](const std::string& reason) {
        if (setup) {
            detail::ThrowInvalid(op, node, &nodes[node], path, count, reason);
        }
        detail::ThrowKeel(op, node, &nodes[node], path, count, reason);
    };
    if (count > kMaxPathKeys) {
        fail("more than " + std::to_string(kMaxPathKeys) + " instance keys given");
    }
    // With need 2 and count 1 the reason reads "takes 2 instance keys, 1 given".
    if (count != need) {
        fail("takes " + std::to_string(need) + " instance key" + (need == 1 ? "" : "s") + ", " +
             std::to_string(count) + " given");
    }
    const std::vector<unsigned>& lv = levels[node];
    // Here count equals need, and need never exceeds the node's level count, so lv[i] stays in
    // range.
    for (unsigned i = 0; i < count; ++i) {
        const NodeInfo& level = nodes[lv[i]];
        if (path[i].isInteger != level.isIntegerInstance) {
            fail("key " + std::to_string(i) + " (" + detail::KeyText(path[i]) + ") is " +
                 detail::KindText(path[i].isInteger) + ", but level " + detail::NodeText(lv[i], &level) +
                 " takes " + detail::KindText(level.isIntegerInstance) + " keys");
        }
    }
}

// Looks only in the deepest covered level's instance map. An instance is added only under an
// existing parent path, so a stored full path implies all its prefixes. An empty path always
// exists.
bool Tree::Impl::Exists(unsigned node, const Key* path, unsigned n) const noexcept {
    if (n == 0) {
        return true;
    }
    return Store(levels[node][n - 1]).instances.Contains(path, n);
}

// Names the first missing prefix, for example key 1 of [3, "disk9"] when "disk9" is absent below
// [3]. Gives an empty string when every level exists.
std::string Tree::Impl::MissingReason(unsigned node, const Key* path, unsigned n) const {
    const std::vector<unsigned>& lv = levels[node];
    for (unsigned i = 0; i < n; ++i) {
        if (!Store(lv[i]).instances.Contains(path, i + 1)) {
            return "key " + std::to_string(i) + " (" + detail::KeyText(path[i]) + ") names no instance of " +
                   detail::NodeText(lv[i], &nodes[lv[i]]) + " below " + PathText(path, i);
        }
    }
    return std::string();
}

const Fault* Tree::Impl::Fire(Op op, unsigned node, const Key* path, unsigned count) const {
    // The per-node bit mask lets nodes with no fault for this operation skip the list scan.
    if ((faultOps[node] & detail::OpBit(op)) == 0) {
        return nullptr;
    }
    // Faults are tried in the order they were added, and the first match wins.
    for (const auto& entry : faults) {
        const Fault& f = entry->fault;
        if (f.op != op || f.node != node) {
            continue;
        }
        // An anyPath fault matches every call. Otherwise the path must be equal, and a null path,
        // as Bind passes, never matches.
        if (!f.anyPath && (path == nullptr || !detail::SamePath(f.path, path, count))) {
            continue;
        }
        // times -1 means unlimited. Otherwise the compare-exchange decrements `left` only while it
        // is positive, so concurrent callers together fire the fault at most `times` times. An
        // exhausted fault is skipped, and a later one may still match.
        if (f.times >= 0) {
            long left = entry->left.load(std::memory_order_relaxed);
            bool taken = false;
            while (left > 0 && !taken) {
                taken = entry->left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed);
            }
            if (!taken) {
                continue;
            }
        }
        return &f;
    }
    return nullptr;
}

// Rejects a node out of range, a copy fault on any operation but Get, and times below -1.
void Tree::AddFault(Fault fault) {
    if (fault.node >= NodeCount()) {
        throw std::invalid_argument("fault on sysinfo node " + std::to_string(fault.node) + ": node out of range");
    }
    const bool copyKind = fault.kind == Fault::Kind::CopyNothing || fault.kind == Fault::Kind::CopyPrefix;
    if (copyKind && fault.op != Op::Get) {
        throw std::invalid_argument("fault on sysinfo node " + std::to_string(fault.node) +
                                    ": copy faults apply to Get only");
    }
    if (fault.times < -1) {
        throw std::invalid_argument("fault on sysinfo node " + std::to_string(fault.node) + ": times below -1");
    }
    auto entry = std::make_unique<detail::FaultEntry>();
    entry->left.store(fault.times, std::memory_order_relaxed);
    // Bits are only added here; only ClearFaults zeroes them.
    impl_->faultOps[fault.node] = static_cast<uint8_t>(impl_->faultOps[fault.node] | detail::OpBit(fault.op));
    entry->fault = std::move(fault);
    impl_->faults.push_back(std::move(entry));
}

// Drops every fault and zeroes every node's mask, so later calls skip the scan.
void Tree::ClearFaults() {
    impl_->faults.clear();
    impl_->faultOps.assign(impl_->nodes.size(), 0);
}

namespace detail {

// ThrowOther throws std::runtime_error; every other kind throws KeelException, each carrying the
// fault text.
void RaiseFault(const Fault& f) {
    if (f.kind == Fault::Kind::ThrowOther) {
        throw std::runtime_error(f.text);
    }
    throw Keel::Lib::KeelException(f.text);
}

// Gives the number of bytes a Get copies. CopyNothing gives 0, and CopyPrefix gives the smaller of
// f.bytes and the record size: 4 of 16 gives 4, 32 of 16 gives 16. Any other kind throws.
std::size_t ApplyGetFault(const Fault& f, std::size_t bytes) {
    switch (f.kind) {
        case Fault::Kind::CopyNothing:
            return 0;
        case Fault::Kind::CopyPrefix:
            return f.bytes < bytes ? f.bytes : bytes;
        default:
            RaiseFault(f);
    }
}

}  // namespace detail

// Does nothing beyond firing any fault registered for AddInstancePath on this node and path.
void Tree::AddInstancePath(unsigned node, const Key* path, unsigned count) const {
    if (const Fault* f = impl_->Fire(Op::AddInstancePath, node, path, count)) {
        detail::RaiseFault(*f);
    }
}

}  // namespace Sim
