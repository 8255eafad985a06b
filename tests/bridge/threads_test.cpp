// Two threads rendering an instance each, at once, with no lock of their
// own: every frame and every console text is the one a single thread gives,
// and a thread an instance's script leaves running holds up no other
// instance's frame.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "bridge_fixture.h"

namespace bridge_test {
namespace {

constexpr int kBusyScript = 60;  // long enough for the interpreter lock to change hands
constexpr int kSpinningThreadScript = 61;
constexpr int kSleepingScript = 63;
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

// Instance A's script leaves a thread running pure Python, which gives the
// interpreter lock up only when its own interpreter is asked to. Instance B,
// in another interpreter on another thread, renders its frames meanwhile,
// then A renders again: B waits for the lock in its own interpreter, which
// A's thread never looked at, so B's first frame used to wait for ever. B's
// console texts come back; the process ends if B's frames or its set-down
// hang.
std::vector<std::string> renderBesideSpinningThread(int b_script) {
    std::promise<void> spinning;
    std::promise<void> done;
    std::shared_future<void> b_done = done.get_future().share();
    std::vector<double> b_frame_seconds;
    std::vector<std::string> b_out;
    std::string a_out;
    std::thread a([&] {
        Host host(VARNU_BRIDGE_TEST_PLUGIN);
        host.global_setup();
        host.params_setup();
        host.offer_console_suite([&](const std::string& o, const std::string&) { a_out = o; });
        Instance& instance = host.add_instance();
        host.sequence_setup(instance);
        instance.set_input(patternWorld(96, 64));
        instance.set(ParamRef::id(kIdFile), double(kSpinningThreadScript));
        for (int frame = 0; frame < 2; ++frame) {
            RenderSettings settings;
            settings.current_time = frame;
            host.render(instance, settings);
            if (frame == 0) {
                spinning.set_value();
                b_done.wait();
            }
        }
    });
    std::thread b([&] {
        spinning.get_future().wait();
        Host host(VARNU_BRIDGE_TEST_PLUGIN);
        host.global_setup();
        host.params_setup();
        std::string out;
        host.offer_console_suite([&](const std::string& o, const std::string&) { out = o; });
        Instance& instance = host.add_instance();
        host.sequence_setup(instance);
        instance.set_input(patternWorld(96, 64));
        instance.set(ParamRef::id(kIdFile), double(b_script));
        for (int frame = 0; frame < kFrames; ++frame) {
            RenderSettings settings;
            settings.current_time = frame;
            auto start = std::chrono::steady_clock::now();
            host.render(instance, settings);
            b_frame_seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            b_out.push_back(out);
        }
        // Giving B's interpreter back takes the lock too.
        host.sequence_setdown(instance);
        done.set_value();
    });
    // A hang cannot be joined: the process ends with the verdict.
    if (b_done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        fprintf(stderr, "script %d's frames did not finish in 30 s beside a running thread\n",
                b_script);
        fflush(stderr);
        std::_Exit(1);
    }
    a.join();
    b.join();
    EXPECT_TRUE(contains(a_out, "spinning True")) << a_out;
    // The bound is in the bench; here only a frame that waits for ever fails.
    for (double seconds : b_frame_seconds) EXPECT_LT(seconds, 10.0) << "script " << b_script;
    return b_out;
}

TEST(Threads, AScriptsRunningThreadHoldsUpNoOtherInstancesFrame) {
    const struct {
        int script;
        const char* last_line;
    } cases[] = {
        {kBusyScript, "step 54000 frame 3"},
        // Lets the lock go mid-frame and waits for it again.
        {kSleepingScript, "slept 2 times, frame 3"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out = renderBesideSpinningThread(c.script);
        ASSERT_EQ(out.size(), size_t(kFrames));
        EXPECT_TRUE(contains(out.back(), c.last_line)) << out.back();
    }
}

}  // namespace
}  // namespace bridge_test
