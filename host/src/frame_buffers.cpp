#include "frame_buffers.h"

namespace varnu::host {

World* FrameBuffers::keep(World world) {
    worlds.push_back(std::make_unique<World>(std::move(world)));
    return worlds.back().get();
}

World* FrameBuffers::reuse(int32_t width, int32_t height, int32_t rowbytes) {
    for (auto it = recycled.begin(); it != recycled.end(); ++it) {
        World& w = **it;
        if (w.width() == width && w.height() == height && w.rowbytes() == rowbytes) {
            worlds.push_back(std::move(*it));
            recycled.erase(it);
            return worlds.back().get();
        }
    }
    return nullptr;
}

World* FrameBuffers::keep_copy(const World& world) {
    World* reused = reuse(world.width(), world.height(), world.rowbytes());
    if (reused == nullptr) return keep(world);
    *reused = world;  // same size: the bytes are copied into the memory it has
    return reused;
}

void FrameBuffers::poison() {
    for (auto& w : worlds) w->poison();
    poisoned = true;
}

}  // namespace varnu::host
