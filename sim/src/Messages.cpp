/*
 * Builds the failure texts of the tree and raises them. KeyText quotes and escapes one key, and
 * PathText joins keys into a bracketed list. NodeText names a node, and FailureText combines these
 * with the operation and the reason. ThrowKeel and ThrowInvalid throw that same text as a
 * KeelException or a std::invalid_argument.
 */
#include "Messages.h"

#include <cstdio>
#include <stdexcept>

#include "Keel/KeelException.h"

namespace Sim {

namespace detail {

std::string KeyText(const Key& key) {
    if (key.isInteger) {
        return std::to_string(key.number);
    }
    std::string out = "\"";
    for (char c : key.text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // A quote or backslash gets a backslash in front, so a key that contains one cannot end
        // the quoted text early.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u > 0x7e) {
            char hex[8];
            // "\x" and two hex digits are four characters plus the terminator, well inside the
            // eight bytes.
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

const char* KindText(bool isInteger) noexcept { return isInteger ? "integer" : "string"; }

std::string NodeText(unsigned node, const NodeInfo* info) {
    std::string out = "node " + std::to_string(node);
    if (info != nullptr) {
        out += " \"" + info->name + "\"";
    }
    return out;
}

std::string FailureText(const char* op, unsigned node, const NodeInfo* info, const Key* path, unsigned count,
                        const std::string& reason) {
    std::string pathText;
    if (count > kMaxPathKeys) {
        pathText = PathText(path, kMaxPathKeys);
        // Position size() - 1 is always the closing ']' that PathText appends, so "[1, 2]" becomes
        // "[1, 2, ...]".
        pathText.insert(pathText.size() - 1, ", ...");
    } else {
        pathText = PathText(path, count);
    }
    return std::string(op) + " of sysinfo " + NodeText(node, info) + " with path " + pathText + ": " + reason;
}

void ThrowKeel(const char* op, unsigned node, const NodeInfo* info, const Key* path, unsigned count,
               const std::string& reason) {
    throw Keel::Lib::KeelException(FailureText(op, node, info, path, count, reason));
}

void ThrowInvalid(const char* op, unsigned node, const NodeInfo* info, const Key* path, unsigned count,
                  const std::string& reason) {
    throw std::invalid_argument(FailureText(op, node, info, path, count, reason));
}

}  // namespace detail

std::string PathText(const Key* path, unsigned count) {
    std::string out = "[";
    // The separator goes before every key but the first, so an empty path prints as "[]".
    for (unsigned i = 0; i < count; ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += detail::KeyText(path[i]);
    }
    out += "]";
    return out;
}

}  // namespace Sim
