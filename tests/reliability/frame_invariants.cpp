#include "frame_invariants.h"

#include <cstring>
#include <sstream>

#include "font8x8.h"
#include "varnu_ae_effect_framework.h"

namespace reliability {

namespace {

// Compares all four channels, alpha included.
bool same(const PF_Pixel& a, const PF_Pixel& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Models the console's shadow: colours drop to three quarters, rounded down, so 127 becomes 381 >>
// 2 = 95, and alpha is raised to at least 128.
PF_Pixel shaded(PF_Pixel p) {
    p.red = uint8_t((p.red * 3) >> 2);
    p.green = uint8_t((p.green * 3) >> 2);
    p.blue = uint8_t((p.blue * 3) >> 2);
    if (p.alpha < 128) p.alpha = 128;
    return p;
}

std::string describe(const PF_Pixel& p) {
    std::ostringstream text;
    // Without the casts the stream would print the 8-bit channels as characters.
    text << "argb(" << int(p.alpha) << ", " << int(p.red) << ", " << int(p.green) << ", "
         << int(p.blue) << ")";
    return text.str();
}

// The glyph drawn in the cell at (x, y) in `ink`, or -1.
int glyphAt(const World& world, int x, int y, const PF_Pixel& ink) {
    // The whole 8 by 8 cell must lie inside the world: at width 320 the last valid x is 312.
    if (x < 0 || y < 0 || x + 8 > world.width() || y + 8 > world.height()) return -1;
    // Builds one byte per row with the leftmost pixel in the top bit, the layout the font is
    // compared in. Only an exact ink match sets a bit.
    unsigned char rows[8] = {};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            if (same(world.at(x + c, y + r), ink)) rows[r] |= uint8_t(0x80 >> c);
    // Only printable ASCII is tried, and the lowest code wins if two glyphs share a shape.
    for (int code = 32; code < 127; ++code)
        if (std::memcmp(rows, &font8x8[code * 8], 8) == 0) return code;
    return -1;
}

// A cell the console drew: one ink, a glyph's shape, shadow elsewhere.
bool isConsoleCell(const World& output, const World& expected, int x, int y) {
    for (const PF_Pixel& ink : {kStdOutInk, kStdErrInk}) {
        // glyphAt looks only at ink pixels, so a match says nothing about the rest of the cell.
        // The loop below checks that each other pixel is the expected picture, shaded; if not, the
        // second ink gets its turn.
        int code = glyphAt(output, x, y, ink);
        if (code < 0) continue;
        bool shadow_ok = true;
        for (int r = 0; r < 8 && shadow_ok; ++r)
            for (int c = 0; c < 8 && shadow_ok; ++c) {
                bool inked = font8x8[code * 8 + r] & (0x80 >> c);
                const PF_Pixel& got = output.at(x + c, y + r);
                shadow_ok = inked ? same(got, ink) : same(got, shaded(expected.at(x + c, y + r)));
            }
        if (shadow_ok) return true;
    }
    return false;
}

// Reads the area in steps of 8 pixels from its top left corner and leaves out a partial row or
// column at the edge.
std::string readHalf(const World& output, int top, int bottom, const PF_Pixel& ink) {
    std::vector<std::string> lines;
    for (int y = top; y + 8 <= bottom; y += 8) {
        std::string line;
        for (int x = 0; x + 8 <= output.width(); x += 8) {
            int code = glyphAt(output, x, y, ink);
            // The mark for an unreadable cell cannot match real text later, because
            // checkInvariants turns control codes into spaces before it compares.
            line += code < 0 ? '\x1a' : char(code);
        }
        // Drops blanks and unreadable cells right of the text. On a line with nothing else the
        // search gives npos, and npos + 1 wraps to 0, which clears the line.
        line.erase(line.find_last_not_of(" \x1a") + 1);
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

// Both the handle and the block it points to can be null, so both are tested. The result points at
// the plug-in's own text and is not a copy.
const char* debugText(Instance& instance) {
    PF_Handle handle = instance.sequence_data();
    if (handle == nullptr || *handle == nullptr) return nullptr;
    return static_cast<const varnu_ae_filter_context*>(*handle)->debug_text;
}

}  // namespace

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Fills an opaque pattern that changes from pixel to pixel, so shifted or swapped pixels show up.
// At (10, 3) red is 73, green 45 and blue 9. The mask keeps colours at 127 or below.
World inputWorld(int width, int height, int rowbytes) {
    World world(width, height, rowbytes);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            world.at(x, y) = PF_Pixel{255, uint8_t((x * 7 + y) & 127), uint8_t((y * 5 + 3 * x) & 127),
                                      uint8_t((x ^ y) & 127)};
    return world;
}

// Leaves out the console, which outputDifference judges cell by cell. The marker is clipped to
// worlds smaller than its rectangle; right and bottom are exclusive.
World expectedOutput(const World& input, const FrameExpectation& expectation) {
    World expected = input;
    if (expectation.marker) {
        for (int y = kMarker.top; y < kMarker.bottom && y < expected.height(); ++y)
            for (int x = kMarker.left; x < kMarker.right && x < expected.width(); ++x)
                expected.at(x, y) = kMarkerColour;
    }
    return expected;
}

// The split at kStdErrTop matches the console points set in the FrameHarness constructor; move one
// and the other must follow.
ShownConsole readConsole(const World& output) {
    return {readHalf(output, 0, kStdErrTop, kStdOutInk),
            readHalf(output, kStdErrTop, output.height(), kStdErrInk)};
}

// Returns an empty string for a match, otherwise a description of the first pixel that nothing
// excuses.
std::string outputDifference(const World& output, const World& expected,
                             const std::vector<Rect>& unchecked) {
    // The loops index both worlds by the output's size, so unequal sizes must leave before them.
    if (output.width() != expected.width() || output.height() != expected.height())
        return output.difference(expected);
    for (int y = 0; y < output.height(); ++y) {
        for (int x = 0; x < output.width(); ++x) {
            if (same(output.at(x, y), expected.at(x, y))) continue;
            bool free = false;
            for (const Rect& r : unchecked) free = free || r.contains(x, y);
            if (free) continue;
            // Rounds down to the cell's corner: pixel (13, 21) belongs to cell (8, 16). This grid
            // starts at 0, so the console points have to be multiples of 8.
            int cell_x = x - x % 8, cell_y = y - y % 8;
            if (isConsoleCell(output, expected, cell_x, cell_y)) continue;
            std::ostringstream text;
            text << "pixel (" << x << ", " << y << ") is " << describe(output.at(x, y))
                 << ", expected " << describe(expected.at(x, y))
                 << " (not in a console cell nor where the script drew)";
            return text.str();
        }
    }
    return "";
}

FrameHarness::FrameHarness(const std::string& plugin_path)
    : host_(plugin_path),
      input_(std::make_shared<World>(inputWorld())),
      layer_(std::make_shared<World>(inputWorld(320, 200, 4 * 320 + 12))),
      shared_layer_(std::make_shared<World>(inputWorld(200, 100))) {
    host_.global_setup();
    host_.params_setup();
    host_.offer_console_suite([this](const std::string& out, const std::string& err) {
        suite_out_ = out;
        suite_err_ = err;
    });
    instance_ = &host_.add_instance();
    host_.sequence_setup(*instance_);
    instance_->set_input(*input_);
    instance_->set_layer(ParamRef::id(kIdLayer0), std::shared_ptr<const World>(layer_));
    for (int id = kIdLayer0 + 1; id <= kIdLayer0 + 3; ++id)
        instance_->set_layer(ParamRef::id(id), std::shared_ptr<const World>(shared_layer_));
    instance_->set(ParamRef::id(kIdStdoutShow), 1.0);
    instance_->set(ParamRef::id(kIdStderrShow), 1.0);
    instance_->set(ParamRef::id(kIdStdoutPoint), PointValue{0, 0});
    instance_->set(ParamRef::id(kIdStderrPoint), PointValue{0, double(kStdErrTop)});
}

void FrameHarness::useScript(int folder, int file) {
    instance_->set(ParamRef::id(kIdFolder), double(folder));
    instance_->set(ParamRef::id(kIdFile), double(file));
}

FrameHarness::Frame FrameHarness::render(int number, const FrameExpectation& expectation,
                                         AfterFrame after) {
    host_.reset_counters();
    suite_out_.clear();
    suite_err_.clear();
    RenderSettings settings;
    settings.current_time = number;
    settings.time_step = 1;
    settings.time_scale = 30;
    settings.after = after;
    Frame frame{host_.render(*instance_, settings), {}, {}, {}};
    frame.shown = readConsole(frame.result.output);
    frame.suite_out = suite_out_;
    frame.suite_err = suite_err_;
    checkInvariants(frame, expectation);
    if (after == AfterFrame::keep_until_next) {
        // The command's own copies of the input and the layer, as the plug-in left them.
        if (const World* input = host_.last_input_copy()) {
            EXPECT_EQ(input->difference(*input_), "") << "the frame changed the host's input pixels";
        }
        for (const World* original : {layer_.get(), shared_layer_.get()}) {
            const World* copy = host_.last_layer_copy(original);
            if (copy == nullptr) continue;
            EXPECT_EQ(copy->difference(*original), "") << "the frame changed a layer's pixels";
            EXPECT_EQ(copy->bytes(), original->bytes()) << "the frame touched a layer row's padding";
        }
    }
    return frame;
}

void FrameHarness::checkInvariants(const Frame& frame, const FrameExpectation& expectation) {
    const CallCounters& c = host_.counters();
    EXPECT_EQ(frame.result.command.err, PF_Err_NONE) << "a script's failure reached the host";
    EXPECT_EQ(host_.outstanding_checkouts(), 0) << "a parameter was not checked back in";
    EXPECT_EQ(host_.outstanding_path_checkouts(), 0) << "a mask was not checked back in";
    EXPECT_EQ(c.checkin_unknown, 0) << "a parameter was checked in that was not checked out";
    EXPECT_EQ(c.path_checkin_unknown, 0);
    EXPECT_EQ(c.bad_arguments, 0) << "the plug-in passed bad arguments to a callback";
    for (const auto& [name, count] : c.suites_acquired)
        EXPECT_EQ(c.released(name), count) << "suite \"" << name << "\" was not given back";
    EXPECT_EQ(c.unknown_disposes, 0);
    EXPECT_EQ(c.unknown_handle_calls, 0);
    EXPECT_EQ(c.lock_calls, c.unlock_calls) << "a handle was left locked";
    // Global data, the instance record and its interpreter handle, and nothing else.
    if (live_handles_after_first_ < 0) live_handles_after_first_ = host_.live_handles();
    EXPECT_LE(host_.live_handles(), 3);
    EXPECT_EQ(host_.live_handles(), live_handles_after_first_) << "host handles grow from frame to frame";
    const char* debug = debugText(*instance_);
    ASSERT_NE(debug, nullptr) << "the instance record is gone";
    EXPECT_STREQ(debug, "") << "the debug text was not emptied after the render";

    World expected = expectedOutput(*input_, expectation);
    EXPECT_EQ(outputDifference(frame.result.output, expected, expectation.unchecked), "");
    // What the pixels show is the start of what the bridge handed the host.
    auto shownLinesMatch = [](const std::string& shown, const std::string& full) {
        std::istringstream a(shown), b(full);
        std::string line_a, line_b;
        while (std::getline(a, line_a)) {
            if (!std::getline(b, line_b)) return line_a.empty();
            // As the font draws it: control codes blank, codes above 127 a question mark.
            for (char& ch : line_b) {
                unsigned char u = static_cast<unsigned char>(ch);
                if (u < 32 || u == 127) ch = ' ';
                if (u > 127) ch = '?';
            }
            line_b = line_b.substr(0, kWidth / 8);
            line_b.erase(line_b.find_last_not_of(' ') + 1);
            if (line_a != line_b) return false;
        }
        return true;
    };
    if (!frame.suite_out.empty() || !frame.suite_err.empty()) {
        EXPECT_TRUE(shownLinesMatch(frame.shown.out, frame.suite_out))
            << "stdout drawn:\n" << frame.shown.out << "\nstdout text:\n" << frame.suite_out.substr(0, 2000);
        EXPECT_TRUE(shownLinesMatch(frame.shown.err, frame.suite_err))
            << "stderr drawn:\n" << frame.shown.err << "\nstderr text:\n" << frame.suite_err.substr(0, 2000);
    }
}

}  // namespace reliability
