/*
 * Splits a pattern once into the text before the number, the number's width and padding, and the
 * text after it; format then joins these around a frame number. "shot.%04d.png" becomes "shot.",
 * width 4 with zeros, and ".png", so frame 7 gives "shot.0007.png".
 */
#include "frame_pattern.h"

#include "failure.h"

#include <cctype>

namespace varnu::render {

FramePattern FramePattern::parse(const std::string& pattern, bool number_required,
                                 Failure kind) {
    FramePattern result;
    result.pattern_ = pattern;
    // Points at the part that receives text, and moves to the suffix once the number is read.
    std::string* side = &result.prefix_;
    auto bad = [&](const std::string& why) {
        fail(kind, "file pattern '" + pattern + "' " + why);
    };
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c != '%') {
            *side += c;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            *side += '%';
            ++i;
            continue;
        }
        // A plain %d stores width 0, which still counts as a number because the optional is set.
        if (result.width_) bad("has more than one frame number");
        size_t j = i + 1;
        bool zero = j < pattern.size() && pattern[j] == '0';
        if (zero) ++j;
        int width = 0;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) {
            width = width * 10 + (pattern[j] - '0');
            // Checked at each digit, so a long run of digits cannot overflow width.
            if (width > 12) bad("asks for a frame number wider than 12 digits");
            ++j;
        }
        if (j >= pattern.size() || pattern[j] != 'd')
            bad("has a '%' that is not %d, %04d or %%");
        result.width_ = width;
        result.zero_pad_ = zero;
        side = &result.suffix_;
        i = j;
    }
    if (number_required && !result.width_) bad("has no frame number (%d or %04d)");
    return result;
}

std::string FramePattern::format(int frame) const {
    if (!width_) return prefix_;
    // Widened before negation, since the smallest int has no positive counterpart.
    std::string digits = std::to_string(frame < 0 ? -long(frame) : long(frame));
    std::string sign = frame < 0 ? "-" : "";
    size_t used = digits.size() + sign.size();
    // The width is a minimum: 12345 under %04d stays whole, and the comparison keeps the unsigned
    // subtraction from wrapping.
    std::string pad = size_t(*width_) > used ? std::string(*width_ - used, zero_pad_ ? '0' : ' ')
                                             : std::string();
    // Zeros go after the sign and spaces before it: -5 gives "-005" under %04d and "  -5" under
    // %4d.
    return prefix_ + (zero_pad_ ? sign + pad + digits : pad + sign + digits) + suffix_;
}

}  // namespace varnu::render
