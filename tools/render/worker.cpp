#include "worker.h"

#include "console_printer.h"
#include "failure.h"
#include "frame_pattern.h"
#include "frame_writer.h"
#include "render_instance.h"
#include "report_channel.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <vector>

namespace varnu::render {

namespace {

bool skipped(const WorkerAssignment& a, int frame) {
    for (int f : a.skip)
        if (f == frame) return true;
    return false;
}

// The frame rendered after `frame`, whose images are decoded meanwhile.
// The frames of the run after `frame`, `count` at the most.
std::vector<int> frames_after(const WorkerAssignment& a, int frame, size_t count) {
    std::vector<int> next;
    for (int f = frame + 1; f <= a.write.last && next.size() < count; ++f)
        if (!skipped(a, f)) next.push_back(f);
    return next;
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
        // PNGs are encoded in the background and written here between
        // frames; a frame is reported done once its file is complete. --null
        // renders into one kept world.
        std::optional<FrameWriter> writer;
        if (!project.discard)
            writer.emplace(PngOptions{project.png_compression}, FrameWriter::threads_for(project.jobs));
        host::World discarded;
        auto report_written = [&](bool wait) {
            if (!writer) return;
            // Memory running out while a frame is encoded is that frame's
            // failure (a script that kept too much, say), not the output's.
            for (auto [frame, out_of_memory] : wait ? writer->finish() : writer->write_encoded()) {
                if (out_of_memory) send(Report::Kind::failed, frame, "out of memory while encoding the frame");
                else send(Report::Kind::done, frame);
            }
        };
        for (int frame = a.run_from; frame <= a.write.last && !stop; ++frame) {
            if (skipped(a, frame)) continue;
            // Waiting for a free encoder is not the frame's time.
            host::World& output = writer ? writer->next_world() : discarded;
            send(Report::Kind::start, frame);
            RenderedFrame rendered;
            try {
                rendered = instance.render_in_order(frame, output, frames_after(a, frame, RenderInstance::kMostFramesAhead));
            } catch (const std::bad_alloc&) {
                send(Report::Kind::failed, frame, "out of memory while rendering the frame");
                continue;
            }
            report_written(false);
            if (console) console->frame(frame, rendered.console_out, rendered.console_err, rendered.console_banner);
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
            if (!writer) {
                send(Report::Kind::done, frame);
                continue;
            }
            // Rendered and waiting for its encoder: the supervisor no longer
            // times it or blames it for a crash, and counts it only when done.
            send(Report::Kind::ran, frame);
            writer->submit(frame, (std::filesystem::path(folder) / names.format(frame)).string());
        }
        report_written(true);  // what was rendered is written, also when asked to stop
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
