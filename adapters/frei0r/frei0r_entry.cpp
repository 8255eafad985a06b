// The frame-based host interface, kept thin: every call takes the process's
// lock and hands plain values to the parts that know nothing of this
// interface. Built three times: VARNU_FREI0R_INPUTS 1 (filter), 2 and 3
// (mixers whose further inputs are the effect's layers 1 and 2).
extern "C" {
#include <frei0r.h>
}

#include <array>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "effect_instance.h"
#include "host_service.h"
#include "host_text.h"
#include "param_table.h"

using varnu::adapter::EffectInstance;
using varnu::adapter::HostService;
using varnu::adapter::ParamRow;
using varnu::adapter::ParamValue;
using varnu::adapter::Rgb;
using varnu::adapter::Slot;

namespace {

constexpr int kInputs = VARNU_FREI0R_INPUTS;
static_assert(kInputs >= 1 && kInputs <= 3);

const ParamRow* row_at(int index) {
    auto table = varnu::adapter::param_table();
    return index >= 0 && size_t(index) < table.size() ? &table[size_t(index)] : nullptr;
}

int frei0r_kind(Slot slot) {
    switch (slot) {
        case Slot::boolean: return F0R_PARAM_BOOL;
        case Slot::number: return F0R_PARAM_DOUBLE;
        case Slot::color: return F0R_PARAM_COLOR;
        case Slot::text: return F0R_PARAM_STRING;
    }
    return F0R_PARAM_DOUBLE;
}

// Nothing may unwind into the host.
template <typename F>
void guarded(const char* what, F&& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        varnu::adapter::say(std::string(what) + ": " + e.what());
    } catch (...) {
        varnu::adapter::say(std::string(what) + ": unknown failure");
    }
}

}  // namespace

// The only symbols the module exports (exports.map hides the rest).
#pragma GCC visibility push(default)
extern "C" {

int f0r_init() { return 1; }

// Instances may outlive this call (ffmpeg sets the module down while other
// filters still run), so the process's host stays.
void f0r_deinit() {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    info->name = VARNU_FREI0R_NAME;
    info->author = "varnu python";
    info->plugin_type = kInputs == 1   ? F0R_PLUGIN_TYPE_FILTER
                        : kInputs == 2 ? F0R_PLUGIN_TYPE_MIXER2
                                       : F0R_PLUGIN_TYPE_MIXER3;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 2;
    info->minor_version = 0;
    info->num_params = int(varnu::adapter::param_table().size());
    info->explanation = "Runs your python script to draw on a layer.";
}

void f0r_get_param_info(f0r_param_info_t* info, int index) {
    const ParamRow* row = row_at(index);
    if (row == nullptr) return;
    info->name = row->name;
    info->type = frei0r_kind(row->slot);
    info->explanation = row->explanation;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    EffectInstance* made = nullptr;
    guarded("f0r_construct", [&] {
        if (width > 1u << 15 || height > 1u << 15) throw std::length_error("frame too large");
        auto lock = HostService::lock();
        made = new EffectInstance(int32_t(width), int32_t(height), kInputs);
    });
    return made;
}

void f0r_destruct(f0r_instance_t instance) {
    guarded("f0r_destruct", [&] {
        auto lock = HostService::lock();
        delete static_cast<EffectInstance*>(instance);
    });
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    const ParamRow* row = row_at(index);
    if (instance == nullptr || param == nullptr || row == nullptr) return;
    guarded("f0r_set_param_value", [&] {
        ParamValue value;
        switch (row->slot) {
            case Slot::boolean:
            case Slot::number: value = *static_cast<const double*>(param); break;
            case Slot::color: {
                auto* c = static_cast<const f0r_param_color_t*>(param);
                value = Rgb{c->r, c->g, c->b};
                break;
            }
            case Slot::text: {
                std::optional<std::string> text = varnu::adapter::host_text(param);
                if (!text) {
                    varnu::adapter::say(std::string("parameter \"") + row->name +
                                        "\": the host passed a value that is not text; it keeps its value");
                    return;
                }
                value = std::move(*text);
                break;
            }
        }
        auto lock = HostService::lock();
        static_cast<EffectInstance*>(instance)->set(index, std::move(value));
    });
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    const ParamRow* row = row_at(index);
    if (instance == nullptr || param == nullptr || row == nullptr) return;
    guarded("f0r_get_param_value", [&] {
        auto lock = HostService::lock();
        const ParamValue& value = static_cast<EffectInstance*>(instance)->params().at(index);
        switch (row->slot) {
            case Slot::boolean:
            case Slot::number: *static_cast<double*>(param) = std::get<double>(value); break;
            case Slot::color: {
                const Rgb& c = std::get<Rgb>(value);
                *static_cast<f0r_param_color_t*>(param) = {c.r, c.g, c.b};
                break;
            }
            case Slot::text:
                // The instance's own copy: valid until the value is set again.
                *static_cast<f0r_param_string*>(param) = const_cast<char*>(std::get<std::string>(value).c_str());
                break;
        }
    });
}

void f0r_update2(f0r_instance_t instance, double time, const uint32_t* in1, const uint32_t* in2,
                 const uint32_t* in3, uint32_t* out) {
    if (instance == nullptr || in1 == nullptr || out == nullptr) return;
    guarded("f0r_update", [&] {
        std::array<const uint32_t*, 3> all{in1, in2, in3};
        auto lock = HostService::lock();
        static_cast<EffectInstance*>(instance)->update(time, std::span(all.data(), size_t(kInputs)), out);
    });
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t* in, uint32_t* out) {
    f0r_update2(instance, time, in, nullptr, nullptr, out);
}

}  // extern "C"
#pragma GCC visibility pop
