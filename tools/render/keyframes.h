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
#include <string>
#include <string_view>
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

// The eases a key can name, [frame, value, "ease in"]. The names say which
// side of the key has a handle of no speed: "ease in" slows the value to a
// stop as it arrives at the key, "ease out" starts it from a stop as it
// leaves.
struct EaseName {
    std::string name;
    bool in = false, out = false;  // the sides with a handle of no speed
    bool hold = false;
};
const std::vector<EaseName>& ease_names();
// CSS's names, accepted too. They say how the motion goes rather than which
// side of the key eases, so they read the other way round: CSS's "ease-in"
// (starts slowly) is "ease out" here.
struct EaseAlias {
    std::string css, name;
};
const std::vector<EaseAlias>& css_ease_aliases();
// Gives the key the named ease (an own name or CSS's); false when no ease
// has that name.
bool apply_ease_name(std::string_view name, Key& key);

// The value at a frame (fractions allowed). Before the first key its value
// holds; after the last, the last one's.
KeyValue value_at(const KeyTrack& track, double frame);

// How far from key a to key b the value has come at a fraction t (0 to 1)
// of the time between them: 0 at a, 1 at b, beyond [0, 1] where a handle
// overshoots. `distance` is how far the value travels, for the speeds.
double eased_progress(const Key& a, const Key& b, double t, double seconds, double distance);

}  // namespace varnu::render
