// Motion blur: a frame rendered as N sub-frames spread over the shutter
// angle and averaged in linear light, as a camera's open shutter sees a
// moving shape.
//
// Sub-frame i of N lies at frame + shutter/360 × ((i + 0.5)/N − 0.5): the
// samples are centred on the frame, so the smear is centred on where the
// unblurred frame draws the shape, keys and timed layers stay where they
// are keyed, and every sub-frame's time rounds to the frame's own number.
#pragma once

#include "frame_rate.h"

#include <varnu_host/world.h>

#include <cstdint>
#include <vector>

namespace varnu::render {

// The host times of one frame's sub-frames. A host counts time in 32-bit
// units, so the sub-frames use a time scale `subdivision` times finer than
// the rate's: 720 × N where the frames' times fit (exact for a shutter of
// whole degrees), else the finest that does.
struct SubframeClock {
    SubframeClock(const FrameRate& rate, int samples, double shutter, int64_t farthest_frame);

    // Frame number plus fraction of sub-frame i.
    double frame_at(int frame, int subframe) const;
    int32_t host_time(int frame, int subframe) const;
    uint32_t time_scale() const { return uint32_t(rate_.time_scale * uint64_t(subdivision_)); }
    int32_t time_step() const { return int32_t(rate_.time_step * int64_t(subdivision_)); }
    int32_t subdivision() const { return subdivision_; }

private:
    FrameRate rate_;
    int samples_;
    double shutter_;
    int32_t subdivision_;
};

// Sums sub-frames of premultiplied 8-bit sRGB as premultiplied linear light
// and gives their mean back in the same form. Each colour is taken out of
// its alpha, made linear, weighted by the alpha and summed; the mean colour
// over the mean alpha is made sRGB again and premultiplied by it, rounded.
// N equal sub-frames give that frame back exactly.
class SubframeAverage {
public:
    void start() { count_ = 0; }          // forgets what was added
    void add(const host::World& sample);  // every sample of one size
    // The mean of the samples added, written over `output` (of their size);
    // then starts over.
    void finish(host::World& output);

private:
    int32_t width_ = 0, height_ = 0;
    uint32_t count_ = 0;
    std::vector<uint32_t> sums_;  // per pixel: alpha, then red, green, blue weighted by alpha
};

}  // namespace varnu::render
