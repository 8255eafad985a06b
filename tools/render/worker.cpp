#include "worker.h"

#include "atomic_file.h"
#include "console_printer.h"
#include "failure.h"
#include "frame_pattern.h"
#include "render_instance.h"
#include "report_channel.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>

namespace varnu::render {

namespace {

// Memory running out while a frame is encoded is that frame's failure (a
// script that kept too much, say), not the output's: it is reported as a
// failed frame and the render goes on. Anything else the writer meets is an
// output failure.
struct OutOfMemory {};

void write_frame(const std::string& file, int frame, const host::World& output) {
    write_atomically(file, [&](const std::string& temporary) {
        try {
            output.save_png(temporary);
        } catch (const host::HostError& e) {
            if (std::string(e.what()).find("out of memory") != std::string::npos) throw OutOfMemory{};
            fail(Failure::output, "frame " + std::to_string(frame) + " cannot be written to '" + file + "': " + e.what());
        } catch (const std::bad_alloc&) {
            throw OutOfMemory{};
        }
    });
}

bool skipped(const WorkerAssignment& a, int frame) {
    for (int f : a.skip)
        if (f == frame) return true;
    return false;
}

}  // namespace

int run_worker(const Project& project, const WorkerAssignment& a, const std::atomic<bool>& stop) {
    ReportWriter reports(a.report_to);
    auto send = [&](Report::Kind kind, int frame, const std::string& text = "") { reports.send({kind, frame, text}); };
    try {
        FramePattern names = FramePattern::parse(project.output_pattern, true);
        std::string folder = effective_output_folder(project);
        RenderInstance instance(project);
        std::optional<ConsolePrinter> console;
        if (project.console != ConsoleMode::off) console.emplace(stdout, project.console);
        instance.prepare({a.run_from, a.write.last});
        for (int frame = a.run_from; frame <= a.write.last && !stop; ++frame) {
            if (skipped(a, frame)) continue;
            send(Report::Kind::start, frame);
            RenderedFrame rendered;
            try {
                rendered = instance.render(frame);
            } catch (const std::bad_alloc&) {
                send(Report::Kind::failed, frame, "out of memory while rendering the frame");
                continue;
            }
            if (console) console->frame(frame, rendered.console_out, rendered.console_err);
            if (frame < a.write.first) {  // preroll: run for the script's state only
                send(Report::Kind::ran, frame);
                continue;
            }
            if (rendered.error) {
                send(Report::Kind::failed, frame, *rendered.error);
                continue;
            }
            if (auto& f = rendered.script_failure)
                send(Report::Kind::script, frame, std::string(script_failure_word(f->kind)) + " " + f->text);
            try {
                write_frame((std::filesystem::path(folder) / names.format(frame)).string(), frame, rendered.output);
            } catch (const OutOfMemory&) {
                send(Report::Kind::failed, frame, "out of memory while encoding the frame");
                continue;
            }
            send(Report::Kind::done, frame);
        }
        send(Report::Kind::end, 0);
        return stop ? int(Failure::interrupted) : 0;
    } catch (const RenderError& error) {
        std::fprintf(stderr, "varnu-render: %s\n", error.what());
        send(Report::Kind::fatal, error.exit_code(), error.what());
        return error.exit_code();
    } catch (const host::HostError& error) {
        std::fprintf(stderr, "varnu-render: host: %s\n", error.what());
        send(Report::Kind::fatal, int(Failure::plugin), error.what());
        return int(Failure::plugin);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "varnu-render: out of memory while setting up the render\n");
        send(Report::Kind::fatal, int(Failure::output), "out of memory while setting up the render");
        return int(Failure::output);
    }
}

}  // namespace varnu::render
