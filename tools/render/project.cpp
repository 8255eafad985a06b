#include "project.h"

#include "failure.h"
#include "frame_pattern.h"
#include "script_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <set>
#include <sstream>

namespace varnu::render {

namespace fs = std::filesystem;

namespace {

// Typed access to the parsed file, so that every complaint names the file
// and the key ("render.downsample").
class Reader {
public:
    Reader(std::string source, std::string base_dir)
        : source_(std::move(source)), base_dir_(std::move(base_dir)) {}

    [[noreturn]] void bad(const std::string& key, const std::string& why) const {
        fail(Failure::project, source_ + ": '" + key + "' " + why);
    }

    // Stops at the first key outside the list and prints the allowed ones in the order given. An
    // empty where stands for the top level, where the key is named without a prefix.
    void only_keys(const Json& object, const std::string& where,
                   std::initializer_list<const char*> known) const {
        std::set<std::string> allowed(known.begin(), known.end());
        for (auto& [key, value] : object.items()) {
            if (allowed.count(key)) continue;
            std::string list;
            for (auto* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
            bad(where.empty() ? key : where + "." + key, "is not a known key (known: " + list + ")");
        }
    }

    const Json& object(const Json& value, const std::string& key) const {
        if (!value.is_object()) bad(key, "must be an object");
        return value;
    }

    int integer(const Json& value, const std::string& key, long lo, long hi) const {
        if (!value.is_number()) bad(key, "must be a whole number");
        std::optional<long> n = whole_number(value);
        // Beyond 2^53 is out of every range here; a fraction is not whole.
        bool huge = !n && (value.is_number_integer() || std::fabs(value.get<double>()) > 9e15);
        if (!n && !huge) bad(key, "must be a whole number");
        if (huge || *n < lo || *n > hi)
            bad(key, "is " + value.dump() + ", out of range " + std::to_string(lo) + " to " + std::to_string(hi));
        return int(*n);
    }

    double seconds(const Json& value, const std::string& key) const {
        std::optional<double> s = value.is_number() ? parse_seconds(value.dump()) : std::nullopt;
        if (!s) bad(key, "must be a number of seconds from 0 (none) to " + format_seconds(kMaxFrameTimeLimit));
        return *s;
    }

    bool boolean(const Json& value, const std::string& key) const {
        if (!value.is_boolean()) bad(key, "must be true or false");
        return value.get<bool>();
    }

    std::string text(const Json& value, const std::string& key) const {
        if (!value.is_string()) bad(key, "must be a string");
        return value.get<std::string>();
    }

    std::string path(const Json& value, const std::string& key) const {
        std::string p = text(value, key);
        // An empty string would otherwise resolve to the base folder itself.
        if (p.empty()) bad(key, "must not be empty");
        return resolve(p);
    }

    // Joins a relative path to the project's folder and folds out the dots: with "/p/scenes",
    // "../a.png" becomes "/p/a.png". The folding works on the text alone and does not look at
    // symbolic links. With an empty base_dir the path is returned as written and so depends on the
    // working directory.
    std::string resolve(const std::string& p) const {
        if (fs::path(p).is_absolute() || base_dir_.empty()) return p;
        return (fs::path(base_dir_) / p).lexically_normal().string();
    }

    const std::string& source() const { return source_; }

private:
    std::string source_, base_dir_;
};

// Takes a string such as "0-47", a single number for one frame, or an object whose missing end
// keeps its previous value. The object form does not compare the two ends; check_project does.
void read_frames(const Reader& r, const Json& value, Project& p) {
    if (value.is_string()) {
        try {
            p.frames = parse_frame_range(value.get<std::string>(), Failure::project);
        } catch (const RenderError& e) {
            r.bad("frames", e.what());
        }
    } else if (value.is_number()) {
        p.frames.first = p.frames.last = r.integer(value, "frames", -1000000, 1000000);
    } else {
        r.object(value, "frames");
        r.only_keys(value, "frames", {"first", "last"});
        if (value.contains("first"))
            p.frames.first = r.integer(value["first"], "frames.first", -1000000, 1000000);
        if (value.contains("last"))
            p.frames.last = r.integer(value["last"], "frames.last", -1000000, 1000000);
    }
}

void read_rate(const Reader& r, const Json& value, Project& p) {
    std::string text;
    if (value.is_string()) {
        text = value.get<std::string>();
    } else if (value.is_number()) {
        // Going through text lets numbers and strings share the one parser, which recognises the
        // NTSC decimals by how they are written.
        text = value.dump();  // shortest form that reads back: 29.97 stays "29.97"
    } else {
        r.bad("rate", "must be a number or a string such as \"30000/1001\"");
    }
    try {
        p.rate = parse_frame_rate(text, Failure::project);
    } catch (const RenderError& e) {
        r.bad("rate", e.what());
    }
}

void read_render(const Reader& r, const Json& value, Project& p) {
    r.object(value, "render");
    r.only_keys(value, "render", {"downsample", "pixel_aspect", "quality", "motion_blur"});
    if (value.contains("downsample")) {
        const Json& d = value["downsample"];
        if (d.is_array()) {
            if (d.size() != 2) r.bad("render.downsample", "must be a number or [x, y]");
            p.downsample_x = r.integer(d[0], "render.downsample[0]", 1, 64);
            p.downsample_y = r.integer(d[1], "render.downsample[1]", 1, 64);
        } else {
            p.downsample_x = p.downsample_y = r.integer(d, "render.downsample", 1, 64);
        }
    }
    if (value.contains("pixel_aspect")) {
        const Json& a = value["pixel_aspect"];
        if (a.is_array() && a.size() == 2) {
            p.pixel_aspect_num = r.integer(a[0], "render.pixel_aspect[0]", 1, 1000000);
            p.pixel_aspect_den = r.integer(a[1], "render.pixel_aspect[1]", 1, 1000000);
        } else if (auto ratio = a.is_number() ? pixel_aspect_ratio(a.get<double>()) : std::nullopt) {
            p.pixel_aspect_num = *ratio;
            p.pixel_aspect_den = 10000;
        } else {
            r.bad("render.pixel_aspect", "must be a number from 0.0001 to 100 or [numerator, denominator]");
        }
    }
    if (value.contains("quality")) {
        std::string q = r.text(value["quality"], "render.quality");
        if (q == "low") p.quality = Quality::low;
        else if (q == "high") p.quality = Quality::high;
        else r.bad("render.quality", "must be \"low\" or \"high\"");
    }
    if (value.contains("motion_blur")) {
        const Json& m = r.object(value["motion_blur"], "render.motion_blur");
        r.only_keys(m, "render.motion_blur", {"samples", "shutter"});
        if (m.contains("samples"))
            p.motion_blur_samples = r.integer(m["samples"], "render.motion_blur.samples", 1, kMostMotionBlurSamples);
        if (m.contains("shutter")) {
            std::optional<double> angle = m["shutter"].is_number() ? shutter_angle(m["shutter"].get<double>()) : std::nullopt;
            if (!angle) r.bad("render.motion_blur.shutter", "must be an angle in degrees from 0 to 360");
            p.shutter = *angle;
        }
    }
}

// A layer is a file, or {"file": ..., "offset": N, "frames": "A-B",
// "hold": true, "loop": true} with its timing.
LayerTiming read_layer_timing(const Reader& r, const Json& v, const std::string& key) {
    r.only_keys(v, key, {"file", "offset", "frames", "hold", "loop"});
    LayerTiming t;
    if (v.contains("offset")) t.offset = r.integer(v["offset"], key + ".offset", -1000000, 1000000);
    if (v.contains("frames")) {
        FrameRange range;
        try {
            range = v["frames"].is_string() ? parse_frame_range(v["frames"].get<std::string>(), Failure::project)
                                            : FrameRange{r.integer(v["frames"], key + ".frames", -1000000, 1000000),
                                                         r.integer(v["frames"], key + ".frames", -1000000, 1000000)};
        } catch (const RenderError& e) {
            r.bad(key + ".frames", e.what());
        }
        t.first = range.first;
        t.last = range.last;
    }
    if (v.contains("hold")) t.hold = r.boolean(v["hold"], key + ".hold");
    if (v.contains("loop")) t.loop = r.boolean(v["loop"], key + ".loop");
    if (std::string problem = layer_timing_problem(t); !problem.empty()) r.bad(key, problem);
    return t;
}

void read_layers(const Reader& r, const Json& value, Project& p) {
    auto set = [&](size_t n, const Json& v, const std::string& key) {
        p.layer_timing[n] = {};
        if (v.is_null()) {
            p.layers[n].reset();
        } else if (v.is_object()) {
            if (!v.contains("file")) r.bad(key, "needs a \"file\"");
            p.layers[n] = r.path(v["file"], key + ".file");
            p.layer_timing[n] = read_layer_timing(r, v, key);
        } else {
            p.layers[n] = r.path(v, key);
        }
    };
    if (value.is_array()) {
        if (value.size() > 4) r.bad("layers", "has more than four entries");
        for (size_t n = 0; n < value.size(); ++n)
            set(n, value[n], "layers[" + std::to_string(n) + "]");
        return;
    }
    r.object(value, "layers");
    r.only_keys(value, "layers", {"0", "1", "2", "3"});
    for (auto& [key, v] : value.items()) set(size_t(key[0] - '0'), v, "layers." + key);
}

// "script": {"folder": "built-in examples", "file": 3} is shorthand for the
// two parameters that choose the script; {"path": "title.py"} runs that file.
void read_script(const Reader& r, const Json& value, Project& p) {
    r.object(value, "script");
    r.only_keys(value, "script", {"folder", "file", "path"});
    if (value.contains("path")) {
        if (value.contains("folder") || value.contains("file"))
            r.bad("script.path", "chooses the script on its own: leave out script.folder and script.file");
        std::string origin = r.source() + " script.path";
        std::string name = p.name;
        choose_script_file(p, r.path(value["path"], "script.path"), origin);
        p.name = name;  // the project file names the output folder
    }
    if (value.contains("folder")) p.params.push_back({kScriptFolderKey, value["folder"], r.source() + " script.folder"});
    if (value.contains("file")) p.params.push_back({kScriptFileKey, value["file"], r.source() + " script.file"});
}

void read_params(const Reader& r, const Json& value, Project& p) {
    r.object(value, "params");
    for (auto& [key, v] : value.items())
        p.params.push_back({key, v, r.source() + " params." + key});
}

// "still": FRAME, or {"frame": FRAME, "file": "poster.png"}.
void read_still(const Reader& r, const Json& value, Project& p) {
    if (!value.is_object()) {
        p.still_frame = r.integer(value, "still", -1000000, 1000000);
        return;
    }
    r.only_keys(value, "still", {"frame", "file"});
    if (!value.contains("frame")) r.bad("still", "needs its \"frame\"");
    p.still_frame = r.integer(value["frame"], "still.frame", -1000000, 1000000);
    if (value.contains("file")) {
        p.still_file = r.path(value["file"], "still.file");
        if (!names_png_file(*p.still_file)) r.bad("still.file", "must name a .png file: a still is written as PNG");
    }
}

void read_labels(const Reader& r, const Json& value, Project& p) {
    r.object(value, "labels");
    for (auto& [key, v] : value.items()) {
        if (!v.is_string()) r.bad("labels." + key, "must be a label in quotes, not " + json_text(v));
        std::string label = v.get<std::string>();
        if (std::string why = label_fault(label); !why.empty()) r.bad("labels." + key, why);
        p.labels.push_back({key, label, r.source() + " labels." + key});
    }
}

void read_output(const Reader& r, const Json& value, Project& p) {
    r.object(value, "output");
    r.only_keys(value, "output", {"folder", "pattern", "video", "codec", "crf", "pix_fmt", "overwrite",
                                  "png_compression", "null", "resume"});
    if (value.contains("folder")) p.output_folder = r.path(value["folder"], "output.folder");
    if (value.contains("pattern")) {
        p.output_pattern = r.text(value["pattern"], "output.pattern");
        try {
            FramePattern::parse(p.output_pattern, true, Failure::project);
        } catch (const RenderError& e) {
            r.bad("output.pattern", e.what());
        }
        if (p.output_pattern.find('/') != std::string::npos)
            r.bad("output.pattern", "must be a file name, not a path (set output.folder)");
    }
    if (value.contains("video")) {
        if (value["video"].is_null()) p.video.reset();
        else p.video = r.path(value["video"], "output.video");
    }
    if (value.contains("codec")) p.video_settings.codec = r.text(value["codec"], "output.codec");
    if (value.contains("crf")) p.video_settings.crf = r.integer(value["crf"], "output.crf", 0, 63);
    if (value.contains("pix_fmt")) p.video_settings.pix_fmt = r.text(value["pix_fmt"], "output.pix_fmt");
    if (value.contains("overwrite")) p.overwrite = r.boolean(value["overwrite"], "output.overwrite");
    if (value.contains("png_compression"))
        p.png_compression = r.integer(value["png_compression"], "output.png_compression", 0, 9);
    if (value.contains("null")) p.discard = r.boolean(value["null"], "output.null");
    if (value.contains("resume")) p.resume = r.boolean(value["resume"], "output.resume");
}

// Turns the number of bytes before a spot into line:column, both counted from 1. In "{\n x" three
// bytes come before the x, which gives 2:2. Columns count bytes, so a multi-byte character moves
// them by more than one.
std::string location_of(const std::string& text, size_t byte) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// nlohmann's message without its "[json.exception...] parse error at line
// L, column C: " prefix, since we give the place ourselves.
std::string short_reason(const std::string& what) {
    auto colon = what.find(": ");
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

// nlohmann's message without its "[json.exception.KIND.N] " tag.
std::string untagged(const std::string& what) {
    if (what.rfind("[json.exception.", 0) != 0) return what;
    auto end = what.find("] ");
    return end == std::string::npos ? what : what.substr(end + 2);
}

// Where the first number beyond a double's range starts, outside strings:
// the library refuses one without saying where it is.
std::optional<size_t> overflowing_number(const std::string& text) {
    bool in_string = false, escaped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t end = text.find_first_not_of("0123456789+-.eE", i);
            std::string number = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
            if (std::isinf(std::strtod(number.c_str(), nullptr))) return i;
            if (end == std::string::npos) break;
            i = end - 1;
        }
    }
    return std::nullopt;
}

}  // namespace

// Accepts FIRST-LAST or a lone frame, which becomes both ends. Each end must lie within a million
// either way, fill its part completely and carry no plus sign or leading blank, as std::from_chars
// takes neither.
FrameRange parse_frame_range(const std::string& text, Failure kind) {
    auto number = [&](std::string_view part, int& out) {
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), out);
        return !part.empty() && error == std::errc() && end == part.data() + part.size() &&
               out >= -1000000 && out <= 1000000;
    };
    FrameRange range;
    // The dash between the ends is the first one after the first character,
    // so that a negative first frame ("-5-5") still reads.
    auto dash = text.find('-', 1);
    std::string_view all(text);
    // "-10--5" splits at index 3 into -10 and -5, while "-5" has no dash past its first character
    // and so is one frame.
    bool ok = dash == std::string::npos
                  ? number(all, range.first) && number(all, range.last)
                  : number(all.substr(0, dash), range.first) &&
                        number(all.substr(dash + 1), range.last);
    if (!ok) fail(kind, "frame range '" + text + "' must be FIRST-LAST or one frame, e.g. 0-47");
    if (range.last < range.first)
        fail(kind, "frame range '" + text + "' ends before it starts");
    return range;
}

