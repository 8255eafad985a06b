// Host memory handles: blocks not zeroed, lock counts, leaks, unknown
// disposes, a disposed handle's use stopping the process, and per-instance
// attribution.
#include <gtest/gtest.h>

#include "platform_handles.h"
#include "probe_fixture.h"

using namespace varnu::host;

TEST(Handles, NewBlocksAreNotZeroedAndLocksAreCounted) {
    Host host;
    PF_UtilCallbacks& u = *host.in_data().utils;
    PF_Handle h = u.host_new_handle(100);
    ASSERT_NE(h, nullptr);
    const uint8_t* block = static_cast<const uint8_t*>(*h);
    // The fill makes a plug-in that counts on zeroed memory fail visibly. ASSERT stops at the
    // first wrong byte instead of reporting up to a hundred.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], Host::kNewHandleFill) << i;
    EXPECT_EQ(host.handle_size(h), 100u);
    // Locking returns the block's address and also counts, so the call inside this check is the
    // first of the two locks expected below.
    EXPECT_EQ(u.host_lock_handle(h), *h);
    u.host_lock_handle(h);
    EXPECT_EQ(host.lock_count(h), 2);
    u.host_unlock_handle(h);
    EXPECT_EQ(host.lock_count(h), 1);
    EXPECT_EQ(host.live_handles(), 1);
    u.host_dispose_handle(h);
    EXPECT_EQ(host.live_handles(), 0);
    // -1 means the host no longer holds the handle, which keeps it apart from a live handle with
    // no locks. The dispose went through although one lock was still open.
    EXPECT_EQ(host.lock_count(h), -1);
    EXPECT_EQ(host.counters().handles_created, 1);
    EXPECT_EQ(host.counters().handles_disposed, 1);
}

TEST(HandlesDeathTest, ADisposedHandleUsedAgainStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Host host;
    PF_UtilCallbacks& u = *host.in_data().utils;
    PF_Handle h = u.host_new_handle(8);
    u.host_dispose_handle(h);
    EXPECT_DEATH(u.host_dispose_handle(h), "varnu_host: handle 0x[0-9a-f]+ disposed again after it was disposed");
    EXPECT_DEATH(u.host_lock_handle(h), "handle 0x[0-9a-f]+ locked after it was disposed");
    EXPECT_DEATH(u.host_unlock_handle(h), "handle 0x[0-9a-f]+ unlocked after it was disposed");
    EXPECT_EQ(host.counters().handles_disposed, 1);
}

TEST(Handles, UnknownHandlesAreRecordedNotFatal) {
    Host host;
    PF_UtilCallbacks& u = *host.in_data().utils;
    PF_Handle foreign = NewHandle(8);  // the platform's, not the host's
    u.host_dispose_handle(foreign);
    u.host_dispose_handle(nullptr);
    u.host_unlock_handle(foreign);
    EXPECT_EQ(u.host_lock_handle(foreign), nullptr);
    DisposeHandle(foreign);
    EXPECT_EQ(host.counters().unknown_disposes, 2);
    EXPECT_EQ(host.counters().unknown_handle_calls, 2);
    EXPECT_EQ(host.counters().handles_disposed, 0);
}

TEST(Handles, EachHostKnowsItsOwnHandles) {
    Host first;
    PF_Handle h = first.in_data().utils->host_new_handle(4);
    Host second;  // now the most recent host
    // The dispose goes through the second host's callback but must be booked to the host that
    // created the handle, even though a newer one exists.
    second.in_data().utils->host_dispose_handle(h);
    EXPECT_EQ(first.live_handles(), 0);
    EXPECT_EQ(first.counters().handles_disposed, 1);
    EXPECT_EQ(second.counters().handles_disposed, 0);
}

TEST_F(ProbeTest, ThePluginSeesUnzeroedBlocks) {
    std::string r = run(probe::kHandles);
    EXPECT_NE(r.find("nonzero=64 same=1;"), std::string::npos) << r;
    EXPECT_EQ(host.counters().handles_disposed, 1);
}

TEST_F(ProbeTest, HandlesAreCountedPerInstance) {
    Instance& other = host.add_instance();
    ASSERT_EQ(host.sequence_setup(other).err, PF_Err_NONE);
    EXPECT_EQ(inst.live_handles(), 1);  // the sequence record
    EXPECT_EQ(other.live_handles(), 1);
    run(probe::kLeak);
    EXPECT_EQ(inst.live_handles(), 2);  // a handle leaked by that render
    EXPECT_EQ(other.live_handles(), 1);
    host.sequence_setdown(other);
    EXPECT_EQ(other.live_handles(), 0);
    // Setting down the other instance removes only its own record, so the leak stays attributed to
    // inst.
    EXPECT_EQ(host.live_handles(), 3);  // global, inst's record, inst's leak
}
