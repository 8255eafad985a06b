/*
 * Turns parameter references, types and values into short text for messages. The functions only
 * read their arguments and share no state.
 */
#include "varnu_host/params.h"

#include <cstdio>
#include <cstring>

namespace varnu::host {

std::string ParamRef::describe() const {
    switch (by) {
        case By::index: return "index " + std::to_string(number);
        case By::id: return "id " + std::to_string(number);
        case By::name: return "name \"" + name + "\"";
    }
    // Reached only if by holds a value outside the enum.
    return "?";
}

std::string RegisteredParam::name() const {
    // The length is bounded by the array, so a name without a terminator is not read past its end.
    return std::string(def.name, strnlen(def.name, sizeof def.name));
}

std::string kind_name(int32_t param_type) {
    switch (param_type) {
        case PF_Param_LAYER: return "layer";
        case PF_Param_SLIDER: return "slider";
        case PF_Param_FIX_SLIDER: return "fixed slider";
        case PF_Param_ANGLE: return "angle";
        case PF_Param_CHECKBOX: return "checkbox";
        case PF_Param_COLOR: return "color";
        case PF_Param_POINT: return "point";
        case PF_Param_POPUP: return "popup";
        case PF_Param_FLOAT_SLIDER: return "float slider";
        case PF_Param_PATH: return "path";
        case PF_Param_GROUP_START: return "group start";
        case PF_Param_GROUP_END: return "group end";
    }
    // An unrecognised type still gets a readable name, such as "type 99", instead of an error.
    return "type " + std::to_string(param_type);
}

std::string describe_value(const Value& value) {
    char text[96];
    if (const double* n = std::get_if<double>(&value)) {
        std::snprintf(text, sizeof text, "%g", *n);
    } else if (const PointValue* p = std::get_if<PointValue>(&value)) {
        std::snprintf(text, sizeof text, "(%g, %g)", p->x, p->y);
    } else {
        // Colour is the remaining alternative, so std::get succeeds here. Channels print with
        // alpha first.
        const PF_Pixel& c = std::get<PF_Pixel>(value);
        std::snprintf(text, sizeof text, "argb(%d, %d, %d, %d)", c.alpha, c.red, c.green, c.blue);
    }
    return text;
}

}  // namespace varnu::host
