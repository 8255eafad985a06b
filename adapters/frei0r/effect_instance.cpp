#include "effect_instance.h"

#include <cerrno>
#include <cstring>

#include "frame_time.h"
#include "host_service.h"
#include "padded_rows.h"
#include "pixel_conversions.h"
#include "varnu_python_ids.h"

namespace varnu::adapter {

EffectInstance::EffectInstance(int32_t width, int32_t height, int inputs)
    : width_(width), height_(height), inputs_(inputs) {}

EffectInstance::~EffectInstance() { end_effect(); }

void EffectInstance::end_effect() {
    if (instance_ == nullptr) return;
    host::Instance* ending = instance_;
    instance_ = nullptr;
    rendered_ = false;
    try {
        HostService::get().end_instance(*ending);
    } catch (const std::exception& e) {
        say(std::string("ending an instance: ") + e.what());
    }
}

void EffectInstance::set(int index, ParamValue value) { params_.set(index, std::move(value)); }

void EffectInstance::report(const std::string& reason) {
    if (reason == last_reason_) return;
    last_reason_ = reason;
    say(reason);
}

void EffectInstance::update(double time, std::span<const uint32_t* const> inputs, uint32_t* output) {
    bool rendered = false;
    try {
        rendered = render(time, inputs, output);
    } catch (const std::exception& e) {
        report(std::string("frame not rendered: ") + e.what());
    }
    if (!rendered && inputs[0] != output)
        std::memcpy(output, inputs[0], size_t(width_) * size_t(height_) * 4);
}

void EffectInstance::start_effect() {
    HostService& service = HostService::get();
    instance_ = &service.add_instance();
    // Kept for the instance's life and refilled every frame: a fresh
    // frame-sized world costs more than both conversions, most of it in
    // the kernel's page faults.
    if (!input_) input_ = std::make_shared<host::World>(width_, height_);
    for (int n = 1; n < inputs_; ++n) {
        if (!layers_[n - 1]) layers_[n - 1] = std::make_shared<host::World>(width_, height_);
        instance_->set_layer(host::ParamRef::id(kIdLayer0 + n), layers_[n - 1]);
    }
    applied_generation_ = 0;
}

bool EffectInstance::render(double time, std::span<const uint32_t* const> inputs, uint32_t* output) {
    if (width_ <= 0 || height_ <= 0) return false;
    std::string problem = params_.first_problem();
    if (!problem.empty()) {
        report(problem + "; frames pass through unchanged until it is mended");
        return false;
    }
    if (!rows_checked_) {
        rows_checked_ = true;
        std::string padded = padded_rows_warning(width_, parse_time_unit(params_.text(Meaning::time_unit)),
                                                 program_invocation_short_name);
        if (!padded.empty()) say(padded);
    }
    HostService& service = HostService::get();
    const std::string& limit = params_.text(Meaning::time_limit);
    if (service.host(limit) == nullptr) return false;
    if (!limit.empty() && limit != service.frame_time_limit() && !limit_said_) {
        limit_said_ = true;
        say("parameter \"frame time limit\": the limit is one for the process, taken at its first frame; it stays " +
            (service.frame_time_limit().empty() ? std::string("the built-in") : service.frame_time_limit() + " s"));
    }

    render::FrameRate rate = render::parse_frame_rate(params_.text(Meaning::frame_rate));
    TimeUnit unit = resolve_time_unit(parse_time_unit(params_.text(Meaning::time_unit)),
                                      program_invocation_short_name);
    const int frame = frame_at(time, unit, rate);

    // With preroll, a frame out of order is rendered as a render in order
    // would: after every frame before it from the first, whose output is
    // dropped. Going back means starting the script afresh.
    int run_from = frame;
    if (params_.on(Meaning::preroll)) {
        if (rendered_ && frame <= last_frame_) end_effect();
        if (frame > kFirstFrame) run_from = rendered_ ? last_frame_ + 1 : kFirstFrame;
    }
    if (instance_ == nullptr) start_effect();
    if (applied_generation_ != params_.generation()) {
        params_.apply(*instance_, width_, height_);
        applied_generation_ = params_.generation();
    }
    // A frame run only for the state may fail as it would in order.
    for (int n = run_from; n < frame; ++n) render_frame(n, rate, inputs);
    if (!render_frame(frame, rate, inputs)) return false;
    world_to_straight_rgba(output_, output);
    last_reason_.clear();
    return true;
}

bool EffectInstance::render_frame(int frame, const render::FrameRate& rate,
                                  std::span<const uint32_t* const> inputs) {
    // The plug-in may write into lent worlds: each frame gets them refilled.
    straight_rgba_to_world(inputs[0], *input_);
    instance_->lend_input(input_);
    for (int n = 1; n < inputs_; ++n)
        if (size_t(n) < inputs.size() && inputs[size_t(n)] != nullptr)
            straight_rgba_to_world(inputs[size_t(n)], *layers_[n - 1]);

    std::string script_errors;
    host::CommandResult result =
        HostService::get().render(*instance_, frame_settings(frame, rate), output_, script_errors);
    last_frame_ = frame;
    rendered_ = true;
    if (!script_errors.empty() && script_errors != last_script_errors_)
        say("the script wrote to stderr (frame " + std::to_string(frame) + "):\n" + script_errors);
    last_script_errors_ = script_errors;
    if (result.err != PF_Err_NONE) {
        report("the plug-in failed a frame (error " + std::to_string(result.err) +
               (result.message().empty() ? "" : ": " + result.message()) + ")");
        return false;
    }
    if (output_.width() != width_ || output_.height() != height_) {
        report("the plug-in's output has the wrong size");
        return false;
    }
    return true;
}

}  // namespace varnu::adapter
