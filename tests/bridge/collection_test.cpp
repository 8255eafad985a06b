// The end-of-frame collection frees cycles that outlive their frame: within
// the documented number of frames, and at once when they hold surfaces.
#include "bridge/frame_collection.h"
#include "bridge_fixture.h"

namespace bridge_test {
namespace {

class FrameCollection : public BridgeTest {
protected:
    // Renders the script's file frame after frame; the stdout after each.
    std::vector<std::string> frames(const std::string& script, int count) {
        folder_.write("script.py", script);
        Instance& instance = newInstance();
        instance.set_script_file((folder_.path / "script.py").string());
        std::vector<std::string> outputs;
        for (int n = 0; n < count; ++n) {
            render(instance, 1);
            EXPECT_EQ(stderr_, "");
            outputs.push_back(scriptOutput(stdout_));
        }
        return outputs;
    }
    TempFolder folder_;
};

// Made on the first frame, kept past it (so a young collection moves it to
// the oldest generation), dropped on the second: seen dead within the bound.
TEST_F(FrameCollection, ACycleDroppedAfterItsFrameIsFreedWithinTheBound) {
    const char kScript[] =
        "import weakref\n"
        "class Node(object):\n"
        "    pass\n"
        "try:\n"
        "    _frames += 1\n"
        "except NameError:\n"
        "    _frames = 1\n"
        "    a, b = Node(), Node()\n"
        "    a.b, b.a = b, a\n"
        "    _cycle, _seen = a, weakref.ref(a)\n"
        "    del a, b\n"
        "if _frames == 2:\n"
        "    _cycle = None\n"
        "def vrpy_main(c):\n"
        "    print('alive' if _seen() is not None else 'dead')\n";
    // Frame 2's own collection, then at the latest the bound's frames after it.
    std::vector<std::string> outputs = frames(kScript, 3 + kFullCollectionFrames);
    EXPECT_EQ(outputs[1], "alive\n");
    EXPECT_EQ(outputs.back(), "dead\n");
}

// A feedback script that keeps the last output surface in a holder that
// refers to itself: dropped holders are freed as the pixel memory grows,
// so that no more than a few are ever alive.
TEST_F(FrameCollection, SurfacesKeptInDroppedCyclesAreFreedAtOnce) {
    const char kScript[] =
        "import weakref\n"
        "class Holder(object):\n"
        "    pass\n"
        "try:\n"
        "    _holders\n"
        "except NameError:\n"
        "    _holders, _last = weakref.WeakSet(), None\n"
        "def vrpy_main(c):\n"
        "    global _last\n"
        "    if _last is not None:\n"
        "        c.layer_out_context.set_source_surface(_last.surface, 0, 0)\n"
        "        c.layer_out_context.paint_with_alpha(0.5)\n"
        "    holder = Holder()\n"
        "    holder.me, holder.surface = holder, c.layer_out_surface\n"
        "    _last = holder\n"
        "    _holders.add(holder)\n"
        "    print(len(_holders))\n";
    int most = 0;
    for (const std::string& output : frames(kScript, 2 * kFullCollectionFrames)) {
        most = std::max(most, std::stoi(output));
    }
    EXPECT_LE(most, 3);
}

}  // namespace
}  // namespace bridge_test
