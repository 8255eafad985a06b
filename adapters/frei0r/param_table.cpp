#include "param_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "frame_rate.h"
#include "varnu_python_ids.h"

namespace varnu::adapter {

namespace {

constexpr Rgb kWhite{1, 1, 1}, kRed{1, 0, 0}, kGreen{0, 1, 0}, kBlue{0, 0, 1};
// The framework's overlay colour (red 255, green 240, blue 255).
constexpr Rgb kOverlay{1, 240.0f / 255.0f, 1};

#define FLOAT_ROW(n) \
    {"float " #n, Slot::number, Meaning::effect_float, kIdFloat0 + n, nullptr, 0.5, {}, nullptr, \
     "effect value -100 + 200 v (0.5 is 0)"}
#define POINT_ROWS(name, id, effect_name, x, y)                                          \
    {name " x", Slot::number, Meaning::point_x, id, effect_name, x, {}, nullptr,          \
     name ": x, a fraction of the frame's width"},                                       \
    {name " y", Slot::number, Meaning::point_y, id, effect_name, y, {}, nullptr,          \
     name ": y, a fraction of the frame's height"}
#define COLOR_ROW(n, rgb) \
    {"color " #n, Slot::color, Meaning::color, kIdColor0 + n, nullptr, 0, rgb, nullptr, \
     "colour " #n " the script reads (opaque)"}

// The order is ffmpeg's positional order: what an artist sets most comes first.
const ParamRow kRows[] = {
    {"script", Slot::text, Meaning::script, 0, nullptr, 0, {}, "0",
     "exampleN: built-in example N; N: vrpyNN.py in the artist's folder; or a script file's path "
     "(holding a / or ending in .py)"},
    FLOAT_ROW(0), FLOAT_ROW(1), FLOAT_ROW(2), FLOAT_ROW(3),
    FLOAT_ROW(4), FLOAT_ROW(5), FLOAT_ROW(6), FLOAT_ROW(7),
    POINT_ROWS("point 0", kIdPoint0 + 0, nullptr, 0.1, 0.1),
    POINT_ROWS("point 1", kIdPoint0 + 1, nullptr, 0.9, 0.1),
    POINT_ROWS("point 2", kIdPoint0 + 2, nullptr, 0.9, 0.9),
    POINT_ROWS("point 3", kIdPoint0 + 3, nullptr, 0.1, 0.9),
    COLOR_ROW(0, kWhite), COLOR_ROW(1, kRed), COLOR_ROW(2, kGreen), COLOR_ROW(3, kBlue),
    {"path 0", Slot::text, Meaning::mask, kIdPath0, nullptr, 0, {}, "",
     "mask: x/y x/y ... fractions of the frame, closed"},
    {"path 1", Slot::text, Meaning::mask, kIdPath1, nullptr, 0, {}, "",
     "mask: x/y x/y ... fractions of the frame, closed"},
    {"stdout", Slot::boolean, Meaning::checkbox, kIdStdoutShow, nullptr, 1, {}, nullptr,
     "draw what the script printed"},
    POINT_ROWS("stdout", kIdStdoutPoint, nullptr, 0.0, 0.05),
    {"stderr", Slot::boolean, Meaning::checkbox, kIdStderrShow, nullptr, 1, {}, nullptr,
     "draw the script's errors"},
    POINT_ROWS("stderr", kIdStderrPoint, nullptr, 0.0, 0.52),
    {"frame rate", Slot::text, Meaning::frame_rate, 0, nullptr, 0, {}, "24",
     "the project's frames per second: 24, 25, 23.976, 29.97, 30000/1001 (1 to 10000)"},
    {"time unit", Slot::text, Meaning::time_unit, 0, nullptr, 0, {}, "auto",
     "the host's time: auto (ms in ffmpeg, else s), s, ms"},
    {"stamp params", Slot::boolean, Meaning::checkbox, 0, "stamp params", 0, {}, nullptr,
     "draw the parameters' values over the frame"},
    {"stamp params color", Slot::color, Meaning::color, 0, "stamp params color", 0, kOverlay,
     nullptr, "colour of the parameters' values"},
    POINT_ROWS("stamp params", 0, "stamp params point", 0.2, 0.3),
    {"stamp time", Slot::boolean, Meaning::checkbox, 0, "stamp time", 0, {}, nullptr,
     "draw how long the frame took to render"},
    {"stamp time color", Slot::color, Meaning::color, 0, "stamp time color", 0, kOverlay, nullptr,
     "colour of the render time"},
    POINT_ROWS("stamp time", 0, "stamp time point", 0.2, 0.2),
    {"preroll", Slot::boolean, Meaning::preroll, 0, nullptr, 0, {}, nullptr,
     "a frame that does not follow the last one is rendered after all the frames before it, "
     "so that a script's state is that of a render in order (parallel renders)"},
    {"frame time limit", Slot::text, Meaning::time_limit, 0, nullptr, 0, {}, "",
     "seconds a frame's script may run before it is stopped, 0 for no limit; empty: "
     "VARNU_FRAME_TIME_LIMIT or 10. One for the process, taken at its first frame"},
};

#undef FLOAT_ROW
#undef POINT_ROWS
#undef COLOR_ROW

[[noreturn]] void refuse(const std::string& what, const std::string& text, const char* hint) {
    throw std::invalid_argument(what + " '" + text + "' is not understood: " + hint);
}

bool parse_number(std::string_view text, double& out) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

host::ParamRef effect_ref(const ParamRow& row) {
    return row.effect_name ? host::ParamRef::named(row.effect_name) : host::ParamRef::id(row.effect_id);
}

void check_text(const ParamRow& row, const std::string& text) {
    switch (row.meaning) {
        case Meaning::script: parse_script(text); break;
        case Meaning::mask: parse_mask(text, 1, 1); break;
        case Meaning::frame_rate: render::parse_frame_rate(text); break;
        case Meaning::time_unit: parse_time_unit(text); break;
        case Meaning::time_limit: check_time_limit(text); break;
        default: break;
    }
}

}  // namespace

std::span<const ParamRow> param_table() { return kRows; }

ParamValue default_value(const ParamRow& row) {
    switch (row.slot) {
        case Slot::boolean:
        case Slot::number: return row.default_number;
        case Slot::color: return row.default_color;
        case Slot::text: return std::string(row.default_text);
    }
    return 0.0;
}

std::optional<int> find_param(const std::string& name) {
    for (size_t i = 0; i < std::size(kRows); ++i)
        if (name == kRows[i].name) return int(i);
    return std::nullopt;
}

ScriptChoice parse_script(const std::string& text) {
    if (text.empty()) return {kFolderArtist, 0, ""};
    if (text.find('/') != std::string::npos || text.ends_with(".py")) return {kFolderArtist, 0, text};
    std::string_view digits = text;
    int folder = kFolderArtist;
    if (digits.starts_with("example")) {
        digits.remove_prefix(7);
        folder = kFolderExamples;
    }
    int file = -1;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), file);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || file < 0 ||
        file > 99)
        refuse("script", text, "give exampleN or N, N from 0 to 99, or the path of a .py file");
    return {folder, file, ""};
}

