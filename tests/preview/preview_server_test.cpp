// The preview server as a program: varnu-render --preview over a small
// project, driven over HTTP the way the page drives it, while its script
// crashes, hangs or misbehaves.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// float 0 chooses what the script does; any other value draws a frame.
const char* kScript = R"(import ctypes, os, select, threading
def vrpy_main(x):
    ctx = x.layer_out_context
    ctx.set_source_rgb(x.floats[0] / 100.0, 0, 0)
    ctx.paint()
    print("drew frame", x.frame)
    if x.floats[0] == 1:
        ctypes.string_at(0)
    if x.floats[0] == 2:
        os._exit(3)
    if x.floats[0] == 3:
        lock = threading.Lock()
        lock.acquire()
        lock.acquire()
    if x.floats[0] == 4:
        select.select([], [], [])
)";

constexpr int kFloat0 = 10;  // its host index in the test effect

// One renderer serving a preview, with its own script number and folder.
class Preview {
public:
    explicit Preview(int script_number, const std::vector<std::string>& flags = {}, Json project_extra = {}) {
        folder_ = fs::temp_directory_path() / ("varnu-preview-server-" + std::to_string(getpid()) + "-" +
                                               std::to_string(script_number));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        script_ = fs::path(VARNU_PREVIEW_ARTIST_FOLDER) / ("vrpy" + std::to_string(script_number) + ".py");
        write_file(script_, kScript);
        Json project = {{"plugin", VARNU_PREVIEW_PLUGIN},
                        {"test_card", {{"width", 64}, {"height", 36}}},
                        {"frames", {{"first", 0}, {"last", 9}}},
                        {"script", {{"folder", 1}, {"file", script_number}}}};
        if (project_extra.is_object()) project.update(project_extra);
        project_ = folder_ / "shot.json";
        write_file(project_, project.dump(2));
        std::vector<std::string> args = {VARNU_RENDER_PROGRAM, project_.string(), "--preview"};
        args.insert(args.end(), flags.begin(), flags.end());
        start(args);
    }

    ~Preview() {
        stop_events();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        fs::remove(script_, ignored);
    }

    // Starts `args` with stdout read for the "preview at" line; false when
    // it ended first (its exit status in `status`).
    bool start(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            std::string err = (folder_ / "stderr.txt").string();
            std::freopen(err.c_str(), "w", stderr);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string text;
        char buffer[512];
        static const std::string line = "preview at http://127.0.0.1:";
        while (text.find('\n', text.find(line) == std::string::npos ? text.size() : text.find(line)) == std::string::npos) {
            ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) {
                close(out[0]);
                waitpid(pid_, &status, 0);
                pid_ = -1;
                return false;
            }
            text.append(buffer, size_t(n));
        }
        close(out[0]);
        size_t at = text.find(line) + line.size();
        port = std::stoi(text.substr(at));
        size_t token_at = text.find("?token=", at) + 7;
        token = text.substr(token_at, text.find('\n', token_at) - token_at);
        return true;
    }

    httplib::Headers headers() const { return {{"X-Preview-Token", token}}; }
    std::unique_ptr<httplib::Client> client() const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_read_timeout(30, 0);
        return c;
    }
    httplib::Result post(const std::string& path, const Json& body) const {
        return client()->Post(path.c_str(), headers(), body.dump(), "application/json");
    }
    httplib::Result get(const std::string& path) const { return client()->Get(path.c_str(), headers()); }

    // The frame events as they come, from a stream opened here.
    void listen() {
        events_ = client();
        events_->set_read_timeout(120, 0);
        listener_ = std::thread([this] {
            std::string pending;
            events_->Get("/api/events", headers(), [&](const char* data, size_t size) {
                std::lock_guard lock(mutex_);
                pending.append(data, size);
                for (size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
                    std::string block = pending.substr(0, end);
                    pending.erase(0, end + 2);
                    size_t data_at = block.find("data: ");
                    if (block.rfind("event: frame", 0) == 0 && data_at != std::string::npos)
                        frames_.push_back(Json::parse(block.substr(data_at + 6)));
                }
                changed_.notify_all();
                return !stopping_;
            });
        });
    }
    void stop_events() {
        if (!listener_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        events_->stop();
        listener_.join();
    }

    // The first frame event after the `after`-th that passes `test`.
    std::optional<Json> frame_event(size_t after, const std::function<bool(const Json&)>& test,
                                    std::chrono::seconds within = 30s) {
        std::unique_lock lock(mutex_);
        std::optional<Json> found;
        changed_.wait_for(lock, within, [&] {
            for (size_t i = after; i < frames_.size(); ++i)
                if (test(frames_[i])) return found = frames_[i], true;
            return false;
        });
        return found;
    }
    size_t frames_seen() {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }

    std::string stderr_text() const { return read_file(folder_ / "stderr.txt"); }

    pid_t pid_ = -1;
    int status = 0;
    int port = 0;
    std::string token;
    fs::path folder_, script_, project_;

private:
    std::unique_ptr<httplib::Client> events_;
    std::thread listener_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Json> frames_;
    bool stopping_ = false;
};

