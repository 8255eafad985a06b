// Frame rates and the host times of frames. A host counts time in integer
// units of 1/time_scale seconds; a frame lasts time_step units.
#pragma once

#include "failure.h"

#include <cstdint>
#include <string>

namespace varnu::render {

struct FrameRate {
    uint32_t time_scale = 24;
    int32_t time_step = 1;

    double frames_per_second() const { return double(time_scale) / time_step; }
    // The host time of a frame number: frame × time_step.
    int32_t host_time(int frame) const { return frame * time_step; }
    // "24", "29.97", "30000/1001": what the user wrote, normalised.
    std::string text() const;
    bool operator==(const FrameRate&) const = default;
};

// Accepts a whole number of frames per second ("25"), a rational "30000/1001",
// or the NTSC decimal forms (29.97, 23.976, 59.94, ...), which become a time
// scale of 1000 × the rounded rate with a time step of 1001. Throws a
// RenderError of the given kind naming the text otherwise.
FrameRate parse_frame_rate(const std::string& text, Failure kind = Failure::usage);

}  // namespace varnu::render
