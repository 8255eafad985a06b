#include "effect_instance.h"

#include <cerrno>
#include <cstring>

#include "frame_time.h"
#include "host_service.h"
#include "pixel_conversions.h"
#include "varnu_python_ids.h"

namespace varnu::adapter {

EffectInstance::EffectInstance(int32_t width, int32_t height, int inputs)
    : width_(width), height_(height), inputs_(inputs) {}

EffectInstance::~EffectInstance() {
    if (instance_ == nullptr) return;
    try {
        HostService::get().end_instance(*instance_);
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

bool EffectInstance::render(double time, std::span<const uint32_t* const> inputs, uint32_t* output) {
    if (width_ <= 0 || height_ <= 0) return false;
    std::string problem = params_.first_problem();
    if (!problem.empty()) {
        report(problem + "; frames pass through unchanged until it is mended");
        return false;
    }
    HostService& service = HostService::get();
    host::Host* host = service.host();
    if (host == nullptr) return false;
    if (instance_ == nullptr) {
        instance_ = &service.add_instance();
        // Refilled every frame: a fresh frame-sized world costs more than
        // both conversions.
        input_ = std::make_shared<host::World>(width_, height_);
        instance_->set_input(input_);
        for (int n = 1; n < inputs_; ++n) {
            layers_[n - 1] = std::make_shared<host::World>(width_, height_);
            instance_->set_layer(host::ParamRef::id(kIdLayer0 + n), layers_[n - 1]);
        }
    }
    if (applied_generation_ != params_.generation()) {
        params_.apply(*instance_, width_, height_);
        applied_generation_ = params_.generation();
    }

    straight_rgba_to_world(inputs[0], *input_);
    for (int n = 1; n < inputs_; ++n)
        if (size_t(n) < inputs.size() && inputs[size_t(n)] != nullptr)
            straight_rgba_to_world(inputs[size_t(n)], *layers_[n - 1]);

    render::FrameRate rate = render::parse_frame_rate(params_.text(Meaning::frame_rate));
    TimeUnit unit = resolve_time_unit(parse_time_unit(params_.text(Meaning::time_unit)),
                                      program_invocation_short_name);
    last_frame_ = frame_at(time, unit, rate);

    std::string script_errors;
    host::RenderResult result = service.render(*instance_, frame_settings(last_frame_, rate), script_errors);
    if (!script_errors.empty() && script_errors != last_script_errors_)
        say("the script wrote to stderr (frame " + std::to_string(last_frame_) + "):\n" + script_errors);
    last_script_errors_ = script_errors;
    if (result.command.err != PF_Err_NONE) {
        report("the plug-in failed a frame (error " + std::to_string(result.command.err) +
               (result.command.message().empty() ? "" : ": " + result.command.message()) + ")");
        return false;
    }
    if (result.output.width() != width_ || result.output.height() != height_) {
        report("the plug-in's output has the wrong size");
        return false;
    }
    world_to_straight_rgba(result.output, output);
    last_reason_.clear();
    return true;
}

}  // namespace varnu::adapter