std::optional<long> whole_number(const Json& value) {
    if (value.is_number_unsigned()) {
        uint64_t u = value.get<uint64_t>();
        return u <= (uint64_t(1) << 53) ? std::optional<long>(long(u)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        long n = value.get<long>();
        return n >= -(1L << 53) && n <= (1L << 53) ? std::optional<long>(n) : std::nullopt;
    }
    if (value.is_number_float()) {
        // Checked as a double: converting one beyond long's range is undefined.
        double d = value.get<double>();
        if (std::trunc(d) == d && std::fabs(d) <= double(1L << 53)) return long(d);
    }
    return std::nullopt;
}

FrameRange composition_frames(const Project& project) { return project.composition.value_or(project.frames); }

std::optional<double> shutter_angle(double degrees) {
    if (!(degrees >= 0 && degrees <= 360)) return std::nullopt;  // NaN too
    return degrees;
}

std::optional<int> pixel_aspect_ratio(double value) {
    // As a ratio over 10000, enough for the usual 0.9, 1.0926, 2.0.
    if (!(value >= 0.0001 && value <= 100)) return std::nullopt;
    return int(value * 10000 + 0.5);
}

std::optional<double> parse_seconds(const std::string& text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value >= 0) ||
        value > kMaxFrameTimeLimit)
        return std::nullopt;
    return value;
}

