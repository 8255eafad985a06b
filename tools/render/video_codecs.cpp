#include "video_codecs.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace varnu::render {

namespace {

struct Codec {
    const char* name;
    const char* encoder;
    std::vector<std::string> pix_fmts;  // the first is the default
    int crf_default, crf_max;           // crf_max 0: no CRF
    std::vector<std::string> containers;
    std::vector<std::string> extra;     // encoder options
};

// h264: yuv420p is what browsers and QuickTime play; CRF 18 is visually
// lossless for graphics. prores: 4444 keeps alpha, 10 bits. vp9: the web's
// codec with alpha; CRF 31 as its authors advise for HD. ffv1: lossless,
// straight RGBA as the PNGs are.
const std::vector<Codec>& codecs() {
    static const std::vector<Codec> table = {
        {"h264", "libx264", {"yuv420p", "yuv422p", "yuv444p"}, 18, 51, {".mp4", ".mov", ".mkv"},
         {"-preset", "medium"}},
        {"prores", "prores_ks", {"yuva444p10le", "yuv444p10le", "yuv422p10le"}, 0, 0, {".mov", ".mkv"},
         {"-vendor", "apl0"}},
        {"vp9", "libvpx-vp9", {"yuva420p", "yuv420p", "yuv444p"}, 31, 63, {".webm", ".mkv"},
         {"-b:v", "0", "-row-mt", "1"}},
        {"ffv1", "ffv1", {"bgra", "bgr0"}, 0, 0, {".mkv", ".avi", ".nut"}, {"-level", "3", "-g", "1"}},
    };
    return table;
}

const Codec* find_codec(const std::string& name) {
    for (const Codec& c : codecs())
        if (name == c.name) return &c;
    return nullptr;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (auto& i : items) out += (out.empty() ? "" : ", ") + i;
    return out;
}

bool is_rgb(const std::string& pix_fmt) { return pix_fmt.rfind("bgr", 0) == 0; }
bool halves_width(const std::string& pix_fmt) { return pix_fmt.find("420") != std::string::npos ||
                                                       pix_fmt.find("422") != std::string::npos; }
bool halves_height(const std::string& pix_fmt) { return pix_fmt.find("420") != std::string::npos; }

std::string lower_extension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

}  // namespace

const std::vector<std::string>& video_codec_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Codec& c : codecs()) out.push_back(c.name);
        return out;
    }();
    return names;
}

VideoEncoding resolve_video_encoding(const std::string& path, const VideoSettings& settings,
                                     Failure kind) {
    std::string extension = lower_extension(path);
    std::string name = settings.codec.value_or(extension == ".webm" ? "vp9" : "h264");
    const Codec* codec = find_codec(name);
    if (!codec)
        fail(kind, "video codec '" + name + "' is not one of " + joined(video_codec_names()));
    if (std::find(codec->containers.begin(), codec->containers.end(), extension) == codec->containers.end())
        fail(kind, "video '" + path + "': the " + name + " codec is written to files ending " +
                       joined(codec->containers) + (settings.codec ? "" : " (or choose --video-codec)"));
    VideoEncoding e;
    e.codec = codec->name;
    e.encoder = codec->encoder;
    e.pix_fmt = settings.pix_fmt.value_or(codec->pix_fmts.front());
    if (std::find(codec->pix_fmts.begin(), codec->pix_fmts.end(), e.pix_fmt) == codec->pix_fmts.end())
        fail(kind, "pixel format '" + e.pix_fmt + "' is not one the " + name + " codec is written with (" +
                       joined(codec->pix_fmts) + ")");
    if (settings.crf) {
        if (codec->crf_max == 0)
            fail(kind, "the " + name + " codec has no CRF" +
                           (name == "ffv1" ? ": it is lossless" : ": its quality is fixed by its profile"));
        if (*settings.crf < 0 || *settings.crf > codec->crf_max)
            fail(kind, "CRF " + std::to_string(*settings.crf) + " is out of the " + name + " codec's range 0 to " +
                           std::to_string(codec->crf_max));
    }
    if (codec->crf_max) e.crf = settings.crf.value_or(codec->crf_default);
    e.alpha = e.pix_fmt.rfind("yuva", 0) == 0 || e.pix_fmt == "bgra";
    return e;
}

int VideoEncoding::padded_width(int width) const {
    return halves_width(pix_fmt) ? (width + 1) / 2 * 2 : width;
}

int VideoEncoding::padded_height(int height) const {
    return halves_height(pix_fmt) ? (height + 1) / 2 * 2 : height;
}

std::vector<std::string> VideoEncoding::output_args(const std::string& path, int width, int height,
                                                    int threads) const {
    const Codec& codec = *find_codec(this->codec);
    std::vector<std::string> args = {"-c:v", encoder};
    args.insert(args.end(), codec.extra.begin(), codec.extra.end());
    if (crf) args.insert(args.end(), {"-crf", std::to_string(*crf)});
    if (this->codec == "prores")
        args.insert(args.end(), {"-profile:v", pix_fmt == "yuv422p10le" ? "hq" : "4444"});
    std::string filters;
    if (padded_width(width) != width || padded_height(height) != height)
        filters = "pad=" + std::to_string(padded_width(width)) + ":" + std::to_string(padded_height(height)) +
                  ":0:0:color=black@0,";
    // The tags go on the frames (some encoders write those) and the stream.
    std::vector<std::string> tags;
    if (is_rgb(pix_fmt)) {
        filters += "format=" + pix_fmt;
        tags = {"bt709", "iec61966-2-1", "rgb", "pc"};
    } else {
        // RGB to limited-range BT.709 YUV, and the tags saying so: untagged,
        // players guess BT.601 for small frames and shift the colours.
        filters += "scale=out_color_matrix=bt709:out_range=tv,format=" + pix_fmt;
        tags = {"bt709", "bt709", "bt709", "tv"};
    }
    // The filter names the RGB matrix "gbr", the stream option "rgb".
    filters += ",setparams=color_primaries=" + tags[0] + ":color_trc=" + tags[1] +
               ":colorspace=" + (tags[2] == "rgb" ? "gbr" : tags[2]) + ":range=" + tags[3];
    args.insert(args.end(), {"-color_primaries", tags[0], "-color_trc", tags[1], "-colorspace", tags[2],
                             "-color_range", tags[3]});
    args.insert(args.end(), {"-vf", filters, "-pix_fmt", pix_fmt});
    // The colour conversion in slices too: on one thread it holds a 1080p
    // encode to about 55 frames a second (the same pixels either way).
    std::string cap = std::to_string(std::max(1, threads));
    args.insert(args.end(), {"-threads", cap, "-filter_threads", cap});
    std::string extension = lower_extension(path);
    if (extension == ".mp4" || extension == ".mov") args.insert(args.end(), {"-movflags", "+faststart"});
    return args;
}

int available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

}  // namespace varnu::render
