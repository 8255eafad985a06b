#include "param_values.h"

#include "failure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace varnu::render {

namespace {

using host::ParamRef;

// A key of one to six digits is an id, so "71" means id 71; everything else, such as "-3" or a
// seven-digit number, is looked up as a name. The length limit keeps std::stoi well inside int.
ParamRef ref_of(const std::string& key) {
    bool digits = !key.empty() && key.size() <= 6 &&
                  std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? ParamRef::id(std::stoi(key)) : ParamRef::named(key);
}

// Popup numbering rests on the order here, and an empty item between two bars keeps its place:
// "A||C" gives three items with C third. An empty string gives none.
std::vector<std::string> split_choices(const std::string& choices) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(choices);
    while (std::getline(in, item, '|')) out.push_back(item);
    return out;
}

// Converts one value of a setting for a parameter of a known kind; `bad`
// reports why it does not fit.
class ValueReader {
public:
    ValueReader(const host::RegisteredParam& param, const ParamSetting& setting, std::string label)
        : param_(param), setting_(setting), label_(std::move(label)) {}

    [[noreturn]] void bad(const std::string& why) const {
        // A labelled parameter by its label, its own name beside it.
        std::string name = "\"" + param_.name() + "\" (";
        if (!label_.empty()) name = "\"" + label_ + "\" (\"" + param_.name() + "\", ";
        fail(Failure::parameter, setting_.origin + ": parameter " + name + "id " + std::to_string(param_.id()) +
                                     ", " + host::kind_name(param_.type()) + ") " + why);
    }

    host::Value value(const Json& v) const {
        switch (param_.type()) {
        case PF_Param_FLOAT_SLIDER:
        case PF_Param_SLIDER:
        case PF_Param_FIX_SLIDER:
        case PF_Param_ANGLE:
            if (!v.is_number()) bad("takes a number, not " + json_text(v));
            return v.get<double>();
        case PF_Param_CHECKBOX:
            if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
            if (auto n = whole_number(v); n && (*n == 0 || *n == 1)) return double(*n);
            bad("takes true or false, not " + json_text(v));
        case PF_Param_POPUP: return popup(v);
        case PF_Param_COLOR: return color(v);
        case PF_Param_POINT:
            if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
                bad("takes [x, y] in full-resolution pixels, not " + json_text(v));
            return host::PointValue{v[0].get<double>(), v[1].get<double>()};
        case PF_Param_LAYER: bad("is a layer: choose it with \"layers\" or --layer");
        case PF_Param_PATH: bad("is a mask: give {\"closed\": true, \"vertices\": [[x, y], ...]}");
        default: bad("has no value to set");
        }
    }

    host::Mask mask(const Json& v) const {
        if (!v.is_object() || !v.contains("vertices") || !v["vertices"].is_array())
            bad("takes {\"closed\": true, \"vertices\": [[x, y], ...]}, not " + json_text(v));
        for (auto& [key, unused] : v.items())
            if (key != "closed" && key != "vertices") bad("mask has an unknown key '" + key + "'");
        host::Mask mask;
        if (v.contains("closed")) {
            if (!v["closed"].is_boolean()) bad("mask 'closed' must be true or false");
            mask.closed = v["closed"].get<bool>();
        }
        for (const Json& vertex : v["vertices"]) mask.vertices.push_back(path_vertex(vertex));
        return mask;
    }

private:
    // A vertex is [x, y] (straight segments) or {"x", "y", "in": [x, y],
    // "out": [x, y]} with the tangents as absolute positions.
    PF_PathVertex path_vertex(const Json& v) const {
        auto pair = [&](const Json& p, const char* what) {
            if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
                bad(std::string("mask vertex ") + what + " must be [x, y], not " + json_text(p));
            return std::pair{p[0].get<double>(), p[1].get<double>()};
        };
        if (v.is_array()) {
            auto [x, y] = pair(v, "position");
            return PF_PathVertex{x, y, x, y, x, y};
        }
        if (!v.is_object() || !v.contains("x") || !v.contains("y") || !v["x"].is_number() ||
            !v["y"].is_number())
            bad("mask vertex must be [x, y] or {\"x\": .., \"y\": .., \"in\": [..], \"out\": [..]}");
        PF_PathVertex out{};
        out.x = v["x"].get<double>();
        out.y = v["y"].get<double>();
        std::tie(out.tan_in_x, out.tan_in_y) =
            v.contains("in") ? pair(v["in"], "'in'") : std::pair{out.x, out.y};
        std::tie(out.tan_out_x, out.tan_out_y) =
            v.contains("out") ? pair(v["out"], "'out'") : std::pair{out.x, out.y};
        return out;
    }

