// Replaces the C allocator's entry points of the process with counting
// forwarders to glibc's own, and operator new with malloc; the plug-in and
// libpython resolve malloc to these, since the executable's symbols come first.
#include "allocation_counter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace bench {
namespace {

// Gates note() alone; born() and dying() keep live_bytes up to date whether or not a scope is
// open.
std::atomic<bool> counting{false};
std::atomic<std::uint64_t> calls{0}, bytes{0}, large_calls{0};
// Signed, so that freeing a block that was never added by born() gives a small negative step and
// not a huge unsigned value.
std::atomic<std::int64_t> live_bytes{0};

// Adds glibc's usable size, which can be larger than the size asked for, because dying() can find
// the same figure again from the pointer alone. A null block adds nothing and is passed on to the
// caller.
inline void* born(void* block) {
    if (block) live_bytes.fetch_add(std::int64_t(malloc_usable_size(block)), std::memory_order_relaxed);
    return block;
}

// Has to run before the block is released, since malloc_usable_size reads the bookkeeping of a
// live block.
inline void dying(void* block) {
    if (block) live_bytes.fetch_sub(std::int64_t(malloc_usable_size(block)), std::memory_order_relaxed);
}

// Tallies the size asked for before the allocation is tried, so a call that then fails is counted
// too. A request of 262144 bytes is large, one of 262143 is not.
inline void note(std::size_t size) {
    if (!counting.load(std::memory_order_relaxed)) return;
    calls.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(size, std::memory_order_relaxed);
    if (size >= kLargeAllocation) large_calls.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// The tallies are zeroed before the switch goes on. Opening a second scope inside another would
// wipe the first one's tallies.
AllocationScope::AllocationScope() {
    calls = 0;
    bytes = 0;
    large_calls = 0;
    counting = true;
}

// Only the switch goes off; the tallies keep their last values until the next scope zeroes them.
AllocationScope::~AllocationScope() { counting = false; }

AllocationCount AllocationScope::read() const { return currentAllocationCount(); }

AllocationCount currentAllocationCount() {
    return {calls.load(), bytes.load(), large_calls.load()};
}

std::int64_t liveHeapBytes() { return live_bytes.load(); }

}  // namespace bench

extern "C" {

void* malloc(std::size_t size) {
    bench::note(size);
    // Forwards to glibc's internal entry, as a call to malloc here would come back to this
    // function.
    return bench::born(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) {
    bench::note(count * size);
    return bench::born(__libc_calloc(count, size));
}

void* realloc(void* pointer, std::size_t size) {
    bench::note(size);
    // The old block's size is gone once realloc has run; it may also move.
    bench::dying(pointer);
    void* moved = __libc_realloc(pointer, size);
    // With a size of 0 glibc frees the block and returns null, which is no failure, so its bytes
    // stay subtracted.
    if (!moved && pointer && size) {  // failed: the old block stays
        bench::born(pointer);
        return nullptr;
    }
    return bench::born(moved);
}

void free(void* pointer) {
    bench::dying(pointer);
    __libc_free(pointer);
}

void* memalign(std::size_t alignment, std::size_t size) {
    bench::note(size);
    return bench::born(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    bench::note(size);
    return bench::born(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16 and
    // is refused. Refused calls return before they are counted.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1))) return EINVAL;
    bench::note(size);
    void* p = bench::born(__libc_memalign(alignment, size));
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"

void* operator new(std::size_t size) {
    // operator new must return a non-null pointer even for size 0, so one byte is asked for. The
    // call goes through the malloc above and is counted there, once.
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The size is not needed, since free finds it from the block itself.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
