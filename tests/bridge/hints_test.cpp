// Hints for mistakes that draw a wrong frame and raise nothing: each kind
// said once per script in the stderr half, the frame drawn as without them.
#include <stdlib.h>

#include <vector>

#include "bridge_fixture.h"

namespace bridge_test {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 3;
constexpr char kHintsOff[] = "VRPY_HINTS = False\n";

struct Mistake {
    const char* name;
    int downsample;        // render at 1/downsample
    const char* body;      // vrpy_main's body; ctx is x.layer_out_context
    const char* hint;      // the line said, from "hint: " on (a prefix of it)
};

const Mistake kMistakes[] = {
    {"colour of 0..255", 1,
     "ctx.set_source_rgb(63, 167, 255)\n"
     "    ctx.rectangle(4, 4, 20, 20)\n"
     "    ctx.fill()\n",
     "hint: set_source_rgb(63, 167, 255): cairo colours are 0..1; did you mean (0.247, 0.655, 1.0)?\n"},
    {"colour of 0..255 with alpha", 1,
     "ctx.set_source_rgba(255, 127.5, 0, 0.5)\n"
     "    ctx.paint()\n",
     "hint: set_source_rgba(255, 127.5, 0, 0.5): cairo colours are 0..1; did you mean (1.0, 0.5, 0.0, 0.5)?\n"},
    {"layer drawn at scale 1 at half size", 2,
     "x.layers[0].draw(ctx, x.width / 2, x.height / 2, 1.0, 0.3)\n",
     "hint: set_source(): layer 0's surface is in pixels of the current resolution and this context in "
     "full-resolution units (downsample_x 0.5, downsample_y 0.5)"},
    {"layer surface set on the full-resolution context", 4,
     "ctx.set_source_surface(x.layers[2].surface, 8, 8)\n"
     "    ctx.paint()\n",
     "hint: set_source_surface(): layer 2's surface"},
    {"every shape outside", 1,
     "ctx.set_source_rgb(1, 0, 0)\n"
     "    ctx.rectangle(x.width + 10, 5, 30, 30)\n"
     "    ctx.fill()\n"
     "    ctx.move_to(-50, -50)\n"
     "    ctx.line_to(-20, -5)\n"
     "    ctx.stroke()\n",
     "hint: fill(): every shape filled or stroked on this frame lies outside the 64x48 output (the first "
     "spans x 74..104, y 5..35 in output pixels), so none is drawn\n"},
    {"the output drawn onto itself", 1,
     "ctx.set_source_surface(x.layer_out_surface, 5, 0)\n"
     "    ctx.paint()\n",
     "hint: set_source_surface(): the source is the surface this context draws on"},
    {"a surface drawn onto itself in a context of the script's", 1,
     "import cairo\n"
     "    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, 8, 8)\n"
     "    c = cairo.Context(s)\n"
     "    c.set_source(cairo.SurfacePattern(s))\n"
     "    c.paint()\n",
     "hint: set_source(): the source is the surface this context draws on"},
};

// Correct scripts near each mistake: none is hinted.
const Mistake kCorrect[] = {
    {"colours of 0..1, one eased past 1", 1,
     "ctx.set_source_rgb(1.3, 0.5, 0)\n"
     "    ctx.set_source_rgba(0.2, 0.4, 1, 1)\n"
     "    ctx.paint()\n",
     ""},
    {"layer drawn with the downsample undone", 2,
     "x.layers[0].draw(ctx, x.width / 2, x.height / 2, 1.0 / x.downsample_y, 0)\n", ""},
    {"layer surface under an identity matrix", 2,
     "ctx.scale(1 / x.downsample_x, 1 / x.downsample_y)\n"
     "    ctx.set_source_surface(x.layers[0].surface, 0, 0)\n"
     "    ctx.paint()\n",
     ""},
    {"layer at scale 1 at full size", 1, "x.layers[0].draw(ctx, 10, 10, 1.0, 0)\n", ""},
    {"a shape outside beside one inside", 1,
     "ctx.rectangle(-40, -40, 10, 10)\n"
     "    ctx.fill()\n"
     "    ctx.rectangle(60, 40, 10, 10)\n"
     "    ctx.fill()\n",
     ""},
    {"a wide stroke just outside reaches in", 1,
     "ctx.set_line_width(20)\n"
     "    ctx.move_to(-5, -50)\n"
     "    ctx.line_to(-5, 100)\n"
     "    ctx.stroke()\n",
     ""},
    {"a shape outside and a paint", 1,
     "ctx.set_source_rgb(0, 0, 0)\n"
     "    ctx.paint()\n"
     "    ctx.rectangle(-40, -40, 10, 10)\n"
     "    ctx.fill()\n",
     ""},
    {"a shape outside, then the script raises", 1,
     "ctx.rectangle(-40, -40, 10, 10)\n"
     "    ctx.fill()\n"
     "    raise ValueError('before the rest is drawn')\n",
     ""},
    {"another surface drawn", 1,
     "import cairo\n"
     "    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, 8, 8)\n"
     "    ctx.set_source_surface(s, 0, 0)\n"
     "    ctx.paint()\n",
     ""},
};

std::string scriptOf(const Mistake& m, bool hints_off) {
    return std::string(hints_off ? kHintsOff : "") + "def vrpy_main(x):\n    ctx = x.layer_out_context\n    " +
           m.body;
}

class Hints : public BridgeTest {
protected:
    struct Run {
        std::string errors;  // every frame's stderr half, in order
        std::vector<World> outputs;
    };