    host::Value popup(const Json& v) const {
        auto choices = split_choices(param_.popup_choices);
        if (v.is_string()) {
            auto it = std::find(choices.begin(), choices.end(), v.get<std::string>());
            if (it != choices.end()) return double(it - choices.begin() + 1);
        } else if (auto n = whole_number(v); n && *n >= 1 && *n <= long(choices.size())) {
            return double(*n);
        }
        std::string list;
        for (size_t i = 0; i < choices.size(); ++i)
            list += (i ? ", " : "") + std::to_string(i + 1) + " \"" + choices[i] + "\"";
        bad("takes one of its choices (" + list + "), not " + json_text(v));
    }

    host::Value color(const Json& v) const {
        int rgb[3];
        if (v.is_string()) {
            std::string s = v.get<std::string>();
            unsigned value = 0;
            int used = 0;
            if (s.size() != 7 || s[0] != '#' || std::sscanf(s.c_str() + 1, "%6x%n", &value, &used) != 1 ||
                used != 6)
                bad("takes \"#rrggbb\" or [r, g, b] from 0 to 255, not " + json_text(v));
            rgb[0] = int(value >> 16 & 255);
            rgb[1] = int(value >> 8 & 255);
            rgb[2] = int(value & 255);
        } else if (v.is_array() && v.size() == 3) {
            for (int i = 0; i < 3; ++i) {
                auto n = whole_number(v[i]);
                if (!n || *n < 0 || *n > 255) bad("takes [r, g, b] with whole numbers from 0 to 255, not " + json_text(v));
                rgb[i] = int(*n);
            }
        } else {
            bad("takes \"#rrggbb\" or [r, g, b] from 0 to 255, not " + json_text(v));
        }
        return PF_Pixel{255, uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])};
    }

    const host::RegisteredParam& param_;
    const ParamSetting& setting_;
    std::string label_;
};

bool is_keyframed(const Json& v) { return v.is_object() && v.contains("keys"); }

// A key's ease: a name (ease_names() or CSS's), or {"in": HANDLE, "out":
// HANDLE} with HANDLE {"speed": units per second, "influence": percent}.
void read_ease(const ValueReader& reader, const Json& ease, Key& key) {
    auto handle = [&](const Json& h, const char* side) {
        if (!h.is_object()) reader.bad(std::string("ease '") + side + "' must be {\"speed\": .., \"influence\": ..}");
        Ease e;
        for (auto& [name, v] : h.items()) {
            if (name != "speed" && name != "influence")
                reader.bad(std::string("ease '") + side + "' has an unknown key '" + name + "'");
            if (!v.is_number() || !std::isfinite(v.get<double>()))
                reader.bad(std::string("ease '") + side + "." + name + "' must be a number");
        }
        if (h.contains("speed")) e.speed = h["speed"].get<double>();
        if (h.contains("influence")) {
            double percent = h["influence"].get<double>();
            if (percent < 0.1 || percent > 100)
                reader.bad(std::string("ease '") + side + ".influence' must be from 0.1 to 100 (percent)");
            e.influence = percent / 100;
        }
        return e;
    };
    if (ease.is_string()) {
        std::string name = ease.get<std::string>();
        if (!apply_ease_name(name, key)) {
            std::string own, css;
            for (const EaseName& known : ease_names()) own += (own.empty() ? "" : ", ") + known.name;
            for (const EaseAlias& alias : css_ease_aliases()) css += (css.empty() ? "" : ", ") + alias.css;
            reader.bad("ease '" + name + "' is not one of " + own + " (or CSS's " + css + ")");
        }
        return;
    }
    if (!ease.is_object()) reader.bad("ease must be a name or {\"in\": .., \"out\": ..}, not " + json_text(ease));
    for (auto& [name, unused] : ease.items())
        if (name != "in" && name != "out") reader.bad("ease has an unknown key '" + name + "'");
    if (ease.contains("in")) key.in = handle(ease["in"], "in");
    if (ease.contains("out")) key.out = handle(ease["out"], "out");
}

