/*
 * Converts the keys a user types for a sysinfo path into typed keys, and turns typed keys back
 * into display text. ParseKeys checks each key against its level's entry in kelNodesLookupTab: an
 * integer level goes through ParseKeyNumber, a string level needs any non-empty text. TakesKeys
 * and PathText build the count message and the display text. OpenAccessor feeds the parsed keys,
 * top level first, into a new Sysinfo accessor. Callers compare the key and level counts before
 * ParseKeys, which stops at the shorter list.
 */
#include "tools/KeyPaths.h"

#include <cctype>
#include <cstdio>

#include "tarnstats/SysinfoSchema.h"
#include "tools/ToolError.h"

namespace Tool {
namespace {


// Keys are numbered as `get` numbers instances: 0 to INT64_MAX.
bool ParseKeyNumber(const std::string& text, uint64_t& value) {
    // At most 19 characters, the digit count of INT64_MAX, so longer text is rejected before any
    // arithmetic; empty text is not a number.
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (unsigned char c : text) {
        if (!std::isdigit(c)) return false;
        const uint64_t digit = c - '0';
        // Rejects a digit that would carry value past INT64_MAX. With value 922337203685477580,
        // digit 7 gives (INT64_MAX - 7) / 10 = 922337203685477580 and passes; digit 8 gives
        // 922337203685477579 and fails.
        if (value > (INT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// The keys of `levels` (instance nodes from the top down) for a path. THROWS UsageError.
}  // namespace

std::vector<KeyText> ParseKeys(const std::vector<unsigned>& levels, const std::vector<std::string>& keys,
                                const std::string& where) {
    std::vector<KeyText> path;
    // Only the first min(keys, levels) pairs are parsed; RunRead makes the counts equal
    // beforehand.
    for (std::size_t i = 0; i < keys.size() && i < levels.size(); ++i) {
        KeyText key;
        key.isInteger = kelNodesLookupTab[levels[i]].isIntegerInstance != 0;
        if (key.isInteger && !ParseKeyNumber(keys[i], key.number)) {
            throw UsageError("key \"" + keys[i] + "\" of level " + kelNodesLookupTab[levels[i]].name + " of " + where +
                             ": expected a decimal number from 0 to 9223372036854775807");
        }
        // A string key keeps its text and leaves number at 0; an integer key leaves text empty.
        // PathText and OpenAccessor test isInteger first, so they never read the unused member.
        if (!key.isInteger) {
            if (keys[i].empty()) {
                throw UsageError("empty key for level " + std::string(kelNodesLookupTab[levels[i]].name) + " of " + where +
                                 ": expected a name");
            }
            key.text = keys[i];
        }
        path.push_back(key);
    }
    return path;
}

static std::string LevelList(const std::vector<unsigned>& levels) {
    std::string out;
    for (unsigned l : levels) {
        // Each level is written as "name: number" or "name: name", joined by ", ".
        out += (out.empty() ? "" : ", ") + std::string(kelNodesLookupTab[l].name) +
               (kelNodesLookupTab[l].isIntegerInstance ? ": number" : ": name");
    }
    return out;
}

std::string TakesKeys(const std::string& where, const std::vector<unsigned>& levels, std::size_t got) {
    // With no levels the parenthesis is left out, giving "<where> takes 0 keys, got 2".
    return where + " takes " + std::to_string(levels.size()) + (levels.size() == 1 ? " key" : " keys") +
           (levels.empty() ? "" : " (" + LevelList(levels) + ")") + ", got " + std::to_string(got);
}


std::string PathText(const std::vector<KeyText>& path) {
    std::string out = "[";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) out += ", ";
        if (path[i].isInteger) {
            out += std::to_string(path[i].number);
            continue;
        }
        out += '"';
        for (unsigned char c : path[i].text) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c > 0x7e) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
        out += '"';
    }
    return out + "]";
}

std::unique_ptr<TarnCtl::Util::Sysinfo> OpenAccessor(unsigned node, const std::vector<KeyText>& path) {
    auto accessor = std::make_unique<TarnCtl::Util::Sysinfo>(node);
    for (const auto& key : path) {
        // Keys are added in path order, top level first; integer keys go to the unsigned long long
        // overload.
        if (key.isInteger) accessor->AddInstancePath(static_cast<unsigned long long>(key.number));
        else accessor->AddInstancePath(key.text);
    }
    return accessor;
}

}  // namespace Tool
