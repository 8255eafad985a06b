/*
 * Makes a handle from two heap allocations, a master record and the block it points at, and hands
 * out the address of the record's first field. The other calls cast that address back to the
 * record.
 */
#include "platform_handles.h"

#include <cstdlib>

namespace {

// The master pointer and a lock count live together so that one free ends both.
struct MasterBlock {
    // Has to stay the first member, or that cast would miss the record.
    void* block;
    int32_t lock_count;
};

}  // namespace

extern "C" PF_Handle NewHandle(uint64_t size) {
    auto* master = static_cast<MasterBlock*>(std::malloc(sizeof(MasterBlock)));
    if (master == nullptr) {
        return nullptr;
    }
    // malloc(0) may return null, which would look like out of memory.
    master->block = std::malloc(size == 0 ? 1 : size);
    if (master->block == nullptr) {
        std::free(master);
        return nullptr;
    }
    master->lock_count = 0;
    return &master->block;
}

extern "C" void HLock(PF_Handle handle) {
    if (handle != nullptr) {
        reinterpret_cast<MasterBlock*>(handle)->lock_count++;
    }
}

extern "C" void HUnlock(PF_Handle handle) {
    if (handle != nullptr) {
        reinterpret_cast<MasterBlock*>(handle)->lock_count--;
    }
}

extern "C" void DisposeHandle(PF_Handle handle) {
    if (handle == nullptr) {
        return;
    }
    auto* master = reinterpret_cast<MasterBlock*>(handle);
    std::free(master->block);
    std::free(master);
}