KeyTrack keyframes(const ValueReader& reader, const host::RegisteredParam& param, const Json& v,
                   const FrameRate& rate) {
    for (auto& [key, unused] : v.items())
        if (key != "keys" && key != "ease") reader.bad("keyframes have an unknown key '" + key + "'");
    const Json& keys = v["keys"];
    if (!keys.is_array() || keys.empty())
        reader.bad("keyframes must be {\"keys\": [[frame, value], ...]} with at least one key");
    KeyTrack track;
    track.seconds_per_frame = double(rate.time_step) / double(rate.time_scale);
    track.holds_only = param.type() == PF_Param_CHECKBOX || param.type() == PF_Param_POPUP;
    track.whole = param.type() == PF_Param_SLIDER;
    for (const Json& key : keys) {
        auto whole = key.is_array() && key.size() >= 2 && key.size() <= 3 ? whole_number(key[0]) : std::nullopt;
        if (!whole)
            reader.bad("keyframe must be [frame, value] or [frame, value, ease] with a whole frame, not " +
                       json_text(key));
        long frame = *whole;
        if (frame < -1000000 || frame > 1000000)
            reader.bad("keyframe frame " + std::to_string(frame) + " is out of range");
        Key k;
        k.frame = double(frame);
        if (param.type() == PF_Param_PATH) k.value = reader.mask(key[1]);
        else std::visit([&](auto&& value) { k.value = value; }, reader.value(key[1]));
        const Json& ease = key.size() == 3 ? key[2] : v.contains("ease") ? v["ease"] : Json("linear");
        read_ease(reader, ease, k);
        track.keys.push_back(std::move(k));
    }
    std::stable_sort(track.keys.begin(), track.keys.end(),
                     [](const Key& a, const Key& b) { return a.frame < b.frame; });
    for (size_t i = 1; i < track.keys.size(); ++i)
        if (track.keys[i].frame == track.keys[i - 1].frame)
            reader.bad("has two keyframes at frame " + std::to_string(long(track.keys[i].frame)));
    if (param.type() == PF_Param_PATH) {
        const host::Mask& first = std::get<host::Mask>(track.keys.front().value);
        for (const Key& k : track.keys) {
            const host::Mask& m = std::get<host::Mask>(k.value);
            if (m.vertices.size() != first.vertices.size() || m.closed != first.closed)
                reader.bad("mask keyframes must all have the same number of vertices and be all closed or all "
                           "open (frame " + std::to_string(long(k.frame)) + " differs from the first)");
        }
    }
    return track;
}

// The labels given, for a message about a key that names nothing.
std::string labels_given(const ParamLabels& labels) {
    std::string list;
    for (auto& [index, label] : labels) list += (list.empty() ? "" : ", ") + std::string("\"") + label + "\"";
    return list.empty() ? "" : " (the labels given: " + list + ")";
}

int32_t resolve(const host::Host& host, const std::string& key, const std::string& origin,
                const ParamLabels& labels = {}) {
    try {
        return host.resolve(ref_of(key));
    } catch (const host::ParamError& e) {
        fail(Failure::parameter, origin + ": " + e.what() + labels_given(labels));
    }
}

int32_t resolve(const host::Host& host, const ParamSetting& setting, const ParamLabels& labels = {}) {
    return resolve(host, setting.key, setting.origin, labels);
}

std::string label_of(const ParamLabels& labels, int32_t index) {
    auto it = labels.find(index);
    return it == labels.end() ? "" : it->second;
}

// The host names a parameter `parameter "NAME" (id ...`: a labelled one is
// named by its label, its own name beside it, as ValueReader names it.
std::string with_label(std::string message, const host::RegisteredParam& param, const std::string& label) {
    std::string host_form = "parameter \"" + param.name() + "\" (";
    auto at = message.find(host_form);
    if (!label.empty() && at != std::string::npos)
        message.replace(at, host_form.size(), "parameter \"" + label + "\" (\"" + param.name() + "\", ");
    return message;
}

// How a project file keys a parameter it does not label: by its name when
// no other has it, else by its id.
std::string param_key(const host::Host& host, const host::RegisteredParam& param) {
    int same_name = 0;
    for (auto& p : host.params()) same_name += p.index > 0 && p.name() == param.name();
    return same_name == 1 ? param.name() : std::to_string(param.id());
}

}  // namespace

const std::vector<std::string>& key_ease_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> own;
        for (const EaseName& e : ease_names()) own.push_back(e.name);
        return own;
    }();
    return names;
}

ParamLabels param_labels(const host::Host& host, const Project& project) {
    ParamLabels labels;
    std::map<int32_t, const ParamLabel*> given;
    for (const ParamLabel& l : project.labels) {
        int32_t index = resolve(host, l.key, l.origin);
        labels[index] = l.label;
        given[index] = &l;
    }
    for (auto& [index, l] : given) {
        // The later of two alike is the one refused.
        for (auto& [other, m] : given)
            if (other != index && m->label == l->label && m < l)
                fail(Failure::parameter, l->origin + ": the label \"" + l->label + "\" is given to \"" +
                                             host.params().at(size_t(other)).name() + "\" already (" + m->origin +
                                             "); a label names one parameter");
        for (const host::RegisteredParam& p : host.params())
            if (p.index > 0 && p.index != index && p.name() == l->label)
                fail(Failure::parameter, l->origin + ": the label \"" + l->label +
                                             "\" is the name of another parameter (id " + std::to_string(p.id()) +
                                             ", " + host::kind_name(p.type()) + "), which it would hide; choose another");
    }
    return labels;
}

