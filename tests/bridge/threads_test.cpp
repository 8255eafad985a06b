// Two threads rendering an instance each, at once, with no lock of their
// own: every frame and every console text is the one a single thread gives.
#include <mutex>
#include <thread>

#include "bridge_fixture.h"

namespace bridge_test {
namespace {

constexpr int kBusyScript = 60;  // long enough for the interpreter lock to change hands
constexpr int kFrames = 4;

struct Rendered {
    std::vector<World> frames;
    std::vector<std::string> out, err;
};

// Global set-up and set-down run one at a time; frames need no lock.
std::mutex g_setup;

// One host per thread, as a host application would give each thread its own.
Rendered renderOn(double float0) {
    std::unique_lock setting_up(g_setup);
    Host host(VARNU_BRIDGE_TEST_PLUGIN);
    host.global_setup();
    host.params_setup();
    setting_up.unlock();
    Rendered rendered;
    std::string out, err;
    host.offer_console_suite([&](const std::string& o, const std::string& e) {
        out = o;
        err = e;
    });
    Instance& instance = host.add_instance();
    host.sequence_setup(instance);
    instance.set_input(patternWorld(96, 64));
    instance.set(ParamRef::id(kIdFile), double(kBusyScript));
    instance.set(ParamRef::id(kIdFloat0), float0);
    for (int frame = 0; frame < kFrames; ++frame) {
        RenderSettings settings;
        settings.current_time = frame;
        rendered.frames.push_back(host.render(instance, settings).output);
        rendered.out.push_back(out);
        rendered.err.push_back(err);
    }
    host.sequence_setdown(instance);
    setting_up.lock();
    host.global_setdown();
    return rendered;
}

TEST(Threads, TwoThreadsRenderTwoInstancesAsOneAfterTheOther) {
    // Together first: both threads also reach the runtime's start at once.
    Rendered together[2];
    std::thread first([&] { together[0] = renderOn(2.0); });
    std::thread second([&] { together[1] = renderOn(9.0); });
    first.join();
    second.join();
    Rendered alone[2] = {renderOn(2.0), renderOn(9.0)};
    for (int n = 0; n < 2; ++n) {
        for (int frame = 0; frame < kFrames; ++frame) {
            EXPECT_EQ(together[n].frames[frame].difference(alone[n].frames[frame]), "")
                << "instance " << n << " frame " << frame;
            EXPECT_EQ(together[n].out[frame], alone[n].out[frame]) << "instance " << n << " frame " << frame;
            EXPECT_EQ(together[n].err[frame], alone[n].err[frame]) << "instance " << n << " frame " << frame;
        }
        EXPECT_TRUE(contains(alone[n].out[kFrames - 1], "step 54000 frame 3")) << alone[n].out[kFrames - 1];
    }
    EXPECT_NE(alone[0].frames[1].difference(alone[1].frames[1]), "");
}

}  // namespace
}  // namespace bridge_test