std::string format_seconds(double seconds) {
    char text[32];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, seconds);
        if (std::strtod(text, nullptr) == seconds) break;
    }
    return text;
}

namespace {

// Depth of brackets outside strings, checked before the library sees the
// text: it builds and destroys deep values recursively. Names the object
// keys down to where it got too deep.
}  // namespace

void check_json_depth(const std::string& text, const std::string& where, Failure kind) {
    std::vector<std::string> keys;  // per open bracket: the key it was opened under
    std::string last_string;
    bool in_string = false, escaped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            else last_string += c;
            continue;
        }
        if (c == '"') {
            in_string = true;
            last_string.clear();
        } else if (c == '[' || c == '{') {
            keys.push_back(last_string);
            last_string.clear();
            if (int(keys.size()) > kMaxJsonDepth) {
                std::string path;
                for (auto& k : keys)
                    if (!k.empty()) path += (path.empty() ? "" : ".") + k;
                fail(kind, where + ":" + location_of(text, i) + ": " + (path.empty() ? "the value" : "'" + path + "'") +
                               " nests arrays and objects deeper than " + std::to_string(kMaxJsonDepth) + " levels");
            }
        } else if (c == ']' || c == '}') {
            if (!keys.empty()) keys.pop_back();
            last_string.clear();
        } else if (c == ',') {
            last_string.clear();
        }
    }
}