double encode_float(double v) { return -100.0 + 200.0 * v; }

bool encode_bool(double v) { return v >= 0.5; }

PF_Pixel encode_color(const Rgb& c) {
    auto channel = [](float v) {
        if (!(v > 0)) return uint8_t(0);  // NaN too
        if (v >= 1) return uint8_t(255);
        return uint8_t(std::lround(v * 255.0f));
    };
    return PF_Pixel{255, channel(c.r), channel(c.g), channel(c.b)};
}

host::Mask parse_mask(const std::string& text, int32_t width, int32_t height) {
    host::Mask mask;
    mask.closed = true;
    size_t at = 0;
    // Vertices apart by any whitespace: tabs and line breaks come from
    // editors' text fields and project files.
    constexpr const char* kSpace = " \t\n\r\f\v";
    while (at < text.size()) {
        at = text.find_first_not_of(kSpace, at);
        if (at == std::string::npos) break;
        size_t end = text.find_first_of(kSpace, at);
        if (end == std::string::npos) end = text.size();
        std::string_view vertex(text.data() + at, end - at);
        size_t slash = vertex.find('/');
        double x = 0, y = 0;
        if (slash == std::string_view::npos || !parse_number(vertex.substr(0, slash), x) ||
            !parse_number(vertex.substr(slash + 1), y))
            refuse("mask", text, "give x/y fractions of the frame, vertices apart by whitespace");
        double px = x * width, py = y * height;
        mask.vertices.push_back(PF_PathVertex{px, py, px, py, px, py});
        at = end;
    }
    return mask;
}

