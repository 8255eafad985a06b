#include "command_line.h"

#include "failure.h"
#include "frame_pattern.h"
#include "script_file.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>

namespace varnu::render {

namespace {

// Accepts text only if the number fills all of it, so "12a", " 12" and "+12" fail. Overflow is
// reported through error, not by a wrapped value. Both limits are inclusive.
int parse_int(const std::string& flag, const std::string& text, int lo, int hi) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < lo ||
        value > hi)
        fail(Failure::usage, flag + " '" + text + "' must be a whole number from " +
                                 std::to_string(lo) + " to " + std::to_string(hi));
    return value;
}

// "640x360" or "2x1"; a single number means both.
std::pair<int, int> parse_pair(const std::string& flag, const std::string& text, int lo, int hi) {
    // Each side goes through parse_int, so "2x" fails on its empty second half, and a second 'x'
    // fails as trailing text. "2" gives {2, 2}.
    auto x = text.find('x');
    if (x == std::string::npos) {
        int n = parse_int(flag, text, lo, hi);
        return {n, n};
    }
    return {parse_int(flag, text.substr(0, x), lo, hi), parse_int(flag, text.substr(x + 1), lo, hi)};
}

// A --set value is JSON when it reads as JSON, and a plain string otherwise,
// so that `--set "folder:=built-in examples"` needs no quotes inside.
Json parse_value(const std::string& text, const std::string& origin) {
    check_json_depth(text, origin, Failure::parameter);
    return Json::accept(text) ? parse_json(text, origin, Failure::parameter) : Json(text);
}

}  // namespace

// A still renders its one frame: --frames yields to --still, and a
// --still's file is the --output that names a .png (another names the
// folder, where the still goes as any frame would). A still is a PNG, so
// --still wins over the project file's video.
void CommandLine::narrow_to_still(Project& project) const {
    if (has("--frames")) {
        project.still_frame.reset();
        project.still_file.reset();
    }
    if (!project.still_frame) return;
    if (has("--output")) {
        if (names_png_file(project.output_folder)) {
            project.still_file = project.output_folder;
            project.output_folder.clear();
        } else {
            project.still_file.reset();
        }
    }
    project.frames = {*project.still_frame, *project.still_frame};
    if (has("--still") && !has("--video")) project.video.reset();
}

Project CommandLine::effective_project() const {
    Project project = project_file ? load_project(*project_file) : Project{};
    // Layer offsets count from the composition's first frame: the project
    // file's own, which a --frames given here narrows without moving, or
    // without a file the first frame rendered.
    int composition_first = project.frames.first;
    FrameRange file_frames = project.frames;
    for (auto& apply : overrides) apply(project);
    if (project_file)
        project.composition = FrameRange{std::min(file_frames.first, project.frames.first),
                                         std::max(file_frames.last, project.frames.last)};
    narrow_to_still(project);
    if (!project_file) composition_first = project.frames.first;
    anchor_layer_timing(project, composition_first);
    key_params_by_label(project);
    // The command line wins: a video or "null" of the file yields to the
    // destination flags given (both given on the command line are refused
    // or said by check_project() and settings_notes()).
    if ((has("--output") || has("--null")) && !has("--video")) project.video.reset();
    if ((has("--output") || has("--video")) && !has("--null")) project.discard = false;
    return project;
}

