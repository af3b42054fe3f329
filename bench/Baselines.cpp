/*
 * Two readers of one set of stat requests, straight through the sysinfo accessor, for the
 * benchmarks to compare. FloorReader merges requests into groups by node and instance strings,
 * works out each group's levels and record size once, reuses its listing buffers and keys, and
 * only sums what it reads into FloorTotals. NaiveReader keeps a layout per stat id and walks each
 * request on its own, parsing numbers and decoding disk names on every path and pushing one
 * NaiveValue per value found. Both expand a "*" level by listing it and resolve a named disk by
 * matching the names of its world group's handles.
 */
#include "bench/Baselines.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

#include "tarnstats/KELStats.h"
#include "tarnstats/KernelRecords.h"
#include "tarnstats/StatCatalogue.h"
#include "tarnstats/SysinfoSchema.h"

namespace Bench {
namespace {

using StatsRegistry::KELStats;

namespace KernelRecords = StatsRegistry::KernelRecords;
using KernelRecords::kVscsiNameNode;
using KernelRecords::kVscsiNameSize;
using KernelRecords::kVscsiNode;
// The largest record the floor reads, one of 32 members; Read()'s stack buffer has this size, and
// larger groups are refused at construction.
constexpr unsigned kMaxRecord = KernelRecords::StatSetRecordSize(32);
constexpr size_t kMaxLevels = 8;  // FloorReader's per-level arrays

// The instance node of level `level` of a stat read at `node` with `levels` levels.
unsigned ListNode(unsigned node, unsigned level, size_t levels) {
    // Climbs levels - 1 - level parent links: with 3 levels, level 2 lists at the node itself and
    // level 0 at its grandparent.
    unsigned listed = node;
    for (size_t step = level + 1; step < levels; ++step) listed = static_cast<unsigned>(kelNodesLookupTab[listed].parent);
    return listed;
}

// A level mapped to a VM moid is left off the accessor path; the next two predicates pick out
// vscsi handle levels and integer keys.
bool IsMoid(long statId, unsigned level) {
    return KELStats::IsVmMoid(static_cast<unsigned>(KELStats::GetIdMapType(statId, level)));
}
bool IsHandle(long statId, unsigned level) {
    return KELStats::GetIdMapType(statId, level) == StatsRegistry::SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE;
}
bool IsInteger(long statId, unsigned level) { return KELStats::GetDataType(statId, level) == StatsRegistry::SR_PARAMTYPE_INT; }

// The name of handle `handle` of world group `worldGroup`, as the mapper reads it.
std::string NaiveName(unsigned long long worldGroup, unsigned long long handle) {
    // A fresh accessor and a decoded string on every call; the floor instead compares the raw
    // bytes of the name.
    TarnCtl::Util::Sysinfo accessor(kVscsiNameNode);
    accessor.AddInstancePath(worldGroup);
    accessor.AddInstancePath(handle);
    char buffer[kVscsiNameSize] = {};
    accessor.Get(buffer, kVscsiNameSize);
    return KernelRecords::DecodeVscsiName(buffer, sizeof buffer);
}

}  // namespace

// ---- floor ----

FloorReader::FloorReader(const Requests& requests) {
    // Requests with the same node and the same instance strings share one group and one record
    // read; each new key gets the next group index.
    std::map<std::pair<unsigned, std::vector<std::string>>, size_t> index;
    for (const auto& request : requests) {
        const long statId = request->statId;
        const unsigned node = statIdMap[statId];
        auto found = index.emplace(std::make_pair(node, request->attrInstances), groups_.size());
        if (found.second) {
            Group group;
            group.node = node;
            // The record size comes from the member count of the first stat seen for the group.
            group.capacity = StatsRegistry::StatSetMembersOf(statId).count;
            group.recordSize = KernelRecords::StatSetRecordSize(group.capacity);
            if (group.recordSize > kMaxRecord) throw std::invalid_argument("stat set record too large for the floor");
            const size_t levels = request->attrInstances.size();
            if (levels > kMaxLevels) throw std::invalid_argument("the floor walks at most 8 attribute levels");
            for (unsigned k = 0; k < levels; ++k) {
                Level level;
                const std::string& text = request->attrInstances[k];
                level.wildcard = text == "*";
                level.component = !IsMoid(statId, k);
                level.integer = IsInteger(statId, k);
                level.handle = IsHandle(statId, k);
                // A handle level given a concrete name is resolved by name at walk time; a handle
                // level given "*" is listed like any other.
                level.diskName = level.handle && !level.wildcard;
                level.listNode = ListNode(node, k, levels);
                level.text = text;
                // Only fixed integer keys are parsed here, once; std::stoll throws
                // std::invalid_argument for text that is no number.
                if (level.integer && !level.wildcard && !level.diskName) level.number = std::stoll(text);
                group.levels.push_back(std::move(level));
            }
            groups_.push_back(std::move(group));
        }
        // One bit per stat id over two 64-bit words: stat 70 sets bit 6 of word 1. Read() skips
        // ids from 128 up.
        groups_[found.first->second].wanted[statId / 64] |= uint64_t{1} << (statId % 64);
    }
    // The library walks its groups in key order: node text, then the instance strings.
    std::multimap<std::string, size_t> order;
    for (const auto& entry : index) {
        std::string key = std::to_string(entry.first.first);
        for (const auto& s : entry.first.second) key += "\n" + s;
        order.emplace(std::move(key), entry.second);
    }
    std::vector<Group> sorted;
    for (const auto& entry : order) sorted.push_back(std::move(groups_[entry.second]));
    groups_ = std::move(sorted);
}

void FloorReader::AddKeys(TarnCtl::Util::Sysinfo& accessor, const Group& group, unsigned count) const {
    for (unsigned i = 0; i < count; ++i) {
        // keys_ holds the current key of every level walked so far; moid levels have a key there
        // but stay off the path.
        if (!group.levels[i].component) continue;
        if (keys_[i].integer) {
            accessor.AddInstancePath(static_cast<long long>(keys_[i].number));
        } else {
            accessor.AddInstancePath(*keys_[i].text);
        }
    }
}

FloorTotals FloorReader::Run() {
    totals_ = FloorTotals();
    for (const Group& group : groups_) Walk(group, 0);
    return totals_;
}

void FloorReader::Walk(const Group& group, unsigned level) {
    if (level == group.levels.size()) {
        Read(group);
        return;
    }
    const Level& l = group.levels[level];
    if (l.wildcard) {
        TarnCtl::Util::Sysinfo accessor(l.listNode);
        AddKeys(accessor, group, level);
        if (l.integer) {
            // Each level has its own listing buffer, so a deeper level's listing does not
            // overwrite the list this loop iterates, and the buffers keep their storage between
            // runs.
            std::vector<unsigned long long>& listed = numbers_[level];
            accessor.List(listed);
            for (unsigned long long number : listed) {
                keys_[level] = Key{true, number, nullptr};
                Walk(group, level + 1);
            }
        } else {
            std::vector<std::string>& listed = names_[level];
            accessor.List(listed);
            for (const std::string& name : listed) {
                // The key points into names_[level] and stays valid while this iteration runs.
                keys_[level] = Key{false, 0, &name};
                Walk(group, level + 1);
            }
        }
        return;
    }
    if (l.diskName) {
        // The world group is the previous level's numeric key, so this needs an integer key at the
        // level before.
        const unsigned long long worldGroup = keys_[level - 1].number;
        TarnCtl::Util::Sysinfo lister(kVscsiNode);
        lister.SetInstance(worldGroup);
        lister.List(handles_);
        for (unsigned long long handle : handles_) {
            TarnCtl::Util::Sysinfo namer(kVscsiNameNode);
            namer.AddInstancePath(worldGroup);
            namer.AddInstancePath(handle);
            char name[kVscsiNameSize] = {};
            namer.Get(name, kVscsiNameSize);
            // The name need not end in a NUL within its buffer, hence strnlen; both the length and
            // the bytes must match exactly, with no decoding.
            if (strnlen(name, kVscsiNameSize) == l.text.size() && std::memcmp(name, l.text.data(), l.text.size()) == 0) {
                keys_[level] = Key{true, handle, nullptr};
                Walk(group, level + 1);
                // Only the first handle with that name is walked; if no handle matches, this path
                // reads nothing.
                return;
            }
        }
        return;
    }
    // A fixed level's key is either the number parsed at construction or a pointer to the level's
    // own text.
    keys_[level] = l.integer ? Key{true, static_cast<unsigned long long>(l.number), nullptr} : Key{false, 0, &l.text};
    Walk(group, level + 1);
}

void FloorReader::Read(const Group& group) {
    const unsigned levels = static_cast<unsigned>(group.levels.size());
    TarnCtl::Util::Sysinfo accessor(group.node);
    AddKeys(accessor, group, levels);
    unsigned char record[kMaxRecord];
    // Only the record's own length is zeroed, so bytes the accessor leaves unwritten read as zero.
    std::memset(record, 0, group.recordSize);
    accessor.Get(record, group.recordSize);
    // Each handle level after the first has its disk name read, as the naive reader does; only the
    // first byte goes into nameBytes, so the read shows in the totals without a decode.
    for (unsigned i = 1; i < levels; ++i) {
        if (!group.levels[i].handle) continue;
        TarnCtl::Util::Sysinfo namer(kVscsiNameNode);
        namer.AddInstancePath(keys_[i - 1].number);
        namer.AddInstancePath(keys_[i].number);
        char name[kVscsiNameSize] = {};
        namer.Get(name, kVscsiNameSize);
        totals_.nameBytes += static_cast<unsigned char>(name[0]);
    }
    uint32_t count = KernelRecords::StatSetCount(record);
    // A count beyond the group's capacity is clamped, so entries are read only within the record.
    if (count > group.capacity) count = group.capacity;
    for (uint32_t j = 0; j < count; ++j) {
        const KernelRecords::StatSetEntry entry = KernelRecords::StatSetEntryAt(record, j);
        const uint64_t id = entry.statId;
        // Only the group's wanted stats count; an id from 128 up is outside the bitset and is
        // skipped.
        if (id >= 128 || (group.wanted[id / 64] & (uint64_t{1} << (id % 64))) == 0) continue;
        ++totals_.values;
        totals_.valueSum += static_cast<uint64_t>(entry.value);
    }
}

// ---- naive ----

NaiveReader::NaiveReader(const Requests& requests) : layouts_(statIdMax) {
    // Every stat id gets a layout, whatever the requests ask, so a request's layout is indexed
    // directly by its id.
    for (long statId = 0; statId < static_cast<long>(statIdMax); ++statId) {
        Layout& layout = layouts_[static_cast<size_t>(statId)];
        layout.node = statIdMap[statId];
        layout.recordSize = KernelRecords::StatSetRecordSize(StatsRegistry::StatSetMembersOf(statId).count);
        // The level count comes from the stat's attribute map types, not from the request.
        const size_t levels = KELStats::_sStatAttrIdMapType[static_cast<size_t>(statId)].size();
        for (unsigned k = 0; k < levels; ++k) {
            Level level;
            level.component = !IsMoid(statId, k);
            level.integer = IsInteger(statId, k);
            level.handle = IsHandle(statId, k);
            level.listNode = ListNode(layout.node, k, levels);
            layout.levels.push_back(level);
        }
    }
    for (const auto& request : requests) requests_.push_back(Request{request->statId, request->attrInstances});
}

void NaiveReader::Run(std::vector<NaiveValue>& out) const {
    for (const Request& request : requests_) {
        // A working copy: wildcard and handle levels overwrite their entry with the text of the
        // key being walked.
        std::vector<std::string> instances = request.texts;
        Walk(request, instances, 0, out);
    }
}

namespace {

template <class Levels>
void NaivePath(TarnCtl::Util::Sysinfo& accessor, const Levels& levels, const std::vector<std::string>& instances,
               unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        if (!levels[i].component) continue;
        // Integer keys are parsed from text again on every path that is built.
        if (levels[i].integer) {
            accessor.AddInstancePath(std::stoll(instances[i]));
        } else {
            accessor.AddInstancePath(instances[i]);
        }
    }
}

}  // namespace

