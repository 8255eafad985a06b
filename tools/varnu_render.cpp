// varnu-render: renders frames of the effect through the stand-in host, as a
// compositing host's render queue would. The process started by the user is
// the supervisor: it checks the settings, takes the output folder, starts
// worker processes (this program again) that render, and writes the
// summary. Every failure leaves through fatal().
#include "atomic_file.h"
#include "command_line.h"
#include "contact_sheet.h"
#include "default_plugin.h"
#include "failure.h"
#include "frame_pattern.h"
#include "output_lock.h"
#include "png_file.h"
#include "png_reader.h"
#include "param_values.h"
#include "preview.h"
#include "progress.h"
#include "project.h"
#include "render_instance.h"
#include "resume.h"
#include "supervisor.h"
#include "video_codecs.h"
#include "video_feed.h"
#include "video_output.h"
#include "worker.h"

#include <varnu_host/host.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>

namespace fs = std::filesystem;
using namespace varnu::render;
namespace host = varnu::host;

namespace {

std::atomic<int> g_interrupts{0};    // the supervisor's Ctrl-C and SIGTERM
std::atomic<bool> g_stop{false};     // a worker asked to stop after its frame

extern "C" void on_interrupt(int) { g_interrupts.fetch_add(1); }

// A worker's first SIGTERM lets the frame finish; the second ends it at once,
// taking the half-written file with it (worker.h).
extern "C" void on_stop(int, siginfo_t* info, void*) { on_worker_sigterm(info, g_stop); }

void install_handlers(bool worker) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (worker) {
        action.sa_sigaction = on_stop;
        action.sa_flags = SA_SIGINFO;
    } else {
        action.sa_handler = on_interrupt;
    }
    sigaction(SIGTERM, &action, nullptr);
    if (worker) signal(SIGINT, SIG_IGN);  // the supervisor owns Ctrl-C
    else sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a dead ffmpeg shows as a failed write instead
}

// An error the effect returned for one frame. It is collected and rendering goes on, whereas a
// RenderError ends the run.
struct FrameError {
    int frame;
    std::string message;
};

struct State {
    std::vector<std::string> args;
    CommandLine command_line;
    Project project;

    FrameRange to_write;        // the frames written: the range, or --chunk's part of it
    std::string output_folder;  // absolute
    std::unique_ptr<OutputLock> lock;
    std::function<bool(const std::string&)> owned_frame;  // with --chunk: the frames that are ours
    std::unique_ptr<Progress> progress;
    std::vector<FrameError> errors;
    std::vector<FrameScriptFailure> script_failures;
    ScriptHints hints;
    std::vector<std::string> notes;
    int frames_written = 0;
    bool video_written = false;
    // --resume: the frame's size as rendered, and what is on disk already.
    std::array<int, 2> frame_size{};
    std::optional<ResumeScan> resume;
    // --contact-sheet: the file and the frames it shows.
    std::string sheet;
    std::vector<int> sheet_frames;
    bool sheet_written = false;
};

// The frames this render writes: with --resume, those not whole on disk;
// for a contact sheet, those it shows.
int frames_to_write(const State& s) {
    if (!s.sheet.empty()) return int(s.sheet_frames.size());
    return s.resume ? int(s.resume->missing.size()) : s.to_write.count();
}