bool good_frame(const Json& e) {
    return !e.value("failed", true) && e.value("stdout", "").find("drew frame") != std::string::npos;
}

// ---- The script takes its worker down; the server goes on ----

struct Fault {
    const char* what;
    int trigger;          // float 0
    const char* said;     // on the page, in the frame's stderr (SIGSEGV, or SIGABRT where a sanitizer catches it)
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.what; }

class ScriptFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(ScriptFaults, TheFrameFailsANewWorkerTakesOverAndTheSettingsStay) {
    const Fault& fault = GetParam();
    // The project's own limit: a hung frame is ended after twice it.
    Preview preview(60 + fault.trigger, {}, {{"frame_time_limit", 1}});
    preview.listen();
    ASSERT_EQ(preview.post("/api/render", {{"frame", 4}})->status, 200);
    ASSERT_TRUE(preview.frame_event(0, good_frame)) << preview.stderr_text();
    // Another setting the page changed before the fault.
    ASSERT_EQ(preview.post("/api/set", {{"index", kFloat0 + 1}, {"value", 42}})->status, 200);

    size_t before = preview.frames_seen();
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(preview.post("/api/set", {{"index", kFloat0}, {"value", fault.trigger}, {"tag", 7}})->status, 200);
    // Asked while the frame is under way (or its worker is gone): answered.
    auto state = preview.get("/api/state");
    ASSERT_TRUE(state) << "no answer to /api/state during the frame";
    EXPECT_EQ(state->status, 200);
    auto failed = preview.frame_event(before, [](const Json& e) { return e.value("failed", false); });
    ASSERT_TRUE(failed) << preview.stderr_text();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "not ended after twice the frame time limit";
    std::string said = failed->value("stderr", "");
    EXPECT_NE(said.find(fault.said), std::string::npos) << said;
    EXPECT_NE(said.find("a new worker process with a new interpreter"), std::string::npos) << said;
    EXPECT_EQ(failed->value("frame", -1), 4);

    // After it: the state still holds both changes, and a good value renders again.
    Json after = Json::parse(preview.get("/api/state")->body);
    EXPECT_EQ(after["settings"][std::to_string(kFloat0 + 1)], 42);
    EXPECT_EQ(after["settings"][std::to_string(kFloat0)], fault.trigger);
    before = preview.frames_seen();
    ASSERT_EQ(preview.post("/api/set", {{"index", kFloat0}, {"value", 50}})->status, 200);
    auto good = preview.frame_event(before, good_frame);
    ASSERT_TRUE(good) << preview.stderr_text();
    EXPECT_EQ(good->value("frame", -1), 4);
    EXPECT_EQ(good->at("values")[std::to_string(kFloat0 + 1)], 42);
}

