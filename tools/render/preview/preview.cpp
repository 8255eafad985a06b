#include "preview.h"

#include "event_hub.h"
#include "failure.h"
#include "file_watch.h"
#include "frame_store.h"
#include "page_files.h"
#include "preview_worker.h"
#include "render_queue.h"
#include "request_guard.h"
#include "worker_process.h"

#include <httplib.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace varnu::render::preview {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A change whose worker died on it (the page is told, a new worker started).
struct WorkerGone : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string normal_path(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
    return (ec ? fs::absolute(path).lexically_normal() : p).string();
}

class Preview {
public:
    Preview(const CommandLine& command_line, const std::function<bool()>& stop_requested)
        : command_line_(command_line), stop_requested_(stop_requested) {}

    // The worker is ended first, so that a frame it is stuck on does not hold the queue.
    ~Preview() {
        watch_.reset();
        stopping_ = true;
        end_worker_now();
        queue_.call([&] { worker_.reset(); });
    }

    int run() {
        Project project = command_line_.effective_project();
        check_project(project);
        limit_ = apply_frame_time_limit(project);
        queue_.call([&] { start_worker(true); });
        current_frame_ = clamp_frame(INT_MIN);
        if (command_line_.project_file) project_path_ = normal_path(*command_line_.project_file);
        watch_ = std::make_unique<FileWatch>([this](const std::set<std::string>& paths) { files_changed(paths); });
        if (!project_path_.empty()) watch_->watch(fs::path(project_path_).parent_path().string());

        routes();
        const std::string& bind = command_line_.preview_bind;
        int port = command_line_.preview_port;
        bool bound = port == 0 ? (port = http_.bind_to_any_port(bind)) > 0 : http_.bind_to_port(bind, port);
        if (!bound)
            fail(Failure::usage, "--preview cannot listen on " + bind + ":" +
                                     std::to_string(command_line_.preview_port) + " (in use, or not an address here)");
        guard_ = std::make_unique<RequestGuard>(bind, port, random_token());
        if (!is_loopback(bind))
            std::fprintf(stderr,
                         "varnu-render: warning: the preview listens on %s, so other machines can reach it; "
                         "anyone with the link can change parameters and save the project file\n",
                         bind.c_str());
        std::printf("preview at %s\n", guard_->page_url().c_str());
        std::fflush(stdout);

        std::thread server([this] { http_.listen_after_bind(); });
        while (!stop_requested_()) std::this_thread::sleep_for(50ms);
        // Ctrl-C ends everything at once: a frame under way is not waited for.
        stopping_ = true;
        end_worker_now();
        hub_.close();
        http_.stop();
        server.join();
        return 0;
    }

private:
    // ---- The worker process, on the render thread ----

    // A worker that cannot set up at start stops the preview with the
    // render's exit code; later the page is told and the next request tries again.
    bool start_worker(bool first) {
        starting_ = true;
        struct Started {
            bool& flag;
            ~Started() { flag = false; }
        } started{starting_};
        auto worker = std::make_unique<WorkerProcess>(own_program(), own_arguments());
        {
            std::lock_guard lock(worker_mutex_);
            running_ = worker.get();
        }
        // Loading the plug-in and setting up an interpreter: generous, but bounded.
        auto ready = worker->listen(deadline(60));
        std::string why;
        if (!ready) why = "the preview's worker process " + worker->ended() + " while setting up";
        else if (ready->body.contains("fatal")) why = ready->body.value("fatal", "");
        if (!why.empty()) {
            {
                std::lock_guard lock(worker_mutex_);
                running_ = nullptr;
            }
            if (first) fail(Failure(ready ? ready->body.value("code", int(Failure::plugin)) : int(Failure::plugin)), why);
            hub_.publish("problem", Json{{"message", why}}.dump());
            return false;
        }
        worker_ = std::move(worker);
        if (!first) {
            // What the page changed stays: the new worker gets the settings the last one had.
            Json restore = {{"op", "restore"}};
            {
                std::lock_guard lock(state_mutex_);
                restore["settings"] = state_["settings"];
                restore["options"] = {{"downsample", state_["downsample"]}, {"quality", state_["quality"]}};
            }
            auto reply = worker_->ask(restore, deadline(10));
            if (!reply) return worker_lost("while taking over the settings"), false;
            take_state(reply->body);
        } else {
            take_state(ready->body);
        }
        return true;
    }

