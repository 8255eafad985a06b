// An image for every frame: a still, a numbered sequence (one file per
// frame), or the generated test card.
#pragma once

#include "frame_pattern.h"
#include "layer_timing.h"
#include "project.h"

#include <varnu_host/world.h>

#include <memory>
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
    // The image of a frame; throws RenderError(input) naming the file. A
    // still or the test card is the same world every frame, so that the
    // host is handed it once.
    std::shared_ptr<const host::World> frame(int frame);
    std::string describe() const;

private:
    // Decodes a file; throws RenderError(input) naming it.
    void decode(const std::string& file, host::World& into);
    // Decoded into the world the host shares, which is read at every command.
    void load(const std::string& file);
    // The file for a render frame; none where the layer is not there.
    std::optional<int> file_frame(int frame) const;

    std::string what_;
    LayerTiming timing_;
    int range_first_ = 0;
    std::shared_ptr<const host::World> transparent_;  // a frame's size, for where the layer is not there
    std::optional<FramePattern> pattern_;  // none: the test card
    std::shared_ptr<host::World> image_;  // the still or test card, or the last frame read
    int loaded_frame_ = 0;
    bool loaded_ = false;
};

}  // namespace varnu::render
