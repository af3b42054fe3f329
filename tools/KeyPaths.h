// Keys of a sysinfo path as the user types them for `read` and `instances`, and the accessor
// they open.
//
// Integer levels take decimal numbers from 0 to 9223372036854775807, string levels any non-empty
// name. Throws: ParseKeys throws UsageError naming the key, its level and the node; OpenAccessor
// throws Keel::Lib::KeelException as the accessor does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TarnCtl/Sysinfo.h"

namespace Tool {

struct KeyText {
    bool isInteger = false;
    uint64_t number = 0;
    std::string text;
};

// The keys of `levels` (instance nodes from the top down) for a path; `where` names the node.
std::vector<KeyText> ParseKeys(const std::vector<unsigned>& levels, const std::vector<std::string>& keys,
                               const std::string& where);

// "<where> takes 2 keys (arg1: number, arg2: number), got 1".
std::string TakesKeys(const std::string& where, const std::vector<unsigned>& levels, std::size_t got);

// "[100, \"disk1\"]": integers in decimal, strings quoted with '"' and '\\' escaped and other
// bytes outside 0x20-0x7e as \xNN.
std::string PathText(const std::vector<KeyText>& path);

// An accessor of `node` with `path` added.
std::unique_ptr<TarnCtl::Util::Sysinfo> OpenAccessor(unsigned node, const std::vector<KeyText>& path);

}  // namespace Tool