    // Past twice the frame time limit a worker is ended (none: it may take as long as it takes).
    WorkerProcess::Clock::time_point deadline(double at_least_seconds = 0) const {
        if (limit_ <= 0 && at_least_seconds <= 0) return WorkerProcess::Clock::time_point::max();
        double seconds = std::max(2 * limit_, at_least_seconds);
        return WorkerProcess::Clock::now() + std::chrono::milliseconds(long(seconds * 1000));
    }

    void end_worker_now() {
        std::lock_guard lock(worker_mutex_);
        if (running_) running_->kill_now();
    }

    // Says how the worker ended and starts another. The message, for the page.
    std::string worker_lost(const std::string& during) {
        std::string how = worker_->ended();
        if (how.rfind("was ended after", 0) == 0)
            how = "was ended after twice the frame time limit of " + format_seconds(limit_) + " s";
        std::string message = "the preview's worker process (pid " + std::to_string(worker_->pid()) + ") " + how +
                              " " + during;
        {
            std::lock_guard lock(worker_mutex_);
            running_ = nullptr;
        }
        worker_.reset();
        // One that dies while taking over is not followed by another at once.
        if (stopping_ || starting_) return message;
        if (start_worker(false)) message += "; a new worker process with a new interpreter has taken over";
        return message;
    }

    // The worker's answer to `request`: none when it died (the page is told
    // and a new worker started), a RenderError thrown when it refused.
    std::optional<WorkerMessage> ask(const Json& request, const std::string& during) {
        if (!worker_ && (stopping_ || !start_worker(false))) fail(Failure::plugin, "the preview has no worker process");
        auto reply = worker_->ask(request, deadline());
        if (!reply) {
            std::string message = worker_lost(during);
            if (request.value("op", "") != "render") hub_.publish("problem", Json{{"message", message}}.dump());
            lost_message_ = message;
            return std::nullopt;
        }
        if (reply->body.contains("error"))
            fail(Failure(reply->body.value("code", int(Failure::parameter))), reply->body.value("error", ""));
        if (reply->body.contains("state")) take_state(reply->body);
        if (reply->body.contains("changed")) {
            std::lock_guard lock(state_mutex_);
            for (const auto& [key, value] : reply->body["changed"].items()) state_[key] = value;
        }
        return reply;
    }

    // A change the worker must make; the worker lost on it is the caller's 503.
    void change(const Json& request) {
        if (!ask(request, "on this change")) throw WorkerGone(lost_message_);
    }

    void take_state(const Json& body) {
        std::lock_guard lock(state_mutex_);
        state_ = body["state"];
    }

    int clamp_frame(int frame) {
        std::lock_guard lock(state_mutex_);
        return std::clamp(frame, state_["frames"]["first"].get<int>(), state_["frames"]["last"].get<int>());
    }

    // ---- Work on the render thread ----

    void request_render(int frame, long tag) {
        current_frame_ = frame;
        queue_.render([this, frame, tag] { render_now(frame, tag); });
    }

