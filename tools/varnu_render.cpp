// varnu-render: renders frames of the effect through the stand-in host, as a
// compositing host's render queue would. One state record; the steps in
// main() read top to bottom; every failure leaves through fatal().
#include "atomic_file.h"
#include "command_line.h"
#include "failure.h"
#include "frame_pattern.h"
#include "image_source.h"
#include "param_values.h"
#include "progress.h"
#include "project.h"
#include "script_file.h"
#include "video_output.h"
#include "workers.h"

#include <varnu_host/host.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#ifndef VARNU_RENDER_PLUGIN
#define VARNU_RENDER_PLUGIN ""
#endif

namespace fs = std::filesystem;
using namespace varnu::render;
namespace host = varnu::host;

namespace {

std::atomic<bool> g_interrupted{false};

// The first Ctrl-C lets the frame being rendered finish and stops there; a
// second one ends the process at once, taking the half-written file with it.
extern "C" void on_interrupt(int) {
    if (g_interrupted.exchange(true)) {
        if (const char* temporary = temporary_in_progress()) unlink(temporary);
        _exit(int(Failure::interrupted));
    }
}

struct FrameError {
    int frame;
    std::string message;
};

struct State {
    std::vector<std::string> args;
    CommandLine command_line;
    Project project;
    bool worker = false;  // rendering one chunk for a parent started with --jobs

    std::optional<ScriptFolder> script_folder;  // before the host: the plug-in reads it at set-up
    std::unique_ptr<host::Host> host;
    host::Instance* instance = nullptr;
    std::vector<int32_t> layer_params;  // host indices of the registered layer parameters
    Animation animation;                // keyframed parameters, set for every frame

    std::optional<ImageSource> input;
    std::array<std::optional<ImageSource>, 4> layers;

    std::string output_folder;
    std::optional<FramePattern> output_names;
    std::unique_ptr<VideoOutput> video;
    FrameRange to_write;  // frames written: the whole range, or a worker's chunk
    FrameRange to_run;    // frames rendered: to_write, from the range's start with --preroll

