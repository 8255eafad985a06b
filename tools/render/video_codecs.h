// The video codecs a render can be delivered in, and the ffmpeg arguments
// that encode each one so that it plays everywhere: colour tags, a pixel
// format players take, faststart for MP4 and QuickTime files.
#pragma once

#include "failure.h"

#include <optional>
#include <string>
#include <vector>

namespace varnu::render {

// As written in a project file or on the command line; unset fields take
// the codec's defaults.
struct VideoSettings {
    std::optional<std::string> codec;   // h264, prores, vp9, ffv1; none: by the file's extension
    std::optional<int> crf;             // constant rate factor, for h264 and vp9
    std::optional<std::string> pix_fmt; // one of the codec's pixel formats
    bool operator==(const VideoSettings&) const = default;
};

// The names --video-codec takes.
const std::vector<std::string>& video_codec_names();

// The settings checked against each other and the file's extension.
struct VideoEncoding {
    std::string codec;    // h264, prores, vp9, ffv1
    std::string encoder;  // ffmpeg's name: libx264, prores_ks, libvpx-vp9, ffv1
    std::string pix_fmt;
    std::optional<int> crf;
    bool alpha = false;   // frames go in with straight alpha; otherwise over black

    // Frame sizes the pixel format holds: 4:2:0 needs even widths and heights.
    int padded_width(int width) const;
    int padded_height(int height) const;

    // ffmpeg's arguments after the input, up to the output file: codec,
    // quality, filters (padding and the BT.709 conversion), colour tags,
    // container flags, and at most `threads` threads for the encoder and as
    // many for the filters.
    std::vector<std::string> output_args(const std::string& path, int width, int height,
                                         int threads) const;
};

// Throws RenderError(kind) saying what does not fit: an unknown codec, a
// CRF out of the codec's range or for a codec without one, a pixel format
// the codec does not take, a container that does not hold the codec.
VideoEncoding resolve_video_encoding(const std::string& path, const VideoSettings& settings,
                                     Failure kind);

// The processor cores this process may run on (its affinity, which farm
// schedulers and containers narrow), at least 1.
int available_cores();

}  // namespace varnu::render
