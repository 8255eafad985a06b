// A Host takes calls from any thread, one at a time, and stops loudly when
// two threads are inside it at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "probe_fixture.h"

using namespace varnu::host;

TEST_F(ProbeTest, CallsFromThreadsTakingTurnsAreServed) {
    for (int turn = 0; turn < 3; ++turn) {
        std::thread([&] {
            inst.set(ParamRef::id(probe::kMode), double(probe::kReportInData));
            EXPECT_EQ(host.render(inst).command.err, PF_Err_NONE);
        }).join();
    }
    EXPECT_EQ(host.render(inst).command.err, PF_Err_NONE);
}

TEST_F(ProbeTest, ACallWhileAnotherThreadsCommandRunsStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::atomic<bool> inside{false};
            // The render stays inside its command until the process ends.
            host.offer_console_suite([&](const std::string&, const std::string&) {
                inside = true;
                for (;;) std::this_thread::yield();
            });
            std::thread renderer([&] { host.render(inst); });
            renderer.detach();
            while (!inside) std::this_thread::yield();
            inst.set(ParamRef::id(probe::kFloat), 1.0);
        },
        "a Host was called from thread .* while thread .* was in a call");
}
