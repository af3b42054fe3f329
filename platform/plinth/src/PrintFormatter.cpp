/*
 * Each factory stores its value in the union member that its lambda later reads. Append bumps a
 * process-wide counter before calling that function, so tests can compare FormatCount before and
 * after a call to see whether anything was formatted.
 */
#include "Plinth/PrintFormatter.h"

#include <atomic>

#include "Plinth/Testing.h"

namespace Plinth {
namespace {
std::atomic<unsigned long> gFormatCount{0};
}

PrintFormatter PrintFormatter::FormatInt(int32_t value) {
    // The lambda captures nothing, so it converts to the Function pointer; it reads i32, the
    // member set just below.
    PrintFormatter f([](const PrintFormatter& self, std::string& out) { out += std::to_string(self.value_.i32); });
    f.value_.i32 = value;
    return f;
}

PrintFormatter PrintFormatter::FormatUInt(uint32_t value) {
    PrintFormatter f([](const PrintFormatter& self, std::string& out) { out += std::to_string(self.value_.u32); });
    f.value_.u32 = value;
    return f;
}

PrintFormatter PrintFormatter::FormatULong(uint64_t value) {
    PrintFormatter f([](const PrintFormatter& self, std::string& out) {
        // The cast picks one to_string overload whatever type uint64_t aliases.
        out += std::to_string(static_cast<unsigned long long>(self.value_.u64));
    });
    f.value_.u64 = value;
    return f;
}

PrintFormatter PrintFormatter::FormatSTLString(const std::string& value) {
    PrintFormatter f([](const PrintFormatter& self, std::string& out) { out += *self.value_.str; });
    // Only the address is kept; the string must still be alive when Append runs.
    f.value_.str = &value;
    return f;
}

void PrintFormatter::Append(std::string& out) const {
    // The count is taken before formatting, so an append that throws is still counted.
    gFormatCount.fetch_add(1, std::memory_order_relaxed);
    fn_(*this, out);
}

unsigned long Testing::FormatCount() noexcept { return gFormatCount.load(std::memory_order_relaxed); }

}  // namespace Plinth
