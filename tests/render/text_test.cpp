// Text set with the varnu_text helper beside the built-in examples: shaped,
// wrapped, aligned by its direction, and a missing font named once.
#include "renderer_run.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace varnu::render::testing {
namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Every paragraph is set in the box x 100 to 900; each case prints its
// ink's left and right ends, its line count and its direction.
const char kProbe[] = R"(import varnu_text

ARABIC = "سلام عليكم"
CASES = [
    ("latin_natural", "Title", "natural", 800),
    ("latin_right", "Title", "right", 800),
    ("latin_center", "Title", "center", 800),
    ("arabic_natural", ARABIC, "natural", 800),
    ("arabic_left", ARABIC, "left", 800),
    ("arabic_right", ARABIC, "right", 800),
    ("wide", "a long title that wraps", "left", 800),
    ("narrow", "a long title that wraps", "left", 120),
]


def vrpy_main(x):
    ctx = x.layer_out_context
    for name, text, align, width in CASES:
        block = varnu_text.paragraph(ctx, text, box=(100, 10, width, 400), font="Sans 40", align=align)
        left, _, ink_width, _ = block.ink
        print("case", name, left, left + ink_width, block.line_count, block.direction, block.extents[2])
    word = "سلام"
    joined = varnu_text.paragraph(ctx, word, box=(0, 0, 800, 100), font="Sans 40").extents[2]
    alone = sum(varnu_text.paragraph(ctx, letter, box=(0, 0, 800, 100), font="Sans 40").extents[2] for letter in word)
    print("case shaping", joined, alone, 1, "-", 0)
    for call in (lambda: varnu_text.paragraph(ctx, "x", box=(0, 0, 100, 100), align="middle"),
                 lambda: varnu_text.paragraph(ctx, "x", box=(0, float("nan"), 100, 100)),
                 lambda: varnu_text.paragraph(ctx, b"x", box=(0, 0, 100, 100)),
                 lambda: varnu_text.draw(ctx, "x")):
        try:
            call()
        except (TypeError, ValueError) as error:
            print("refused:", type(error).__name__, error)
)";

struct Measured {
    double left = 0, right = 0;
    int lines = 0;
    std::string direction;
    double width = 0;
};

std::map<std::string, Measured> measure(const std::string& console) {
    std::map<std::string, Measured> cases;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find(": case ");
        if (at == std::string::npos || line.rfind("frame 0:", 0) != 0) continue;
        std::istringstream fields(line.substr(at + 7));
        std::string name;
        Measured m;
        fields >> name >> m.left >> m.right >> m.lines >> m.direction >> m.width;
        cases[name] = m;
    }
    return cases;
}

TEST(Text, ParagraphsAreShapedWrappedAndAlignedByTheirDirection) {
    Scratch s;
    s.write("probe.py", kProbe);
    RunResult run = run_renderer(s, {"--script-file", "probe.py", "--frames", "0-0", "--card", "64x48", "--console"});
    ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
    std::map<std::string, Measured> m = measure(run.out);
    ASSERT_EQ(m.size(), 9u) << run.out;

    // Ink starts or ends within a few units of the box's side (a glyph may
    // overhang it by a unit or two).
    auto at_left = [](const Measured& c) { return c.left > 95 && c.left < 110; };
    auto at_right = [](const Measured& c) { return c.right < 905 && c.right > 890; };
    for (const char* name : {"latin_natural", "arabic_left", "wide", "narrow"})
        EXPECT_TRUE(at_left(m[name])) << name << " ink from " << m[name].left;
    for (const char* name : {"latin_right", "arabic_natural", "arabic_right"})
        EXPECT_TRUE(at_right(m[name])) << name << " ink to " << m[name].right;
    EXPECT_NEAR((m["latin_center"].left + m["latin_center"].right) / 2, 500, 3);

    EXPECT_EQ(m["latin_natural"].direction, "ltr");
    EXPECT_EQ(m["arabic_natural"].direction, "rtl");

    EXPECT_EQ(m["wide"].lines, 1);
    EXPECT_GT(m["narrow"].lines, 1);
    EXPECT_LE(m["narrow"].width, 120);

    // Joined letters take other, narrower forms than the same letters alone.
    EXPECT_LT(m["shaping"].left, 0.9 * m["shaping"].right) << "shaped " << m["shaping"].left << ", letters alone "
                                                           << m["shaping"].right;

    for (const char* refused :
         {"refused: ValueError varnu_text.paragraph(): align must be one of natural, left, center, right, not 'middle'",
          "refused: ValueError varnu_text.paragraph(): box must be four finite numbers, not (0, nan, 100, 100)",
          "refused: TypeError varnu_text.paragraph(): text must be a str, not bytes",
          "refused: TypeError varnu_text.draw(): block must be a paragraph from varnu_text.paragraph(), not str"})
        EXPECT_TRUE(has(run.out, refused)) << refused << "\n" << run.out;
}

