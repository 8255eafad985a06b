// The timeline a host tells through the Varnu Timeline Suite, as the script
// sees it; what it leaves out or gets wrong keeps the plain defaults.
#include "bridge_fixture.h"

#include <optional>

namespace bridge_test {
namespace {

TEST_F(BridgeTest, TheHostsTimelineReachesTheScriptAndDefaultsStandInForTheRest) {
    TempFolder folder;
    folder.write("timeline.py", "def vrpy_main(x):\n"
                                "    print(x.subframe, x.subframes, x.first_frame, x.last_frame, x.rate)\n");
    struct Case {
        std::optional<VarnuTimeline> given;
        const char* seen;
    } cases[] = {
        // No suite: the rate from the frame's time step and scale (30 / 1).
        {std::nullopt, "0 1 None None 30.0\n"},
        {VarnuTimeline{2, 4, 1, 10, 40, 24000, 1001}, "2 4 10 40 23.976023976023978\n"},
        {VarnuTimeline{0, 1, 0, 10, 40, 25, 1}, "0 1 None None 30.0\n"},      // no range: none read
        {VarnuTimeline{4, 4, 1, 40, 10, 0, 1}, "0 1 None None 30.0\n"},       // out of range each
        {VarnuTimeline{-1, 3, 1, -5, -5, 50, 2}, "0 1 -5 -5 25.0\n"},
    };
    Instance& instance = newInstance();
    instance.set_script_file((folder.path / "timeline.py").string());
    for (auto& c : cases) {
        instance.set_timeline(c.given);
        render(instance, 1);
        EXPECT_EQ(scriptOutput(stdout_), c.seen) << stderr_;
    }
}

}  // namespace
}  // namespace bridge_test
