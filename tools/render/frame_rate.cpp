#include "frame_rate.h"

#include "failure.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace varnu::render {

namespace {

[[noreturn]] void bad_rate(const std::string& text, Failure kind) {
    fail(kind, "frame rate '" + text +
                             "' is not understood: give a whole number from 1 to 10000 (25), an NTSC rate "
                             "(29.97, 23.976, 59.94) or a ratio (30000/1001), at most 10000 frames a second");
}

// Reading into an unsigned type refuses a minus sign, and the end check refuses trailing text.
bool parse_whole(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string FrameRate::text() const {
    if (time_step == 1) return std::to_string(time_scale);
    return std::to_string(time_scale) + "/" + std::to_string(time_step);
}

FrameRate parse_frame_rate(const std::string& text, Failure kind) {
    constexpr uint64_t max_scale = std::numeric_limits<int32_t>::max();
    uint64_t whole = 0;
    if (parse_whole(text, whole)) {
        if (whole == 0 || whole > 10000) bad_rate(text, kind);
        return {uint32_t(whole), 1};
    }
    if (auto slash = text.find('/'); slash != std::string::npos) {
        uint64_t num = 0, den = 0;
        if (!parse_whole(text.substr(0, slash), num) || !parse_whole(text.substr(slash + 1), den) ||
            num == 0 || den == 0 || num > max_scale || den > max_scale || num / den > 10000)
            bad_rate(text, kind);
        return {uint32_t(num), int32_t(den)};
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= 1) || value > 10000)
        bad_rate(text, kind);
    // A whole number written as a decimal ("25.0") is that whole rate.
    if (std::trunc(value) == value) return {uint32_t(value), 1};
    // NTSC rates are n × 1000/1001, written with two or three decimals.
    double nominal = std::round(value * 1.001);
    if (std::fabs(nominal * 1000.0 / 1001.0 - value) > 0.006) bad_rate(text, kind);
    return {uint32_t(nominal) * 1000, 1001};
}

}  // namespace varnu::render