    void render_now(int frame, long tag) {
        std::optional<WorkerMessage> reply;
        try {
            reply = ask({{"op", "render"}, {"frame", frame}}, "on frame " + std::to_string(clamp_frame(frame)));
        } catch (const RenderError& e) {  // an input frame that cannot be read, say
            hub_.publish("problem", Json{{"message", e.what()}}.dump());
            return;
        }
        if (!reply) {
            // The frame failed with its worker: the last good frame stays on the page.
            Json event = {{"number", ++renders_}, {"frame", clamp_frame(frame)}, {"tag", tag},
                          {"render_ms", 0},       {"stdout", ""},               {"stderr", lost_message_ + "\n"},
                          {"failed", true},       {"values", last_values_}};
            hub_.publish("frame", event.dump(-1, ' ', false, Json::error_handler_t::replace));
            return;
        }
        const Json& body = reply->body;
        if (std::string script = body.value("script", ""); !script.empty()) {
            script = normal_path(script);
            std::lock_guard lock(paths_mutex_);
            if (script != script_path_) {
                script_path_ = script;
                watch_->watch(fs::path(script).parent_path().string());
            }
        }
        RenderedPreview r;
        r.number = ++renders_;
        r.frame = body.value("frame", frame);
        r.image = reply->image ? reply->image : std::make_shared<const host::World>();
        r.render_ms = body.value("render_ms", 0.0);
        r.failed = body.value("failed", false);
        last_values_ = body["values"];
        store_.put(r);
        Json event = {{"number", r.number},        {"frame", r.frame},   {"tag", tag},
                      {"width", r.image->width()}, {"height", r.image->height()},
                      {"render_ms", r.render_ms},  {"stdout", body["stdout"]}, {"stderr", body["stderr"]},
                      {"failed", r.failed},        {"values", last_values_}};
        hub_.publish("frame", event.dump(-1, ' ', false, Json::error_handler_t::replace));
    }

    // ---- Files on disk ----

    void files_changed(const std::set<std::string>& paths) {
        std::string script, script_folder;
        {
            std::lock_guard lock(paths_mutex_);
            script = script_path_;
        }
        if (!script.empty()) script_folder = fs::path(script).parent_path().string();
        bool project = false, script_changed = false, module_changed = false;
        for (const std::string& p : paths) {
            if (p == project_path_) project = true;
            else if (p == script) script_changed = true;
            else if (!script_folder.empty() && fs::path(p).parent_path() == script_folder &&
                     fs::path(p).extension() == ".py")
                module_changed = true;
        }
        if (project)
            queue_.edit([this] {
                try {
                    auto reply = ask({{"op", "reload"}}, "while reading the project file again");
                    if (!reply || !reply->body.value("reloaded", false)) return;  // the page's own save
                    reload_time_limit();
                    hub_.publish("state", state_json().dump());
                    request_render(current_frame_, 0);
                } catch (const RenderError& e) {
                    hub_.publish("problem", Json{{"message", e.what()}}.dump());
                }
            });
        // A module is imported once per interpreter: a new one reads it again.
        if (module_changed)
            queue_.edit([this] {
                try {
                    ask({{"op", "reset"}}, "while starting a new interpreter");
                } catch (const RenderError& e) {
                    hub_.publish("problem", Json{{"message", e.what()}}.dump());
                }
            });
        if (script_changed || module_changed) request_render(current_frame_, 0);
    }

    // The plug-in reads its limit once, as it loads: a new one takes a new worker.
    void reload_time_limit() {
        double limit = limit_;
        try {
            limit = apply_frame_time_limit(command_line_.effective_project());
        } catch (const RenderError&) {
            return;
        }
        if (limit == limit_) return;
        limit_ = limit;
        {
            std::lock_guard lock(worker_mutex_);
            running_ = nullptr;
        }
        worker_.reset();
        start_worker(false);
    }

    Json state_json() {
        std::lock_guard lock(state_mutex_);
        Json state = state_;
        state["frame"] = current_frame_.load();
        return state;
    }

    // ---- HTTP ----

