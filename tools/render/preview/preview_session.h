// What the preview page edits: the project and the instance it renders with
// (the renderer's own RenderInstance), and the settings the page changed.
// It lives in the preview's worker process (preview_worker.h); every method
// runs on that process's one thread, one at a time, as the plug-in requires.
#pragma once

#include "command_line.h"
#include "project.h"
#include "render_instance.h"

#include <varnu_host/world.h>

#include <memory>
#include <optional>
#include <string>

namespace varnu::render::preview {

struct RenderedPreview {
    long number = 0;  // counts every render of the session
    int frame = 0;
    std::shared_ptr<const host::World> image;
    double render_ms = 0;
    std::string out, err;  // the console halves of this frame
    std::optional<size_t> banner;  // bytes of `out` that are the plug-in's banner, if it said
    bool failed = false;   // the plug-in returned an error or the script raised
};

class PreviewSession {
public:
    explicit PreviewSession(CommandLine command_line);  // loads and sets up; throws RenderError

    // Registered parameters, the current settings, frame range, rate, size
    // and render options, as JSON for the page.
    Json state();
    // The part of state() a change of a setting or of the render options changes.
    Json settings_state();
    // The value of every parameter (a mask for a path, or null) keyed by
    // host index, as the last frame rendered set them: call it for that frame.
    Json values_at(int frame);

    // One parameter by host index: a value or {"keys": [...]} as a project
    // file takes it, or null for a path without a mask. Throws
    // RenderError(parameter) and leaves the setting as it was.
    void set(int32_t index, const Json& value);
    // {"downsample": 1 to 8, "quality": "low" or "high"}; throws RenderError(parameter).
    void set_render_options(const Json& options);

    RenderedPreview render(int frame);
    int clamp_frame(int frame) const;

    // The input (slot -1) or a layer (0 to 3) from this absolute path, or
    // back to none (the test card, or the input for a layer). Throws
    // RenderError and leaves both as they were when it does not open.
    void set_media(int slot, const std::optional<std::string>& path);

    // A new interpreter for the instance (script state starts again).
    void reset() { instance_.set_up_again(); }
    // Writes the settings into the project file the preview was started
    // with, keeping the rest of it. Throws RenderError(output) when started
    // without one.
    void save();
    bool can_save() const { return command_line_.project_file.has_value(); }
    // Reads the project file again after it changed on disk; on an error the
    // settings stay as they were and the error is thrown. False when the
    // file holds what save() last wrote: nothing to reload.
    bool reload_project();

    // The project with the page's changes.
    const Project& settings() const { return instance_.project(); }

    // The script the last frame ran ("executing: ..." in its console), or "".
    const std::string& script_path() const { return script_path_; }

private:
    Json media_json() const;  // the input's and layers' absolute paths, or null
    void take_script_path(const std::string& out);
    const Project& project() const { return instance_.project(); }

    CommandLine command_line_;
    RenderInstance instance_;
    std::string script_path_;
    std::string saved_text_;  // what save() last wrote
    bool media_changed_ = false;  // save() writes the input and layers too
    long renders_ = 0;
};

}  // namespace varnu::render::preview
