// Counts heap allocations made by anything in the benchmark process, the
// plug-in and its Python included: malloc, calloc, realloc, the aligned
// allocators and operator new all pass through the counter. Counting is
// off until a Scope is open.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

struct AllocationCount {
    std::uint64_t calls = 0;        // every allocating call
    std::uint64_t bytes = 0;        // bytes asked for
    std::uint64_t large_calls = 0;  // calls of at least kLargeAllocation bytes
};

// An allocation this big is pixel-sized: no Python object or text buffer of
// an empty frame comes near it, while a 720p frame is 3.6 MB.
inline constexpr std::size_t kLargeAllocation = 256 * 1024;

// Counts from construction to read(); scopes do not nest.
class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationCount read() const;
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;
};

// The counts so far of the open scope (zeros when none is open).
AllocationCount currentAllocationCount();

// Bytes of C heap blocks live right now in the whole process (glibc's usable
// sizes), counted always, scope or not.
std::int64_t liveHeapBytes();

}  // namespace bench