void NaiveReader::Walk(const Request& request, std::vector<std::string>& instances, unsigned level,
                       std::vector<NaiveValue>& out) const {
    const Layout& layout = layouts_[static_cast<size_t>(request.statId)];
    if (level == layout.levels.size()) {
        Read(request, instances, out);
        return;
    }
    const Level& l = layout.levels[level];
    // A "*" is checked before the handle test, so a handle level given "*" is listed at its node
    // rather than resolved by name.
    if (request.texts[level] == "*") {
        TarnCtl::Util::Sysinfo accessor(l.listNode);
        NaivePath(accessor, layout.levels, instances, level);
        if (l.integer) {
            std::vector<unsigned long long> listed;
            accessor.List(listed);
            for (unsigned long long number : listed) {
                instances[level] = std::to_string(number);
                Walk(request, instances, level + 1, out);
            }
        } else {
            std::vector<std::string> listed;
            accessor.List(listed);
            for (const std::string& name : listed) {
                instances[level] = name;
                Walk(request, instances, level + 1, out);
            }
        }
        instances[level] = "*";
        return;
    }
    if (l.handle) {
        // The world group is parsed from the previous level's text: either the request's number or
        // one written by a listing above.
        const unsigned long long worldGroup = std::stoull(instances[level - 1]);
        TarnCtl::Util::Sysinfo lister(kVscsiNode);
        lister.SetInstance(worldGroup);
        std::vector<unsigned long long> handles;
        lister.List(handles);
        for (unsigned long long handle : handles) {
            // Each handle's name is read and decoded in full before the comparison; the first
            // match is walked, and the entry is then restored to the disk name.
            if (NaiveName(worldGroup, handle) == request.texts[level]) {
                instances[level] = std::to_string(handle);
                Walk(request, instances, level + 1, out);
                instances[level] = request.texts[level];
                return;
            }
        }
        return;
    }
    Walk(request, instances, level + 1, out);
}

