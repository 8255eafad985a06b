#include "motion_blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace varnu::render {

namespace {

constexpr int32_t kLinearMax = 65535;

double srgb_to_linear(double s) { return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); }
double linear_to_srgb(double l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }

// The straight colour of premultiplied `p` under alpha `a`, linear, in
// 0..65535; [a][p], p beyond a taken as full.
const std::vector<uint16_t>& to_linear() {
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(256 * 256, 0);
        for (int a = 1; a < 256; ++a)
            for (int p = 0; p < 256; ++p)
                t[size_t(a * 256 + p)] =
                    uint16_t(std::lround(srgb_to_linear(std::min(1.0, double(p) / a)) * kLinearMax));
        return t;
    }();
    return table;
}

// sRGB in 0..255, unrounded, of a linear value in 0..65535.
const std::vector<float>& to_srgb() {
    static const std::vector<float> table = [] {
        std::vector<float> t(kLinearMax + 1);
        for (int32_t i = 0; i <= kLinearMax; ++i) t[size_t(i)] = float(linear_to_srgb(double(i) / kLinearMax) * 255);
        return t;
    }();
    return table;
}

}  // namespace

SubframeClock::SubframeClock(const FrameRate& rate, int samples, double shutter, int64_t farthest_frame)
    : rate_(rate), samples_(samples), shutter_(shutter) {
    int64_t wanted = 720 * int64_t(samples);
    int64_t by_scale = int64_t(std::numeric_limits<uint32_t>::max() / std::max<uint32_t>(rate.time_scale, 1));
    int64_t reach = (std::llabs(farthest_frame) + 1) * std::max<int64_t>(rate.time_step, 1);
    int64_t by_time = std::numeric_limits<int32_t>::max() / reach;
    subdivision_ = int32_t(std::max<int64_t>(1, std::min({wanted, by_scale, by_time})));
}

double SubframeClock::frame_at(int frame, int subframe) const {
    return frame + shutter_ / 360 * ((subframe + 0.5) / samples_ - 0.5);
}

int32_t SubframeClock::host_time(int frame, int subframe) const {
    // Within half a frame, also where the steps are coarse: the time then
    // still rounds to the frame's number.
    int64_t centre = int64_t(frame) * subdivision_, reach = (subdivision_ - 1) / 2;
    int64_t step = std::clamp<int64_t>(std::llround(frame_at(frame, subframe) * subdivision_), centre - reach,
                                       centre + reach);
    return int32_t(step * rate_.time_step);
}

void SubframeAverage::add(const host::World& sample) {
    if (count_ == 0) {
        width_ = sample.width();
        height_ = sample.height();
        sums_.assign(size_t(width_) * size_t(height_) * 4, 0);
    } else if (sample.width() != width_ || sample.height() != height_) {
        throw std::logic_error("sub-frames of different sizes");
    }
    const std::vector<uint16_t>& linear = to_linear();
    uint32_t* sum = sums_.data();
    for (int32_t y = 0; y < height_; ++y) {
        const PF_Pixel* row = sample.row(y);
        for (int32_t x = 0; x < width_; ++x, sum += 4) {
            const PF_Pixel& px = row[x];
            uint32_t a = px.alpha;
            const uint16_t* by_alpha = &linear[size_t(a) * 256];
            sum[0] += a;
            sum[1] += by_alpha[px.red] * a;
            sum[2] += by_alpha[px.green] * a;
            sum[3] += by_alpha[px.blue] * a;
        }
    }
    ++count_;
}

void SubframeAverage::finish(host::World& output) {
    if (output.width() != width_ || output.height() != height_)
        throw std::logic_error("the output is not the sub-frames' size");
    const std::vector<float>& srgb = to_srgb();
    const uint32_t* sum = sums_.data();
    for (int32_t y = 0; y < height_; ++y) {
        PF_Pixel* row = output.row(y);
        for (int32_t x = 0; x < width_; ++x, sum += 4) {
            uint64_t alpha_sum = sum[0];
            uint32_t a = uint32_t((2 * alpha_sum + count_) / (2 * uint64_t(count_)));
            if (a == 0) {
                row[x] = PF_Pixel{0, 0, 0, 0};
                continue;
            }
            auto channel = [&](uint32_t weighted) {
                uint64_t straight = (2 * uint64_t(weighted) + alpha_sum) / (2 * alpha_sum);
                long p = std::lround(srgb[size_t(straight)] * float(a) / 255.0f);
                return uint8_t(std::clamp<long>(p, 0, long(a)));
            };
            row[x] = PF_Pixel{uint8_t(a), channel(sum[1]), channel(sum[2]), channel(sum[3])};
        }
    }
    count_ = 0;
}

}  // namespace varnu::render