namespace {

void check_no_nul(const Json& value, const std::string& key, const std::string& where, Failure kind) {
    auto refuse = [&](const std::string& at) {
        fail(kind, where + ": '" + (at.empty() ? "the value" : at) + "' holds a NUL character");
    };
    if (value.is_string() && value.get<std::string>().find('\0') != std::string::npos) refuse(key);
    if (value.is_object())
        for (auto& [k, v] : value.items()) {
            std::string at = key.empty() ? k : key + "." + k;
            if (k.find('\0') != std::string::npos) refuse(at);
            check_no_nul(v, at, where, kind);
        }
    if (value.is_array())
        for (size_t n = 0; n < value.size(); ++n)
            check_no_nul(value[n], key + "[" + std::to_string(n) + "]", where, kind);
}

}  // namespace

Json parse_json(const std::string& text, const std::string& where, Failure kind) {
    check_json_depth(text, where, kind);
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error& e) {
        std::string reason = short_reason(e.what());
        if (reason.rfind("syntax error ", 0) != 0) reason = "syntax error: " + reason;
        fail(kind, where + ":" + location_of(text, e.byte == 0 ? 0 : e.byte - 1) + ": " + reason);
    } catch (const Json::out_of_range& e) {  // a number too large for a double
        std::optional<size_t> at = overflowing_number(text);
        if (e.id != 406 || !at) fail(kind, where + ": " + untagged(e.what()));
        size_t end = text.find_first_not_of("0123456789+-.eE", *at);
        std::string number = text.substr(*at, end == std::string::npos ? std::string::npos : end - *at);
        if (number.size() > 40) number = number.substr(0, 37) + "...";
        fail(kind, where + ":" + location_of(text, *at) + ": number too large: " + number);
    } catch (const Json::exception& e) {
        fail(kind, where + ": " + untagged(e.what()));
    }
    check_no_nul(root, "", where, kind);
    return root;
}

