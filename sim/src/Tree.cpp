// Construction, set-up, counters and installation of the in-memory sysinfo tree.
#include <stdexcept>
#include <utility>

#include "Messages.h"
#include "sim/Tree.h"
#include "TreeImpl.h"

namespace Sim {

namespace {

// Reports a malformed node table; these errors are raised by the constructor, not by tree
// operations.
[[noreturn]] void BadTable(unsigned node, const std::string& reason) {
    throw std::invalid_argument("sysinfo node table: node " + std::to_string(node) + ": " + reason);
}

// Fills levels/ancestorCount of `node` and of every node on its way up that lacks them.
void ComputeLevels(Tree::Shape& impl, std::vector<bool>& done, unsigned node) {
    std::vector<unsigned> chain;  // nodes to fill, bottom up
    unsigned cur = node;
    // Climbs until it meets a node whose levels are already filled; everything collected on the
    // way is filled below.
    while (!done[cur]) {
        chain.push_back(cur);
        // The root is its own parent, so without this break the walk would revisit it forever.
        if (cur == 0) {
            break;
        }
        // More steps than there are nodes means some node repeated, so the parent links loop
        // without reaching the root.
        if (chain.size() > impl.nodes.size()) {
            BadTable(node, "parent links form a cycle");
        }
        cur = static_cast<unsigned>(impl.nodes[cur].parent);
    }
    // Fills top down, so each node copies its parent's finished levels. Take a non-instance root
    // 0, instance 3 under 0 and leaf 5 under 3: levels[3] = [3] with ancestorCount 0, and
    // levels[5] = [3] with ancestorCount 1.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const unsigned n = *it;
        std::vector<unsigned> lv;
        if (n != 0) {
            lv = impl.levels[static_cast<unsigned>(impl.nodes[n].parent)];
        }
        // ancestorCount counts the instance levels strictly above the node, while levels also
        // holds the node itself when it is an instance.
        impl.ancestorCount[n] = static_cast<unsigned>(lv.size());
        if (impl.nodes[n].isInstance) {
            lv.push_back(n);
        }
        impl.levels[n] = std::move(lv);
        done[n] = true;
    }
}

}  // namespace

// Each Impl shares the immutable Shape and adds per-node state: an empty store slot, a counter
// cell and a zero fault-op mask.
Tree::Impl::Impl(std::shared_ptr<const Shape> shape_)
    : shape(std::move(shape_)), nodes(shape->nodes), levels(shape->levels), ancestorCount(shape->ancestorCount) {
    const std::size_t n = nodes.size();
    stores.resize(n);
    counters.reset(new detail::CounterCell[n]);
    faultOps.assign(n, 0);
}

// Only the nodes listed in `stored` hold stores, so only those are dropped. Faults and counters
// are cleared as well, and the shape is kept.
void Tree::Reset() {
    for (unsigned node : impl_->stored) {
        impl_->stores[node].reset();
    }
    impl_->stored.clear();
    ClearFaults();
    ResetCounters();
}

// Validates the table in this order: not empty, the root its own parent, and every other parent in
// range and not a leaf. Cycles are caught later, in ComputeLevels.
Tree::Tree(std::vector<NodeInfo> nodes) {
    const std::size_t n = nodes.size();
    if (n == 0) {
        throw std::invalid_argument("sysinfo node table: no nodes");
    }
    if (nodes[0].parent != 0) {
        BadTable(0, "the root must be its own parent");
    }
    for (std::size_t i = 1; i < n; ++i) {
        const int32_t p = nodes[i].parent;
        if (p < 0 || static_cast<std::size_t>(p) >= n) {
            BadTable(static_cast<unsigned>(i), "parent " + std::to_string(p) + " out of range");
        }
        if (nodes[static_cast<std::size_t>(p)].isLeaf) {
            BadTable(static_cast<unsigned>(i), "parent " + std::to_string(p) + " is a leaf");
        }
    }
    auto shape = std::make_shared<Shape>();
    shape->nodes = std::move(nodes);
    shape->levels.resize(n);
    shape->ancestorCount.resize(n);
    std::vector<bool> done(n, false);
    // A node already filled through an earlier node's climb stops the walk at once, so each node
    // is filled exactly once.
    for (std::size_t i = 0; i < n; ++i) {
        ComputeLevels(*shape, done, static_cast<unsigned>(i));
    }
    impl_.reset(new Impl(std::move(shape)));
}

