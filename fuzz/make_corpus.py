#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus (fuzz/corpus/seed-*) from the programs below.

Each seed is a program in the input format that StatsFuzzer.cpp reads: an operation byte, then
its operands. The helpers below write the operands in exactly the order the fuzzer reads them,
so each seed does what its name says. Run it again after changing the format:
    python3 fuzz/make_corpus.py
"""
import os
import re
import struct

# The number of stats, as the public header states it.
_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "include", "tarnstats", "StatCatalogue.h")
STAT_COUNT = int(re.search(r"constexpr uint32_t kStatCount = (\d+);", open(_HEADER).read()).group(1))

# Operations (operation byte % 10).
POPULATE, REWRITE, REMOVE, DISK, FAULT, REQUEST, EMPTY, LEVELS, PRIOR, CALL = range(10)
# The single entries a call makes (Call::Entry).
ENTRIES = {"prepare": 0, "list": 1, "walk": 2, "read": 3, "name": 4, "handle": 5}

# Indexes into the fuzzer's key pools.
NUMBERS = [0, 1, 2, 1001, 1018, 2001, 2018, 8193, 8195, 50331649, 2**63 - 1, 2**63, 2**64 - 1]
NAMES = ["lun.a", "lun.b", "hba0", "hba0:C0:T0:L0", "nic0", "", " ", "x y/z", "a\nb", "n\0ul",
         "sixteen-chars-xx", "seventeen-chars-x", "moid-a"]

# Tree levels (instance chain) and stat set sizes of the stats the seeds use.
LEVELS_OF = {0: "is", 1: "is", 2: "s", 3: "", 4: "", 5: "i", 6: "i", 7: "ii", 8: "ii", 9: "ii", 11: "s", 26: "s", 27: "s",
             33: "i", 34: "i", 49: "ii", 55: "", 56: "", 69: "i"}
MEMBERS = {0: 2, 1: 2, 2: 1, 3: 2, 4: 2, 5: 2, 6: 2, 7: 2, 8: 2, 9: 2, 11: 5, 26: 5, 27: 5, 33: 2, 34: 2, 49: 1, 55: 7, 56: 7, 69: 1}
# Attribute levels as requests carry them (VM moid levels included).
REQUEST_LEVELS = {0: 2, 1: 2, 2: 1, 3: 0, 4: 0, 5: 1, 6: 1, 7: 2, 8: 2, 9: 2, 11: 1, 26: 1, 27: 1, 33: 2, 34: 2, 49: 2, 55: 0, 56: 0,
                  69: 1}

OPS = {"bind": 0, "add": 1, "set": 2, "list": 3, "get": 4}
KINDS = {"keel": 0, "other": 1, "nothing": 2, "prefix": 3}
TIMES = {-1: 0, 1: 1, 2: 2, 3: 3}


def u8(v):
    return bytes([v & 0xff])


def u32(v):
    return struct.pack("<I", v & 0xffffffff)


def u64(v):
    return struct.pack("<Q", v & 0xffffffffffffffff)


def text(s, limit):
    raw = s.encode("latin-1")
    assert len(raw) <= limit
    return u8(len(raw)) + raw


def key(k):
    """A pool key: an int from NUMBERS or a str from NAMES."""
    return u8(NUMBERS.index(k) if isinstance(k, int) else NAMES.index(k))


def populate(stat, keys, values=None):
    assert len(keys) == len(LEVELS_OF[stat]), stat
    values = values or [100 * stat + j for j in range(MEMBERS[stat])]
    assert len(values) == MEMBERS[stat]
    return u8(POPULATE) + u8(stat) + b"".join(key(k) for k in keys) + b"".join(u32(v) for v in values)


def rewrite(which, count_kind, entries, cut=255, count=0):
    """count_kind: 0 zero, 1 room, 2 room+1+count, 3 0xffffffff, 4 any (count).
    entries: (kind, operand, value) with kind 0 member index, 1 other id, 2 repeat, 3 upper bits,
    4 raw id."""
    out = u8(REWRITE) + u8(which) + u8(count_kind)
    if count_kind == 2:
        out += u8(count)
    elif count_kind == 4:
        out += u32(count)
    out += u8(len(entries))
    for kind, operand, value in entries:
        out += u8(kind)
        if kind in (0, 1, 3):
            out += u8(operand)
        elif kind == 4:
            out += u64(operand)
        out += u64(value)
    return out + u8(cut)


def remove(which):
    return u8(REMOVE) + u8(which)


def disk(group, handle, name):
    return u8(DISK) + key(group) + key(handle) + text(name, 24)


def fault(op, node_pick, kind="keel", nbytes=0, times=-1, path=None, message="injected"):
    """node_pick: bytes choosing the node (see Program::NodeChoice); path: (populated index,
    number of keys) or None for any path."""
    out = u8(FAULT) + u8(OPS[op]) + node_pick + u8(KINDS[kind]) + u8(nbytes) + u8(TIMES[times])
    if path is None:
        out += u8(1)
    else:
        out += u8(0) + u8(path[0]) + u8(path[1])
    return out + text(message, 16)


def populated_node(index, up):
    """The node of populated path `index` (up == levels) or its instance level `up`."""
    return u8(index) + u8(up)


def stat_node(stat):
    return u8(96) + u8(stat)


NAME_NODE = u8(160)       # 1315
VSCSI_NODE = u8(161)      # 1314


# Instance texts of a request.
def star():
    return u8(0)


def number(n):
    return u8(4) + key(n)


def name(s):
    return u8(5) + key(s)


def decorated(n, decor=None):
    """decor None: the number then "abc"; else one of " ", "+", "-", "\\t+" before it."""
    if decor is None:
        return u8(6) + key(n) + u8(0)
    return u8(6) + key(n) + u8(1) + u8([" ", "+", "-", "\t+"].index(decor))


def stars(i):
    return u8(7) + u8(i)


def empty():
    return u8(8)


def line_feed(n, s):
    return u8(9) + key(n) + key(s)


def with_nul(s, n):
    return u8(10) + key(s) + key(n)


def overlong(length, letter=0):
    return u8(11) + struct.pack("<H", length) + u8(letter)


def raw(s):
    return u8(12) + text(s, 32)


def disk_name(i):
    return u8(13) + u8(i)


def edge(i):
    return u8(14) + u8(i)


def moid():
    return u8(15)


def stat_pick(stat):
    """The byte that picks `stat`: a catalogue id, or one of the fuzzer's odd ids."""
    if 0 <= stat < STAT_COUNT:
        return u8(stat)
    odd = {-1: 0, STAT_COUNT: 1, STAT_COUNT + 1: 2, -2**31: 3, 2**31 - 1: 4, 2**32 - 1: 5}[stat]
    pick = 224 + (odd - 224 % 6) % 6
    assert pick % 6 == odd
    return u8(pick)