    // kFrames frames of one instance with a layer in every slot.
    Run run(const fs::path& script, int downsample) {
        Instance& instance = newInstance();
        instance.set_input(patternWorld(64, 48));
        for (int n = 0; n < 4; ++n) instance.set_layer(ParamRef::id(kIdLayer0 + n), patternWorld(64 / downsample, 48 / downsample));
        instance.set_script_file(script.string());
        RenderSettings settings;
        settings.downsample_x = settings.downsample_y = PF_RationalScale{1, uint32_t(downsample)};
        Run result;
        for (int frame = 0; frame < kFrames; ++frame) {
            settings.current_time = frame;
            result.outputs.push_back(render(instance, 1, settings).output);
            result.errors += stderr_;
        }
        return result;
    }

    TempFolder folder_;
};

TEST_F(Hints, EachMistakeIsSaidOnceAndDrawnAsWithout) {
    for (const Mistake& m : kMistakes) {
        SCOPED_TRACE(m.name);
        folder_.write("on.py", scriptOf(m, false));
        folder_.write("off.py", scriptOf(m, true));
        Run on = run(folder_.path / "on.py", m.downsample);
        Run off = run(folder_.path / "off.py", m.downsample);
        EXPECT_EQ(occurrences(on.errors, "hint: "), 1) << on.errors;
        EXPECT_EQ(on.errors.substr(0, std::string(m.hint).size()), m.hint);
        EXPECT_EQ(off.errors, "");
        for (int frame = 0; frame < kFrames; ++frame) EXPECT_TRUE(on.outputs[frame] == off.outputs[frame]) << frame;
    }
}

TEST_F(Hints, CorrectScriptsGetNone) {
    for (const Mistake& m : kCorrect) {
        SCOPED_TRACE(m.name);
        folder_.write("correct.py", scriptOf(m, false));
        std::string errors = run(folder_.path / "correct.py", m.downsample).errors;
        EXPECT_FALSE(contains(errors, "hint: ")) << errors;
    }
}

// The built-in examples, at full and a quarter of the size, whatever
// they print or raise on purpose.
TEST_F(Hints, TheBuiltInExamplesGetNone) {
    int examples = 0;
    for (const auto& entry : fs::directory_iterator(VARNU_BRIDGE_BUILTIN_EXAMPLES)) {
        if (entry.path().extension() != ".py") continue;
        ++examples;
        for (int downsample : {1, 2, 4}) {
            SCOPED_TRACE(entry.path().string() + " at 1/" + std::to_string(downsample));
            EXPECT_FALSE(contains(run(entry.path(), downsample).errors, "hint: "));
        }
    }
    EXPECT_GT(examples, 0);
}

// Said once per script: again for another file and for the same file
// edited, not again when another frame comes.
TEST_F(Hints, AnEditedScriptIsToldAgain) {
    const Mistake& colour = kMistakes[0];
    fs::path script = folder_.path / "edited.py";
    folder_.write("edited.py", scriptOf(colour, false));
    Instance& instance = newInstance();
    instance.set_script_file(script.string());
    std::string errors;
    auto frame = [&] {
        render(instance, 1);
        errors += stderr_;
    };
    frame();
    frame();
    folder_.write("edited.py", scriptOf(colour, false) + "# edited\n");
    fs::last_write_time(script, fs::last_write_time(script) + std::chrono::seconds(2));
    frame();
    frame();
    folder_.write("other.py", scriptOf(colour, false));
    instance.set_script_file((folder_.path / "other.py").string());
    frame();
    EXPECT_EQ(occurrences(errors, "hint: set_source_rgb(63, 167, 255)"), 3) << errors;
}

// VARNU_HINTS=0 in the host's environment, read at global set-up.
struct HintsOffInEnvironment {
    HintsOffInEnvironment() { setenv("VARNU_HINTS", "0", 1); }
};
class HostSwitch : public HintsOffInEnvironment, public Hints {};

TEST_F(HostSwitch, SilencesEveryKind) {
    for (const Mistake& m : kMistakes) {
        SCOPED_TRACE(m.name);
        folder_.write("on.py", scriptOf(m, false));
        EXPECT_EQ(run(folder_.path / "on.py", m.downsample).errors, "");
    }
}

}  // namespace
}  // namespace bridge_test