void NaiveReader::Read(const Request& request, const std::vector<std::string>& instances,
                       std::vector<NaiveValue>& out) const {
    const Layout& layout = layouts_[static_cast<size_t>(request.statId)];
    TarnCtl::Util::Sysinfo accessor(layout.node);
    NaivePath(accessor, layout.levels, instances, static_cast<unsigned>(layout.levels.size()));
    std::vector<unsigned char> record(layout.recordSize);
    accessor.Get(record.data(), layout.recordSize);
    // Entries are bounded by what the record's size has room for, whatever count the record
    // states.
    const uint32_t count =
        std::min<uint32_t>(KernelRecords::StatSetCount(record.data()), KernelRecords::StatSetRoom(layout.recordSize));
    for (uint32_t j = 0; j < count; ++j) {
        const KernelRecords::StatSetEntry entry = KernelRecords::StatSetEntryAt(record.data(), j);
        // Only the request's own stat is taken, and only its first entry, so each path yields at
        // most one value.
        if (entry.statId != static_cast<uint64_t>(request.statId)) continue;
        NaiveValue value;
        value.statId = request.statId;
        value.instances = instances;
        value.value = entry.value;
        // Handle levels in the result carry the decoded disk name again rather than the handle
        // number.
        for (unsigned i = 1; i < layout.levels.size(); ++i) {
            if (layout.levels[i].handle) {
                value.instances[i] = NaiveName(std::stoull(instances[i - 1]), std::stoull(instances[i]));
            }
        }
        out.push_back(std::move(value));
        return;
    }
}

}  // namespace Bench
