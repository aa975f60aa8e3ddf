/*
 * Measures the peak of live heap bytes while a function runs, through AddressSanitizer's malloc
 * and free hooks. The hooks stay installed and update shared atomic counters, which matter only
 * between switching `counting` on and off. The counters are global, so other threads' allocations
 * count too and two measurements must not overlap.
 */
#include "support/PeakAllocation.hpp"

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// The sanitizer runtime's allocator interface (GCC installs the runtime without its header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(const volatile void*, std::size_t),
                                              void (*freed)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
int __sanitizer_get_ownership(const volatile void* pointer);
}
#define TARVO_COUNTS_ALLOCATIONS 1
#endif

namespace tarvo::test {

#ifdef TARVO_COUNTS_ALLOCATIONS
namespace {

std::atomic<bool> counting{false};
std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> most{0};

void allocated(const volatile void*, std::size_t size) {
    if (!counting.load(std::memory_order_relaxed))
        return;
    // fetch_add returns the value from before, so the size is added once more: 100 held and 50 new
    // make 150.
    const std::int64_t now =
        held.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    std::int64_t seen = most.load();
    // A failed exchange reloads `seen`, so the loop ends once this total is stored or another
    // thread has stored one at least as high.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
}

void freed(const volatile void* pointer) {
    if (!counting.load(std::memory_order_relaxed) || !pointer)
        return;
    // Blocks from before the measurement are subtracted too, so `held` can go below zero: freeing
    // an old 100 bytes and then taking 60 leaves -40, and the peak stays 0. Ownership is asked
    // first because the size may be queried only for the allocator's own pointers.
    if (__sanitizer_get_ownership(pointer))
        held.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer)));
}

} // namespace

std::optional<std::uint64_t> peakAllocationDuring(const std::function<void()>& work) {
    // The hooks cannot be taken out again: installed once, they count only while asked to.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(allocated, freed) != 0;
    if (!installed)
        return std::nullopt;
    // Both are reset before counting starts, or the first allocations could be wiped out again.
    held = 0;
    most = 0;
    counting = true;
    try {
        work();
    } catch (...) {
        counting = false;
        throw;
    }
    counting = false;
    return static_cast<std::uint64_t>(most.load());
}
#else
std::optional<std::uint64_t> peakAllocationDuring(const std::function<void()>&) { return std::nullopt; }
#endif

} // namespace tarvo::test
