#pragma once

// The most heap a piece of work holds at once, for tests that bound what a decoder's tree
// costs against the bytes it was given. Counted through AddressSanitizer's allocation hooks,
// so it is exact in the tests' build (every malloc and operator new of every library) and not
// available elsewhere.

#include <cstdint>
#include <functional>
#include <optional>

namespace tarvo::test {

/// The most bytes that `work` held allocated at once above what was allocated when it began;
/// nothing in a build without AddressSanitizer, where `work` is not run.
std::optional<std::uint64_t> peakAllocationDuring(const std::function<void()>& work);

} // namespace tarvo::test
