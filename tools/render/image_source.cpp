/*
 * Hands out one picture per frame number, either the same one each time or a file read on demand.
 * The pattern decides which: none means the generated card, an unnumbered one a single file, a
 * numbered one a file per frame. Calling check() before the frame loop finds missing files early;
 * frame() then keeps just the last picture read.
 */
#include "image_source.h"

#include "failure.h"
#include "test_card.h"

#include <varnu_host/errors.h>

#include <filesystem>

namespace varnu::render {

namespace {

host::World load(const std::string& file, const std::string& what) {
    std::error_code ec;
    // With the error_code overload a path that cannot be examined counts as missing instead of
    // raising a filesystem exception.
    if (!std::filesystem::is_regular_file(file, ec))
        fail(Failure::input, what + " image '" + file + "' does not exist");
    try {
        return host::World::load_png(file);
    } catch (const host::HostError& e) {
        fail(Failure::input, what + " image '" + file + "' cannot be decoded: " + e.what());
    }
}

}  // namespace

ImageSource ImageSource::test_card(int width, int height) {
    ImageSource source;
    source.what_ = "test card";
    source.image_ = make_test_card(width, height);
    source.loaded_ = true;
    return source;
}

ImageSource ImageSource::from_file(const std::string& file, const std::string& what) {
    ImageSource source;
    source.what_ = what;
    source.pattern_ = FramePattern::parse(file, false, Failure::input);
    return source;
}

void ImageSource::check(const FrameRange& frames) {
    if (!pattern_) return;
    if (!pattern_->is_numbered()) {
        image_ = load(pattern_->pattern(), what_);
        loaded_ = true;
        return;
    }
    std::error_code ec;
    // Only existence is tested here, so a file that cannot be decoded surfaces later, in frame().
    // With files 0 to 9 and a range of 0 to 47, the message names frame 10 as a gap.
    for (int f = frames.first; f <= frames.last; ++f) {
        std::string file = pattern_->format(f);
        if (std::filesystem::is_regular_file(file, ec)) continue;
        bool none_before = f == frames.first;
        fail(Failure::input, what_ + " sequence '" + pattern_->pattern() +
                                 (none_before ? "' has no frame " : "' has a gap: no frame ") +
                                 std::to_string(f) + " ('" + file + "'; frames " +
                                 std::to_string(frames.first) + " to " +
                                 std::to_string(frames.last) + " are needed)");
    }
}

const host::World& ImageSource::frame(int frame) {
    // loaded_frame_ starts at 0, so loaded_ is what tells a cached frame 0 from nothing read yet.
    // The returned reference points at image_, which the next read overwrites.
    if (pattern_ && pattern_->is_numbered() && (!loaded_ || loaded_frame_ != frame)) {
        image_ = load(pattern_->format(frame), what_);
        loaded_frame_ = frame;
        loaded_ = true;
    } else if (!loaded_) {
        image_ = load(pattern_->pattern(), what_);
        loaded_ = true;
    }
    return image_;
}

std::string ImageSource::describe() const {
    if (!pattern_) return "test card " + std::to_string(image_.width()) + "x" +
                          std::to_string(image_.height());
    return (pattern_->is_numbered() ? "sequence " : "still ") + pattern_->pattern();
}

}  // namespace varnu::render
