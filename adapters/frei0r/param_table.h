// The adapter's parameters as a table of data: what a frame-based host sees
// (kind, name, default, all inside 0..1 where numeric) and which parameter of
// the effect each one drives, with the rule that turns one into the other.
// Nothing here knows the frame-based interface's own types.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "varnu_host/host.h"

namespace varnu::adapter {

// What the host hands over for a parameter.
enum class Slot { boolean, number, color, text };

// What the value means on the effect's side.
enum class Meaning {
    script,      // "exampleN" (built-in example N), "N" (the artist's folder) or a file's path
    effect_float,// -100 + 200 v
    point_x,     // a fraction of the frame's width; the next row is its y
    point_y,     // a fraction of the frame's height
    checkbox,
    color,
    mask,        // "x/y x/y ...": fractions of the frame, a closed polygon
    frame_rate,  // "24", "30000/1001", "29.97"
    time_unit,   // "auto", "s", "ms"
    preroll,     // on: a frame out of order is rendered after the frames before it
    time_limit,  // "" (the process's) or seconds a frame's script may run, 0 for none
};

struct Rgb {
    float r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

using ParamValue = std::variant<double, Rgb, std::string>;

struct ParamRow {
    const char* name;
    Slot slot;
    Meaning meaning;
    // The effect's parameter: by id, or by its registered name when the id
    // belongs to the framework; neither for the adapter's own settings.
    int32_t effect_id;
    const char* effect_name;
    // The default, in the slot's terms.
    double default_number;
    Rgb default_color;
    const char* default_text;
    const char* explanation;
};

// Every parameter, in the order the host lists them.
std::span<const ParamRow> param_table();
// The row's default as a value of its slot.
ParamValue default_value(const ParamRow& row);
// Index of the row with that name, or nullopt.
std::optional<int> find_param(const std::string& name);

// ---- Encoding: a host's value of one row into the effect's terms. ----

// Which script the text names: the folder choice and file number. Empty
// text is the effect's own default (the artist's folder, file 0).
// Text holding a "/" or ending in ".py" is instead a script file of any
// name, which the host hands the plug-in (modules beside it import).
struct ScriptChoice {
    int folder = 0;  // a VarnuPythonFolder
    int file = 0;    // 0..99
    std::string path;  // the script file as given, or empty
    bool operator==(const ScriptChoice&) const = default;
};
// Throws std::invalid_argument naming the text for anything else.
ScriptChoice parse_script(const std::string& text);
double encode_float(double v);  // 0.5 -> 0, linear beyond 0..1
bool encode_bool(double v);     // [0.5, ...) is on
PF_Pixel encode_color(const Rgb& c);  // opaque, channels clamped to 0..1 and rounded
// Vertices in pixels of a frame of the given size; throws
// std::invalid_argument naming the text when it is not "x/y x/y ...".
host::Mask parse_mask(const std::string& text, int32_t width, int32_t height);

// The frame time limit as text: "" or seconds, digits with at most one
// point, up to 1e6 (what VARNU_FRAME_TIME_LIMIT takes). Throws
// std::invalid_argument naming the text for anything else.
void check_time_limit(const std::string& text);

enum class TimeUnit { automatic, seconds, milliseconds };
TimeUnit parse_time_unit(const std::string& text);  // throws std::invalid_argument

// The values of one instance, one per row, and the effect settings they make.
class ParamValues {
public:
    ParamValues();  // every row at its default

    const ParamValue& at(int index) const { return values_.at(size_t(index)); }
    // Stores a value of the row's slot; a text is checked at once (script,
    // mask, frame rate, time unit) so that a bad one is reported where it was
    // set. Returns "" or what was wrong, naming the parameter; the value is
    // kept either way. Hosts set every value before every frame: setting the
    // value a row already holds changes nothing.
    std::string set(int index, ParamValue value);
    // What is wrong with the first row holding a value not understood, or "".
    std::string first_problem() const;

    // Sets every effect parameter on the instance for a frame of the given
    // size. Throws std::invalid_argument (bad text) or host::ParamError.
    void apply(host::Instance& instance, int32_t width, int32_t height) const;

    const std::string& text(Meaning meaning) const;  // the first text row with that meaning
    bool on(Meaning meaning) const;                  // the first boolean row with that meaning
    // Bumped by every set: the instance re-applies only after a change.
    uint64_t generation() const { return generation_; }

private:
    std::vector<ParamValue> values_;
    std::vector<std::string> problems_;
    uint64_t generation_ = 1;
};

}  // namespace varnu::adapter
