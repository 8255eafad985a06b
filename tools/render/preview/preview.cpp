#include "preview.h"

#include "event_hub.h"
#include "failure.h"
#include "file_watch.h"
#include "frame_store.h"
#include "page_files.h"
#include "preview_session.h"
#include "render_queue.h"
#include "request_guard.h"

#include <httplib.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace varnu::render::preview {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string normal_path(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
    return (ec ? fs::absolute(path).lexically_normal() : p).string();
}

class Preview {
public:
    Preview(const CommandLine& command_line, const std::function<bool()>& stop_requested)
        : command_line_(command_line), stop_requested_(stop_requested) {}

    // The instance is set down on the thread that used it, also when the
    // server did not start.
    ~Preview() {
        watch_.reset();
        if (session_) queue_.call([&] { session_.reset(); });
    }

    int run() {
        current_frame_ = queue_.call([&] {
            session_ = std::make_unique<PreviewSession>(command_line_);
            return session_->clamp_frame(INT_MIN);
        });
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
        hub_.close();
        http_.stop();
        server.join();
        return 0;
    }

private:
    // ---- Work on the render thread ----

    void request_render(int frame, long tag) {
        current_frame_ = frame;
        queue_.render([this, frame, tag] { render_now(frame, tag); });
    }

    void render_now(int frame, long tag) {
        RenderedPreview r;
        try {
            r = session_->render(frame);
        } catch (const std::exception& e) {  // an input frame that cannot be read, say
            hub_.publish("problem", Json{{"message", e.what()}}.dump());
            return;
        }
        if (std::string script = session_->script_path(); !script.empty()) {
            script = normal_path(script);
            std::lock_guard lock(paths_mutex_);
            if (script != script_path_) {
                script_path_ = script;
                watch_->watch(fs::path(script).parent_path().string());
            }
        }
        store_.put(r);
        Json event = {{"number", r.number},     {"frame", r.frame},   {"tag", tag},
                      {"width", r.image->width()}, {"height", r.image->height()},
                      {"render_ms", r.render_ms}, {"stdout", r.out},    {"stderr", r.err},
                      {"failed", r.failed},       {"values", session_->values_at(r.frame)}};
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
                    if (!session_->reload_project()) return;  // the page's own save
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
                    session_->reset();
                } catch (const RenderError& e) {
                    hub_.publish("problem", Json{{"message", e.what()}}.dump());
                }
            });
        if (script_changed || module_changed) request_render(current_frame_, 0);
    }

    Json state_json() const {
        Json state = session_->state();
        state["frame"] = current_frame_.load();
        return state;
    }

    // ---- HTTP ----

    static Json body_json(const httplib::Request& req) {
        if (req.body.empty()) return Json::object();
        Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object()) throw std::invalid_argument("the request body must be a JSON object");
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

        http_.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(queue_.call([this] { return state_json(); }).dump(), "application/json");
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
            queue_.call([&] { session_->set(index, value); });
            request_render(current_frame_, tag_of(body));
            return Json::object();
        });
        post("/api/options", [this](const Json& body) {
            queue_.call([&] { session_->set_render_options(body); });
            request_render(current_frame_, tag_of(body));
            return Json::object();
        });
        post("/api/reset", [this](const Json& body) {
            queue_.call([&] { session_->reset(); });
            request_render(current_frame_, tag_of(body));
            return Json::object();
        });
        post("/api/save", [this](const Json&) {
            queue_.call([&] { session_->save(); });
            return Json{{"saved", true}};
        });
    }

    const CommandLine& command_line_;
    const std::function<bool()>& stop_requested_;
    RenderQueue queue_;
    std::unique_ptr<PreviewSession> session_;  // used on the render thread only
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
    Preview preview(command_line, stop_requested);
    return preview.run();
}

}  // namespace varnu::render::preview