    // Nesting is bounded as in project files, before parsing: the parser recurses.
    static Json body_json(const httplib::Request& req) {
        if (req.body.empty()) return Json::object();
        check_json_depth(req.body, "the request body", Failure::usage);
        Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object()) throw std::invalid_argument("the request body must be a JSON object");
        if (body.contains("tag") && !body["tag"].is_number_integer())
            throw std::invalid_argument("'tag' must be a whole number");
        return body;
    }

    static void reply_error(httplib::Response& res, int status, const std::string& message) {
        res.status = status;
        res.set_content(Json{{"error", message}}.dump(), "application/json");
    }

    // Runs `handle` on a parsed body; a RenderError is the caller's mistake (400).
    void post(const char* path, std::function<Json(const Json&)> handle) {
        http_.Post(path, [handle](const httplib::Request& req, httplib::Response& res) {
            try {
                res.set_content(handle(body_json(req)).dump(), "application/json");
            } catch (const RenderError& e) {
                reply_error(res, 400, e.what());
            } catch (const std::invalid_argument& e) {
                reply_error(res, 400, e.what());
            } catch (const Json::exception& e) {
                reply_error(res, 400, std::string("bad request: ") + e.what());
            } catch (const WorkerGone& e) {
                reply_error(res, 503, e.what());
            }
        });
    }

    int frame_of(const Json& body) const {
        if (!body.contains("frame")) return current_frame_;
        if (!body["frame"].is_number_integer()) throw std::invalid_argument("'frame' must be a whole number");
        long frame = body["frame"].get<long>();
        return int(std::clamp(frame, -2000000000L, 2000000000L));
    }

    static long tag_of(const Json& body) { return body.value("tag", 0L); }

    void routes() {
        // The address alone, never shared: a second preview on the port must fail, not split its requests.
        http_.set_socket_options([](int socket) {
            int yes = 1;
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        http_.set_tcp_nodelay(true);  // small pushes go out at once, not after the last one's ACK
        http_.set_payload_max_length(8 << 20);  // a mask of many vertices fits; a flood does not
        http_.set_default_headers({
            {"Cache-Control", "no-store"},
            {"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "no-referrer"},
            {"Content-Security-Policy",
             "default-src 'self'; img-src 'self' blob: data:; connect-src 'self'; frame-ancestors 'none'"},
        });
        http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (!guard_->host_allowed(req.get_header_value("Host"))) {
                res.status = 421;
                res.set_content("this preview answers only to its own address\n", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            std::string token = req.has_header("X-Preview-Token") ? req.get_header_value("X-Preview-Token")
                                                                   : req.get_param_value("token");
            if (!guard_->token_matches(token)) {
                res.status = 403;
                res.set_content("this preview needs the token it printed at start\n", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });

        http_.Get(R"(/([a-z_]+\.(html|js|css))?)", [this](const httplib::Request& req, httplib::Response& res) {
            std::string name = req.matches[1].length() ? req.matches[1].str() : "index.html";
            const PageFile* file = page_file(name);
            if (!file) return reply_error(res, 404, "no such page file");
            std::string content(file->content);
            // The page's own links carry the token; it is hex, so safe in HTML.
            for (size_t at; (at = content.find("{{TOKEN}}")) != std::string::npos;)
                content.replace(at, 9, guard_->token());
            res.set_content(content, std::string(file->content_type).c_str());
        });

        // From what the worker said last: answered also while a frame renders.
        http_.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(state_json().dump(), "application/json");
        });

        http_.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
            auto last = std::make_shared<long>(hub_.latest());
            auto greeted = std::make_shared<bool>(false);
            res.set_chunked_content_provider("text/event-stream", [this, last, greeted](size_t, httplib::DataSink& sink) {
                if (!*greeted) {
                    *greeted = true;
                    static const std::string hello = ": connected\n\n";
                    return sink.write(hello.data(), hello.size());
                }
                std::optional<std::string> event = hub_.wait_after(*last, 2s);
                if (hub_.closed()) return false;
                static const std::string keep_alive = ": still here\n\n";
                const std::string& text = event ? *event : keep_alive;
                return sink.write(text.data(), text.size());
            });
        });

        http_.Get("/api/frame", [this](const httplib::Request& req, httplib::Response& res) {
            bool png = req.get_param_value("format") == "png";
            auto frame = store_.encoded(png ? FrameFormat::png : FrameFormat::rgba);
            if (!frame) return reply_error(res, 404, "no frame has been rendered yet");
            res.set_header("X-Frame-Number", std::to_string(frame->number));
            res.set_header("X-Frame-Width", std::to_string(frame->width));
            res.set_header("X-Frame-Height", std::to_string(frame->height));
            res.set_header("Server-Timing", "encode;dur=" + std::to_string(frame->encode_ms));
            // Served from the shared encoding, without a copy of the frame.
            std::shared_ptr<const std::string> bytes = frame->bytes;
            res.set_content_provider(bytes->size(), png ? "image/png" : "application/octet-stream",
                                     [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                                         return sink.write(bytes->data() + offset, length);
                                     });
        });

        post("/api/render", [this](const Json& body) {
            request_render(frame_of(body), tag_of(body));  // the frame asked for last, which edits render too
            return Json::object();
        });
        post("/api/set", [this](const Json& body) {
            if (!body.contains("index") || !body["index"].is_number_integer() || !body.contains("value"))
                throw std::invalid_argument("give {\"index\": N, \"value\": ...}");
            int32_t index = int32_t(std::clamp(body["index"].get<long>(), -1L, 1L << 20));
            Json value = body["value"];
            queue_.call([&] { change({{"op", "set"}, {"index", index}, {"value", value}}); });
            request_render(current_frame_, tag_of(body));
            return Json::object();
        });
        post("/api/options", [this](const Json& body) {
            Json options = Json::object();
            for (const char* key : {"downsample", "quality"})
                if (body.contains(key)) options[key] = body[key];
            queue_.call([&] { change({{"op", "options"}, {"options", options}}); });
            request_render(current_frame_, tag_of(body));
            return Json::object();
        });
        post("/api/reset", [this](const Json& body) {
            queue_.call([&] { change({{"op", "reset"}}); });
            request_render(current_frame_, tag_of(body));
            return Json::object();
        });
        post("/api/save", [this](const Json&) {
            queue_.call([&] { change({{"op", "save"}}); });
            return Json{{"saved", true}};
        });
    }

    const CommandLine& command_line_;
    const std::function<bool()>& stop_requested_;
    RenderQueue queue_;
    std::unique_ptr<WorkerProcess> worker_;  // used on the render thread only
    std::mutex worker_mutex_;
    WorkerProcess* running_ = nullptr;       // the worker to end at once on Ctrl-C; guarded
    std::atomic<bool> stopping_{false};
    bool starting_ = false;                  // render thread
    double limit_ = kDefaultFrameTimeLimit;  // the frame time limit, seconds; 0: none
    std::mutex state_mutex_;
    Json state_;                             // the worker's last word on the settings; guarded
    std::string lost_message_;               // render thread
    Json last_values_ = Json::object();      // render thread
    long renders_ = 0;                       // render thread
    EventHub hub_;
    FrameStore store_;
    std::unique_ptr<FileWatch> watch_;
    std::unique_ptr<RequestGuard> guard_;
    httplib::Server http_;
    std::string project_path_;
    std::mutex paths_mutex_;
    std::string script_path_;  // guarded by paths_mutex_
    std::atomic<int> current_frame_{0};
};

}  // namespace

int run_preview(const CommandLine& command_line, const std::function<bool()>& stop_requested) {
    // Started by a preview server as its worker: the socket it was handed must be one.
    if (const char* given = std::getenv(kWorkerSocketVariable)) {
        int fd = std::atoi(given);
        unsetenv(kWorkerSocketVariable);
        struct stat info {};
        if (fd < 3 || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            fail(Failure::usage, std::string(kWorkerSocketVariable) + " does not name a socket");
        return run_preview_worker(command_line, fd);
    }
    Preview preview(command_line, stop_requested);
    return preview.run();
}

}  // namespace varnu::render::preview