Tree::~Tree() = default;

unsigned Tree::NodeCount() const noexcept { return static_cast<unsigned>(impl_->nodes.size()); }

const NodeInfo& Tree::Node(unsigned node) const { return impl_->nodes.at(node); }

// The keys a List of the node takes: one per instance level above it.
unsigned Tree::ListKeyCount(unsigned node) const { return impl_->ancestorCount.at(node); }

// The keys a Get takes: every instance level, including the node itself when it is an instance.
unsigned Tree::GetKeyCount(unsigned node) const { return static_cast<unsigned>(impl_->levels.at(node).size()); }

void Tree::AddInstance(unsigned node, const Path& above, const Key& key) {
    const char* op = "AddInstance";
    if (node >= NodeCount()) {
        detail::ThrowInvalid(op, node, nullptr, above.data(), static_cast<unsigned>(above.size()),
                             "node number out of range");
    }
    const NodeInfo& info = impl_->nodes[node];
    const unsigned count = static_cast<unsigned>(above.size());
    if (!info.isInstance) {
        detail::ThrowInvalid(op, node, &info, above.data(), count, "node is not an instance node");
    }
    // The parent path must match the ancestor levels in count and key kinds before existence is
    // checked.
    impl_->CheckShape(op, true, node, impl_->ancestorCount[node], above.data(), count);
    if (!impl_->Exists(node, above.data(), count)) {
        detail::ThrowInvalid(op, node, &info, above.data(), count, impl_->MissingReason(node, above.data(), count));
    }
    if (key.isInteger != info.isIntegerInstance) {
        detail::ThrowInvalid(op, node, &info, above.data(), count,
                             "new key " + detail::KeyText(key) + " is " + detail::KindText(key.isInteger) +
                                 ", but the node takes " + detail::KindText(info.isIntegerInstance) + " keys");
    }
    // The parent path plus the new key names the new instance in the node's own instance map.
    Path full = above;
    full.push_back(key);
    detail::NodeStore& store = impl_->MutableStore(node);
    // Adding an existing key again is accepted silently and changes nothing, so the child lists
    // never hold duplicates.
    if (store.instances.Contains(full.data(), count + 1)) {
        return;
    }
    // Keys are recorded per parent path in the order they are added; the integer and text forms go
    // to separate lists.
    detail::InstanceList& list = store.children.Emplace(above.data(), count);
    if (key.isInteger) {
        list.numbers.push_back(key.number);
    } else {
        list.names.push_back(key.text);
    }
    store.instances.Emplace(full.data(), count + 1);
}

namespace {
// Checks shared by SetRecord and RemoveRecord.
void CheckRecordPath(const Tree::Impl& impl, const char* op, unsigned node, const Path& path) {
    const unsigned count = static_cast<unsigned>(path.size());
    if (node >= impl.nodes.size()) {
        detail::ThrowInvalid(op, node, nullptr, path.data(), count, "node number out of range");
    }
    const NodeInfo& info = impl.nodes[node];
    if (!info.isLeaf) {
        detail::ThrowInvalid(op, node, &info, path.data(), count, "node is not a leaf");
    }
    // A record path takes the full Get key count, unlike AddInstance, which checks against the
    // ancestor count.
    impl.CheckShape(op, true, node, static_cast<unsigned>(impl.levels[node].size()), path.data(), count);
    if (!impl.Exists(node, path.data(), count)) {
        detail::ThrowInvalid(op, node, &info, path.data(), count, impl.MissingReason(node, path.data(), count));
    }
}
}  // namespace