def request(stat, instances, count=None):
    """count: a wrong number of instance texts (0 to 3), or None for the stat's own."""
    out = u8(REQUEST) + stat_pick(stat)
    if stat < 0 or stat >= STAT_COUNT:
        out += u8(len(instances)) + u8(0)
    elif count is None:
        assert len(instances) == REQUEST_LEVELS[stat], stat
        out += u8(0)
    else:
        assert len(instances) == count
        out += u8(240 + (count - 240 % 4) % 4)
    return out + b"".join(instances)


def call(entry, stat, instances, index, ids=(), count=None, shorter=False, node=None, with_stat=True):
    """A call of a single entry after GetStatValues: `stat` and `instances` as in request();
    `index` the count, attrIndex or level (below the number of instances + 3); `ids` more stat ids
    wanted (at most 3); `shorter` drops the working list's last text; `node` NodeChoice bytes, or
    None for the stat's own node; `with_stat` also wants the stat itself."""
    assert index < len(instances) + 3 and len(ids) < 4
    out = u8(CALL) + u8(ENTRIES[entry]) + request(stat, instances, count)[1:]
    out += u8(224 if shorter else 0) + u8(index) + (u8(0) if node is None else u8(192) + node)
    out += u8(len(ids)) + b"".join(stat_pick(i) for i in ids)
    if 0 <= stat < STAT_COUNT:
        out += u8(0 if with_stat else 255)
    return out


def mapper_call(entry, group, handle, name_text):
    """A name (entry "name") or handle (entry "handle") lookup; `name_text` an instance text."""
    return u8(CALL) + u8(ENTRIES[entry]) + key(group) + key(handle) + name_text


def levels(word):
    return u8(LEVELS) + u32(word)


def prior(n):
    return u8(PRIOR) + u8(n)


