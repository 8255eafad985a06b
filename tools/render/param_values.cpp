/*
 * Matches each setting of a project to a parameter the plug-in registered, converts its JSON by
 * that parameter's kind and stores it in the instance. apply_param_settings resolves the key to a
 * host index, then a ValueReader bound to that parameter and setting does the conversion,
 * directly, through keyframes() or as a mask. Failed conversions go through ValueReader::bad, so
 * the message carries the setting's origin and the parameter's name, id and kind. The other two
 * entry points only read the host: one re-keys the settings for display, the other lays the
 * registered parameters out as a text table.
 */
#include "param_values.h"

#include "failure.h"

#include <algorithm>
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
    // Both arguments are kept as references, so the parameter and the setting must outlive the
    // reader.
    ValueReader(const host::RegisteredParam& param, const ParamSetting& setting)
        : param_(param), setting_(setting) {}

    [[noreturn]] void bad(const std::string& why) const {
        fail(Failure::parameter, setting_.origin + ": parameter \"" + param_.name() + "\" (id " +
                                     std::to_string(param_.id()) + ", " +
                                     host::kind_name(param_.type()) + ") " + why);
    }

    // Numbers, switches and popup choices all come back as a double, points and colours as their
    // own types. bad() does not return, which is why the cases that end in it need no break.
    host::Value value(const Json& v) const {
        switch (param_.type()) {
        case PF_Param_FLOAT_SLIDER:
        case PF_Param_SLIDER:
        case PF_Param_FIX_SLIDER:
        case PF_Param_ANGLE:
            if (!v.is_number()) bad("takes a number, not " + v.dump());
            return v.get<double>();
        case PF_Param_CHECKBOX:
            if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
            // A whole 0 or 1 is taken as a switch too; 1.0 is parsed as a float and is refused.
            if (v.is_number_integer() && (v.get<long>() == 0 || v.get<long>() == 1))
                return double(v.get<long>());
            bad("takes true or false, not " + v.dump());
        case PF_Param_POPUP: return popup(v);
        case PF_Param_COLOR: return color(v);
        case PF_Param_POINT:
            if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
                bad("takes [x, y] in full-resolution pixels, not " + v.dump());
            return host::PointValue{v[0].get<double>(), v[1].get<double>()};
        case PF_Param_LAYER: bad("is a layer: choose it with \"layers\" or --layer");
        case PF_Param_PATH: bad("is a mask: give {\"closed\": true, \"vertices\": [[x, y], ...]}");
        default: bad("has no value to set");
        }
    }

    host::Mask mask(const Json& v) const {
        if (!v.is_object() || !v.contains("vertices") || !v["vertices"].is_array())
            bad("takes {\"closed\": true, \"vertices\": [[x, y], ...]}, not " + v.dump());
        // Refusing other keys turns a misspelt "closed" into an error, where it would otherwise
        // leave the mask's default in force without a word.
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
                bad(std::string("mask vertex ") + what + " must be [x, y], not " + p.dump());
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
        // A tangent left out falls back to the vertex itself: {"x": 10, "y": 20, "out": [30, 20]}
        // keeps its incoming tangent at (10, 20), so only the outgoing side can curve.
        std::tie(out.tan_in_x, out.tan_in_y) =
            v.contains("in") ? pair(v["in"], "'in'") : std::pair{out.x, out.y};
        std::tie(out.tan_out_x, out.tan_out_y) =
            v.contains("out") ? pair(v["out"], "'out'") : std::pair{out.x, out.y};
        return out;
    }

    // Accepts a label or a number counted from 1: with "Low|High", both "High" and 2 give 2.0.
    // Labels must match exactly, case included, and a string "2" is compared with the labels only.
    // The error lists the numbered choices.
    host::Value popup(const Json& v) const {
        auto choices = split_choices(param_.popup_choices);
        if (v.is_string()) {
            auto it = std::find(choices.begin(), choices.end(), v.get<std::string>());
            if (it != choices.end()) return double(it - choices.begin() + 1);
        } else if (v.is_number_integer() && v.get<long>() >= 1 && v.get<long>() <= long(choices.size())) {
            return double(v.get<long>());
        }
        std::string list;
        for (size_t i = 0; i < choices.size(); ++i)
            list += (i ? ", " : "") + std::to_string(i + 1) + " \"" + choices[i] + "\"";
        bad("takes one of its choices (" + list + "), not " + v.dump());
    }

    host::Value color(const Json& v) const {
        int rgb[3];
        if (v.is_string()) {
            std::string s = v.get<std::string>();
            unsigned value = 0;
            int used = 0;
            // Seven characters, one conversion and six consumed are all required: "#12345g" stops
            // after five digits and is refused, though %6x by itself would accept it. For
            // "#ff8000" the shifts below give 255, 128 and 0.
            if (s.size() != 7 || s[0] != '#' || std::sscanf(s.c_str() + 1, "%6x%n", &value, &used) != 1 ||
                used != 6)
                bad("takes \"#rrggbb\" or [r, g, b] from 0 to 255, not " + v.dump());
            rgb[0] = int(value >> 16 & 255);
            rgb[1] = int(value >> 8 & 255);
            rgb[2] = int(value & 255);
        } else if (v.is_array() && v.size() == 3) {
            for (int i = 0; i < 3; ++i) {
                if (!v[i].is_number_integer() || v[i].get<long>() < 0 || v[i].get<long>() > 255)
                    bad("takes [r, g, b] with whole numbers from 0 to 255, not " + v.dump());
                rgb[i] = int(v[i].get<long>());
            }
        } else {
            bad("takes \"#rrggbb\" or [r, g, b] from 0 to 255, not " + v.dump());
        }
        // PF_Pixel starts with alpha, set to fully opaque here; red, green and blue follow.
        return PF_Pixel{255, uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])};
    }

    const host::RegisteredParam& param_;
    const ParamSetting& setting_;
};