    std::string console_out, console_err;
    std::unique_ptr<Progress> progress;
    std::vector<FrameError> errors;
    int frames_written = 0;
};

int fatal(const RenderError& error) {
    std::fprintf(stderr, "varnu-render: %s\n", error.what());
    return error.exit_code();
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

// ---- Steps ----

void read_settings(State& s) {
    s.command_line = parse_command_line(s.args);
    s.worker = s.command_line.chunk.has_value();
    s.project = s.command_line.effective_project();
    if (s.project.plugin.empty()) s.project.plugin = VARNU_RENDER_PLUGIN;
    check_project(s.project);
    s.to_write = s.command_line.chunk.value_or(s.project.frames);
    s.to_run = s.to_write;
    if (s.worker && s.project.preroll) s.to_run.first = s.project.frames.first;
}

void load_plugin(State& s) {
    if (s.project.script_file) s.script_folder.emplace(*s.project.script_file);
    if (s.project.plugin.empty())
        fail(Failure::plugin, "no plug-in was built with this renderer; give one with --plugin");
    try {
        s.host = std::make_unique<host::Host>(s.project.plugin);
    } catch (const host::HostError& e) {
        fail(Failure::plugin, std::string("plug-in does not load: ") + e.what());
    }
    auto check = [&](const host::CommandResult& r, const char* command) {
        if (r.err != PF_Err_NONE)
            fail(Failure::plugin, "plug-in '" + s.project.plugin + "' failed " + command +
                                      " (error " + std::to_string(r.err) + ")" +
                                      (r.message().empty() ? "" : ": " + r.message()));
    };
    check(s.host->global_setup(), "global set-up");
    check(s.host->params_setup(), "parameter set-up");
    s.instance = &s.host->add_instance();
    check(s.host->sequence_setup(*s.instance), "sequence set-up");
    for (auto& p : s.host->params())
        if (p.index > 0 && p.type() == PF_Param_LAYER) s.layer_params.push_back(p.index);
}

void open_inputs(State& s) {
    const Project& p = s.project;
    s.input = p.input ? ImageSource::from_file(*p.input, "input")
                      : ImageSource::test_card(p.card_width, p.card_height);
    s.input->check(s.to_run);
    for (size_t n = 0; n < p.layers.size(); ++n) {
        if (!p.layers[n]) continue;
        if (n >= s.layer_params.size())
            fail(Failure::parameter, "layer " + std::to_string(n) + " is set, but the plug-in has only " +
                                         std::to_string(s.layer_params.size()) + " layer parameters");
        s.layers[n] = ImageSource::from_file(*p.layers[n], "layer " + std::to_string(n));
        s.layers[n]->check(s.to_run);
    }
}

void set_parameters(State& s) {
    s.animation = apply_param_settings(*s.host, *s.instance, s.project);
    s.instance->set_layer_start(PF_Time{s.project.rate.host_time(s.project.layer_start),
                                        s.project.rate.time_scale});
}

void print_dry_run(State& s) {
    Json settings = project_to_json(s.project);
    settings["params"] = resolved_param_settings(*s.host, s.project);
    if (s.project.plugin == VARNU_RENDER_PLUGIN) settings.erase("plugin");
    std::printf("%s\n", settings.dump(2).c_str());
}

void prepare_output(State& s) {
    const Project& p = s.project;
    s.output_folder = effective_output_folder(p);
    if (p.video) {
        std::string folder = fs::path(*p.video).parent_path().string();
        if (!folder.empty()) s.output_folder = folder;
        if (!p.overwrite && fs::exists(*p.video))
            fail(Failure::output, "video '" + *p.video + "' already exists; pass --overwrite to replace it");
        find_ffmpeg();
    }
    std::error_code ec;
    fs::create_directories(s.output_folder.empty() ? "." : s.output_folder, ec);
    if (ec)
        fail(Failure::output, "output folder '" + s.output_folder + "' cannot be made: " + ec.message());
    // Writability is tried with a real file, which also catches read-only mounts.
    std::string probe = temporary_name_for((fs::path(s.output_folder) / "probe").string());
    if (std::FILE* f = std::fopen(probe.c_str(), "wb")) {
        std::fclose(f);
        std::remove(probe.c_str());
    } else {
        fail(Failure::output, "output folder '" + s.output_folder + "' cannot be written: " +
                                  std::strerror(errno));
    }
    if (p.video) return;
    s.output_names = FramePattern::parse(p.output_pattern, true);
    if (p.overwrite || s.worker) return;  // the parent checked the whole range
    int existing = 0;
    std::string first;
    for (int f = s.to_write.first; f <= s.to_write.last; ++f) {
        std::string file = (fs::path(s.output_folder) / s.output_names->format(f)).string();
        if (!fs::exists(file)) continue;
        if (existing++ == 0) first = file;
    }
    if (existing)
        fail(Failure::output, "'" + first + "' already exists (" + std::to_string(existing) + " of " +
                                  std::to_string(s.to_write.count()) +
                                  " frames are there); pass --overwrite to replace them");
}

// ffmpeg takes the cores this process may use: on a shared machine or a
// farm node, the share the scheduler gave the render.
std::unique_ptr<VideoOutput> open_video(const Project& p) {
    return std::make_unique<VideoOutput>(
        *p.video, p.rate, resolve_video_encoding(*p.video, p.video_settings, Failure::usage),
        std::min(available_cores(), 16));
}

host::RenderSettings settings_for(const State& s, int frame) {
    const Project& p = s.project;
    host::RenderSettings r;
    r.current_time = p.rate.host_time(frame);
    r.time_step = p.rate.time_step;
    r.time_scale = p.rate.time_scale;
    r.total_time = p.rate.host_time(p.frames.count());
    r.downsample_x = {1, uint32_t(p.downsample_x)};
    r.downsample_y = {1, uint32_t(p.downsample_y)};
    r.pixel_aspect_ratio = {p.pixel_aspect_num, uint32_t(p.pixel_aspect_den)};
    r.quality = p.quality == Quality::high ? PF_Quality_HI : PF_Quality_LO;
    return r;
}

void show_console(State& s, int frame) {
    if (!s.project.console) return;
    if (s.progress) s.progress->clear();
    auto print = [&](const char* half, const std::string& text) {
        if (text.empty()) return;
        std::string body = text.back() == '\n' ? text : text + "\n";
        std::printf("--- frame %d %s ---\n%s", frame, half, body.c_str());
    };
    print("stdout", s.console_out);
    print("stderr", s.console_err);
    std::fflush(stdout);
    s.console_out.clear();
    s.console_err.clear();
}

void write_frame(State& s, int frame, const host::World& output) {
    if (s.video) {
        s.video->write(output);
        return;
    }
    std::string file = (fs::path(s.output_folder) / s.output_names->format(frame)).string();
    write_atomically(file, [&](const std::string& temporary) {
        try {
            output.save_png(temporary);
        } catch (const host::HostError& e) {
            fail(Failure::output, "frame " + std::to_string(frame) + " cannot be written to '" + file +
                                      "': " + e.what());
        }
    });
}

void frame_done(State& s, int frame, const FrameError* error) {
    if (error) s.errors.push_back(*error);
    if (s.worker && s.command_line.report_fd >= 0)
        send_report(s.command_line.report_fd, {frame, error != nullptr, error ? error->message : ""});
    if (s.progress) s.progress->frame_done(frame);
}

void render_frames(State& s) {
    if (s.project.console)
        s.host->offer_console_suite([&s](const std::string& out, const std::string& err) {
            s.console_out += out;
            s.console_err += err;
        });
    if (s.project.video && !s.worker) s.video = open_video(s.project);
    if (!s.worker) s.progress = std::make_unique<Progress>(s.to_write.count(), stderr, stderr_is_terminal());
    for (int frame = s.to_run.first; frame <= s.to_run.last && !g_interrupted; ++frame) {
        s.instance->set_input(s.input->frame(frame));
        for (size_t n = 0; n < s.layers.size(); ++n)
            if (s.layers[n])
                s.instance->set_layer(host::ParamRef::index(s.layer_params[n]), s.layers[n]->frame(frame));
        animate(*s.instance, s.animation, frame);
        host::RenderSettings settings = settings_for(s, frame);
        host::CommandResult setup = s.host->frame_setup(*s.instance, settings);
        host::RenderResult result = s.host->render(*s.instance, settings);
        show_console(s, frame);
        if (frame < s.to_write.first) continue;  // preroll: run for the script's state only
        PF_Err err = setup.err ? setup.err : result.command.err;
        if (err != PF_Err_NONE) {
            std::string message = setup.err ? setup.message() : result.command.message();
            FrameError error{frame, "render returned error " + std::to_string(err) +
                                        (message.empty() ? "" : ": " + message)};
            frame_done(s, frame, &error);
            continue;
        }
        write_frame(s, frame, result.output);
        ++s.frames_written;
        frame_done(s, frame, nullptr);
    }
    if (s.video && !g_interrupted) s.video->finish();
}

// The parent of --jobs: workers render the chunks; a video is put together
// here from the PNGs they leave in a temporary folder.
int render_in_workers(State& s) {
    std::vector<std::string> args = s.args;
    std::string frames_folder;
    if (s.project.video) {
        frames_folder = temporary_name_for(*s.project.video) + ".frames";
        fs::create_directories(frames_folder);
        args.insert(args.end(), {"--video=", "--output", frames_folder, "--pattern", "f%d.png"});
    }
    s.progress = std::make_unique<Progress>(s.to_write.count(), stderr, stderr_is_terminal());
    int code = run_workers(fs::read_symlink("/proc/self/exe").string(), args,
                           split_frames(s.to_write, s.project.jobs),
                           [&](const FrameReport& report) {
                               if (report.failed) s.errors.push_back({report.frame, report.message});
                               else ++s.frames_written;
                               s.progress->frame_done(report.frame);
                           },
                           g_interrupted);
    if (s.project.video && code == 0) {
        std::unique_ptr<VideoOutput> video = open_video(s.project);
        for (int f = s.to_write.first; f <= s.to_write.last; ++f) {
            std::string file = (fs::path(frames_folder) / ("f" + std::to_string(f) + ".png")).string();
            if (fs::exists(file)) video->write(host::World::load_png(file));
        }
        video->finish();
    }
    if (!frames_folder.empty()) fs::remove_all(frames_folder);
    return code;
}

int summarise(State& s, int code) {
    if (s.progress) s.progress->clear();
    double seconds = s.progress ? s.progress->seconds() : 0;
    std::string where = s.project.video ? *s.project.video : s.output_folder;
    std::fprintf(stderr, "%s %d of %d frames in %.1f s (%.1f fps) to %s\n",
                 g_interrupted ? "interrupted: wrote" : "wrote", s.frames_written, s.to_write.count(),
                 seconds, seconds > 0 ? s.frames_written / seconds : 0.0, where.c_str());
    for (auto& e : s.errors) std::fprintf(stderr, "  frame %d: %s\n", e.frame, e.message.c_str());
    if (code) return code;
    if (g_interrupted) return int(Failure::interrupted);
    return s.errors.empty() ? 0 : int(Failure::render);
}

void shut_down(State& s) {
    if (!s.host) return;
    if (s.instance) s.host->sequence_setdown(*s.instance);
    s.host->global_setdown();
}

void install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a dead ffmpeg shows as a failed write instead
}

}  // namespace