std::vector<std::string> settings_notes(const CommandLine& cl, const Project& p) {
    std::vector<std::string> notes;
    auto unused = [&](std::initializer_list<const char*> flags, const std::string& why) {
        for (const char* flag : flags)
            if (cl.has(flag)) notes.push_back(std::string(flag) + " has no effect " + why);
    };
    if (p.discard) {
        unused({"--output", "--pattern", "--overwrite", "--png-compression", "--video-codec", "--crf", "--pix-fmt"},
               "with --null: nothing is written");
    } else if (p.video) {
        unused({"--output", "--pattern", "--png-compression"},
               "with a video: the frames go into '" + *p.video + "' (--video \"\" writes PNG frames instead)");
    } else {
        unused({"--video-codec", "--crf", "--pix-fmt"}, "without a video (--video FILE)");
    }
    if (p.input) unused({"--card"}, "with an input image: the test card is not used");
    if (p.still_file) unused({"--pattern"}, "with a still written to '" + *p.still_file + "'");
    if (cl.contact_sheet) unused({"--pattern"}, "with --contact-sheet: one image is written");
    if (p.resume && p.overwrite)
        notes.push_back("--overwrite replaces no whole frame with --resume: only missing or damaged frames are rendered");
    if (cl.action != Action::preview) unused({"--preview-bind", "--preview-port"}, "without --preview");
    if (p.motion_blur_samples == 1) unused({"--shutter"}, "without --motion-blur N: each frame is rendered once");
    if (p.preroll && p.jobs == 1 && !cl.chunk)
        notes.push_back(std::string(cl.has("--preroll") ? "--preroll" : p.source + ": 'preroll'") +
                        " has no effect without --jobs N or --chunk K/N: one process runs every frame in order");
    // Keys are taken in frame order whatever order they are written in.
    for (size_t n = 0; n < p.params.size(); ++n) {
        const ParamSetting& setting = p.params[n];
        const Json& value = setting.value;
        if (!value.is_object() || !value.contains("keys") || !value["keys"].is_array()) continue;
        std::optional<long> before;
        for (const Json& key : value["keys"]) {
            std::optional<long> frame = key.is_array() && !key.empty() ? whole_number(key[0]) : std::nullopt;
            if (!frame) break;  // refused when the setting is applied
            if (before && *frame < *before) {
                notes.push_back(setting.origin + ": keys are not in frame order (frame " + std::to_string(*frame) +
                                " follows " + std::to_string(*before) + "); they are taken in frame order");
                break;
            }
            before = frame;
        }
    }
    return notes;
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine cl;
    using Apply = std::function<void(Project&)>;
    // Flags that take a value, each turning it into an override.
    std::map<std::string, std::function<Apply(const std::string&, const std::string&)>> valued = {
        {"--plugin", [](auto&, auto& v) -> Apply { return [v](Project& p) { p.plugin = v; }; }},
        {"--input", [](auto&, auto& v) -> Apply { return [v](Project& p) { p.input = v; }; }},
        {"--card",
         [](auto& f, auto& v) -> Apply {
             auto size = parse_pair(f, v, 1, 16384);
             return [size](Project& p) {
                 p.input.reset();
                 p.card_width = size.first;
                 p.card_height = size.second;
             };
         }},
        {"--layer",
         [](auto& f, auto& v) -> Apply {
             auto eq = v.find('=');
             if (eq == std::string::npos || eq != 1 || v[0] < '0' || v[0] > '3')
                 fail(Failure::usage, f + " '" + v + "' must be N=FILE with N from 0 to 3");
             size_t n = size_t(v[0] - '0');
             // Named copies: clang cannot capture structured bindings.
             auto split = split_layer_timing(v.substr(2), Failure::usage);
             return [n, file = split.first, timing = split.second](Project& p) {
                 if (file.empty()) p.layers[n].reset();
                 else p.layers[n] = file;
                 p.layer_timing[n] = timing;
             };
         }},
        {"--frames",
         [](auto&, auto& v) -> Apply {
             FrameRange range = parse_frame_range(v, Failure::usage);
             return [range](Project& p) { p.frames = range; };
         }},
        {"--rate",
         [](auto&, auto& v) -> Apply {
             FrameRate rate = parse_frame_rate(v, Failure::usage);
             return [rate](Project& p) { p.rate = rate; };
         }},
        {"--layer-start",
         [](auto& f, auto& v) -> Apply {
             int n = parse_int(f, v, -1000000, 1000000);
             return [n](Project& p) { p.layer_start = n; };
         }},
        {"--downsample",
         [](auto& f, auto& v) -> Apply {
             auto factors = parse_pair(f, v, 1, 64);
             return [factors](Project& p) {
                 p.downsample_x = factors.first;
                 p.downsample_y = factors.second;
             };
         }},
        {"--pixel-aspect",
         [](auto& f, auto& v) -> Apply {
             auto slash = v.find('/');
             int num, den;
             if (slash != std::string::npos) {
                 num = parse_int(f, v.substr(0, slash), 1, 1000000);
                 den = parse_int(f, v.substr(slash + 1), 1, 1000000);
             } else {
                 double a = 0;
                 auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), a);
                 auto ratio = error == std::errc() && end == v.data() + v.size() ? pixel_aspect_ratio(a)
                                                                                  : std::nullopt;
                 if (!ratio) fail(Failure::usage, f + " '" + v + "' must be a number from 0.0001 to 100 or N/D");
                 num = *ratio;
                 den = 10000;
             }
             return [num, den](Project& p) {
                 p.pixel_aspect_num = num;
                 p.pixel_aspect_den = den;
             };
         }},
        {"--quality",
         [](auto& f, auto& v) -> Apply {
             if (v != "low" && v != "high") fail(Failure::usage, f + " must be low or high");
             Quality q = v == "low" ? Quality::low : Quality::high;
             return [q](Project& p) { p.quality = q; };
         }},
        {"--example",
         [](auto& f, auto& v) -> Apply {
             int n = parse_int(f, v, 0, 99);
             return [n](Project& p) {
                 p.script_file.reset();
                 p.params.push_back({kScriptFolderKey, int(kFolderExamples), "--example"});
                 p.params.push_back({kScriptFileKey, n, "--example"});
                 if (p.source == "built-in defaults") p.name = "example" + std::to_string(n / 10) +
                                                               std::to_string(n % 10);
             };
         }},
        {"--script",
         [](auto& f, auto& v) -> Apply {
             int n = parse_int(f, v, 0, 99);
             return [n](Project& p) {
                 p.script_file.reset();
                 p.params.push_back({kScriptFolderKey, int(kFolderArtist), "--script"});
                 p.params.push_back({kScriptFileKey, n, "--script"});
                 if (p.source == "built-in defaults") p.name = "vrpy" + std::to_string(n / 10) +
                                                               std::to_string(n % 10);
             };
         }},
        {"--script-file",
         [](auto& f, auto& v) -> Apply {
             if (v.empty()) fail(Failure::usage, f + " needs a file");
             return [f, v](Project& p) { choose_script_file(p, v, f + " " + v); };
         }},
        {"--set",
         [](auto& f, auto& v) -> Apply {
             auto eq = v.find('=');
             if (eq == std::string::npos || eq == 0)
                 fail(Failure::usage, f + " '" + v + "' must be NAME=VALUE or ID=VALUE");
             std::string origin = "--set " + v.substr(0, eq);
             ParamSetting setting{v.substr(0, eq), parse_value(v.substr(eq + 1), origin), "--set " + v};
             return [setting](Project& p) { p.params.push_back(setting); };
         }},
        {"--label",
         [](auto& f, auto& v) -> Apply {
             auto eq = v.find('=');
             if (eq == std::string::npos || eq == 0)
                 fail(Failure::usage, f + " '" + v + "' must be NAME=LABEL or ID=LABEL");
             ParamLabel label{v.substr(0, eq), v.substr(eq + 1), f + " " + v};
             if (std::string why = label_fault(label.label); !why.empty())
                 fail(Failure::usage, f + " '" + v + "': the label " + why);
             return [label](Project& p) { p.labels.push_back(label); };
         }},
        {"--output", [](auto&, auto& v) -> Apply { return [v](Project& p) { p.output_folder = v; }; }},
        {"--still",
         [](auto& f, auto& v) -> Apply {
             int n = parse_int(f, v, -1000000, 1000000);
             return [n](Project& p) { p.still_frame = n; };
         }},
        {"--pattern",
         [](auto& f, auto& v) -> Apply {
             FramePattern::parse(v, true, Failure::usage);
             if (v.find('/') != std::string::npos)
                 fail(Failure::usage, f + " '" + v + "' must be a file name; use --output for the folder");
             return [v](Project& p) { p.output_pattern = v; };
         }},
        {"--video",
         [](auto&, auto& v) -> Apply {
             // An empty value takes back a video the project file asked for.
             return [v](Project& p) {
                 if (v.empty()) p.video.reset();
                 else p.video = v;
             };
         }},
        {"--video-codec",
         [](auto& f, auto& v) -> Apply {
             auto& names = video_codec_names();
             if (std::find(names.begin(), names.end(), v) == names.end())
                 fail(Failure::usage, f + " '" + v + "' must be h264, prores, vp9 or ffv1");
             return [v](Project& p) { p.video_settings.codec = v; };
         }},
        {"--crf",
         [](auto& f, auto& v) -> Apply {
             int n = parse_int(f, v, 0, 63);
             return [n](Project& p) { p.video_settings.crf = n; };
         }},
        {"--pix-fmt", [](auto&, auto& v) -> Apply { return [v](Project& p) { p.video_settings.pix_fmt = v; }; }},
        {"--frame-time-limit",
         [](auto& f, auto& v) -> Apply {
             auto seconds = parse_seconds(v);
             if (!seconds)
                 fail(Failure::usage, f + " '" + v + "' must be a number of seconds from 0 (none) to " +
                                          format_seconds(kMaxFrameTimeLimit));
             return [s = *seconds](Project& p) { p.frame_time_limit = s; };
         }},
        {"--motion-blur",
         [](auto& f, auto& v) -> Apply {
             int n = parse_int(f, v, 1, kMostMotionBlurSamples);
             return [n](Project& p) { p.motion_blur_samples = n; };
         }},
        {"--shutter",
         [](auto& f, auto& v) -> Apply {
             char* end = nullptr;
             double degrees = v.empty() ? -1 : std::strtod(v.c_str(), &end);
             std::optional<double> angle = end == v.c_str() + v.size() ? shutter_angle(degrees) : std::nullopt;
             if (!angle) fail(Failure::usage, f + " '" + v + "' must be an angle in degrees from 0 to 360");
             return [a = *angle](Project& p) { p.shutter = a; };
         }},
        {"--png-compression",
         [](auto& f, auto& v) -> Apply {
             int n = parse_int(f, v, 0, 9);
             return [n](Project& p) { p.png_compression = n; };
         }},
        {"--jobs",
         [](auto& f, auto& v) -> Apply {
             int n = parse_int(f, v, 1, 256);
             return [n](Project& p) { p.jobs = n; };
         }},
    };
    std::map<std::string, Apply> switches = {
        {"--overwrite", [](Project& p) { p.overwrite = true; }},
        {"--resume", [](Project& p) { p.resume = true; }},
        {"--preroll", [](Project& p) { p.preroll = true; }},
        {"--accept-script-errors", [](Project& p) { p.accept_script_errors = true; }},
        {"--no-hints", [](Project& p) { p.hints = false; }},
        {"--null", [](Project& p) { p.discard = true; }},
    };
    std::map<std::string, Action> actions = {{"--dry-run", Action::dry_run},
                                             {"--about", Action::about},
                                             {"--list-params", Action::list_params},
                                             {"--preview", Action::preview},
                                             {"--help", Action::help},
                                             {"-h", Action::help}};

    for (size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i], value;
        bool has_value = false;
        if (flag.rfind("--", 0) == 0) {
            if (auto eq = flag.find('='); eq != std::string::npos) {
                value = flag.substr(eq + 1);
                flag = flag.substr(0, eq);
                has_value = true;
            }
        }
        auto take_value = [&]() {
            if (has_value) return value;
            if (i + 1 >= args.size()) fail(Failure::usage, flag + " needs a value");
            return args[++i];
        };
        if (auto a = actions.find(flag); a != actions.end()) {
            cl.action = a->second;
        } else if (flag == "--chunk") {
            std::string v = take_value();
            auto slash = v.find('/');
            if (slash == std::string::npos)
                fail(Failure::usage, "--chunk '" + v + "' must be K/N: the K-th of N chunks, K from 1 to N");
            int n = parse_int(flag + " N", v.substr(slash + 1), 1, 100000);
            int k = parse_int(flag + " K", v.substr(0, slash), 1, n);
            cl.chunk = {k, n};
        } else if (flag == "--contact-sheet") {
            std::string v = take_value();
            auto x = v.find('x');
            auto side = [&](const std::string& text) {
                int n = 0;
                auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
                if (x == std::string::npos || text.empty() || error != std::errc() ||
                    end != text.data() + text.size() || n < 1 || n > 64)
                    fail(Failure::usage, flag + " '" + v + "' must be COLSxROWS, e.g. 4x3, each from 1 to 64");
                return n;
            };
            cl.contact_sheet = {side(v.substr(0, x)), side(x == std::string::npos ? "" : v.substr(x + 1))};
        } else if (flag == "--console") {
            // A switch, or --console=errors for the stderr halves only.
            if (has_value && value != "errors")
                fail(Failure::usage, "--console takes no value but =errors, not '" + value + "'");
            ConsoleMode mode = has_value ? ConsoleMode::errors : ConsoleMode::all;
            cl.overrides.push_back([mode](Project& p) { p.console = mode; });
        } else if (auto s = switches.find(flag); s != switches.end()) {
            if (has_value) fail(Failure::usage, flag + " takes no value");
            cl.overrides.push_back(s->second);
            cl.given.insert(flag);
        } else if (auto v = valued.find(flag); v != valued.end()) {
            cl.overrides.push_back(v->second(flag, take_value()));
            cl.given.insert(flag);
        } else if (flag.rfind("--worker", 0) == 0 || flag == "--report-to") {
            WorkerAssignment& a = cl.worker ? *cl.worker : cl.worker.emplace();
            if (!read_assignment_flag(flag, take_value(), a))
                fail(Failure::usage, "unknown flag '" + flag + "' (see --help)");
        } else if (flag == "--preview-bind") {
            cl.given.insert(flag);
            cl.preview_bind = take_value();
            if (cl.preview_bind.empty()) fail(Failure::usage, flag + " needs an address");
        } else if (flag == "--preview-port") {
            cl.given.insert(flag);
            cl.preview_port = parse_int(flag, take_value(), 0, 65535);
        } else if (flag.size() > 1 && flag[0] == '-') {
            fail(Failure::usage, "unknown flag '" + flag + "' (see --help)");
        } else if (cl.project_file) {
            fail(Failure::usage, "two project files given: '" + *cl.project_file + "' and '" +
                                     flag + "'");
        } else {
            cl.project_file = flag;
        }
    }
    if (cl.has("--still") && cl.has("--frames"))
        fail(Failure::usage, "--still renders one frame: give it or --frames, not both");
    return cl;
}

