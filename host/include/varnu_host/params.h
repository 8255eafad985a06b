// Parameter values as the host's user sets them, and the parameters a
// plug-in registered.
#ifndef VARNU_HOST_PARAMS_H
#define VARNU_HOST_PARAMS_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "pf_interface.h"

namespace varnu::host {

// A point in full-resolution layer pixels (the host converts to the pixels of
// the downsampled layer, in 16.16, when it hands the point to the plug-in).
struct PointValue {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const PointValue&) const = default;
};

// One value of a parameter. A number serves every numeric kind: float slider
// (as is), slider, checkbox, popup and path id (must be whole), fixed slider
// and angle (converted to 16.16; angles in degrees). Points and colours have
// their own alternatives.
using Value = std::variant<double, PointValue, PF_Pixel>;

// A keyframe in host time (seconds). Between keyframes numbers, points and
// colours are interpolated linearly (whole kinds rounded to nearest);
// checkboxes, popups and paths hold the value of the last keyframe at or
// before the time. Before the first keyframe its value holds; after the last,
// the last one's.
struct Keyframe {
    double seconds = 0.0;
    Value value;
};

// Names a parameter: by host index, by registered id (uu.id), or by name.
// A name shared by several parameters ("stdout": checkbox and point) is an
// error that lists the candidates with their ids.
struct ParamRef {
    enum class By { index, id, name };
    By by = By::index;
    int32_t number = 0;
    std::string name;

    static ParamRef index(int32_t host_index) { return {By::index, host_index, {}}; }
    static ParamRef id(int32_t param_id) { return {By::id, param_id, {}}; }
    static ParamRef named(std::string param_name) { return {By::name, 0, std::move(param_name)}; }
    std::string describe() const;  // e.g. "id 83", "name \"stdout\"", "index 4"
};

// A parameter as add_param received it. The host keeps its own copies of the
// checkbox label and popup choices; `def` points at those copies.
struct RegisteredParam {
    PF_ParamIndex index = 0;   // host index: order of adding, 0 the input layer
    PF_ParamDef def{};
    std::string checkbox_label;
    std::string popup_choices;

    std::string name() const;  // def.name, bounded
    int32_t id() const { return def.uu.id; }
    int32_t type() const { return def.param_type; }
};

// One call of add_param, accepted or refused.
struct AddParamCall {
    PF_ParamIndex requested_index = 0;  // what the plug-in passed (-1 appends)
    PF_ParamDef def{};
    PF_Err result = PF_Err_NONE;
};

// "layer", "slider", "fixed slider", "angle", "checkbox", "color", "point",
// "popup", "float slider", "path", "group start", "group end", or "type N".
std::string kind_name(int32_t param_type);

// "0.5", "(10, 20)", "argb(255, 1, 2, 3)".
std::string describe_value(const Value& value);

}  // namespace varnu::host

#endif