void apply_param_setting(host::Host& host, host::Instance& instance, const ParamSetting& setting,
                         const FrameRate& rate, Animation& animation, const ParamLabels& labels) {
    int32_t index = resolve(host, setting, labels);
    const host::RegisteredParam& param = host.params().at(size_t(index));
    std::string label = label_of(labels, index);
    ValueReader reader(param, setting, label);
    ParamRef ref = ParamRef::index(index);
    animation.erase(index);  // a later setting wins, keyframed or not
    try {
        if (is_keyframed(setting.value) && param.type() != PF_Param_LAYER) {
            animation[index] = keyframes(reader, param, setting.value, rate);
        } else if (param.type() == PF_Param_PATH) {
            if (setting.value.is_null()) {
                instance.set_path(ref, 0);
            } else {
                // The host index doubles as the mask's path id: unique per parameter.
                instance.set_mask(index, reader.mask(setting.value));
                instance.set_path(ref, index);
            }
        } else {
            instance.set(ref, reader.value(setting.value));
        }
    } catch (const host::ParamError& e) {
        // The host's message names the parameter already.
        fail(Failure::parameter, setting.origin + ": " + with_label(e.what(), param, label));
    }
}

Animation apply_param_settings(host::Host& host, host::Instance& instance, const Project& project) {
    // Only the last setting of each parameter is read, so that a later one
    // (a --set over the project file) replaces a value that would be refused.
    ParamLabels labels = param_labels(host, project);
    std::vector<int32_t> indices;
    for (const ParamSetting& setting : project.params) indices.push_back(resolve(host, setting, labels));
    Animation animation;
    for (size_t n = 0; n < indices.size(); ++n)
        if (std::find(indices.begin() + std::ptrdiff_t(n) + 1, indices.end(), indices[n]) == indices.end())
            apply_param_setting(host, instance, project.params[n], project.rate, animation, labels);
    return animation;
}

int32_t param_index(const host::Host& host, const ParamSetting& setting) { return resolve(host, setting); }

void animate(host::Instance& instance, const Animation& animation, double frame) {
    for (const auto& [index, track] : animation) {
        KeyValue value = value_at(track, frame);
        ParamRef ref = ParamRef::index(index);
        if (auto* mask = std::get_if<host::Mask>(&value)) {
            instance.set_mask(index, *mask);
            instance.set_path(ref, index);
        } else {
            std::visit([&](auto&& v) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, host::Mask>) instance.set(ref, v);
            }, value);
        }
    }
}

Json resolved_param_settings(const host::Host& host, const Project& project) {
    ParamLabels labels = param_labels(host, project);
    Json out = Json::object();
    for (const ParamSetting& setting : project.params) {
        int32_t index = resolve(host, setting, labels);
        std::string key = label_of(labels, index);
        if (key.empty()) key = param_key(host, host.params().at(size_t(index)));
        out.erase(key);
        out[key] = setting.value;
    }
    return out;
}

Json resolved_labels(const host::Host& host, const Project& project) {
    Json out = Json::object();
    for (auto& [index, label] : param_labels(host, project))
        out[param_key(host, host.params().at(size_t(index)))] = label;
    return out;
}

Json value_to_json(const host::RegisteredParam& param, const host::Value& value) {
    if (auto* pixel = std::get_if<PF_Pixel>(&value)) {
        char text[16];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", pixel->red, pixel->green, pixel->blue);
        return text;
    }
    if (auto* point = std::get_if<host::PointValue>(&value)) return Json::array({point->x, point->y});
    double number = std::get<double>(value);
    if (param.type() == PF_Param_CHECKBOX) return number != 0;
    if (param.type() == PF_Param_SLIDER || param.type() == PF_Param_POPUP) return long(number);
    return number;
}

Json mask_to_json(const host::Mask& mask) {
    Json vertices = Json::array();
    for (const PF_PathVertex& v : mask.vertices) {
        bool straight = v.tan_in_x == v.x && v.tan_in_y == v.y && v.tan_out_x == v.x && v.tan_out_y == v.y;
        if (straight) vertices.push_back({v.x, v.y});
        else vertices.push_back({{"x", v.x}, {"y", v.y}, {"in", {v.tan_in_x, v.tan_in_y}}, {"out", {v.tan_out_x, v.tan_out_y}}});
    }
    return {{"closed", mask.closed}, {"vertices", vertices}};
}