// A family that is not installed is named once for the instance, however
// many frames use it, and the text is drawn in the font that stands in.
TEST(Text, MissingFontFallsBackWithOneLine) {
    Scratch s;
    s.write("missing.py", R"(import varnu_text


def vrpy_main(x):
    ctx = x.layer_out_context
    for font in ("No Such Family Bold 30", "No Such Family 12", "No Such Family, DejaVu Serif 30"):
        block = varnu_text.paragraph(ctx, "Title", box=(0, 0, 300, 100), font=font)
        varnu_text.draw(ctx, block)
        print("inked", block.ink[2] > 0)
)");
    RunResult run = run_renderer(
        s, {"--script-file", "missing.py", "--frames", "0-3", "--card", "320x100", "--console", "--output", "o"});
    ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
    EXPECT_EQ(count(run.out, "varnu_text: font"), 1u) << run.out;
    // The stand-in is fontconfig's choice: DejaVu Sans where only the setup's fonts are.
    EXPECT_TRUE(has(run.out, "frame 0 stderr: varnu_text: font 'No Such Family' is not installed; using '")) << run.out;
    EXPECT_FALSE(has(run.out, "using 'none'")) << run.out;
    EXPECT_EQ(count(run.out, "inked True"), 12u) << run.out;
    EXPECT_EQ(count(run.out, "inked False"), 0u) << run.out;
}

// The leftmost and rightmost columns of white pixels in the rectangle x0 to
// x1, y0 to y1 (first > last when there are none).
std::pair<int, int> white_columns(const host::World& frame, int x0, int x1, int y0, int y1) {
    int first = x1, last = x0 - 1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            PF_Pixel p = frame.at(x, y);
            if (p.red > 200 && p.green > 200 && p.blue > 200) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    return {first, last};
}

// Example 8's band spans x 21.6 to 618.4 of 640, its text inset by 8.6: the
// Latin column starts at the left, the Arabic one ends at the right, at
// every downsample.
TEST(Text, LowerThirdExampleSetsBothColumnsAtTheirSides) {
    Scratch s;
    for (int downsample : {1, 2}) {
        std::string out = "ds" + std::to_string(downsample);
        RunResult run =
            run_renderer(s, {"--example", "8", "--frames", "12-12", "--downsample", std::to_string(downsample),
                             "--set", "82=false", "--set", "84=false", "--console=errors", "--output", out});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_FALSE(has(run.out, "stderr")) << run.out;
        host::World frame = load(s, out + "/frame_0012.png");
        double d = downsample;
        int top = int(266 / d), bottom = int(338 / d);
        // Inside the band: the test card is white beside it.
        auto [first, last] = white_columns(frame, int(22 / d), int(618 / d), top, bottom);
        EXPECT_GE(first, int(30 / d)) << out;
        EXPECT_LT(first, int(40 / d)) << out;
        EXPECT_LE(last, int(610 / d)) << out;
        EXPECT_GT(last, int(600 / d)) << out;
        auto [middle_first, middle_last] = white_columns(frame, int(260 / d), int(380 / d), top, bottom);
        EXPECT_GT(middle_first, middle_last) << out << ": text between the columns at " << middle_first;
    }
}

}  // namespace
}  // namespace varnu::render::testing
