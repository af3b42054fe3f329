// What the bundled core object library tells tests about itself; not part of the library's
// interface as a host ships it.
//
// Both counts are process-wide and read with relaxed atomics: compare them before and after a
// piece of work that no other thread runs at the same time.
#pragma once

namespace Plinth {
namespace Testing {

// Number of ObjectImpl instances alive in the process (for leak checks).
long LiveObjects() noexcept;
// Number of PrintFormatter::Append calls so far (whether message arguments were formatted).
unsigned long FormatCount() noexcept;

}  // namespace Testing
}  // namespace Plinth