Project parse_project(const std::string& text, const std::string& source,
                      const std::string& base_dir) {
    Json root = parse_json(text, source, Failure::project);
    Reader r(source, base_dir);
    if (!root.is_object()) fail(Failure::project, source + ": the project must be a JSON object");
    r.only_keys(root, "", {"plugin", "input", "test_card", "layers", "frames", "rate", "layer_start",
                           "render", "script", "params", "labels", "output", "still", "console", "jobs", "preroll",
                           "frame_time_limit", "accept_script_errors", "hints"});

    Project p;
    p.source = source;
    p.name = fs::path(source).stem().string();
    if (root.contains("plugin")) p.plugin = r.path(root["plugin"], "plugin");
    if (root.contains("input") && !root["input"].is_null()) p.input = r.path(root["input"], "input");
    if (root.contains("test_card")) {
        const Json& card = r.object(root["test_card"], "test_card");
        r.only_keys(card, "test_card", {"width", "height"});
        if (card.contains("width")) p.card_width = r.integer(card["width"], "test_card.width", 1, 16384);
        if (card.contains("height")) p.card_height = r.integer(card["height"], "test_card.height", 1, 16384);
    }
    if (root.contains("layers")) read_layers(r, root["layers"], p);
    if (root.contains("frames")) read_frames(r, root["frames"], p);
    if (root.contains("rate")) read_rate(r, root["rate"], p);
    if (root.contains("layer_start"))
        p.layer_start = r.integer(root["layer_start"], "layer_start", -1000000, 1000000);
    if (root.contains("render")) read_render(r, root["render"], p);
    if (root.contains("script")) read_script(r, root["script"], p);
    if (root.contains("params")) read_params(r, root["params"], p);
    if (root.contains("labels")) read_labels(r, root["labels"], p);
    if (root.contains("output")) read_output(r, root["output"], p);
    if (root.contains("still")) read_still(r, root["still"], p);
    if (root.contains("console")) {
        const Json& console = root["console"];
        if (console == "errors") p.console = ConsoleMode::errors;
        else if (!console.is_boolean()) r.bad("console", "must be true, false or \"errors\"");
        else p.console = console.get<bool>() ? ConsoleMode::all : ConsoleMode::off;
    }
    if (root.contains("jobs")) p.jobs = r.integer(root["jobs"], "jobs", 1, 256);
    if (root.contains("preroll")) p.preroll = r.boolean(root["preroll"], "preroll");
    if (root.contains("frame_time_limit")) p.frame_time_limit = r.seconds(root["frame_time_limit"], "frame_time_limit");
    if (root.contains("accept_script_errors"))
        p.accept_script_errors = r.boolean(root["accept_script_errors"], "accept_script_errors");
    if (root.contains("hints")) p.hints = r.boolean(root["hints"], "hints");
    key_params_by_label(p);  // with the file's own labels, as it was written
    return p;
}

