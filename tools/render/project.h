// The project: everything one render needs, read from a JSON project file
// and then overridden by command-line flags. Paths are resolved when read:
// relative to the project file's folder for the file, to the current folder
// for flags.
#pragma once

#include "console_printer.h"
#include "frame_rate.h"
#include "layer_timing.h"
#include "video_codecs.h"
#include "varnu_python_ids.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace varnu::render {

using Json = nlohmann::ordered_json;

// The keys of the effect's two rows that choose the script.
inline const std::string kScriptFolderKey = std::to_string(kIdFolder);
inline const std::string kScriptFileKey = std::to_string(kIdFile);

// One parameter setting as written: the key is a parameter name or, when all
// digits, its id; the value is a constant or {"keys": [[frame, value], ...]}.
// Its meaning depends on the kind the plug-in registered, so it stays JSON
// until the plug-in is loaded.
struct ParamSetting {
    std::string key;
    Json value;
    std::string origin;  // where it was written, for error messages
};

// A name the artist gives a parameter, which the renderer uses wherever it
// names that parameter (messages, --list-params, --dry-run) and takes as a
// key beside its own name and id. What the plug-in registers is unchanged.
struct ParamLabel {
    std::string key;  // the parameter's name or id, as for a setting
    std::string label;
    std::string origin;  // where it was written, for error messages
};

// Why a label cannot be one (empty, all digits...), or empty when it can.
std::string label_fault(const std::string& label);

struct FrameRange {
    int first = 0;
    int last = 47;  // inclusive
    int count() const { return last - first + 1; }
    bool operator==(const FrameRange&) const = default;
};

enum class Quality { low, high };

constexpr int kDefaultPngCompression = 1;
constexpr int kMostMotionBlurSamples = 64;

struct Project {
    std::string source = "built-in defaults";  // the project file, for messages
    std::string name = "render";              // names the default output folder

    std::string plugin;                   // empty: the built-in path
    std::optional<std::string> input;     // a still or a numbered pattern; none: the test card
    int card_width = 640, card_height = 360;
    std::array<std::optional<std::string>, 4> layers;  // unset: the input
    // Offsets as LayerTiming takes them, from frames.first; a project file
    // and the flags give them from the composition's first frame, and
    // anchor_layer_timing() moves them.
    std::array<LayerTiming, 4> layer_timing;

    FrameRange frames;
    FrameRate rate;
    int layer_start = 0;  // the layer's start frame, for comp-time conversion

    // The composition's frames, which the script sees as x.first_frame and
    // x.last_frame: the project file's, widened to cover the frames
    // rendered; unset (no project file), the frames rendered.
    std::optional<FrameRange> composition;

    int downsample_x = 1, downsample_y = 1;
    int pixel_aspect_num = 1, pixel_aspect_den = 1;
    Quality quality = Quality::high;
    // Motion blur: sub-frames averaged per frame (1: none), spread over the
    // shutter angle in degrees (motion_blur.h says where they lie).
    int motion_blur_samples = 1;
    double shutter = 180;

    std::vector<ParamSetting> params;  // in order; a later setting wins
    std::vector<ParamLabel> labels;    // in order; a later one for the same parameter wins
    std::optional<std::string> script_file;  // absolute; run instead of a numbered script

    std::string output_folder;  // empty: out/<name>
    std::string output_pattern = "frame_%04d.png";
    std::optional<std::string> video;
    VideoSettings video_settings;
    bool overwrite = false;
    // --resume: frames already whole in the output are kept, the others
    // rendered, each run from where an uninterrupted render would have run it.
    bool resume = false;
    // zlib's level for PNG frames, 0 (stored) to 9 (smallest). The default
    // is the fastest level whose files stay within about 2x the size of
    // level 6's (measured: docs/performance.md).
    int png_compression = kDefaultPngCompression;
    bool discard = false;  // --null: render every frame, write nothing
    // --still: the one frame rendered (the range narrowed to it), written
    // to `still_file` when one is named, else as any frame is.
    std::optional<int> still_frame;
    std::optional<std::string> still_file;  // a .png file

