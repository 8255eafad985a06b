// The frame-rendering core: one instance of the effect on the stand-in host,
// set up from a project (plug-in loaded, parameters applied, input and
// layers opened), that renders one frame at a time and hands back the output
// and what the script said. Where frames go is the caller's business: a
// worker writes them, a preview shows them.
#pragma once

#include "image_source.h"
#include "motion_blur.h"
#include "param_values.h"
#include "project.h"
#include "script_failure.h"
#include "script_file.h"

#include <varnu_host/host.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnu::render {

struct RenderedFrame {
    host::World output;
    std::optional<std::string> error;             // the render returned an error: nothing to write
    std::optional<ScriptFailure> script_failure;  // the script raised or did not run
    std::string console_out, console_err;         // the script's text for this frame
    std::optional<size_t> console_banner;         // bytes of console_out that are the plug-in's banner, if it said
};

class RenderInstance {
public:
    // Loads the plug-in and sets up one instance; throws RenderError(plugin).
    explicit RenderInstance(const Project& project);
    ~RenderInstance();
    RenderInstance(const RenderInstance&) = delete;
    RenderInstance& operator=(const RenderInstance&) = delete;

    host::Host& host() { return *host_; }
    const Project& project() const { return project_; }

    // Applies the parameters (RenderError(parameter)) and opens the input and
    // layers, checking every frame of `frames` is there (RenderError(input)).
    void prepare(const FrameRange& frames);

    RenderedFrame render(int frame);
    // The same with the output rendered in `output`'s own memory and handed
    // back (RenderedFrame::output stays empty): a world kept by the caller is
    // reused from frame to frame, and the host keeps no hold on it.
    RenderedFrame render(int frame, host::World& output);
    // One frame of a run rendered in order, as a worker renders, into
    // `output` as above. Sequence images are lent to the host instead of
    // copied (a frame rendered again decodes them again), and those of
    // `next`, the run's next frames in order, are decoded meanwhile, as many
    // as kMostFramesAhead and the budget allow (a decode error is that
    // frame's, thrown when it is rendered).
    RenderedFrame render_in_order(int frame, host::World& output, const std::vector<int>& next);
    // Frames whose sequence images are decoded at once while one renders:
    // a 1080p PNG takes longer to decode than most frames take to render.
    static constexpr size_t kMostFramesAhead = 4;

    // ---- Changes between frames, as the preview makes them ----
    host::Instance& instance() { return *instance_; }
    // One setting over the others: applied now and kept in the project in
    // place of any earlier one for the same parameter. Throws
    // RenderError(parameter) and then changes nothing.
    void apply(const ParamSetting& setting);
    void set_render_options(int downsample, Quality quality);
    // Sequence set-down and set-up again: a new interpreter, the script's
    // state starts over. Throws RenderError(plugin).
    void set_up_again();
    // Every parameter back to its default, then prepare() with the given
    // project's settings, input and layers (its plug-in and script file are
    // the ones loaded already).
    void replace_project(const Project& project);
    // The input's first frame's size, full resolution; after prepare().
    std::array<int, 2> input_size();

private:
    host::RenderSettings settings_for(int frame) const;
    RenderedFrame render_frame(int frame, host::World& output, bool in_order, const std::vector<int>& next);
    // One command pair at the settings' time: the whole frame, or one of
    // its sub-frames under motion blur (then the keys are set already).
    RenderedFrame render_subframe(int frame, const host::RenderSettings& settings, host::World& output);
    static void join_subframe(RenderedFrame& frame, RenderedFrame sub, bool first);
    // The largest frame number, or count, whose sub-frame times must fit
    // the host's 32-bit times.
    int64_t farthest_frame() const;
    // The Varnu Timeline Suite's answer for the next commands.
    void set_timeline(int subframe);
    // Starts decoding this frame's images of every sequence that has not
    // got it yet, each on a decode thread into its own world, when two or
    // more sequences do: they then decode at once, however little memory
    // is left for decoding ahead.
    void start_sequence_decodes(int frame);
    // Starts decoding the sequence images of the frames `next`, once the
    // host holds this frame's: the input's first, then the layers', as long
    // as one more world of each fits in the budget, and as many frames ahead
    // as the budget holds for all of them.
    void decode_ahead(const std::vector<int>& next);
    // Two 4K frames: at 1080p the input and all four layers one frame
    // ahead, or the input alone four.
    static constexpr size_t kDecodeAheadBudget = size_t(64) << 20;

    Project project_;
    std::unique_ptr<host::Host> host_;
    host::Instance* instance_ = nullptr;
    std::vector<int32_t> layer_params_;  // host indices of the registered layer parameters
    Animation animation_;                // keyframed parameters, set for every frame
    std::optional<DecodePool> decoders_;  // before the sources: their jobs end first
    std::optional<ImageSource> input_;
    std::array<std::optional<ImageSource>, 4> layers_;
    std::string console_out_, console_err_;
    std::optional<int32_t> outcome_;  // the plug-in's word on this frame's script
    std::optional<size_t> console_banner_;
    host::World kept_output_;  // render(frame)'s, copied out
    SubframeAverage average_;  // a motion-blurred frame's sub-frames
};

}  // namespace varnu::render