// The ranges and defaults in this text are written by hand, so a change to the tables above or to
// the project defaults needs the same change here. --chunk and --report-fd are absent because they
// are meant for worker processes, not users.
std::string usage_text() {
    return R"(usage: varnu-render [PROJECT.json] [flags]

Renders frames of the varnu python effect through the stand-in host. With no
project file and no --input, the effect runs over a generated test card.

what to do (default: render)
  --dry-run              print the effective settings as a project file and stop
  --about                print the plug-in's about text
  --list-params          print the parameters the plug-in registered
  --preview              serve a live preview page until Ctrl-C (see docs/preview.md)
  --help                 this text

input
  --input FILE           a still image or a numbered sequence (shot.%04d.png)
  --card WxH             the generated test card's size (default 640x360)
  --layer N=FILE         layer N (0 to 3): an image or a sequence; unset: the input
  --layer N=FILE@OFFSET[:FIRST-LAST][:hold|:loop]
                         a sequence starting at its frame OFFSET on the first
                         rendered frame, using its frames FIRST to LAST, held
                         or looped outside them (else transparent there)
  --plugin FILE          the plug-in to load (default: the one built with this program)

time
  --frames FIRST-LAST    frames to render, inclusive (default 0-47)
  --rate R               24, 25, 30, 29.97, 23.976, 59.94 or N/D (default 24)
  --layer-start FRAME    the layer's start frame in the composition (default 0)

render settings
  --downsample N|NxM     render at 1/N size (default 1)
  --pixel-aspect R       pixel aspect ratio, e.g. 0.9 or 10/11 (default 1)
  --quality low|high     (default high)
  --motion-blur N        average N sub-frames (1 to 64) over the shutter, in
                         linear light (default 1: none)
  --shutter DEGREES      the shutter angle of --motion-blur, 0 to 360 (default
                         180: half a frame)

script and parameters
  --example N            run the built-in example vrpyNN.py
  --script N             run vrpyNN.py from the artist's script folder
  --script-file FILE     run this script file, whatever its name and folder
  --set NAME=VALUE       set a parameter by name or id; VALUE is JSON: 0.5,
                         [320,180], "#ff8000", true, {"keys":[[0,0],[47,100]]};
                         a key may ease, [47,100,"ease in"], CSS's names too
                         (each curve pictured: docs/renderer.md#eased-keys)
  --label NAME=LABEL     call a parameter LABEL in messages, --list-params and
                         --dry-run, and take LABEL for it in --set
  --console              print the script's console for every frame: the banner
                         once, then each frame's lines after its number
  --console=errors       print only what the script wrote to stderr
  --frame-time-limit S   seconds a frame's script may run (decimals allowed, 0:
                         none; default 10); a worker stuck past twice that is
                         ended and its frame reported as failed
  --accept-script-errors exit 0 even when scripts raised or could not be opened
                         (they are still listed in the summary)
  --no-hints             no hints at script mistakes that raise nothing (a
                         colour of 0..255, ...) on the console or in the summary

output
  --output FOLDER        where frames go (default out/<project name>)
  --pattern NAME         file names, with one %d or %04d (default frame_%04d.png)
  --video FILE           encode a video with ffmpeg instead of writing PNGs:
                         .mp4, .mov, .mkv (H.264) or .webm (VP9); --video ""
                         writes PNG frames where the project file names a video
  --video-codec NAME     h264 (default: yuv420p, plays everywhere), prores
                         (4444 with alpha, .mov), vp9 (with alpha, .webm) or
                         ffv1 (lossless RGBA, .mkv)
  --crf N                quality for h264 (0 to 51, default 18) and vp9 (0 to
                         63, default 31); lower is better and larger
  --pix-fmt NAME         the codec's pixel format, e.g. yuv444p for h264
  --overwrite            replace frames (or the video) that already exist
  --resume               go on with an interrupted render of PNG frames: frames
                         whole in the output stay, the rest are rendered, each
                         as an uninterrupted render would (scripts with state
                         run from the first frame, unwritten, to get there)
  --png-compression N    zlib level of the PNG frames, 0 (fastest, largest) to 9
                         (slowest, smallest); default )" +
           std::to_string(kDefaultPngCompression) + R"(
  --null                 render every frame and write nothing (for timing scripts)
  --still FRAME          render that one frame; with --output FILE.png into that
                         file (replaced only with --overwrite), else as any frame
  --contact-sheet CxR    one image of C columns and R rows of frames instead:
                         the first and every Kth after, each labelled with its
                         number, to --output FILE.png or contact-sheet.png in
                         the output folder (every frame up to the last is run)

preview
  --preview-bind ADDR    the address to serve on (default 127.0.0.1; anything
                         else lets other machines reach the page, given its token)
  --preview-port N       the port (default: a free one)

parallel rendering
  --jobs N               render with N processes, each taking a contiguous chunk
                         of the frames. Each process has its own interpreter, so
                         script state (globals, counters) carries over only within
                         a chunk. Scripts without state give identical frames.
  --chunk K/N            render only the K-th (1 to N) of N contiguous chunks of
                         the frames, as one task of a farm's job array; with
                         --preroll it first runs the frames before its chunk
  --preroll              with --jobs or --chunk, each process first runs the frames from the
                         start of the range up to its chunk without writing them,
                         so that scripts with state give the same frames as one
                         process would

exit codes: 0 done, 2 command line, 3 project file, 4 parameter, 5 input or script file,
6 output, 7 plug-in, 8 some frames failed, 9 scripts raised or did not run,
10 a worker died outside a frame, 130 interrupted
)";
}

}  // namespace varnu::render
