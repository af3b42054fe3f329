// Stat values written for people: the kernel's unit scaled to the largest unit that keeps the
// number at 1 or above ("31.3 GiB", "2.4 GHz", "58.6 MiB/s", "850 µs", "412 W", "23 %").
//
// Sizes and byte rates scale by 1024 (KiB, MiB, GiB, TiB, PiB), frequencies, watts and joules by
// 1000, times from microseconds up to seconds. A scaled number has one decimal; a number in its
// own unit none; a number its decimal would round up to the step goes to the next unit ("1.0 GiB",
// never "1024.0 MiB"). Counts ("number") are written as they are.
#pragma once

#include <cstdint>
#include <string>

namespace Tool {

// REQUIRES: `unit` is an SRStatUnit code; an unknown code gives the number alone.
std::string HumanValue(int64_t value, int32_t unit);

}  // namespace Tool