INSTANTIATE_TEST_SUITE_P(Preview, ScriptFaults,
                         ::testing::Values(Fault{"segfault", 1, "was killed by SIG"},
                                           Fault{"exit", 2, "ended with status 3 on frame 4"},
                                           Fault{"lock_twice", 3, "after twice the frame time limit of 1 s"},
                                           Fault{"select", 4, "after twice the frame time limit of 1 s"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(PreviewServer, CtrlCEndsItAtOnceWhileAFrameHangs) {
    Preview preview(65, {"--frame-time-limit", "0"});
    preview.listen();
    ASSERT_EQ(preview.post("/api/set", {{"index", kFloat0}, {"value", 4}})->status, 200);
    std::this_thread::sleep_for(500ms);
    auto started = std::chrono::steady_clock::now();
    kill(preview.pid_, SIGINT);
    int status = 0;
    while (waitpid(preview.pid_, &status, WNOHANG) == 0) {
        ASSERT_LT(std::chrono::steady_clock::now() - started, 5s) << "still there after Ctrl-C";
        std::this_thread::sleep_for(20ms);
    }
    preview.pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(PreviewServer, TheFrameTimeLimitFlagOverridesTheProject) {
    Preview preview(66, {"--frame-time-limit", "1"}, {{"frame_time_limit", 30}});
    preview.listen();
    ASSERT_EQ(preview.post("/api/set", {{"index", kFloat0}, {"value", 4}})->status, 200);
    auto failed = preview.frame_event(0, [](const Json& e) { return e.value("failed", false); }, 15s);
    ASSERT_TRUE(failed) << "the hung frame was not ended within 15 s";
    EXPECT_NE(failed->value("stderr", "").find("frame time limit of 1 s"), std::string::npos) << failed->dump();
}

// A request is checked whole before anything changes, and what no body
// may be (too deep to parse safely) is refused without harm.
TEST(PreviewServer, BadRequestsChangeNothing) {
    Preview preview(67);
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* path;
        std::string body;
    } cases[] = {
        {"/api/set", R"({"index": 10, "value": 30, "tag": "x"})"},
        {"/api/set", R"({"index": 10, "value": 30, "tag": 1.5})"},
        {"/api/set", R"({"index": 10, "value": )" + deep + "}"},
        {"/api/options", R"({"downsample": 2, "quality": "medium"})"},
        {"/api/render", deep},
    };
    std::string before = preview.get("/api/state")->body;
    for (const Case& c : cases) {
        auto res = preview.client()->Post(c.path, preview.headers(), c.body, "application/json");
        ASSERT_TRUE(res) << c.path << " " << c.body.substr(0, 60) << ": no answer";
        EXPECT_EQ(res->status, 400) << c.path << " " << c.body.substr(0, 60);
    }
    EXPECT_EQ(preview.get("/api/state")->body, before);
}

TEST(PreviewServer, ASecondPreviewOnThePortFailsWithStatus2) {
    Preview first(68);
    Preview second(69, {"--preview-port", std::to_string(first.port)});
    EXPECT_EQ(second.port, 0) << "a second preview started on port " << first.port;
    EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == 2) << second.status;
    EXPECT_EQ(first.get("/api/state")->status, 200);
}

// ---- What a client may cost the server, before and after the token ----

int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(uint16_t(port));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends `bytes` of `fill` after `head` in pieces while the server takes
// them; how many it took before it answered or closed.
size_t send_until_refused(int fd, const std::string& head, size_t bytes, const std::string& piece) {
    size_t sent = 0;
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0) return 0;
    while (sent < bytes) {
        pollfd p{fd, POLLOUT | POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR))) break;
        ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    return sent;
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST(PreviewServer, LongRequestsAreCutOffAndCostLittleMemory) {
    Preview preview(70);
    long before = resident_kib(preview.pid_);
    struct Case {
        const char* what;
        std::string head;
        std::string piece;
    } cases[] = {
        // No token: the request line never ends.
        {"request line", "GET /", std::string(64 << 10, 'a')},
        {"one header", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: ", std::string(64 << 10, 'a')},
        // With the token: a chunked body past the bound.
        {"chunked body",
         "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(preview.port) + "\r\nX-Preview-Token: " +
             preview.token + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
         "10000\r\n" + std::string(0x10000, ' ') + "\r\n"},
    };
    for (const Case& c : cases) {
        int fd = connect_to(preview.port);
        ASSERT_GE(fd, 0);
        size_t taken = send_until_refused(fd, c.head, size_t(64) << 20, c.piece);
        EXPECT_LT(taken, size_t(12) << 20) << c.what << ": the server kept reading";
        close(fd);
    }
    // Kept, the 192 MiB sent would show; a sanitizer's own bookkeeping is some MiB.
    EXPECT_LT(resident_kib(preview.pid_) - before, 48 << 10) << "the server kept what it was sent";
    EXPECT_EQ(preview.get("/api/state")->status, 200);
}

TEST(PreviewServer, IdleConnectionsAndOpenStreamsHoldNoThread) {
    Preview preview(71);
    std::vector<int> held;
    // Idle without a token, slow with half a request line, and open event streams.
    for (int i = 0; i < 20; ++i) held.push_back(connect_to(preview.port));
    for (int i = 0; i < 20; ++i) {
        held.push_back(connect_to(preview.port));
        ::send(held.back(), "GET /api/st", 11, MSG_NOSIGNAL);
    }
    std::string stream = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(preview.port) +
                         "\r\nX-Preview-Token: " + preview.token + "\r\n\r\n";
    for (int i = 0; i < 20; ++i) {
        held.push_back(connect_to(preview.port));
        ::send(held.back(), stream.data(), stream.size(), MSG_NOSIGNAL);
    }
    for (int fd : held) ASSERT_GE(fd, 0);
    auto client = preview.client();
    client->set_read_timeout(5, 0);
    for (int i = 0; i < 5; ++i) {
        auto state = client->Get("/api/state", preview.headers());
        ASSERT_TRUE(state) << "no answer with " << held.size() << " connections open";
        EXPECT_EQ(state->status, 200);
    }
    for (int fd : held) close(fd);
}

TEST(PreviewServer, ChangesComeOnlyFromThePagesOwnOrigin) {
    Preview preview(72);
    std::string own = "http://127.0.0.1:" + std::to_string(preview.port);
    std::string token_param = "?token=" + preview.token;
    Json set = {{"index", kFloat0}, {"value", 30}};
    struct Case {
        const char* what;
        std::string path;
        httplib::Headers headers;
        std::string type;
        int status;
    } cases[] = {
        {"the token in the address", "/api/set" + token_param, {}, "application/json", 403},
        {"a form's type", "/api/set", {{"X-Preview-Token", preview.token}}, "text/plain", 415},
        {"another origin", "/api/set", {{"X-Preview-Token", preview.token}, {"Origin", "http://evil.example"}},
         "application/json", 403},
        {"a null origin", "/api/set", {{"X-Preview-Token", preview.token}, {"Origin", "null"}}, "application/json", 403},
        {"another site", "/api/set", {{"X-Preview-Token", preview.token}, {"Sec-Fetch-Site", "cross-site"}},
         "application/json", 403},
        {"the same site, another origin", "/api/save",
         {{"Cookie", "varnu_preview_" + std::to_string(preview.port) + "=" + preview.token},
          {"Sec-Fetch-Site", "same-site"}},
         "application/json", 403},
        {"two Host headers", "/api/set",
         {{"X-Preview-Token", preview.token}, {"Host", "127.0.0.1:" + std::to_string(preview.port)},
          {"Host", "evil.example"}},
         "application/json", 400},
        {"the page itself, by its cookie", "/api/set",
         {{"Cookie", "a=b; varnu_preview_" + std::to_string(preview.port) + "=" + preview.token},
          {"Origin", own}, {"Sec-Fetch-Site", "same-origin"}},
         "application/json", 200},
    };
    for (const Case& c : cases) {
        std::string before = preview.get("/api/state")->body;
        auto res = preview.client()->Post(c.path.c_str(), c.headers, set.dump(), c.type.c_str());
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
        if (c.status != 200) {
            EXPECT_EQ(preview.get("/api/state")->body, before) << c.what;
        }
    }
    // The page's address gives the token back as a cookie only that origin's requests carry.
    auto page = preview.client()->Get(("/" + token_param).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Set-Cookie"),
              "varnu_preview_" + std::to_string(preview.port) + "=" + preview.token + "; HttpOnly; SameSite=Strict; Path=/");
}

}  // namespace