void check_time_limit(const std::string& text) {
    if (text.empty()) return;
    double seconds = 0;
    const bool digits_and_a_point = text.find_first_not_of("0123456789.") == std::string::npos &&
                                    std::count(text.begin(), text.end(), '.') <= 1 &&
                                    text.find_first_of("0123456789") != std::string::npos;
    if (!digits_and_a_point || !parse_number(text, seconds) || seconds > 1e6)
        refuse("frame time limit", text, "give seconds from 0 (no limit) to 1000000, or nothing for the process's");
}

TimeUnit parse_time_unit(const std::string& text) {
    if (text == "auto" || text.empty()) return TimeUnit::automatic;
    if (text == "s") return TimeUnit::seconds;
    if (text == "ms") return TimeUnit::milliseconds;
    refuse("time unit", text, "give auto, s or ms");
}

ParamValues::ParamValues() : problems_(std::size(kRows)) {
    for (const ParamRow& row : kRows) values_.push_back(default_value(row));
}

std::string ParamValues::set(int index, ParamValue value) {
    const ParamRow& row = kRows[size_t(index)];
    ParamValue& held = values_.at(size_t(index));
    std::string& problem = problems_[size_t(index)];
    if (held == value) return problem;
    held = std::move(value);
    ++generation_;
    problem.clear();
    if (row.slot == Slot::text) {
        try {
            check_text(row, std::get<std::string>(held));
        } catch (const std::exception& e) {
            problem = std::string("parameter \"") + row.name + "\": " + e.what();
        }
    }
    return problem;
}

std::string ParamValues::first_problem() const {
    for (const std::string& problem : problems_)
        if (!problem.empty()) return problem;
    return "";
}

const std::string& ParamValues::text(Meaning meaning) const {
    for (size_t i = 0; i < std::size(kRows); ++i)
        if (kRows[i].meaning == meaning) return std::get<std::string>(values_[i]);
    throw std::logic_error("no text parameter of that meaning");
}

bool ParamValues::on(Meaning meaning) const {
    for (size_t i = 0; i < std::size(kRows); ++i)
        if (kRows[i].meaning == meaning) return encode_bool(std::get<double>(values_[i]));
    throw std::logic_error("no boolean parameter of that meaning");
}

void ParamValues::apply(host::Instance& instance, int32_t width, int32_t height) const {
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const ParamRow& row = kRows[i];
        const ParamValue& value = values_[i];
        switch (row.meaning) {
            case Meaning::script: {
                ScriptChoice choice = parse_script(std::get<std::string>(value));
                instance.set(host::ParamRef::id(kIdFolder), double(choice.folder));
                instance.set(host::ParamRef::id(kIdFile), double(choice.file));
                // The plug-in takes an absolute path: a relative one is the
                // host's working folder's.
                instance.set_script_file(
                    choice.path.empty() ? "" : std::filesystem::absolute(choice.path).lexically_normal().string());
                break;
            }
            case Meaning::effect_float:
                instance.set(effect_ref(row), encode_float(std::get<double>(value)));
                break;
            case Meaning::point_x: break;  // set with its y, the next row
            case Meaning::point_y:
                instance.set(effect_ref(row),
                             host::PointValue{std::get<double>(values_[i - 1]) * width,
                                              std::get<double>(value) * height});
                break;
            case Meaning::checkbox:
                instance.set(effect_ref(row), encode_bool(std::get<double>(value)) ? 1.0 : 0.0);
                break;
            case Meaning::color: instance.set(effect_ref(row), encode_color(std::get<Rgb>(value))); break;
            case Meaning::mask: {
                host::Mask mask = parse_mask(std::get<std::string>(value), width, height);
                // The effect's id doubles as the mask's path id: one per parameter.
                if (mask.vertices.empty()) {
                    instance.remove_mask(row.effect_id);
                    instance.set_path(effect_ref(row), 0);
                } else {
                    instance.set_mask(row.effect_id, std::move(mask));
                    instance.set_path(effect_ref(row), row.effect_id);
                }
                break;
            }
            case Meaning::frame_rate:
            case Meaning::time_unit:
            case Meaning::preroll:
            case Meaning::time_limit: break;  // the adapter's own: which frame runs when, and how long
        }
    }
}

}  // namespace varnu::adapter