bool is_keyframed(const Json& v) { return v.is_object() && v.contains("keys"); }

// Returns the keys in rising frame order whatever order the project lists them in, with their
// times in seconds.
std::vector<host::Keyframe> keyframes(const ValueReader& reader, const Json& v, const FrameRate& rate) {
    for (auto& [key, unused] : v.items())
        if (key != "keys") reader.bad("keyframes have an unknown key '" + key + "'");
    const Json& keys = v["keys"];
    if (!keys.is_array() || keys.empty())
        reader.bad("keyframes must be {\"keys\": [[frame, value], ...]} with at least one key");
    // Holds pointers into the JSON array, so v must stay unchanged until the values are read
    // below.
    std::vector<std::pair<long, const Json*>> by_frame;
    for (const Json& key : keys) {
        if (!key.is_array() || key.size() != 2 || !key[0].is_number_integer())
            reader.bad("keyframe must be [frame, value] with a whole frame, not " + key.dump());
        by_frame.push_back({key[0].get<long>(), &key[1]});
    }
    // After sorting, equal frames are neighbours, so comparing each with the one before finds
    // every duplicate.
    std::stable_sort(by_frame.begin(), by_frame.end(),
                     [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<host::Keyframe> out;
    for (size_t i = 0; i < by_frame.size(); ++i) {
        if (i > 0 && by_frame[i].first == by_frame[i - 1].first)
            reader.bad("has two keyframes at frame " + std::to_string(by_frame[i].first));
        // The bound is checked while the frame is still a long, before the cast to int could
        // change its value.
        if (by_frame[i].first < -1000000 || by_frame[i].first > 1000000)
            reader.bad("keyframe frame " + std::to_string(by_frame[i].first) + " is out of range");
        // At 30000/1001, frame 30 is 30 × 1001 = 30030 units, and 30030 / 30000 = 1.001 seconds.
        double seconds = rate.host_time(int(by_frame[i].first)) / double(rate.time_scale);
        out.push_back({seconds, reader.value(*by_frame[i].second)});
    }
    return out;
}

// Looks the key up through the host and turns its ParamError into a parameter failure that starts
// with the setting's origin. No ValueReader can report it yet, as that needs the parameter found
// here.
int32_t resolve(const host::Host& host, const ParamSetting& setting) {
    try {
        return host.resolve(ref_of(setting.key));
    } catch (const host::ParamError& e) {
        fail(Failure::parameter, setting.origin + ": " + e.what());
    }
}

}  // namespace

void apply_param_settings(host::Host& host, host::Instance& instance, const Project& project) {
    for (const ParamSetting& setting : project.params) {
        int32_t index = resolve(host, setting);
        const host::RegisteredParam& param = host.params().at(size_t(index));
        ValueReader reader(param, setting);
        ParamRef ref = ParamRef::index(index);
        try {
            if (param.type() == PF_Param_PATH) {
                // null takes the mask away by setting path id 0. The ids of masks set below are
                // host indexes, and index 0 belongs to the input layer, so 0 does not clash with
                // them.
                if (setting.value.is_null()) {
                    instance.set_path(ref, 0);
                } else {
                    if (is_keyframed(setting.value)) reader.bad("masks cannot be keyframed");
                    // The host index doubles as the mask's path id: unique per parameter.
                    instance.set_mask(index, reader.mask(setting.value));
                    instance.set_path(ref, index);
                }
            } else if (is_keyframed(setting.value)) {
                instance.set_keyframes(ref, keyframes(reader, setting.value, project.rate));
            } else {
                instance.set(ref, reader.value(setting.value));
            }
        } catch (const host::ParamError& e) {
            reader.bad(e.what());
        }
    }
}

Json resolved_param_settings(const host::Host& host, const Project& project) {
    Json out = Json::object();
    for (const ParamSetting& setting : project.params) {
        const host::RegisteredParam& param = host.params().at(size_t(resolve(host, setting)));
        std::string name = param.name();
        int same_name = 0;
        for (auto& p : host.params()) same_name += p.index > 0 && p.name() == name;
        std::string key = same_name == 1 ? name : std::to_string(param.id());
        // A name and an id that mean the same parameter end up under one key here, and the later
        // value replaces the earlier one. Erasing first also gives the entry the later one's
        // place, as in project_to_json.
        out.erase(key);
        out[key] = setting.value;
    }
    return out;
}

std::string param_table(const host::Host& host, int layer_width, int layer_height) {
    auto number = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    std::vector<std::array<std::string, 6>> rows = {{"index", "id", "kind", "name", "default", "range"}};
    for (const host::RegisteredParam& p : host.params()) {
        if (p.index == 0) continue;  // the input layer is the host's, not registered
        const PF_ParamDefUnion& u = p.def.u;
        std::string range;
        switch (p.type()) {
        case PF_Param_SLIDER: range = number(u.sd.valid_min) + " to " + number(u.sd.valid_max); break;
        case PF_Param_FIX_SLIDER:
            // Fixed sliders hold 16.16 numbers: a stored 98304 is 98304 / 65536 = 1.5.
            range = number(u.fd.valid_min / 65536.0) + " to " + number(u.fd.valid_max / 65536.0);
            break;
        case PF_Param_FLOAT_SLIDER:
            range = number(u.fs_d.valid_min) + " to " + number(u.fs_d.valid_max) + " (slider " +
                    number(u.fs_d.slider_min) + " to " + number(u.fs_d.slider_max) + ")";
            break;
        case PF_Param_CHECKBOX: range = "true or false"; break;
        case PF_Param_POPUP: {
            auto choices = split_choices(p.popup_choices);
            for (size_t i = 0; i < choices.size(); ++i)
                range += (i ? ", " : "") + std::to_string(i + 1) + " \"" + choices[i] + "\"";
            break;
        }
        case PF_Param_COLOR: range = "#rrggbb or [r, g, b]"; break;
        case PF_Param_POINT: range = "[x, y] pixels"; break;
        case PF_Param_PATH: range = "mask"; break;
        case PF_Param_LAYER: range = "image or sequence"; break;
        default: break;
        }
        std::string dflt;
        // Groups have no value, and layers and masks get a fixed word further down, so the host is
        // asked for a default only for the other kinds.
        bool has_default = p.type() != PF_Param_GROUP_START && p.type() != PF_Param_GROUP_END &&
                           p.type() != PF_Param_LAYER && p.type() != PF_Param_PATH;
        if (has_default) {
            host::Value v = host.default_value(p.index, layer_width, layer_height);
            if (auto* pixel = std::get_if<PF_Pixel>(&v)) {
                char text[16];
                std::snprintf(text, sizeof text, "#%02x%02x%02x", pixel->red, pixel->green, pixel->blue);
                dflt = text;
            } else if (p.type() == PF_Param_CHECKBOX) {
                dflt = std::get<double>(v) != 0 ? "true" : "false";
            } else {
                dflt = host::describe_value(v);
            }
        } else if (p.type() == PF_Param_LAYER) {
            dflt = "the input";
        } else if (p.type() == PF_Param_PATH) {
            dflt = "none";
        }
        rows.push_back({std::to_string(p.index), std::to_string(p.id()), host::kind_name(p.type()),
                        p.name(), dflt, range});
    }
    std::array<size_t, 6> width{};
    for (auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    std::string out;
    for (auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            std::string cell = row[c];
            // The last column is not padded; the others get two spaces beyond their widest cell. A
            // row that ends in blank cells, such as a group's, would still carry padding, which
            // the trim below removes.
            if (c + 1 < row.size()) cell.resize(width[c] + 2, ' ');
            line += cell;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace varnu::render