Json param_descriptions(const host::Host& host, int layer_width, int layer_height, const ParamLabels& labels) {
    Json out = Json::array();
    for (const host::RegisteredParam& p : host.params()) {
        if (p.index == 0) continue;  // the input layer is the host's, not registered
        const PF_ParamDefUnion& u = p.def.u;
        Json d = {{"index", p.index}, {"id", p.id()}, {"kind", host::kind_name(p.type())}, {"name", p.name()}};
        if (std::string label = label_of(labels, p.index); !label.empty()) d["artist_label"] = label;
        switch (p.type()) {
        case PF_Param_SLIDER:
            d["valid"] = {u.sd.valid_min, u.sd.valid_max};
            d["slider"] = {u.sd.slider_min, u.sd.slider_max};
            break;
        case PF_Param_FIX_SLIDER:
            d["valid"] = {u.fd.valid_min / 65536.0, u.fd.valid_max / 65536.0};
            d["slider"] = {u.fd.slider_min / 65536.0, u.fd.slider_max / 65536.0};
            break;
        case PF_Param_FLOAT_SLIDER:
            d["valid"] = {u.fs_d.valid_min, u.fs_d.valid_max};
            d["slider"] = {u.fs_d.slider_min, u.fs_d.slider_max};
            break;
        case PF_Param_CHECKBOX: d["label"] = p.checkbox_label; break;
        case PF_Param_POPUP: d["choices"] = split_choices(p.popup_choices); break;
        default: break;
        }
        bool has_default = p.type() != PF_Param_GROUP_START && p.type() != PF_Param_GROUP_END &&
                           p.type() != PF_Param_LAYER && p.type() != PF_Param_PATH;
        if (has_default) d["default"] = value_to_json(p, host.default_value(p.index, layer_width, layer_height));
        out.push_back(d);
    }
    return out;
}

std::string param_table(const host::Host& host, int layer_width, int layer_height, const ParamLabels& labels) {
    auto number = [](const Json& v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v.get<double>());
        return std::string(text);
    };
    // The label column only when the artist gave labels.
    const bool labelled = !labels.empty();
    std::vector<std::vector<std::string>> rows = {{"index", "id", "kind", "name", "default", "range"}};
    if (labelled) rows[0].insert(rows[0].begin() + 4, "label");
    for (const Json& d : param_descriptions(host, layer_width, layer_height, labels)) {
        const std::string kind = d["kind"];
        std::string range;
        if (kind == "slider" || kind == "fixed slider") {
            range = number(d["valid"][0]) + " to " + number(d["valid"][1]);
        } else if (kind == "float slider") {
            range = number(d["valid"][0]) + " to " + number(d["valid"][1]) + " (slider " +
                    number(d["slider"][0]) + " to " + number(d["slider"][1]) + ")";
        } else if (kind == "checkbox") {
            range = "true or false";
        } else if (kind == "popup") {
            for (size_t i = 0; i < d["choices"].size(); ++i)
                range += (i ? ", " : "") + std::to_string(i + 1) + " \"" + d["choices"][i].get<std::string>() + "\"";
        } else if (kind == "color") {
            range = "#rrggbb or [r, g, b]";
        } else if (kind == "point") {
            range = "[x, y] pixels";
        } else if (kind == "path") {
            range = "mask";
        } else if (kind == "layer") {
            range = "image or sequence";
        }
        std::string dflt;
        if (d.contains("default")) {
            const Json& v = d["default"];
            dflt = v.is_string() ? v.get<std::string>()
                   : v.is_boolean() ? json_text(v)
                                    : host::describe_value(host.default_value(d["index"], layer_width, layer_height));
        } else if (kind == "layer") {
            dflt = "the input";
        } else if (kind == "path") {
            dflt = "none";
        }
        rows.push_back({std::to_string(d["index"].get<int>()), std::to_string(d["id"].get<int>()), kind,
                        d["name"].get<std::string>(), dflt, range});
        if (labelled) rows.back().insert(rows.back().begin() + 4, d.value("artist_label", ""));
    }
    // Columns line up by characters: a label may be any UTF-8 text.
    auto characters = [](const std::string& text) {
        return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    std::vector<size_t> width(rows[0].size());
    for (auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], characters(row[c]));
    std::string out;
    for (auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            std::string cell = row[c];
            if (c + 1 < row.size()) cell.append(width[c] + 2 - characters(cell), ' ');
            line += cell;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace varnu::render