void Tree::SetRecord(unsigned node, const Path& path, std::vector<uint8_t> bytes) {
    CheckRecordPath(*impl_, "SetRecord", node, path);
    // An existing record's bytes are replaced; a new record is value-initialised, then filled.
    detail::Record& record = impl_->MutableStore(node).records.Emplace(path.data(), static_cast<unsigned>(path.size()));
    record.bytes = std::move(bytes);
}

void Tree::RemoveRecord(unsigned node, const Path& path) {
    CheckRecordPath(*impl_, "RemoveRecord", node, path);
    // Removing a record that is absent is not an error; Erase's result is ignored.
    impl_->MutableStore(node).records.Erase(path.data(), static_cast<unsigned>(path.size()));
}

Counters Tree::NodeCounters(unsigned node) const {
    if (node >= NodeCount()) {
        throw std::out_of_range("sysinfo node " + std::to_string(node) + " out of range");
    }
    const detail::CounterCell& c = impl_->counters[node];
    // Each load is atomic on its own, but the three values are not read as one snapshot while
    // other threads count.
    return Counters{c.binds.load(std::memory_order_relaxed), c.lists.load(std::memory_order_relaxed),
                    c.gets.load(std::memory_order_relaxed)};
}

// Goes through NodeCounters for each node; every index stays in range, so the sum never throws.
Counters Tree::TotalCounters() const {
    Counters total;
    for (unsigned i = 0; i < NodeCount(); ++i) {
        const Counters c = NodeCounters(i);
        total.binds += c.binds;
        total.lists += c.lists;
        total.gets += c.gets;
    }
    return total;
}

void Tree::ResetCounters() {
    for (unsigned i = 0; i < NodeCount(); ++i) {
        detail::CounterCell& c = impl_->counters[i];
        c.binds.store(0, std::memory_order_relaxed);
        c.lists.store(0, std::memory_order_relaxed);
        c.gets.store(0, std::memory_order_relaxed);
    }
}

void Tree::Bind(unsigned node) const {
    if (node >= NodeCount()) {
        detail::ThrowKeel("Bind", node, nullptr, nullptr, 0,
                          "node number out of range (the tree has " + std::to_string(NodeCount()) + " nodes)");
    }
    // The call is counted before faults fire, so a bind that a fault rejects still shows in the
    // counters.
    impl_->counters[node].binds.fetch_add(1, std::memory_order_relaxed);
    if (const Fault* f = impl_->Fire(Op::Bind, node, nullptr, 0)) {
        detail::RaiseFault(*f);
    }
}

void Tree::SetInstance(unsigned node, const Key& key, const Key* path, unsigned count) const {
    const NodeInfo& info = impl_->nodes[node];
    const unsigned listKeys = impl_->ancestorCount[node];
    const unsigned getKeys = static_cast<unsigned>(impl_->levels[node].size());
    // Accepted only for an instance node with exactly one List key, or for a leaf with exactly one
    // Get key. A non-instance leaf with three levels reports "(not an instance node, Get takes
    // 3)".
    if (!(info.isInstance && listKeys == 1) && !(info.isLeaf && getKeys == 1)) {
        std::string reason = "the node takes no single instance key (";
        if (info.isInstance) {
            reason += "List takes " + std::to_string(listKeys);
        } else {
            reason += "not an instance node";
        }
        reason += info.isLeaf ? ", Get takes " + std::to_string(getKeys) : std::string(", not a leaf");
        reason += ")";
        detail::ThrowKeel("SetInstance", node, &info, path, count, reason);
    }
    // The single key is matched against faults as a one-key path.
    if (const Fault* f = impl_->Fire(Op::SetInstance, node, &key, 1)) {
        detail::RaiseFault(*f);
    }
}

// The tree becomes the Sysinfo backend; Installed casts it back and gives null when the installed
// backend is not a Tree.
void Install(std::shared_ptr<Tree> tree) { TarnCtl::Util::Sysinfo::Backend::Install(std::move(tree)); }

std::shared_ptr<Tree> Installed() {
    return std::dynamic_pointer_cast<Tree>(TarnCtl::Util::Sysinfo::Backend::Installed());
}

}  // namespace Sim
