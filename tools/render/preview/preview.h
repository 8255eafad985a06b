// varnu-render --preview: a local web page that shows the current frame and
// edits the project's parameters, served until `stop` turns true. Renders
// go through the renderer's RenderInstance, as batch renders do, in a worker
// process the server starts (this program again) and starts again when a
// script takes it down.
#pragma once

#include "command_line.h"

#include <functional>

namespace varnu::render::preview {

// Started as a preview's worker (kWorkerSocketVariable set), serves its
// server instead. Prints "preview at http://ADDR:PORT/?token=..." on stdout once serving.
// Throws RenderError for what stops it from starting (project, plug-in, the
// address); returns 0 after a stop.
int run_preview(const CommandLine& command_line, const std::function<bool()>& stop_requested);

}  // namespace varnu::render::preview
