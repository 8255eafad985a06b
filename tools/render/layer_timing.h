// When a layer's sequence plays: which of its frames stands at each frame
// of the render. By default frame N of the render reads file N. `offset`
// starts the layer at that frame of its sequence on the render's first
// frame (the project's offsets, given from the composition's first frame,
// are moved there by anchor_layer_timing); `frames` limits it to a
// sub-range of its files; outside that range `hold` keeps the first or last
// frame, `loop` plays it again from the start, and otherwise the layer is
// not there (transparent).
#pragma once

#include "failure.h"

#include <optional>
#include <string>

namespace varnu::render {

struct LayerTiming {
    std::optional<int> offset;
    std::optional<int> first, last;  // the sub-range, inclusive; both or neither
    bool hold = false;
    bool loop = false;

    bool is_default() const { return !offset && !first && !hold && !loop; }
    bool operator==(const LayerTiming&) const = default;

    // The sequence frame shown at a render frame, or none where the layer is
    // not there. `range_first` is the render's first frame.
    std::optional<int> sequence_frame(int frame, int range_first) const;
};

// Splits "FILE@OFFSET[:FIRST-LAST][:hold|:loop]" as --layer takes it; a
// file without a timing that reads so is left whole. Throws
// RenderError(kind) naming the text.
std::pair<std::string, LayerTiming> split_layer_timing(const std::string& text, Failure kind);

// "hold and loop both set", "hold needs frames"...; empty when it fits.
std::string layer_timing_problem(const LayerTiming& timing);

}  // namespace varnu::render
