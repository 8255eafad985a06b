// Keyframed parameter values and the one function that says what a track
// is worth at a frame. Between two keys the value travels along a cubic
// Bézier curve of time against progress, shaped by each key's handles as a
// compositing host's temporal graph gives them: a speed (value units per
// second) and an influence (how far into the segment the handle reaches).
// A side without a handle is linear; a key that holds keeps its value until
// the next one. Numbers, points, colours and masks (vertex by vertex) all
// travel this way; checkboxes and popups always hold.
#pragma once

#include <varnu_host/host.h>

#include <optional>
#include <variant>
#include <vector>

namespace varnu::render {

using KeyValue = std::variant<double, host::PointValue, PF_Pixel, host::Mask>;

// One handle: speed in value units per second (for points, colours and
// masks, along the distance travelled), influence from 0.001 to 1.
struct Ease {
    double speed = 0;
    double influence = 1.0 / 3;
    bool operator==(const Ease&) const = default;
};

struct Key {
    double frame = 0;
    KeyValue value;
    std::optional<Ease> in, out;  // none: linear on that side
    bool hold = false;            // keep this value until the next key
};

struct KeyTrack {
    std::vector<Key> keys;          // sorted by frame, at least one
    double seconds_per_frame = 1.0 / 24;
    bool holds_only = false;        // checkboxes and popups
    bool whole = false;             // sliders: rounded to the nearest whole number
};

// The value at a frame (fractions allowed). Before the first key its value
// holds; after the last, the last one's.
KeyValue value_at(const KeyTrack& track, double frame);

// How far from key a to key b the value has come at a fraction t (0 to 1)
// of the time between them: 0 at a, 1 at b, beyond [0, 1] where a handle
// overshoots. `distance` is how far the value travels, for the speeds.
double eased_progress(const Key& a, const Key& b, double t, double seconds, double distance);

}  // namespace varnu::render