SEEDS = {
    "lun-wildcards": [populate(0, [1001, "lun.a"]), populate(0, [1018, "lun.b"]), populate(3, []),
                      request(0, [star(), star()]), request(1, [number(1001), name("lun.a")]), request(3, [])],
    "virtual-disks": [disk(2001, 8193, "alpha-disk0"), disk(2001, 8195, "alpha-disk1"), populate(7, [2001, 8193]),
                      populate(7, [2001, 8195]), request(7, [number(2001), disk_name(1)]),
                      request(8, [star(), star()]), request(7, [star(), disk_name(0)])],
    "bad-records": [populate(3, []), populate(5, [1001]),
                    rewrite(0, 2, [(0, 0, 7), (2, 0, 8), (1, 11, 9), (3, 1, 10)], count=3),
                    rewrite(1, 4, [(4, 5, 1), (0, 1, 2)], cut=12, count=1), request(3, []), request(4, []),
                    request(5, [number(1001)]), request(6, [star()])],
    "faults": [populate(0, [1001, "lun.a"]), populate(0, [1018, "lun.b"]),
               fault("list", populated_node(0, 1), path=(0, 1), message="gone"),
               fault("get", populated_node(1, 2), kind="prefix", nbytes=20),
               fault("get", stat_node(3), kind="keel", times=2, message="busy"),
               request(0, [star(), star()]), request(1, [number(1018), name("lun.b")])],
    "malformed-requests": [populate(5, [1001]), populate(2, ["lun.a"]),
                           request(STAT_COUNT, []), request(-1, [number(1)]), u8(EMPTY), request(5, [], count=0),
                           request(5, [decorated(1001, " ")]), request(5, [decorated(1001)]),
                           request(5, [edge(0)]), request(5, [line_feed(1001, "lun.a")]),
                           request(2, [stars(0)]), request(2, [with_nul("lun.a", 1)]),
                           request(2, [overlong(3000)]), request(2, [empty()]), request(2, [raw("lun.\x00a")])],
    "vnic": [populate(33, [50331649]), request(33, [moid(), star()]), request(33, [star(), star()]),
             request(34, [raw("any*moid"), number(50331649)])],
    "closed-levels": [levels(0), populate(3, []), populate(0, [1001, "a\nb"]), request(3, []),
                      request(0, [star(), star()]), request(0, [number(1001), name("a\nb")])],
    "foreign-exception": [prior(2), populate(3, []), populate(69, [1001]),
                          fault("bind", stat_node(69), kind="other", message="refused"),
                          request(3, []), request(69, [star()])],
    "device-names": [disk(2018, 8193, "abcdefghijklmnopQRS"),
                     disk(2018, 8195, "x\x00hidden"), disk(2018, 0, ""), populate(7, [2018, 8193]),
                     populate(7, [2018, 8195]), populate(7, [2018, 0]),
                     fault("get", NAME_NODE, kind="prefix", nbytes=3, path=(1, 2)),
                     request(7, [number(2018), star()]), request(7, [number(2018), disk_name(1)]),
                     request(7, [number(2018), disk_name(2)])],
    "vscsi-faults": [disk(2001, 8193, "alpha-disk0"), populate(7, [2001, 8193]),
                     fault("list", VSCSI_NODE, message="no handles"), request(7, [number(2001), disk_name(0)]),
                     fault("get", NAME_NODE, times=1, message="stale"), request(8, [star(), star()])],
    "edge-numbers": [populate(5, [2**64 - 1]), populate(5, [2**63]), populate(49, [1001, 2**63 - 1]),
                     request(5, [star()]), request(5, [edge(2)]), request(5, [edge(1)]),
                     request(49, [number(1001), star()]), request(49, [star(), edge(4)])],
    # Two lists that join to one group key: each must be walked with its own texts.
    "line-feed-keys": [populate(0, [1001, "a\nb"]), request(1, [number(1001), name("a\nb")]),
                       request(0, [raw("1001\na"), raw("b")])],
    # One seed per single entry, at the edges of what each admits.
    "entry-prepare": [populate(0, [1001, "lun.a"]), call("prepare", 0, [number(1001), name("lun.a")], 2),
                      call("prepare", 5, [edge(2)], 1), call("prepare", 0, [number(1001)], 2, count=1),
                      call("prepare", 33, [raw("any*moid"), number(50331649)], 2),
                      call("prepare", STAT_COUNT, [], 0)],
    "entry-list": [populate(11, ["hba0"]), populate(0, [1001, "lun.a"]), call("list", 11, [], 0, count=0),
                   call("list", 0, [star(), star()], 0), call("list", 0, [number(1001), star()], 1),
                   call("list", 0, [], 1, count=0), call("list", 3, [], 0), call("list", 11, [], 1, count=0)],
    "entry-walk": [disk(2001, 8193, "alpha-disk0"), populate(7, [2001, 8193]), populate(3, []),
                   call("walk", 7, [star(), star()], 0, ids=(8,)), call("walk", 7, [number(2001), star()], 1),
                   call("walk", 7, [star(), disk_name(0)], 0, shorter=True), call("walk", 3, [], 0, ids=(4, -1)),
                   call("walk", 7, [number(2001), number(8193)], 2)],
    "entry-read": [disk(2001, 8193, "alpha-disk0"), populate(7, [2001, 8193]), populate(3, []),
                   call("read", 3, [], 0, ids=(4,)), call("read", 7, [number(2001), number(8193)], 0),
                   call("read", 7, [number(2001)], 0, count=1), call("read", 3, [], 0, with_stat=False)],
    "entry-mapper": [disk(2001, 8193, "alpha-disk0"), disk(2001, 8195, "sixteen-chars-xx"),
                     mapper_call("name", 2001, 8193, star()), mapper_call("name", 2001, 8195, star()),
                     mapper_call("handle", 2001, 0, disk_name(0)), mapper_call("handle", 2**64 - 1, 0, empty())],
    "big-sets": [populate(26, ["nic0"]), populate(55, []), populate(11, ["hba0"]),
                 rewrite(1, 3, [(0, j, j) for j in range(7)]), remove(2),
                 request(26, [star()]), request(27, [name("nic0")]), request(55, []), request(56, []),
                 request(11, [star()])],
}


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        if old.startswith("seed-"):
            os.remove(os.path.join(folder, old))
    for label, parts in SEEDS.items():
        with open(os.path.join(folder, "seed-" + label), "wb") as f:
            f.write(b"".join(parts))
    print(f"{len(SEEDS)} seeds in {folder}")


if __name__ == "__main__":
    main()