Project load_project(const std::string& path) {
    // Non-blocking, so that a FIFO or a device in the file's place is
    // refused instead of waited on; checked on what was opened.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail(Failure::project, "project file '" + path + "' cannot be opened");
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        fail(Failure::project, "project file '" + path + "' is not a regular file");
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(Failure::project, "project file '" + path + "' cannot be read: " + std::strerror(errno));
        if (n == 0) break;
        text.append(buffer, size_t(n));
        if (text.size() > kMaxProjectFileSize)
            fail(Failure::project, "project file '" + path + "' is larger than " +
                                       std::to_string(kMaxProjectFileSize >> 20) + " MiB");
    }
    return parse_project(text, path, fs::path(path).parent_path().string());
}

void anchor_layer_timing(Project& p, int composition_first) {
    for (LayerTiming& timing : p.layer_timing)
        if (timing.offset) *timing.offset += p.frames.first - composition_first;
}

// A folder read from the file has been through Reader::resolve; the default has not, so it is
// relative to the working directory.
std::string effective_output_folder(const Project& project) {
    return project.output_folder.empty() ? "out/" + project.name : project.output_folder;
}

void make_paths_absolute(Project& p) {
    auto absolute = [](std::string& path) {
        if (!path.empty()) path = fs::absolute(path).lexically_normal().string();
    };
    if (p.plugin.find('/') != std::string::npos) absolute(p.plugin);  // a bare name is for dlopen's search
    if (p.input) absolute(*p.input);
    for (auto& layer : p.layers)
        if (layer) absolute(*layer);
    p.output_folder = effective_output_folder(p);
    absolute(p.output_folder);
    if (p.video) absolute(*p.video);
    if (p.still_file) absolute(*p.still_file);
    if (p.script_file) absolute(*p.script_file);
}