int main(int argc, char** argv) {
    install_interrupt_handler();
    State s;
    s.args.assign(argv + 1, argv + argc);
    try {
        read_settings(s);
        if (s.command_line.action == Action::help) {
            std::fputs(usage_text().c_str(), stdout);
            return 0;
        }
        load_plugin(s);
        if (s.command_line.action == Action::about) {
            // The host's about box takes classic Mac line ends; a terminal wants \n.
            std::string about = s.host->about().message();
            for (char& c : about)
                if (c == '\r') c = '\n';
            std::printf("%s\n", about.c_str());
            return 0;
        }
        if (s.command_line.action == Action::list_params) {
            std::fputs(param_table(*s.host, s.project.card_width, s.project.card_height).c_str(), stdout);
            return 0;
        }
        set_parameters(s);
        open_inputs(s);
        if (s.command_line.action == Action::dry_run) {
            print_dry_run(s);
            return 0;
        }
        prepare_output(s);
        int code = 0;
        if (s.project.jobs > 1 && !s.worker) code = render_in_workers(s);
        else render_frames(s);
        code = s.worker ? (g_interrupted ? int(Failure::interrupted)
                                         : s.errors.empty() ? 0 : int(Failure::render))
                        : summarise(s, code);
        shut_down(s);
        return code;
    } catch (const RenderError& error) {
        return fatal(error);
    } catch (const host::HostError& error) {
        return fatal(RenderError(Failure::plugin, std::string("host: ") + error.what()));
    } catch (const std::exception& error) {
        return fatal(RenderError(Failure::output, error.what()));
    }
}
