// One applied effect as a frame-based host sees it: a fixed frame size, the
// parameter values, and, from its first frame on, an instance of the effect
// in the process's host. All calls are made under HostService::lock().
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "frame_rate.h"
#include "param_table.h"
#include "varnu_host/host.h"

namespace varnu::adapter {

class EffectInstance {
public:
    // `inputs`: 1 for a filter; 2 or 3 for mixers, whose further inputs are
    // the effect's "layer 1" and "layer 2".
    EffectInstance(int32_t width, int32_t height, int inputs);
    ~EffectInstance();  // ends the effect's instance, if it made one
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    ParamValues& params() { return params_; }
    // Sets a value; one not understood is said on stderr at the next frame.
    void set(int index, ParamValue value);

    // Renders the frame at the host's time. inputs[0] is the layer the effect
    // is applied to, the others its layers; all and `output` hold width x
    // height straight RGBA pixels. On any failure the output is a copy of
    // inputs[0] and one line on stderr says why (once per distinct reason).
    void update(double time, std::span<const uint32_t* const> inputs, uint32_t* output);

    // The frame the last update rendered (for tests and messages).
    int last_frame() const { return last_frame_; }

    // The frame at the host's time 0: where a preroll starts.
    static constexpr int kFirstFrame = 0;

private:
    bool render(double time, std::span<const uint32_t* const> inputs, uint32_t* output);
    // One frame into output_ from the inputs; false (said) on failure.
    bool render_frame(int frame, const render::FrameRate& rate, std::span<const uint32_t* const> inputs);
    void start_effect();
    void end_effect();
    void report(const std::string& reason);

    int32_t width_;
    int32_t height_;
    int inputs_;
    ParamValues params_;
    host::Instance* instance_ = nullptr;
    uint64_t applied_generation_ = 0;
    std::shared_ptr<host::World> input_;
    std::shared_ptr<host::World> layers_[2];
    host::World output_;  // the plug-in renders here; its memory is kept
    std::string last_reason_;
    std::string last_script_errors_;
    int last_frame_ = 0;
    bool rendered_ = false;
    bool rows_checked_ = false;  // padded rows said, if the host pads them
    bool limit_said_ = false;    // a frame time limit that came too late said  // the effect's instance has rendered last_frame_
};

}  // namespace varnu::adapter
