// --contact-sheet COLSxROWS: every Kth frame of the range scaled into the
// cells of one labelled PNG.
#include "contact_sheet.h"
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace varnu::render::testing {
namespace {

namespace fs = std::filesystem;

// A flat colour that counts the frames this interpreter ran, so that a
// cell shows the render's frame only when every frame before it ran.
const char* kCountingScript = R"(if "seen" not in globals():
    seen = 0

def vrpy_main(x):
    global seen
    seen += 1
    ctx = x.layer_out_context
    ctx.set_source_rgb((seen * 5 % 256) / 255.0, 0.5, 0.25)
    ctx.paint()
)";

bool is_background(const PF_Pixel& p) {
    return p.alpha == kSheetBackground.alpha && p.red == kSheetBackground.red && p.green == kSheetBackground.green &&
           p.blue == kSheetBackground.blue;
}

// The mean of a cell's picture, and whether its label strip has any text.
struct Cell {
    double red = 0, green = 0, blue = 0;
    bool labelled = false, empty = true;
};

Cell cell_of(const host::World& sheet, const SheetGeometry& g, int i) {
    auto [x0, y0] = g.cell_origin(i);
    Cell c;
    for (int y = y0; y < y0 + g.cell_height; ++y)
        for (int x = x0; x < x0 + g.cell_width; ++x) {
            const PF_Pixel& p = sheet.at(x, y);
            c.red += p.red;
            c.green += p.green;
            c.blue += p.blue;
            c.empty = c.empty && is_background(p);
        }
    double n = double(g.cell_width) * g.cell_height;
    c.red /= n;
    c.green /= n;
    c.blue /= n;
    for (int y = y0 + g.cell_height; y < y0 + g.cell_height + g.label_height; ++y)
        for (int x = x0; x < x0 + g.cell_width; ++x) c.labelled = c.labelled || !is_background(sheet.at(x, y));
    return c;
}

// An opaque frame's mean (the plug-in's console banner over the script's colour).
Cell mean_of(const host::World& frame) {
    Cell c;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            c.red += frame.at(x, y).red;
            c.green += frame.at(x, y).green;
            c.blue += frame.at(x, y).blue;
        }
    double n = double(frame.width()) * frame.height();
    c.red /= n;
    c.green /= n;
    c.blue /= n;
    return c;
}

TEST(ContactSheet, FramesShownAreTheFirstAndEveryKthAfter) {
    struct Case {
        FrameRange range;
        int cells;
        std::vector<int> frames;
    } cases[] = {
        {{0, 47}, 12, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44}},
        {{0, 100}, 5, {0, 25, 50, 75, 100}},
        {{-5, 5}, 3, {-5, 0, 5}},
        {{0, 5}, 12, {0, 1, 2, 3, 4, 5}},  // fewer frames than cells
        {{7, 7}, 4, {7}},
        {{0, 99}, 1, {0}},
    };
    for (const Case& c : cases) EXPECT_EQ(sheet_frames(c.range, c.cells), c.frames) << c.range.first << "-" << c.range.last;
}

TEST(ContactSheet, LargeFramesAreBoxFilteredDownToFitTheSheet) {
    SheetGeometry small = sheet_geometry(4, 3, 40, 30);
    EXPECT_EQ(small.factor, 1);
    EXPECT_EQ(small.width, 4 + 4 * (40 + 4));
    EXPECT_EQ(small.height, 4 + 3 * (30 + small.label_height + 4));
    SheetGeometry hd = sheet_geometry(4, 3, 1920, 1080);
    EXPECT_EQ(hd.factor, 4);
    EXPECT_EQ(hd.cell_width, 480);
    EXPECT_EQ(hd.cell_height, 270);
    EXPECT_LE(hd.width, kSheetBudget + 5 * kSheetGap);
    EXPECT_GT(hd.glyph_scale, 1) << "labels grow with the cells";

    // Black and white columns become grey, not one or the other.
    host::World stripes(4000, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4000; ++x) stripes.at(x, y) = x % 2 ? PF_Pixel{255, 255, 255, 255} : PF_Pixel{255, 0, 0, 0};
    SheetGeometry g = sheet_geometry(1, 1, 4000, 6);
    ASSERT_EQ(g.factor, 2);
    host::World sheet = make_contact_sheet(g, {12}, {&stripes});
    ASSERT_EQ(sheet.width(), g.width);
    ASSERT_EQ(sheet.height(), g.height);
    auto [x0, y0] = g.cell_origin(0);
    for (int x : {0, 1, 999, 1999}) EXPECT_NEAR(sheet.at(x0 + x, y0 + 1).red, 128, 1) << x;
    EXPECT_TRUE(cell_of(sheet, g, 0).labelled);
}

