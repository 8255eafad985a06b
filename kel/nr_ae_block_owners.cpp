// Which instance record made each effect block. A host may hand re-set-up or
// set-down the instance's own record, a byte copy of another live instance's
// record (a duplicated effect, an undo step) or one kept from an instance
// already set down: all three name an effect block, and only the first may
// give it back. The record is told by its handle and its block together; a
// copy has a handle of its own, so it is never read here. One list for the
// process under a lock: commands of different instances may come from
// different threads.
#include <pthread.h>
#include <stdlib.h>

#include "varnu_ae_effect_framework.h"

namespace {

struct BlockOwner {
    PF_Handle block;          // the effect block
    PF_Handle record_handle;  // the host's handle of the record that made it
    const void* record;       // that handle's block when the effect block was made
};

pthread_mutex_t g_owners_lock = PTHREAD_MUTEX_INITIALIZER;
BlockOwner* g_owners = nullptr;
size_t g_owner_count = 0;
size_t g_owner_room = 0;

// Under the lock.
void removeOwnerAt(size_t index) { g_owners[index] = g_owners[--g_owner_count]; }

}  // namespace

bool nr_ae_note_block_owner(PF_InData* in_data, const varnu_ae_filter_context* record,
                            PF_Handle block) {
    PF_Handle record_handle = in_data ? in_data->sequence_data : nullptr;
    pthread_mutex_lock(&g_owners_lock);
    // An entry for the same block or the same record is stale: the block it
    // named is gone, or the record would still name it and need no new one.
    for (size_t i = g_owner_count; i-- > 0;) {
        if (g_owners[i].block == block ||
            (record_handle != nullptr && g_owners[i].record_handle == record_handle))
            removeOwnerAt(i);
    }
    bool noted = true;
    if (g_owner_count == g_owner_room) {
        size_t room = g_owner_room ? 2 * g_owner_room : 16;
        void* grown = realloc(g_owners, room * sizeof(*g_owners));
        if (grown != nullptr) {
            g_owners = (BlockOwner*)grown;
            g_owner_room = room;
        } else {
            noted = false;
        }
    }
    if (noted) g_owners[g_owner_count++] = {block, record_handle, record};
    pthread_mutex_unlock(&g_owners_lock);
    return noted;
}

PF_Handle nr_ae_take_owned_block(PF_InData* in_data) {
    PF_Handle record_handle = in_data ? in_data->sequence_data : nullptr;
    if (record_handle == nullptr) return nullptr;
    PF_Handle block = nullptr;
    pthread_mutex_lock(&g_owners_lock);
    for (size_t i = 0; i < g_owner_count; i++) {
        if (g_owners[i].record_handle != record_handle) continue;
        // Only now is the record read: its handle is the owner's.
        const varnu_ae_filter_context* record = (const varnu_ae_filter_context*)*record_handle;
        if (record != nullptr && record == g_owners[i].record &&
            record->effect_handle == g_owners[i].block) {
            block = g_owners[i].block;
            removeOwnerAt(i);
        }
        break;
    }
    pthread_mutex_unlock(&g_owners_lock);
    return block;
}
