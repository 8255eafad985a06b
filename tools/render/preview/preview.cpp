#include "preview.h"

#include "http_server.h"
#include "media_files.h"
#include "failure.h"
#include "file_watch.h"
#include "frame_store.h"
#include "page_files.h"
#include "preview_worker.h"
#include "render_queue.h"
#include "request_guard.h"
#include "worker_process.h"

#include <cctype>
#include <string_view>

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

        const std::string& bind = command_line_.preview_bind;
        try {
            http_ = std::make_unique<HttpServer>(
                bind, command_line_.preview_port, HttpLimits{},
                [this](const HttpRequest& req) { return check(req); },
                [this](const HttpRequest& req, std::shared_ptr<Reply> reply) { handle(req, std::move(reply)); },
                std::vector<std::pair<std::string, std::string>>{
                    {"Cache-Control", "no-store"},
                    {"X-Content-Type-Options", "nosniff"},
                    {"Referrer-Policy", "no-referrer"},
                    {"Content-Security-Policy",
                     "default-src 'self'; img-src 'self' blob: data:; connect-src 'self'; frame-ancestors 'none'"},
                });
        } catch (const std::runtime_error& e) {
            fail(Failure::usage, "--preview cannot listen on " + bind + ":" +
                                     std::to_string(command_line_.preview_port) + " (" + e.what() + ")");
        }
        port_ = http_->port();
        guard_ = std::make_unique<RequestGuard>(bind, port_, random_token());
        guard_ptr_ = guard_.get();
        if (!is_loopback(bind))
            std::fprintf(stderr,
                         "varnu-render: warning: the preview listens on %s, so other machines can reach it; "
                         "anyone with the link can change parameters and save the project file\n",
                         bind.c_str());
        std::printf("preview at %s\n", guard_->page_url().c_str());
        std::fflush(stdout);

        for (auto last = std::chrono::steady_clock::now(); !stop_requested_();) {
            std::this_thread::sleep_for(50ms);
            // Streams of pages that are gone are found out by writing to them.
            if (std::chrono::steady_clock::now() - last > 15s) {
                publish("", ": still here\n\n");
                last = std::chrono::steady_clock::now();
            }
        }
        // Ctrl-C ends everything at once: a frame under way is not waited for.
        stopping_ = true;
        end_worker_now();
        http_->stop();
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
            publish("problem", Json{{"message", why}}.dump());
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
                restore["media"] = state_["media"];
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
        if (stop_asked_.exchange(false)) how = "was stopped from the page";
        else if (how.rfind("was ended after", 0) == 0)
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
        busy_ = true;
        auto reply = worker_->ask(request, deadline());
        busy_ = false;
        if (!reply) {
            std::string message = worker_lost(during);
            if (request.value("op", "") != "render") publish("problem", Json{{"message", message}}.dump());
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
            publish("problem", Json{{"message", e.what()}}.dump());
            return;
        }
        if (!reply) {
            // The frame failed with its worker: the last good frame stays on
            // the page, and a render asked for meanwhile, with the same
            // settings, is not tried: the next change or frame renders.
            queue_.drop_render();
                Json event = {{"number", ++renders_}, {"frame", clamp_frame(frame)}, {"tag", tag},
                          {"render_ms", 0},       {"stdout", ""},               {"stderr", lost_message_ + "\n"},
                          {"failed", true},       {"values", Json::object()}};
            publish("frame", event.dump(-1, ' ', false, Json::error_handler_t::replace));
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
        publish("frame", event.dump(-1, ' ', false, Json::error_handler_t::replace));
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
                    publish("state", state_json().dump());
                    request_render(current_frame_, 0);
                } catch (const RenderError& e) {
                    publish("problem", Json{{"message", e.what()}}.dump());
                }
            });
        // A module is imported once per interpreter: a new one reads it again.
        if (module_changed)
            queue_.edit([this] {
                try {
                    ask({{"op", "reset"}}, "while starting a new interpreter");
                } catch (const RenderError& e) {
                    publish("problem", Json{{"message", e.what()}}.dump());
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

    // Events to every open stream; a stream whose page is gone is dropped.
    void publish(const std::string& type, const std::string& data) {
        std::string text = type.empty() ? data : "event: " + type + "\ndata: " + data + "\n\n";
        std::lock_guard lock(streams_mutex_);
        std::erase_if(streams_, [&](const std::shared_ptr<EventStream>& s) { return !s->push(text); });
    }

    // Nesting is bounded as in project files, before parsing: the parser recurses.
    static Json body_json(const HttpRequest& req) {
        if (req.body.empty()) return Json::object();
        check_json_depth(req.body, "the request body", Failure::usage);
        Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object()) throw std::invalid_argument("the request body must be a JSON object");
        if (body.contains("tag") && !body["tag"].is_number_integer())
            throw std::invalid_argument("'tag' must be a whole number");
        return body;
    }

    static HttpResponse json_reply(const Json& body, int status = 200) {
        return HttpResponse::text(status, body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
    }
    static HttpResponse error_reply(int status, const std::string& message) {
        return json_reply(Json{{"error", message}}, status);
    }

    std::string cookie_name() const { return "varnu_preview_" + std::to_string(port_); }

    std::string cookie_token(const HttpRequest& req) const {
        std::string wanted = cookie_name() + "=";
        auto range = req.headers.equal_range("cookie");
        for (auto it = range.first; it != range.second; ++it) {
            std::string_view all = it->second;
            for (size_t at = 0; at < all.size();) {
                size_t end = all.find(';', at);
                if (end == std::string_view::npos) end = all.size();
                std::string_view part = all.substr(at, end - at);
                while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
                if (part.substr(0, wanted.size()) == wanted) return std::string(part.substr(wanted.size()));
                at = end + 1;
            }
        }
        return "";
    }

    // Before the body is read: the Host, the token, and for a change, that
    // it comes from the page itself.
    std::optional<HttpResponse> check(const HttpRequest& req) const {
        const RequestGuard* guard = guard_ptr_.load();
        if (!guard) return HttpResponse::text(503, "the preview is starting\n");
        if (req.count("host") != 1) return HttpResponse::text(400, "one Host header, please\n");
        if (!guard->host_allowed(req.header("host")))
            return HttpResponse::text(421, "this preview answers only to its own address\n");
        bool change = req.method == "POST";
        if (!change && req.method != "GET") return HttpResponse::text(405, "GET or POST\n");
        // The address's token is taken only to load a page or read; a change
        // carries it in a header, which a form on another site cannot send, or the cookie.
        std::string token = req.count("x-preview-token") ? req.header("x-preview-token") : cookie_token(req);
        if (token.empty() && !change) token = req.param("token");
        if (!guard->token_matches(token))
            return HttpResponse::text(403, "this preview needs the token it printed at start\n");
        if (change) {
            std::string type = req.header("content-type");
            if (type.substr(0, type.find(';')) != "application/json")
                return HttpResponse::text(415, "changes are sent as application/json\n");
            std::string origin = req.header("origin");
            if (req.count("origin") && origin != "http://" + req.header("host"))
                return HttpResponse::text(403, "changes come only from the preview's own page\n");
            std::string site = req.header("sec-fetch-site");
            if (req.count("sec-fetch-site") && site != "same-origin")
                return HttpResponse::text(403, "changes come only from the preview's own page\n");
        }
        return std::nullopt;
    }

    void handle(const HttpRequest& req, std::shared_ptr<Reply> reply) {
        if (req.method == "GET") return get(req, std::move(reply));
        Json body;
        try {
            body = body_json(req);
        } catch (const std::exception& e) {
            return reply->send(error_reply(400, e.what()));
        }
        // A change runs on the render thread behind what is queued there;
        // its answer comes when it is done, and no HTTP thread waits for it.
        auto change = [this, reply](std::function<void()> work, std::optional<long> render_tag,
                                    Json answer = Json::object()) {
            queue_.edit([this, reply, work = std::move(work), render_tag, answer] {
                try {
                    work();
                    reply->send(json_reply(answer));
                    if (render_tag) request_render(current_frame_, *render_tag);
                } catch (const RenderError& e) {
                    reply->send(error_reply(400, e.what()));
                } catch (const WorkerGone& e) {
                    reply->send(error_reply(503, e.what()));
                }
            });
        };
        long tag = body.value("tag", 0L);
        const std::string& path = req.path;
        if (path == "/api/render") {
            int frame = current_frame_;
            if (body.contains("frame")) {
                if (!body["frame"].is_number_integer()) return reply->send(error_reply(400, "'frame' must be a whole number"));
                frame = int(std::clamp(body["frame"].get<long>(), -2000000000L, 2000000000L));
            }
            request_render(frame, tag);  // the frame asked for last, which edits render too
            return reply->send(json_reply(Json::object()));
        }
        if (path == "/api/set") {
            if (!body.contains("index") || !body["index"].is_number_integer() || !body.contains("value"))
                return reply->send(error_reply(400, "give {\"index\": N, \"value\": ...}"));
            int32_t index = int32_t(std::clamp(body["index"].get<long>(), -1L, 1L << 20));
            Json value = body["value"];
            return change([this, index, value] { this->change({{"op", "set"}, {"index", index}, {"value", value}}); }, tag);
        }
        if (path == "/api/options") {
            Json options = Json::object();
            for (const char* key : {"downsample", "quality"})
                if (body.contains(key)) options[key] = body[key];
            return change([this, options] { this->change({{"op", "options"}, {"options", options}}); }, tag);
        }
        // The page's stop: the worker busy on a frame (or a change) is
        // ended now, from here, and a new one takes over.
        if (path == "/api/stop") {
            if (busy_) {
                stop_asked_ = true;
                end_worker_now();
            }
            return reply->send(json_reply(Json::object()));
        }
        // The input or a layer, by a name the listing below offered: nothing
        // outside the project file's folder can be named.
        if (path == "/api/media") {
            if (project_path_.empty()) return reply->send(error_reply(400, "started without a project file: no folder to pick from"));
            if (!body.contains("slot") || !body["slot"].is_number_integer() || body["slot"].get<long>() < -1 ||
                body["slot"].get<long>() > 3 || !body.contains("file") || !(body["file"].is_null() || body["file"].is_string()))
                return reply->send(error_reply(400, "give {\"slot\": -1 for the input or 0 to 3, \"file\": a listed name or null}"));
            Json file = body["file"];
            std::string folder = fs::path(project_path_).parent_path().string();
            if (file.is_string()) {
                auto offered = list_media(folder);
                if (std::find(offered.begin(), offered.end(), file.get<std::string>()) == offered.end())
                    return reply->send(error_reply(400, "'" + file.get<std::string>() + "' is not an image in the project's folder"));
                file = (fs::path(folder) / file.get<std::string>()).string();
            }
            int slot = int(body["slot"].get<long>());
            return change([this, slot, file] { this->change({{"op", "media"}, {"slot", slot}, {"path", file}}); }, tag);
        }
        if (path == "/api/reset") return change([this] { this->change({{"op", "reset"}}); }, tag);
        if (path == "/api/save") return change([this] { this->change({{"op", "save"}}); }, std::nullopt, {{"saved", true}});
        reply->send(error_reply(404, "no such route"));
    }

    // "/name.html", ".js" or ".css" with a name of a-z and _: the name, else "".
    static std::string page_name(const std::string& path) {
        size_t dot = path.rfind('.');
        if (path.size() < 2 || path[0] != '/' || dot == std::string::npos || dot == 1) return "";
        for (size_t i = 1; i < dot; ++i)
            if (!(std::islower(static_cast<unsigned char>(path[i])) || path[i] == '_')) return "";
        std::string ext = path.substr(dot + 1);
        return ext == "html" || ext == "js" || ext == "css" ? path.substr(1) : "";
    }

    void get(const HttpRequest& req, std::shared_ptr<Reply> reply) {
        const std::string& path = req.path;
        if (path == "/api/state") return reply->send(json_reply(state_json()));  // answered also while a frame renders
        if (path == "/api/media") {
            if (project_path_.empty()) return reply->send(json_reply({{"folder", nullptr}, {"files", Json::array()}}));
            std::string folder = fs::path(project_path_).parent_path().string();
            return reply->send(json_reply({{"folder", folder}, {"files", list_media(folder)}}));
        }
        if (path == "/api/events") {
            auto stream = reply->stream({});
            if (!stream) return;
            stream->push(": connected\n\n");
            std::lock_guard lock(streams_mutex_);
            streams_.push_back(stream);
            return;
        }
        if (path == "/api/frame") {
            bool png = req.param("format") == "png";
            auto frame = store_.encoded(png ? FrameFormat::png : FrameFormat::rgba);
            if (!frame) return reply->send(error_reply(404, "no frame has been rendered yet"));
            HttpResponse r;
            r.content_type = png ? "image/png" : "application/octet-stream";
            r.body = frame->bytes;  // served from the shared encoding, without a copy
            r.headers = {{"X-Frame-Number", std::to_string(frame->number)},
                         {"X-Frame-Width", std::to_string(frame->width)},
                         {"X-Frame-Height", std::to_string(frame->height)},
                         {"Server-Timing", "encode;dur=" + std::to_string(frame->encode_ms)}};
            return reply->send(r);
        }
        std::string name = path == "/" ? "index.html" : page_name(path);
        if (name.empty()) return reply->send(error_reply(404, "no such page file"));
        const PageFile* file = page_file(name);
        if (!file) return reply->send(error_reply(404, "no such page file"));
        HttpResponse r = HttpResponse::text(200, std::string(file->content), std::string(file->content_type));
        // The address's token becomes a cookie that only this origin's own
        // requests carry, and the page takes it out of the address bar.
        if (!req.param("token").empty())
            r.headers.push_back({"Set-Cookie", cookie_name() + "=" + req.param("token") +
                                                   "; HttpOnly; SameSite=Strict; Path=/"});
        reply->send(r);
    }

    const CommandLine& command_line_;
    const std::function<bool()>& stop_requested_;
    RenderQueue queue_;
    std::unique_ptr<WorkerProcess> worker_;  // used on the render thread only
    std::mutex worker_mutex_;
    WorkerProcess* running_ = nullptr;       // the worker to end at once on Ctrl-C; guarded
    std::atomic<bool> stopping_{false};
    bool starting_ = false;                  // render thread
    std::atomic<bool> busy_{false};          // the worker is answering a request
    std::atomic<bool> stop_asked_{false};    // the page's stop ended it
    double limit_ = kDefaultFrameTimeLimit;  // the frame time limit, seconds; 0: none
    std::mutex state_mutex_;
    Json state_;                             // the worker's last word on the settings; guarded
    std::string lost_message_;               // render thread
    Json last_values_ = Json::object();      // render thread
    long renders_ = 0;                       // render thread
    std::mutex streams_mutex_;
    std::vector<std::shared_ptr<EventStream>> streams_;  // guarded
    FrameStore store_;
    std::unique_ptr<FileWatch> watch_;
    std::unique_ptr<RequestGuard> guard_;
    std::atomic<const RequestGuard*> guard_ptr_{nullptr};  // read by the HTTP threads
    std::unique_ptr<HttpServer> http_;
    int port_ = 0;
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
