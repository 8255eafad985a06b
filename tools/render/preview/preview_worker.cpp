#include "preview_worker.h"

#include "console_printer.h"
#include "failure.h"
#include "preview_session.h"
#include "worker_channel.h"

#include <signal.h>

#include <cstdlib>
#include <optional>

namespace varnu::render::preview {

namespace {

Json error_reply(const RenderError& e) { return {{"error", e.what()}, {"code", e.exit_code()}}; }

class Worker {
public:
    Worker(const CommandLine& command_line, int fd) : command_line_(command_line), channel_(fd) {}

    int run() {
        try {
            session_.emplace(command_line_);
        } catch (const RenderError& e) {
            channel_.send({{"fatal", e.what()}, {"code", e.exit_code()}});
            return e.exit_code();
        } catch (const host::HostError& e) {
            channel_.send({{"fatal", std::string("host: ") + e.what()}, {"code", int(Failure::plugin)}});
            return int(Failure::plugin);
        }
        if (session_->settings().console != ConsoleMode::off) console_.emplace(stdout, session_->settings().console);
        if (!channel_.send({{"ready", true}, {"state", state()}})) return 0;
        for (;;) {
            auto request = channel_.read(std::chrono::steady_clock::time_point::max());
            if (!request) return 0;  // the server is gone or ending us
            if (!answer(request->body)) return 0;
        }
    }

private:
    Json state() { return session_->state(); }

    bool answer(const Json& request) {
        const std::string op = request.value("op", "");
        try {
            if (op == "render") return render(request.value("frame", 0));
            Json reply = Json::object();
            if (op == "set") {
                session_->set(request.at("index").get<int32_t>(), request.at("value"));
            } else if (op == "options") {
                session_->set_render_options(request.at("options"));
            } else if (op == "media") {
                const Json& path = request.at("path");
                session_->set_media(request.at("slot").get<int>(),
                                    path.is_null() ? std::nullopt : std::optional<std::string>(path.get<std::string>()));
            } else if (op == "reset") {
                session_->reset();
            } else if (op == "save") {
                session_->save();
            } else if (op == "reload") {
                reply["reloaded"] = session_->reload_project();
            } else if (op == "restore") {
                // The settings a worker before this one had: what the page
                // changed stays when a script takes its worker down.
                for (const auto& [index, value] : request.at("settings").items()) {
                    try {
                        session_->set(int32_t(std::stol(index)), value);
                    } catch (const RenderError&) {
                        // a setting the project file no longer allows: the file's stands
                    }
                }
                session_->set_render_options(request.at("options"));
                if (request.contains("media")) {
                    const Json& media = request["media"];
                    Json now = session_->state()["media"];
                    auto take = [&](int slot, const Json& want, const Json& have) {
                        if (want == have) return;
                        try {
                            session_->set_media(slot, want.is_null() ? std::nullopt
                                                                     : std::optional<std::string>(want.get<std::string>()));
                        } catch (const RenderError&) {
                            // gone from disk meanwhile: the project file's stands
                        }
                    };
                    take(-1, media["input"], now["input"]);
                    for (int i = 0; i < 4; ++i) take(i, media["layers"][size_t(i)], now["layers"][size_t(i)]);
                }
            } else if (op != "state") {
                return channel_.send({{"error", "no such request: " + op}, {"code", int(Failure::usage)}});
            }
            if (op == "set" || op == "options") {
                // What a change can change: the rest of the state stays as it was.
                reply["changed"] = session_->settings_state();
            } else {
                reply["state"] = state();
            }
            return channel_.send(reply);
        } catch (const RenderError& e) {
            return channel_.send(error_reply(e));
        } catch (const Json::exception& e) {
            return channel_.send({{"error", std::string("bad request: ") + e.what()}, {"code", int(Failure::usage)}});
        } catch (const std::exception& e) {  // an input frame that cannot be read, say
            return channel_.send({{"error", e.what()}, {"code", int(Failure::input)}});
        }
    }

    bool render(int frame) {
        RenderedPreview r = session_->render(frame);
        if (console_) console_->frame(r.frame, r.out, r.err, r.banner);
        Json body = {{"frame", r.frame},        {"width", r.image->width()}, {"height", r.image->height()},
                     {"rowbytes", r.image->rowbytes()}, {"render_ms", r.render_ms}, {"stdout", r.out},
                     {"stderr", r.err},         {"failed", r.failed},        {"values", session_->values_at(r.frame)},
                     {"script", session_->script_path()}};
        return channel_.send(body, r.image->empty() ? nullptr : r.image.get());
    }

    const CommandLine& command_line_;
    WorkerChannel channel_;
    std::optional<PreviewSession> session_;
    std::optional<ConsolePrinter> console_;
};

}  // namespace

double apply_frame_time_limit(const Project& project) {
    if (project.frame_time_limit) {
        setenv("VARNU_FRAME_TIME_LIMIT", format_seconds(*project.frame_time_limit).c_str(), 1);
        return *project.frame_time_limit;
    }
    if (const char* given = std::getenv("VARNU_FRAME_TIME_LIMIT"))
        if (auto seconds = parse_seconds(given)) return *seconds;
    return kDefaultFrameTimeLimit;
}

int run_preview_worker(const CommandLine& command_line, int fd) {
    // Ctrl-C in the terminal reaches the whole group: the server owns it and ends this process.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_DFL);
    Worker worker(command_line, fd);
    return worker.run();
}

}  // namespace varnu::render::preview
