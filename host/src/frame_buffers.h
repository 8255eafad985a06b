// The copies of pixels that one command hands to the plug-in, and the
// worlds of earlier commands they may reuse.
#ifndef VARNU_HOST_SRC_FRAME_BUFFERS_H
#define VARNU_HOST_SRC_FRAME_BUFFERS_H

#include <map>
#include <memory>
#include <vector>

#include "varnu_host/world.h"

namespace varnu::host {

// Copies of pixels that one command hands to the plug-in.
struct FrameBuffers {
    std::vector<std::unique_ptr<World>> worlds;
    std::map<const World*, World*> layer_copies;  // by the user's world
    World* input = nullptr;
    World* output = nullptr;
    bool poisoned = false;
    // Worlds of an earlier command that this one fills instead of making new
    // ones of the same geometry (pixel memory stays put from frame to frame).
    std::vector<std::unique_ptr<World>> recycled;

    World* keep(World world);
    // A recycled world of this geometry, now kept by this command; null when none.
    World* reuse(int32_t width, int32_t height, int32_t rowbytes);
    // A kept copy of world, over recycled memory when there is some.
    World* keep_copy(const World& world);
    void poison();
};

}  // namespace varnu::host

#endif
