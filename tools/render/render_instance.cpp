#include "render_instance.h"

#include <algorithm>
#include <cstdlib>

#include "failure.h"
#include "param_values.h"

#include <pf_suites.h>

namespace varnu::render {

namespace {

// The plug-in's word on the script decides whether it failed; the console
// text says how. A plug-in without version 2 of the suite gives no word, and
// the text decides alone.
std::optional<ScriptFailure> script_failure_of(std::optional<int32_t> outcome, const std::string& stderr_text) {
    std::optional<ScriptFailure> found = find_script_failure(stderr_text);
    if (!outcome) return found;
    using Kind = ScriptFailure::Kind;
    auto told = [&](Kind kind, const char* otherwise) {
        if (found && found->kind == kind) return *found;
        return ScriptFailure{kind, otherwise};
    };
    switch (*outcome) {
    case kVarnuScriptRan: return std::nullopt;  // a traceback it printed itself is not a failure
    case kVarnuScriptRaised: return told(Kind::raised, "(its traceback was cut off in the console)");
    case kVarnuScriptNotOpened: return told(Kind::not_opened, "(its path was cut off in the console)");
    default: return told(Kind::not_run, "Python could not run it");
    }
}

}  // namespace

RenderInstance::RenderInstance(const Project& project) : project_(project) {
    if (project_.script_file) check_script_file(*project_.script_file);
    if (project_.plugin.empty())
        fail(Failure::plugin, "no plug-in was built with this renderer; give one with --plugin");
    try {
        host_ = std::make_unique<host::Host>(project_.plugin);
    } catch (const host::HostError& e) {
        fail(Failure::plugin, std::string("plug-in does not load: ") + e.what());
    }
    auto check = [&](const host::CommandResult& r, const char* command) {
        if (r.err != PF_Err_NONE)
            fail(Failure::plugin, "plug-in '" + project_.plugin + "' failed " + command + " (error " +
                                      std::to_string(r.err) + ")" +
                                      (r.message().empty() ? "" : ": " + r.message()));
    };
    check(host_->global_setup(), "global set-up");
    check(host_->params_setup(), "parameter set-up");
    instance_ = &host_->add_instance();
    // Through the host's script suite: the file runs under its own path.
    if (project_.script_file) instance_->set_script_file(*project_.script_file);
    check(host_->sequence_setup(*instance_), "sequence set-up");
    for (auto& p : host_->params())
        if (p.index > 0 && p.type() == PF_Param_LAYER) layer_params_.push_back(p.index);
    // Always offered: the stderr half is how the renderer learns of script errors.
    host_->offer_console_suite([this](const std::string& out, const std::string& err) {
        console_out_ += out;
        console_err_ += err;
    });
    host_->on_script_outcome([this](int32_t outcome) { outcome_ = outcome; });
    host_->on_console_banner([this](size_t length) {
        if (!console_banner_) console_banner_ = console_out_.size() + length;
    });
}

RenderInstance::~RenderInstance() {
    if (instance_) host_->sequence_setdown(*instance_);
    host_->global_setdown();
}

void RenderInstance::prepare(const FrameRange& frames) {
    const Project& p = project_;
    animation_ = apply_param_settings(*host_, *instance_, p);
    instance_->set_layer_start(PF_Time{p.rate.host_time(p.layer_start), p.rate.time_scale});
    set_timeline(0);
    input_ = p.input ? ImageSource::from_file(*p.input, "input") : ImageSource::test_card(p.card_width, p.card_height);
    input_->check(frames);
    for (size_t n = 0; n < p.layers.size(); ++n) {
        if (!p.layers[n]) continue;
        if (n >= layer_params_.size())
            fail(Failure::parameter, "layer " + std::to_string(n) + " is set, but the plug-in has only " +
                                         std::to_string(layer_params_.size()) + " layer parameters");
        layers_[n] = ImageSource::from_file(*p.layers[n], "layer " + std::to_string(n));
        layers_[n]->set_timing(p.layer_timing[n], p.frames.first);
        layers_[n]->check(frames);
    }
}

host::RenderSettings RenderInstance::settings_for(int frame) const {
    const Project& p = project_;
    host::RenderSettings r;
    r.current_time = p.rate.host_time(frame);
    r.time_step = p.rate.time_step;
    r.time_scale = p.rate.time_scale;
    r.total_time = p.rate.host_time(p.frames.count());
    r.downsample_x = {1, uint32_t(p.downsample_x)};
    r.downsample_y = {1, uint32_t(p.downsample_y)};
    r.pixel_aspect_ratio = {p.pixel_aspect_num, uint32_t(p.pixel_aspect_den)};
    r.quality = p.quality == Quality::high ? PF_Quality_HI : PF_Quality_LO;
    // The plug-in is tested for stale reads elsewhere; here a frame set-up
    // and its render share their copies of the input.
    r.after = host::AfterFrame::reuse_at_once;
    return r;
}

RenderedFrame RenderInstance::render(int frame) {
    RenderedFrame rendered = render(frame, kept_output_);
    if (!rendered.error) rendered.output = kept_output_;
    return rendered;
}

RenderedFrame RenderInstance::render(int frame, host::World& output) { return render_frame(frame, output, false, {}); }

RenderedFrame RenderInstance::render_in_order(int frame, host::World& output, const std::vector<int>& next) {
    return render_frame(frame, output, true, next);
}

RenderedFrame RenderInstance::render_frame(int frame, host::World& output, bool in_order, const std::vector<int>& next) {
    // A still or the test card is handed over once; a sequence's world is
    // decoded over in place, or was decoded ahead into another (image_source.h).
    // In order, a sequence's world is lent: the plug-in gets it instead of a
    // copy, and it is decoded again before it is served again. The preview
    // renders one frame again and again, where a copy is cheaper than that.
    // Sub-frames are not lent a world: the plug-in may write in one, and
    // the next sub-frame must read the image as decoded.
    if (in_order) start_sequence_decodes(frame);
    const bool lend = in_order && project_.motion_blur_samples <= 1;
    std::shared_ptr<const host::World> input = input_->frame(frame);
    if (auto lent = lend ? input_->lend() : nullptr) instance_->lend_input(lent);
    else if (&instance_->input() != input.get() || instance_->input_lent()) instance_->set_input(input);
    for (size_t n = 0; n < layers_.size(); ++n) {
        if (!layers_[n]) continue;
        host::ParamRef param = host::ParamRef::index(layer_params_[n]);
        std::shared_ptr<const host::World> layer = layers_[n]->frame(frame);
        if (auto lent = lend ? layers_[n]->lend() : nullptr) instance_->lend_layer(param, lent);
        else instance_->set_layer(param, layer);
    }
    if (!next.empty()) decode_ahead(next);
    const int samples = project_.motion_blur_samples;
    if (samples <= 1) return render_subframe(frame, settings_for(frame), output);
    // The frame's sequence images serve every sub-frame: sequences have no
    // images between frames.
    SubframeClock clock(project_.rate, samples, project_.shutter, farthest_frame());
    RenderedFrame rendered;
    average_.start();  // a frame that threw half-way left its sums
    for (int i = 0; i < samples; ++i) {
        animate(*instance_, animation_, clock.frame_at(frame, i));
        host::RenderSettings settings = settings_for(frame);
        settings.current_time = clock.host_time(frame, i);
        settings.time_step = clock.time_step();
        settings.time_scale = clock.time_scale();
        settings.total_time = int32_t(int64_t(settings.total_time) * clock.subdivision());
        set_timeline(i);
        RenderedFrame sub = render_subframe(frame, settings, output);
        if (!sub.error) average_.add(output);
        join_subframe(rendered, std::move(sub), i == 0);
    }
    set_timeline(0);
    if (!rendered.error) average_.finish(output);
    return rendered;
}

// The frame is one sub-frame's console, and the rest's after their banners;
// the first error and script failure of them all.
void RenderInstance::join_subframe(RenderedFrame& frame, RenderedFrame sub, bool first) {
    if (first) {
        frame = std::move(sub);
        return;
    }
    frame.console_out += sub.console_banner ? sub.console_out.substr(*sub.console_banner) : sub.console_out;
    frame.console_err += sub.console_err;
    if (!frame.error) frame.error = std::move(sub.error);
    if (!frame.script_failure) frame.script_failure = std::move(sub.script_failure);
}

int64_t RenderInstance::farthest_frame() const {
    FrameRange c = composition_frames(project_);
    auto far = [](int frame) { return std::abs(int64_t(frame)); };
    return std::max({far(c.first), far(c.last), far(project_.frames.first), far(project_.frames.last),
                     int64_t(project_.frames.count())});
}

void RenderInstance::set_timeline(int subframe) {
    const Project& p = project_;
    FrameRange c = composition_frames(p);
    instance_->set_timeline(VarnuTimeline{subframe, p.motion_blur_samples, 1, c.first, c.last, p.rate.time_scale,
                                          p.rate.time_step});
}

RenderedFrame RenderInstance::render_subframe(int frame, const host::RenderSettings& settings, host::World& output) {
    if (project_.motion_blur_samples <= 1) animate(*instance_, animation_, frame);
    console_out_.clear();
    console_err_.clear();
    outcome_.reset();
    console_banner_.reset();
    host::CommandResult setup = host_->frame_setup(*instance_, settings);
    host::CommandResult result = host_->render_into(*instance_, settings, output);
    RenderedFrame rendered;
    rendered.console_out = std::move(console_out_);
    rendered.console_err = std::move(console_err_);
    rendered.console_banner = console_banner_;
    rendered.script_failure = script_failure_of(outcome_, rendered.console_err);
    // A plug-in that never asks for the file would run another script in its
    // place; one that ran no script at all has not had the chance to ask.
    if (project_.script_file && outcome_ && *outcome_ != kVarnuScriptNotRun &&
        host_->counters().suites_acquired.count(kVarnuScriptSuite) == 0)
        fail(Failure::plugin, "plug-in '" + project_.plugin + "' does not take a script file from its host " +
                                  "(no " + kVarnuScriptSuite + "), so it cannot run '" + *project_.script_file + "'");
    PF_Err err = setup.err ? setup.err : result.err;
    if (err != PF_Err_NONE) {
        std::string message = setup.err ? setup.message() : result.message();
        rendered.error = "render returned error " + std::to_string(err) + (message.empty() ? "" : ": " + message);
    }
    return rendered;
}

void RenderInstance::start_sequence_decodes(int frame) {
    std::vector<ImageSource*> sequences;
    if (input_->is_sequence()) sequences.push_back(&*input_);
    for (auto& layer : layers_)
        if (layer && layer->is_sequence()) sequences.push_back(&*layer);
    if (sequences.size() < 2) return;  // one decode gains nothing from another thread
    if (!decoders_) decoders_.emplace(DecodePool::threads_for(int(sequences.size()), project_.jobs));
    for (ImageSource* source : sequences) source->start_frame(frame, *decoders_);
}

void RenderInstance::decode_ahead(const std::vector<int>& next) {
    std::vector<ImageSource*> sequences;
    size_t bytes = 0;  // one frame of each sequence taken
    auto take = [&](ImageSource& source) {
        if (!source.is_sequence() || bytes + source.frame_bytes() > kDecodeAheadBudget) return;
        bytes += source.frame_bytes();
        sequences.push_back(&source);
    };
    take(*input_);
    for (auto& layer : layers_)
        if (layer) take(*layer);
    if (sequences.empty()) return;
    size_t depth = std::clamp(kDecodeAheadBudget / std::max<size_t>(bytes, 1), size_t(1), kMostFramesAhead);
    if (!decoders_) decoders_.emplace(DecodePool::threads_for(int(sequences.size() * depth), project_.jobs));
    // A frame further ahead than the threads can decode at once would only
    // be held in memory sooner (many jobs share the cores).
    depth = std::clamp(decoders_->threads() / sequences.size(), size_t(1), depth);
    for (ImageSource* source : sequences) source->decode_ahead(next, depth, *decoders_);
}

void RenderInstance::apply(const ParamSetting& setting) {
    Animation animation = animation_;
    apply_param_setting(*host_, *instance_, setting, project_.rate, animation);
    animation_ = std::move(animation);
    int32_t index = param_index(*host_, setting);
    std::erase_if(project_.params, [&](const ParamSetting& s) { return param_index(*host_, s) == index; });
    project_.params.push_back(setting);
}

void RenderInstance::set_render_options(int downsample, Quality quality) {
    project_.downsample_x = project_.downsample_y = downsample;
    project_.quality = quality;
}

void RenderInstance::set_up_again() {
    host_->sequence_setdown(*instance_);
    host::CommandResult r = host_->sequence_setup(*instance_);
    if (r.err != PF_Err_NONE)
        fail(Failure::plugin, "sequence set-up again failed (error " + std::to_string(r.err) + ")");
}

void RenderInstance::replace_project(const Project& project) {
    for (const host::RegisteredParam& p : host_->params()) {
        host::ParamRef ref = host::ParamRef::index(p.index);
        if (p.index == 0 || p.type() == PF_Param_GROUP_START || p.type() == PF_Param_GROUP_END ||
            p.type() == PF_Param_LAYER)
            continue;
        if (p.type() == PF_Param_PATH) instance_->set_path(ref, 0);
        else instance_->reset(ref);
    }
    std::string plugin = project_.plugin;
    std::optional<std::string> script_file = project_.script_file;
    project_ = project;
    project_.plugin = plugin;
    project_.script_file = script_file;
    prepare(project_.frames);
}

std::array<int, 2> RenderInstance::input_size() {
    auto first = input_->frame(project_.frames.first);
    return {first->width(), first->height()};
}

}  // namespace varnu::render
