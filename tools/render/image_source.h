// An image for every frame: a still, a numbered sequence (one file per
// frame), or the generated test card.
#pragma once

#include "frame_pattern.h"
#include "layer_timing.h"
#include "project.h"

#include <varnu_host/world.h>

#include <optional>
#include <string>

namespace varnu::render {

class ImageSource {
public:
    static ImageSource test_card(int width, int height);
    // A file name with %d is a sequence, anything else a still. `what` names
    // the source in messages ("input", "layer 2").
    static ImageSource from_file(const std::string& file, const std::string& what);

    // Which sequence frame stands at each render frame; `range_first` is
    // the render's first frame. Only sequences take a timing.
    void set_timing(const LayerTiming& timing, int range_first);

    // Every frame of the range must exist before any is rendered, so that a
    // gap is reported up front instead of half-way through. Stills are
    // decoded here. Throws RenderError(input).
    void check(const FrameRange& frames);
    // The image of a frame; throws RenderError(input) naming the file.
    const host::World& frame(int frame);
    std::string describe() const;

private:
    // The file for a render frame; none where the layer is not there.
    std::optional<int> file_frame(int frame) const;
    const host::World& transparent();

    std::string what_;
    LayerTiming timing_;
    int range_first_ = 0;
    host::World transparent_;  // a frame's size, for where the layer is not there
    std::optional<FramePattern> pattern_;  // none: the test card
    host::World image_;                    // the still or test card, or the last frame read
    int loaded_frame_ = 0;
    bool loaded_ = false;
};

}  // namespace varnu::render