void check_project(const Project& p) {
    auto bad = [&](const std::string& why) { fail(Failure::usage, p.source + ": " + why); };
    if (p.frames.last < p.frames.first) bad("the frame range ends before it starts");
    long step = p.rate.time_step;
    long limit = std::numeric_limits<int32_t>::max();
    long latest = std::max(std::abs(long(p.frames.first)), std::abs(long(p.frames.last))) +
                  std::abs(long(p.layer_start));
    if (latest * step > limit)
        bad("frame " + std::to_string(latest) + " at rate " + p.rate.text() +
            " lies beyond the host's 32-bit time");
    if (p.discard && p.video) bad("--null writes nothing, so it cannot also write a video (--video \"\" takes one back)");
    if (p.still_frame && p.video) bad("a still is one PNG, so it cannot also write a video (--video \"\" takes one back)");
    if (p.resume && p.video)
        bad("--resume goes on with PNG frames; a video cannot be resumed (render it again, or render PNG frames "
            "with --resume and encode them once all are there)");
    if (p.resume && p.discard) bad("--resume goes on with frames written; --null writes none");
    if (p.video) resolve_video_encoding(*p.video, p.video_settings, Failure::usage);
    if (p.jobs > 1 && p.frames.count() < p.jobs)
        bad(std::to_string(p.jobs) + " jobs for " + std::to_string(p.frames.count()) +
            " frames: give at most one job per frame");
}

bool names_png_file(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".png" && fs::path(path).has_stem();
}

std::string label_fault(const std::string& label) {
    if (label.empty()) return "must not be empty";
    if (label.find_first_not_of("0123456789") == std::string::npos)
        return "must not be all digits: it would read as a parameter id";
    if (label.find('=') != std::string::npos)
        return "must not hold '=': --set LABEL=VALUE could not name it";
    for (unsigned char c : label)
        if (c < 0x20 || c == 0x7f) return "must be one line of text, without control characters";
    return "";
}

void key_params_by_label(Project& p) {
    // The labels in effect: the last for each key (two alike are refused
    // once the plug-in says which parameters the keys name).
    std::vector<const ParamLabel*> in_effect;
    std::set<std::string> keys;
    for (auto l = p.labels.rbegin(); l != p.labels.rend(); ++l)
        if (keys.insert(l->key).second) in_effect.push_back(&*l);
    for (ParamSetting& setting : p.params)
        for (const ParamLabel* l : in_effect)
            if (l->label == setting.key) {
                setting.key = l->key;
                break;
            }
}

std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {

constexpr size_t kProjectTextWidth = 80;

std::string one_line(const Json& v) {
    std::string out;
    if (v.is_array()) {
        for (const Json& e : v) out += (out.empty() ? "" : ", ") + one_line(e);
        return "[" + out + "]";
    }
    if (v.is_object()) {
        for (auto& [key, e] : v.items()) out += (out.empty() ? "" : ", ") + Json(key).dump() + ": " + one_line(e);
        return "{" + out + "}";
    }
    return v.dump();
}

bool holds_keys(const Json& v) {
    if (v.is_object() && v.contains("keys")) return true;
    if (v.is_structured())
        for (const Json& e : v) if (holds_keys(e)) return true;
    return false;
}

// `column` is where the value starts on its line.
std::string project_text(const Json& v, size_t indent, size_t column, bool is_keys) {
    if (!v.is_structured() || v.empty()) return v.dump();
    std::string line = one_line(v);
    if (!is_keys && !holds_keys(v) && column + line.size() <= kProjectTextWidth) return line;
    std::string inner(indent + 2, ' '), out;
    if (v.is_array()) {
        for (const Json& e : v)
            out += (out.empty() ? "" : ",\n") + inner +
                   (is_keys ? one_line(e) : project_text(e, indent + 2, indent + 2, false));
        return "[\n" + out + "\n" + std::string(indent, ' ') + "]";
    }
    for (auto& [key, e] : v.items()) {
        std::string name = Json(key).dump() + ": ";
        out += (out.empty() ? "" : ",\n") + inner + name +
               project_text(e, indent + 2, indent + 2 + name.size(), key == "keys" && e.is_array());
    }
    return "{\n" + out + "\n" + std::string(indent, ' ') + "}";
}

}  // namespace

