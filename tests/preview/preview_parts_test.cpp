#include "file_watch.h"
#include "render_queue.h"
#include "request_guard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <vector>

namespace {

namespace preview = varnu::render::preview;
using namespace std::chrono_literals;

TEST(RenderQueue, ANewerRenderReplacesAQueuedOneAndEditsAllRunFirstInOrder) {
    std::vector<std::string> ran;
    std::mutex mutex;
    auto log = [&](std::string what) {
        std::lock_guard lock(mutex);
        ran.push_back(std::move(what));
    };
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    {
        preview::RenderQueue queue;
        queue.render([&] {
            started.set_value();
            released.wait();
            log("render 1");
        });
        started.get_future().wait();  // render 1 runs; what follows queues behind it
        queue.render([&] { log("render 2"); });
        queue.edit([&] { log("edit a"); });
        queue.render([&] { log("render 3"); });
        queue.edit([&] { log("edit b"); });
        release.set_value();
        EXPECT_EQ(queue.call([] { return 42; }), 42);  // an answer comes back through the same worker
        for (int i = 0; i < 5000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (!ran.empty() && ran.back() == "render 3") break;
            }
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(queue.superseded(), 1);
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"render 1", "edit a", "edit b", "render 3"}));
}

TEST(RenderQueue, CallRethrowsWhatTheTaskThrew) {
    preview::RenderQueue queue;
    EXPECT_THROW(queue.call([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_EQ(queue.call([] { return 1; }), 1);  // the worker lives on
}

TEST(RequestGuard, AnswersOnlyTheBoundAddressAndItsToken) {
    struct Case {
        const char* bind;
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1:8123", true},
        {"127.0.0.1", "127.0.0.1:8124", false},
        {"127.0.0.1", "localhost:8123", false},  // a name is what a rebinding page sends
        {"127.0.0.1", "evil.example:8123", false},
        {"127.0.0.1", "127.0.0.1", false},
        {"127.0.0.1", "", false},
        {"::1", "[::1]:8123", true},
        {"::1", "::1:8123", false},
        {"0.0.0.0", "192.0.2.7:8123", true},
        {"0.0.0.0", "[2001:db8::1]:8123", true},
        {"0.0.0.0", "evil.example:8123", false},
        {"0.0.0.0", "192.0.2.7:9999", false},
    };
    for (const Case& c : cases) {
        preview::RequestGuard guard(c.bind, 8123, "ab12");
        EXPECT_EQ(guard.host_allowed(c.host), c.allowed) << c.bind << " given Host " << c.host;
    }
    preview::RequestGuard guard("127.0.0.1", 8123, preview::random_token());
    EXPECT_EQ(guard.token().size(), 64u);
    EXPECT_TRUE(guard.token_matches(guard.token()));
    EXPECT_FALSE(guard.token_matches(""));
    EXPECT_FALSE(guard.token_matches(guard.token().substr(0, 63)));
    EXPECT_FALSE(guard.token_matches(guard.token() + "0"));
    EXPECT_NE(preview::random_token(), preview::random_token());
    EXPECT_EQ(guard.page_url(), "http://127.0.0.1:8123/?token=" + guard.token());
}

TEST(FileWatch, SeesAWriteAndASaveByRename) {
    auto folder = std::filesystem::temp_directory_path() / ("varnu-watch-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> seen;
    preview::FileWatch watch([&](const std::set<std::string>& paths) {
        std::lock_guard lock(mutex);
        seen.insert(paths.begin(), paths.end());
        changed.notify_all();
    });
    ASSERT_TRUE(watch.watch(folder.string()));
    EXPECT_FALSE(watch.watch((folder / "missing").string()));
    auto wait_for = [&](const std::string& path) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return seen.count(path) > 0; });
    };
    std::ofstream(folder / "script.py") << "print(1)\n";
    EXPECT_TRUE(wait_for((folder / "script.py").string()));
    std::ofstream(folder / ".script.py.tmp") << "print(2)\n";
    std::filesystem::rename(folder / ".script.py.tmp", folder / "module.py");
    EXPECT_TRUE(wait_for((folder / "module.py").string()));
    std::filesystem::remove_all(folder);
}

}  // namespace
