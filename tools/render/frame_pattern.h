// Numbered file names written printf-style ("shot.%04d.png"). A pattern is
// checked once and then formatted by us, never handed to printf, so that a
// stray conversion in a user's file name cannot read the stack.
#pragma once

#include "failure.h"

#include <optional>
#include <string>

namespace varnu::render {

class FramePattern {
public:
    // Throws RenderError(kind) naming the pattern when it holds anything but
    // text, "%%" and at most one %d with an optional zero flag and width.
    static FramePattern parse(const std::string& pattern, bool number_required,
                              Failure kind = Failure::usage);

    bool is_numbered() const { return width_.has_value(); }
    std::string format(int frame) const;  // the text alone when not numbered
    const std::string& pattern() const { return pattern_; }

private:
    std::string pattern_, prefix_, suffix_;
    std::optional<int> width_;
    bool zero_pad_ = false;
};

}  // namespace varnu::render
