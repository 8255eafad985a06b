// What must hold after every frame, whatever the script did: the host is
// alive (the test is still running), the output is the input plus what the
// script drew plus the console text, the host's input and layer pixels are
// untouched, every checkout was checked in, every suite given back, no handle
// leaked and the debug text is empty. The console text is read back from the
// frame's pixels with the 8x8 font, which also proves the console drawing.
#ifndef VARNU_TESTS_RELIABILITY_FRAME_INVARIANTS_H
#define VARNU_TESTS_RELIABILITY_FRAME_INVARIANTS_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "varnu_ae_effect_framework.h"
#include "varnu_host/host.h"
#include "varnu_python_ids.h"

namespace reliability {

using namespace varnu::host;

// The frame every corpus script renders: wide enough for a traceback line
// with a long checkout path, the two console halves one above the other on
// the same 8-pixel grid.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kStdErrTop = 360;
constexpr int kConsoleLines = kStdErrTop / 8;

struct Rect {
    int left, top, right, bottom;  // half-open
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Every corpus script that draws fills this rectangle opaque blue before it
// does anything hostile.
constexpr Rect kMarker{1000, 500, 1100, 600};
constexpr PF_Pixel kMarkerColour{255, 0, 0, 255};
constexpr PF_Pixel kStdOutInk{255, 255, 255, 255};
constexpr PF_Pixel kStdErrInk{255, 255, 128, 128};

// A world whose channels stay below 128, so no pixel of it can be taken for
// either ink colour, and every pixel differs from its neighbours.
World inputWorld(int width = kWidth, int height = kHeight, int rowbytes = 0);

struct FrameExpectation {
    bool marker = false;          // the script drew the marker
    std::vector<Rect> unchecked;  // where the script may have drawn anything
};

// The console as the frame shows it, read from its pixels.
struct ShownConsole {
    std::string out;  // lines joined by '\n', trailing empty lines dropped
    std::string err;
};

// The output the frame must have, apart from console cells.
World expectedOutput(const World& input, const FrameExpectation& expectation);

// Reads both halves from the output, which must have been drawn at (0, 0)
// and (0, kStdErrTop).
ShownConsole readConsole(const World& output);

// Every pixel that differs from `expected` must lie in an 8x8 console cell
// whose pixels are one ink colour in the shape of a glyph and the expected
// pixel darkened to three quarters everywhere else. "" when that holds.
std::string outputDifference(const World& output, const World& expected,
                             const std::vector<Rect>& unchecked);

// A host, an instance of the plug-in variant and the checks after each frame.
class FrameHarness {
public:
    explicit FrameHarness(const std::string& plugin_path);

    Host& host() { return host_; }
    Instance& instance() { return *instance_; }

    // Layer 0 is a world of its own, with padded rows; layers 1 to 3 share
    // one more world, so that one pixel buffer stands behind three layers.
    void useScript(int folder, int file);

    struct Frame {
        RenderResult result;
        ShownConsole shown;
        std::string suite_out, suite_err;  // the same text through the console suite
    };

    // Renders frame `number` and checks every invariant; a broken invariant
    // is a failure of the calling test.
    Frame render(int number, const FrameExpectation& expectation,
                 AfterFrame after = AfterFrame::keep_until_next);

    const World& input() const { return *input_; }
    const World& layer() const { return *layer_; }

private:
    void checkInvariants(const Frame& frame, const FrameExpectation& expectation);

    Host host_;
    Instance* instance_ = nullptr;
    std::shared_ptr<World> input_;
    std::shared_ptr<World> layer_;
    std::shared_ptr<World> shared_layer_;
    std::string suite_out_, suite_err_;
    int live_handles_after_first_ = -1;
};

bool contains(const std::string& text, const std::string& part);

}  // namespace reliability

#endif