// Prints the message and returns the exit code without exiting, so main() still unwinds normally.
int fatal(const RenderError& error) {
    std::fprintf(stderr, "varnu-render: %s\n", error.what());
    return error.exit_code();
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

// ---- Steps ----

void read_settings(State& s) {
    s.command_line = parse_command_line(s.args);
    // Applied with the flags, so that the preview's reloads of the project file get it too.
    s.command_line.overrides.push_back([](Project& p) {
        if (p.plugin.empty()) p.plugin = default_plugin();
    });
    s.project = s.command_line.effective_project();
    check_project(s.project);
    // A worker's script may change the working folder: every path is fixed
    // before the first frame. The supervisor runs no script, and its
    // messages keep the paths as the user wrote them.
    if (s.command_line.worker) make_paths_absolute(s.project);
    s.to_write = s.project.frames;
    if (auto chunk = s.command_line.chunk) {
        if (s.project.still_frame) fail(Failure::usage, "--chunk is for a range of frames, not a still");
        std::vector<FrameRange> chunks = split_frames(s.project.frames, chunk->second);
        if (chunk->second > s.project.frames.count())
            fail(Failure::usage, "--chunk " + std::to_string(chunk->first) + "/" + std::to_string(chunk->second) +
                                     ": " + std::to_string(s.project.frames.count()) +
                                     " frames make at most that many chunks");
        s.to_write = chunks[size_t(chunk->first - 1)];
        if (s.project.video)
            fail(Failure::usage, "--chunk writes PNG frames: encode the video from them once every chunk is done");
        if (s.project.jobs > s.to_write.count())
            fail(Failure::usage, std::to_string(s.project.jobs) + " jobs for the " +
                                     std::to_string(s.to_write.count()) + " frames of the chunk");
    }
    if (auto grid = s.command_line.contact_sheet; grid && !s.command_line.worker) {
        const Project& p = s.project;
        auto refuse = [](const std::string& why) { fail(Failure::usage, "--contact-sheet writes one PNG: " + why); };
        if (p.video) refuse("it cannot also write a video");
        if (p.discard) refuse("--null writes nothing");
        if (p.resume) refuse("there is nothing to resume");
        if (s.command_line.chunk) refuse("a chunk alone cannot make it");
        // --output names the sheet's file, or the folder it goes in.
        const std::string& named = p.output_folder;
        bool file = named.size() > 4 && named.compare(named.size() - 4, 4, ".png") == 0;
        s.sheet = file ? named : (fs::path(effective_output_folder(p)) / "contact-sheet.png").string();
        s.sheet_frames = sheet_frames(s.to_write, grid->first * grid->second);
    }
}

// Settings taken otherwise than written, once the render is sure to start:
// a failure stays the one line it is.
void print_settings_notes(const State& s) {
    for (const std::string& note : settings_notes(s.command_line, s.project))
        std::fprintf(stderr, "varnu-render: %s\n", note.c_str());
}

// The frames run: the written ones, from the range's start with --preroll.
FrameRange frames_run(const State& s) {
    return {s.project.preroll ? s.project.frames.first : s.to_write.first, s.to_write.last};
}

void print_dry_run(State& s, RenderInstance& instance) {
    Json settings = project_to_json(s.project);
    settings["params"] = resolved_param_settings(instance.host(), s.project);
    if (settings.contains("labels")) settings["labels"] = resolved_labels(instance.host(), s.project);
    if (s.project.plugin == default_plugin()) settings.erase("plugin");
    // JSON holds only UTF-8 text; a path may be any bytes.
    for (auto& [key, value] : settings.items())
        if (json_text(value) != value.dump(-1, ' ', false, Json::error_handler_t::ignore))
            fail(Failure::usage, "--dry-run: the setting '" + key + "' holds bytes that are not UTF-8 text (" +
                                     json_text(value) + "), which a project file cannot hold");
    std::printf("%s\n", project_text(settings).c_str());
}

// Every frame's file name must fit, temporary name and all, before any is rendered.
void check_frame_names(const State& s, const FramePattern& names) {
    for (int f : {s.to_write.first, s.to_write.last}) {
        std::string name = names.format(f);
        std::string path = (fs::path(s.output_folder) / name).string();
        if (name.size() > NAME_MAX)
            fail(Failure::output, "frame " + std::to_string(f) + "'s file name '" + name + "' is " +
                                      std::to_string(name.size()) + " bytes; at most " +
                                      std::to_string(NAME_MAX) + " fit");
        if (temporary_name_for(path).size() >= PATH_MAX)
            fail(Failure::output, "frame " + std::to_string(f) + "'s path '" + path + "' is too long");
    }
}

// What would stop the video from taking its name is found before any frame
// renders; the folder's writability is tried below with the frames'.
void check_video_destination(const Project& p) {
    const std::string& video = *p.video;
    std::error_code ec;
    fs::file_status status = fs::status(video, ec);
    if (fs::is_directory(status))
        fail(Failure::output, "video '" + video + "' is a folder; name a file for the video");
    if (fs::exists(status) && !p.overwrite)
        fail(Failure::output, "video '" + video + "' already exists; pass --overwrite to replace it");
    std::string temporary = fs::path(temporary_video_name(video)).filename().string();
    if (temporary.size() > NAME_MAX)
        fail(Failure::output, "video '" + video + "': the file name is too long (" +
                                  std::to_string(fs::path(video).filename().string().size()) +
                                  " bytes; the temporary name must fit in " + std::to_string(NAME_MAX) + ")");
}

void prepare_output(State& s) {
    const Project& p = s.project;
    if (p.discard) return;  // --null: nothing is written, no folder is made or locked
    s.output_folder = effective_output_folder(p);
    if (p.still_file) {
        s.output_folder = fs::path(*p.still_file).parent_path().string();
        if (s.output_folder.empty()) s.output_folder = ".";
        if (!p.overwrite && fs::exists(*p.still_file))
            fail(Failure::output, "'" + *p.still_file + "' already exists; pass --overwrite to replace it");
    }
    if (p.video) {
        s.output_folder = fs::path(*p.video).parent_path().string();
        if (s.output_folder.empty()) s.output_folder = ".";
        check_video_destination(p);
        find_ffmpeg();
    } else if (!s.sheet.empty()) {
        s.output_folder = fs::path(s.sheet).parent_path().string();
        if (s.output_folder.empty()) s.output_folder = ".";
        std::error_code ec;
        if (fs::is_directory(s.sheet, ec)) fail(Failure::output, "contact sheet '" + s.sheet + "' is a folder");
        if (fs::exists(s.sheet, ec) && !p.overwrite)
            fail(Failure::output, "contact sheet '" + s.sheet + "' already exists; pass --overwrite to replace it");
    }
    // A video's folder is named with the video, which is what the user gave.
    std::string folder_named = (p.video ? "video '" + *p.video + "': " : std::string()) + "output folder '" +
                               s.output_folder + "'";
    std::error_code ec;
    fs::create_directories(s.output_folder, ec);
    if (ec) fail(Failure::output, folder_named + " cannot be made: " + ec.message());
    // Writability is tried with a real file, which also catches read-only mounts.
    std::string probe = temporary_name_for((fs::path(s.output_folder) / "probe").string());
    if (std::FILE* f = std::fopen(probe.c_str(), "wbe")) {
        std::fclose(f);
        std::remove(probe.c_str());
    } else {
        fail(Failure::output, folder_named + " cannot be written: " + std::strerror(errno));
    }
    if (p.video || p.still_file || !s.sheet.empty()) {
        s.lock = std::make_unique<OutputLock>(s.output_folder);
        remove_temporaries(s.output_folder);  // left by renders that died
        return;
    }
    FramePattern names = FramePattern::parse(p.output_pattern, true);
    if (auto chunk = s.command_line.chunk) {
        s.lock = std::make_unique<OutputLock>(s.output_folder, chunk->first, chunk->second);
        std::set<std::string> own;
        for (int f = s.to_write.first; f <= s.to_write.last; ++f) own.insert(names.format(f));
        s.owned_frame = [own](const std::string& name) { return own.count(name) > 0; };
    } else {
        s.lock = std::make_unique<OutputLock>(s.output_folder);
    }
    remove_temporaries(s.output_folder, s.owned_frame);  // left by renders that died
    check_frame_names(s, names);
    if (p.resume) {
        s.resume = scan_frames(s.output_folder, names, s.to_write, s.frame_size[0], s.frame_size[1]);
        s.notes = s.resume->notes;
        return;
    }
    if (p.overwrite) return;
    int existing = 0;
    std::string first;
    for (int f = s.to_write.first; f <= s.to_write.last; ++f) {
        std::string file = (fs::path(s.output_folder) / names.format(f)).string();
        if (!fs::exists(file)) continue;
        if (existing++ == 0) first = file;
    }
    if (existing)
        fail(Failure::output, "'" + first + "' already exists (" + std::to_string(existing) + " of " +
                                  std::to_string(s.to_write.count()) +
                                  " frames are there); pass --overwrite to replace them");
}

// The frame time limit the plug-in will use: the setting, or what the
// environment already says, or the plug-in's own default.
double frame_time_limit(const Project& p) {
    if (p.frame_time_limit) {
        setenv("VARNU_FRAME_TIME_LIMIT", format_seconds(*p.frame_time_limit).c_str(), 1);
        return *p.frame_time_limit;
    }
    if (const char* given = std::getenv("VARNU_FRAME_TIME_LIMIT"))
        if (auto seconds = parse_seconds(given)) return *seconds;
    return kDefaultFrameTimeLimit;
}

// A hidden folder of the frames of a video, a still or a contact sheet,
// removed with what is in it however the render ends.
class FramesFolder {
public:
    explicit FramesFolder(std::string path, const std::string& of = "the video") : path_(std::move(path)) {
        std::error_code ec;
        fs::create_directories(path_, ec);
        if (ec) fail(Failure::output, "cannot make the folder for " + of + "'s frames '" + path_ + "': " + ec.message());
    }
    ~FramesFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    FramesFolder(const FramesFolder&) = delete;
    FramesFolder& operator=(const FramesFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A still's frame, whole in the hidden folder beside it, takes the still's
// name in one step: never half a file under it, and without --overwrite
// never over one that appeared meanwhile. The reason when it cannot.
std::optional<std::string> name_still(const std::string& frame, const std::string& still, bool overwrite) {
    if (renameat2(AT_FDCWD, frame.c_str(), AT_FDCWD, still.c_str(), overwrite ? 0 : RENAME_NOREPLACE) == 0)
        return std::nullopt;
    if (errno == EEXIST)
        return "'" + still + "' appeared while the still was rendered; pass --overwrite to replace it";
    return "the still cannot be written to '" + still + "': " + std::strerror(errno);
}

// A contact sheet's frames are written in a hidden folder; every frame
// before the last shown is run, as the render would run it, unwritten.
void plan_contact_sheet(const State& s, SupervisorPlan& plan) {
    std::vector<FrameRange> chunks;
    for (FrameRange chunk : plan.chunks) {
        auto shown = [&](int f) { return f >= chunk.first && f <= chunk.last; };
        auto last = std::find_if(s.sheet_frames.rbegin(), s.sheet_frames.rend(), shown);
        if (last == s.sheet_frames.rend()) continue;  // nothing shown in it
        chunk.last = *last;
        for (int f = chunk.first; f <= chunk.last; ++f)
            if (!std::binary_search(s.sheet_frames.begin(), s.sheet_frames.end(), f)) plan.keep.push_back(f);
        chunks.push_back(chunk);
    }
    plan.chunks = chunks;
}

// The frames shown, read back from the workers' files (a failed frame's
// cell stays empty), into one image written atomically.
void write_contact_sheet(State& s, const std::string& frames) {
    std::vector<host::World> images(s.sheet_frames.size());
    std::vector<const host::World*> shown;
    for (size_t i = 0; i < images.size(); ++i) {
        std::string file = (fs::path(frames) / ("f" + std::to_string(s.sheet_frames[i]) + ".png")).string();
        std::error_code ec;
        if (fs::exists(file, ec)) images[i] = read_png(file);
        shown.push_back(images[i].empty() ? nullptr : &images[i]);
    }
    auto [cols, rows] = *s.command_line.contact_sheet;
    host::World sheet = make_contact_sheet(sheet_geometry(cols, rows, s.frame_size[0], s.frame_size[1]),
                                           s.sheet_frames, shown);
    PngScratch scratch;
    write_atomically(s.sheet, [&](const std::string& temporary) {
        write_png(temporary, sheet, PngOptions{s.project.png_compression}, scratch);
    });
    s.sheet_written = true;
}

// Workers render the chunks. A video is put together here while they do:
// they leave PNGs in a hidden folder beside it, which are piped into ffmpeg
// in frame order as each is finished, and removed. A still is named from its
// one PNG in a hidden folder beside it.
int render(State& s) {
    std::vector<std::string> args = s.args;
    const Project& p = s.project;
    s.progress = std::make_unique<Progress>(frames_to_write(s), stderr, stderr_is_terminal(), bool(p.video));
    std::optional<FramesFolder> frames_folder;
    std::unique_ptr<VideoFeed> feed;  // stopped before its folder is removed
    if (p.video) {
        frames_folder.emplace(temporary_name_for(*p.video) + ".frames");
        args.insert(args.end(),
                    {"--video=", "--output", frames_folder->path(), "--pattern", "f%d.png", "--overwrite"});
        std::string folder = frames_folder->path();
        // ffmpeg takes the cores this process may use: on a shared machine or
        // a farm node, the share the scheduler gave the render.
        feed = std::make_unique<VideoFeed>(
            *p.video, p.rate, resolve_video_encoding(*p.video, p.video_settings, Failure::usage),
            std::min(available_cores(), 16), s.to_write,
            [folder](int f) { return (fs::path(folder) / ("f" + std::to_string(f) + ".png")).string(); },
            s.progress.get(),
            // The workers stop after their frames, as on a first Ctrl-C.
            [] { g_interrupts.fetch_add(1); });
    } else if (p.still_file && !p.discard) {
        // A folder for --output: the workers write the frame as any other.
        frames_folder.emplace(temporary_name_for(*p.still_file) + ".frames", "the still");
        args.insert(args.end(), {"--output", frames_folder->path(), "--pattern", "f%d.png", "--overwrite"});
    } else if (!s.sheet.empty()) {
        frames_folder.emplace(temporary_name_for(s.sheet) + ".frames", "the contact sheet");
        args.insert(args.end(), {"--output", frames_folder->path(), "--pattern", "f%d.png", "--overwrite"});
    }
    SupervisorPlan plan;
    plan.program = fs::read_symlink("/proc/self/exe").string();
    plan.args = args;
    plan.chunks = split_frames(s.to_write, s.project.jobs);
    plan.run_from = s.project.frames.first;
    plan.preroll = s.project.preroll;
    plan.frame_time_limit = frame_time_limit(s.project);
    if (s.resume) {
        // Every frame left is run as one process rendering the range (or
        // the chunk, without --preroll) would have run it.
        plan.chunks = resume_chunks(s.resume->missing, s.project.jobs);
        plan.preroll = true;
        plan.run_from = s.command_line.chunk && !s.project.preroll ? s.to_write.first : s.project.frames.first;
        plan.keep = s.resume->whole;
    }
    if (!s.sheet.empty()) plan_contact_sheet(s, plan);

    SupervisorEvents events;
    events.written = [&](int frame) {
        ++s.frames_written;
        s.progress->frame_done(frame);
        if (feed) feed->written(frame);
    };
    events.failed = [&](int frame, const std::string& why) {
        s.errors.push_back({frame, why});
        s.progress->frame_done(frame);
        if (feed) feed->skipped(frame);
    };
    events.script_failed = [&](int frame, const ScriptFailure& f) { s.script_failures.push_back({frame, f}); };
    events.hint = [&](int frame, const std::string& hint) { s.hints.add(frame, hint); };
    events.note = [&](const std::string& line) { s.notes.push_back(line); };
    events.before_output = [&] { s.progress->clear(); };
    SupervisorResult result = supervise(plan, events, g_interrupts);
    bool whole = result.fatal_code == 0 && !result.interrupted && !result.frames_lost;
    std::optional<std::string> still_fault;
    if (feed) {
        if (auto failure = feed->failure()) {
            s.progress->clear();
            throw *failure;
        }
        try {
            if (whole && !feed->finish([] { return g_interrupts.load() > 0; })) result.interrupted = true;
        } catch (...) {
            s.progress->clear();
            throw;
        }
        feed->abandon();  // a video not finished leaves nothing behind
        s.video_written = whole && !result.interrupted;
    } else if (p.still_file && frames_folder) {
        std::string frame = (fs::path(frames_folder->path()) / ("f" + std::to_string(s.to_write.first) + ".png")).string();
        if (whole && fs::exists(frame)) still_fault = name_still(frame, *p.still_file, p.overwrite);
    }
    if (!s.sheet.empty() && result.fatal_code == 0 && !result.interrupted) write_contact_sheet(s, frames_folder->path());
    if (!s.project.discard) remove_temporaries(s.output_folder, s.owned_frame);  // of workers that died writing
    if (still_fault) fail(Failure::output, *still_fault);
    if (result.fatal_code) return result.fatal_code;
    if (result.interrupted) return int(Failure::interrupted);
    if (result.frames_lost) return int(Failure::worker);
    if (!s.errors.empty()) return int(Failure::render);
    if (!s.script_failures.empty() && !s.project.accept_script_errors) return int(Failure::script);
    return 0;
}

int summarise(State& s, int code) {
    if (s.progress) s.progress->clear();
    double seconds = s.progress ? s.progress->seconds() : 0;
    bool no_video = s.project.video && !s.video_written;
    bool no_sheet = !s.sheet.empty() && !s.sheet_written;
    std::string where = s.project.discard      ? " and discarded them (--null)"
                        : no_video              ? "; the video '" + *s.project.video + "' is not written"
                        : no_sheet              ? "; the contact sheet '" + s.sheet + "' is not written"
                        : !s.sheet.empty()      ? " into the contact sheet " + s.sheet
                        : s.project.video       ? " to " + *s.project.video
                        : s.project.still_file  ? " to " + *s.project.still_file
                                                : " to " + s.output_folder;
    std::fprintf(stderr, "%s%s %d of %d frames in %.1f s (%.1f fps)%s\n",
                 code == int(Failure::interrupted) ? "interrupted: " : "",
                 s.project.discard || no_video || no_sheet ? "rendered" : "wrote", s.frames_written, frames_to_write(s), seconds,
                 seconds > 0 ? s.frames_written / seconds : 0.0, where.c_str());
    if (s.resume)
        std::fprintf(stderr, "  %zu frames already whole were kept (--resume)\n", s.resume->whole.size());
    std::stable_sort(s.errors.begin(), s.errors.end(), [](auto& a, auto& b) { return a.frame < b.frame; });
    for (auto& e : s.errors) std::fprintf(stderr, "  frame %d: %s\n", e.frame, e.message.c_str());
    for (auto& n : s.notes) std::fprintf(stderr, "  %s\n", n.c_str());
    for (auto& line : summarise_script_failures(s.script_failures))
        std::fprintf(stderr, "  %s%s\n", line.c_str(), s.project.accept_script_errors ? " (accepted)" : "");
    for (auto& line : s.hints.summary()) std::fprintf(stderr, "  %s\n", line.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    remember_start_umask();
    State s;
    s.args.assign(argv + 1, argv + argc);
    bool worker = std::find(s.args.begin(), s.args.end(), "--worker") != s.args.end();
    install_handlers(worker);
    try {
        read_settings(s);
        // The plug-in reads it when it is set up, here and in every worker.
        if (!s.project.hints) setenv("VARNU_HINTS", "0", 1);
        if (s.command_line.action == Action::help) {
            std::fputs(usage_text().c_str(), stdout);
            return 0;
        }
        if (s.command_line.worker) return run_worker(s.project, *s.command_line.worker, g_stop);
        if (s.command_line.action == Action::preview)
            return preview::run_preview(s.command_line, [] { return g_interrupts.load() > 0; });
        int code = 0;
        {
            // The supervisor loads the plug-in only to check the settings;
            // it renders no frame and runs no script.
            RenderInstance instance(s.project);
            if (s.command_line.action == Action::about) {
                // The host's about box takes classic Mac line ends; a terminal wants \n.
                std::string about = instance.host().about().message();
                std::replace(about.begin(), about.end(), '\r', '\n');
                std::printf("%s\n", about.c_str());
                return 0;
            }
            if (s.command_line.action == Action::list_params) {
                std::fputs(param_table(instance.host(), s.project.card_width, s.project.card_height,
                                       param_labels(instance.host(), s.project))
                               .c_str(),
                           stdout);
                return 0;
            }
            instance.prepare(frames_run(s));
            if (s.project.resume || !s.sheet.empty()) {
                // The host renders the input's size at the downsample, rounded up.
                auto size = instance.input_size();
                s.frame_size = {(size[0] + s.project.downsample_x - 1) / s.project.downsample_x,
                                (size[1] + s.project.downsample_y - 1) / s.project.downsample_y};
            }
            if (s.command_line.action == Action::dry_run) {
                print_settings_notes(s);
                print_dry_run(s, instance);
                return 0;
            }
        }
        prepare_output(s);
        print_settings_notes(s);
        code = render(s);
        return summarise(s, code);
    } catch (const RenderError& error) {
        return fatal(error);
    } catch (const host::HostError& error) {
        return fatal(RenderError(Failure::plugin, std::string("host: ") + error.what()));
    } catch (const std::bad_alloc&) {
        return fatal(RenderError(Failure::output, "out of memory while preparing the render"));
    } catch (const std::exception& error) {
        return fatal(RenderError(Failure::output, error.what()));
    }
}