    ConsoleMode console = ConsoleMode::off;  // print the script's stdout and stderr per frame
    std::optional<double> frame_time_limit;  // seconds; unset: the environment's or the default
    bool accept_script_errors = false;       // exit 0 when scripts raised
    bool hints = true;                       // the plug-in's hints at script mistakes (VARNU_HINTS)
    int jobs = 1;
    bool preroll = false;
};

// A pixel aspect ratio in ten-thousandths; none when it rounds to zero or is
// beyond 100.
std::optional<int> pixel_aspect_ratio(double value);

// A JSON number that is whole (2 or 2.0), within +-2^53; none otherwise.
std::optional<long> whole_number(const Json& value);

// The deepest nesting of arrays and objects a project file or a --set value
// may have; deeper text is refused before it is parsed.
constexpr int kMaxJsonDepth = 64;
// Parses JSON text, refusing deeper nesting and NUL characters in strings
// (which would cut a file name short). Throws RenderError(kind) with
// "where:line:column: why", `where` naming the file or the setting.
Json parse_json(const std::string& text, const std::string& where, Failure kind);
// A value as JSON text for a message: bytes that are not UTF-8 (a --set
// value is any text) shown as U+FFFD instead of refused.
std::string json_text(const Json& value);
// The depth check alone, for text that may turn out not to be JSON.
void check_json_depth(const std::string& text, const std::string& where, Failure kind);

// Project files larger than this are refused unread.
constexpr size_t kMaxProjectFileSize = 16 << 20;

// Reads a project file over the defaults. Throws RenderError(project) with
// "file:line:column" for syntax errors, and naming the key for anything else.
Project load_project(const std::string& path);
// The same from text, for tests; `source` names it in messages and
// `base_dir` resolves its relative paths.
Project parse_project(const std::string& text, const std::string& source,
                      const std::string& base_dir);

// The effective settings as a project file that would render the same.
Json project_to_json(const Project& project);
// A project file's text as --dry-run prints it: indented by two, an array or
// object that fits in 80 columns on one line, and keyframes one key a line.
std::string project_text(const Json& project);

// "12" or "0-47" (inclusive).
FrameRange parse_frame_range(const std::string& text, Failure kind);

// The composition's frames: `composition`, or the frames rendered.
FrameRange composition_frames(const Project& project);

// A shutter angle in degrees, 0 to 360; none otherwise.
std::optional<double> shutter_angle(double degrees);

// Layer offsets given from the composition's first frame made to count from
// the first frame rendered, so that a layer shows the same file at a frame
// whatever part of the composition is rendered.
void anchor_layer_timing(Project& project, int composition_first);

// Settings keyed by a label are keyed by the parameter the label is for
// instead, so that whatever reads the settings finds the parameter; their
// origin still says how they were written. A project file's settings are
// keyed so as it is read, with its own labels; the command line's once
// every flag is applied, with the labels then in effect.
void key_params_by_label(Project& project);

// The output folder actually used: the given one, or out/<name>.
std::string effective_output_folder(const Project& project);

// Every path (plug-in, input, layers, output folder, video) made absolute
// against the current folder, so that a script changing it moves nothing.
void make_paths_absolute(Project& project);

// Whether a path names a PNG file (by its extension, in any case): with
// --still, an --output that does names the still's file.
bool names_png_file(const std::string& path);

// The per-frame time limit the plug-in reads from VARNU_FRAME_TIME_LIMIT.
constexpr double kDefaultFrameTimeLimit = 10;
constexpr double kMaxFrameTimeLimit = 86400;
// "2.5" or "0"; none when it is not a number from 0 to kMaxFrameTimeLimit.
std::optional<double> parse_seconds(const std::string& text);
std::string format_seconds(double seconds);  // shortest text that reads back

// Frame times must fit the host's 32-bit times, downsample factors must be
// positive, and so on; checked once all overrides are in.
void check_project(const Project& project);

}  // namespace varnu::render