// Each cell is the rendered frame it names (its mean, within a level), also
// when workers share the frames with --preroll; cells past the frames stay empty.
TEST(ContactSheet, CellsAreTheRenderedFramesLabelled) {
    Scratch s;
    s.write("count.py", kCountingScript);
    std::vector<std::string> common = {"--script-file", s.path("count.py"), "--card", "40x30"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    RunResult all = run_renderer(s, with({"--frames", "0-47", "--output", "all"}));
    ASSERT_EQ(all.exit_code, 0) << all.err;
    RunResult one = run_renderer(s, with({"--frames", "0-47", "--contact-sheet", "4x3", "--output", "sheet.png"}));
    ASSERT_EQ(one.exit_code, 0) << one.err;
    EXPECT_NE(one.err.find("wrote 12 of 12 frames"), std::string::npos) << one.err;
    RunResult jobs = run_renderer(s, with({"--frames", "0-47", "--contact-sheet", "4x3", "--jobs", "3", "--preroll",
                                           "--output", "in"}));
    ASSERT_EQ(jobs.exit_code, 0) << jobs.err;
    ASSERT_EQ(s.files("in"), (std::vector<std::string>{"contact-sheet.png"})) << "nothing else is left";

    SheetGeometry g = sheet_geometry(4, 3, 40, 30);
    for (const char* file : {"sheet.png", "in/contact-sheet.png"}) {
        SCOPED_TRACE(file);
        host::World sheet = load(s, file);
        ASSERT_EQ(sheet.width(), 180);
        ASSERT_EQ(sheet.height(), g.height);
        for (int i = 0; i < 12; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "all/frame_%04d.png", 4 * i);
            Cell frame = mean_of(load(s, name)), cell = cell_of(sheet, g, i);
            EXPECT_NEAR(cell.red, frame.red, 1) << "cell " << i;
            EXPECT_NEAR(cell.green, frame.green, 1) << "cell " << i;
            EXPECT_NEAR(cell.blue, frame.blue, 1) << "cell " << i;
            EXPECT_TRUE(cell.labelled) << "cell " << i;
        }
    }
    ASSERT_EQ(run_renderer(s, with({"--frames", "0-4", "--contact-sheet", "3x2", "--output", "short.png"})).exit_code, 0);
    host::World sheet = load(s, "short.png");
    SheetGeometry short_g = sheet_geometry(3, 2, 40, 30);
    for (int i = 0; i < 6; ++i) {
        Cell cell = cell_of(sheet, short_g, i);
        EXPECT_EQ(cell.empty, i == 5) << "cell " << i;
        EXPECT_EQ(cell.labelled, i < 5) << "cell " << i;
    }
}

TEST(ContactSheet, BadValuesAndDestinationsAreRefused) {
    Scratch s;
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{"--contact-sheet", "0x3"}, 2, "--contact-sheet '0x3' must be COLSxROWS, e.g. 4x3, each from 1 to 64"},
        {{"--contact-sheet", "4"}, 2, "--contact-sheet '4' must be COLSxROWS"},
        {{"--contact-sheet", "4x"}, 2, "--contact-sheet '4x' must be COLSxROWS"},
        {{"--contact-sheet", "65x1"}, 2, "--contact-sheet '65x1' must be COLSxROWS"},
        {{"--contact-sheet", "4x3x2"}, 2, "--contact-sheet '4x3x2' must be COLSxROWS"},
        {{"--contact-sheet"}, 2, "--contact-sheet needs a value"},
        {{"--contact-sheet", "4x3", "--video", "a.mp4"}, 2, "--contact-sheet writes one PNG: it cannot also write a video"},
        {{"--contact-sheet", "4x3", "--null"}, 2, "--contact-sheet writes one PNG: --null writes nothing"},
        {{"--contact-sheet", "4x3", "--resume"}, 2, "--contact-sheet writes one PNG: there is nothing to resume"},
        {{"--contact-sheet", "4x3", "--chunk", "1/2"}, 2, "--contact-sheet writes one PNG: a chunk alone cannot make it"},
        {{"--contact-sheet", "2x1", "--output", "taken.png"}, 6,
         "contact sheet 'taken.png' already exists; pass --overwrite to replace it"},
    };
    s.write("taken.png", "kept");
    for (const Case& c : cases) {
        RunResult run = run_renderer(s, c.args);
        EXPECT_EQ(run.exit_code, c.code) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_EQ(s.files(""), (std::vector<std::string>{"taken.png"}));
}

}  // namespace
}  // namespace varnu::render::testing