std::string project_text(const Json& project) { return project_text(project, 0, 0, false); }

Json project_to_json(const Project& p) {
    Json j;
    if (!p.plugin.empty()) j["plugin"] = p.plugin;
    if (p.input) j["input"] = *p.input;
    else j["test_card"] = {{"width", p.card_width}, {"height", p.card_height}};
    Json layers = Json::object();
    for (size_t n = 0; n < p.layers.size(); ++n)
        if (p.layers[n]) {
            const LayerTiming& t = p.layer_timing[n];
            Json layer = *p.layers[n];
            if (!t.is_default()) {
                layer = {{"file", *p.layers[n]}};
                if (t.offset) layer["offset"] = *t.offset;
                if (t.first) layer["frames"] = std::to_string(*t.first) + "-" + std::to_string(*t.last);
                if (t.hold) layer["hold"] = true;
                if (t.loop) layer["loop"] = true;
            }
            layers[std::to_string(n)] = layer;
        }
    if (!layers.empty()) j["layers"] = layers;
    j["frames"] = {{"first", p.frames.first}, {"last", p.frames.last}};
    j["rate"] = p.rate.text();
    j["layer_start"] = p.layer_start;
    Json render;
    if (p.downsample_x == p.downsample_y) render["downsample"] = p.downsample_x;
    else render["downsample"] = {p.downsample_x, p.downsample_y};
    int common = std::gcd(p.pixel_aspect_num, p.pixel_aspect_den);
    render["pixel_aspect"] = {p.pixel_aspect_num / common, p.pixel_aspect_den / common};
    render["quality"] = p.quality == Quality::high ? "high" : "low";
    if (p.motion_blur_samples > 1) render["motion_blur"] = {{"samples", p.motion_blur_samples}, {"shutter", p.shutter}};
    j["render"] = render;
    if (p.script_file) j["script"] = {{"path", *p.script_file}};
    Json params = Json::object();
    for (auto& s : p.params) {
        params.erase(s.key);  // keep the order of the winning setting
        params[s.key] = s.value;
    }
    j["params"] = params;
    if (!p.labels.empty()) {
        Json labels = Json::object();
        for (const ParamLabel& l : p.labels) {
            labels.erase(l.key);
            labels[l.key] = l.label;
        }
        j["labels"] = labels;
    }
    Json output;
    // Absolute: read back from a project file elsewhere, a relative default
    // would resolve against that file's folder instead.
    output["folder"] = std::filesystem::absolute(effective_output_folder(p)).string();
    output["pattern"] = p.output_pattern;
    if (p.video) output["video"] = *p.video;
    if (p.video_settings.codec) output["codec"] = *p.video_settings.codec;
    if (p.video_settings.crf) output["crf"] = *p.video_settings.crf;
    if (p.video_settings.pix_fmt) output["pix_fmt"] = *p.video_settings.pix_fmt;
    output["overwrite"] = p.overwrite;
    output["png_compression"] = p.png_compression;
    if (p.discard) output["null"] = true;
    if (p.resume) output["resume"] = true;
    j["output"] = output;
    if (p.still_frame) {
        j["still"] = {{"frame", *p.still_frame}};
        if (p.still_file) j["still"]["file"] = std::filesystem::absolute(*p.still_file).string();
    }
    if (p.console == ConsoleMode::errors) j["console"] = "errors";
    else j["console"] = p.console == ConsoleMode::all;
    j["jobs"] = p.jobs;
    j["preroll"] = p.preroll;
    if (p.frame_time_limit) j["frame_time_limit"] = *p.frame_time_limit;
    if (p.accept_script_errors) j["accept_script_errors"] = true;
    if (!p.hints) j["hints"] = false;
    return j;
}

}  // namespace varnu::render
