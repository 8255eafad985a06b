// Running an artist's script from any file. The renderer hands the plug-in
// the file's own path through the host's script suite
// (host::Instance::set_script_file), so the file keeps its name and folder,
// whatever they hold: the plug-in runs it, names it in `executing:`, in
// tracebacks and in x.script_path, and imports modules beside it.
#pragma once

#include "project.h"

#include <string>

namespace varnu::render {

// Makes the project run the file at `path` (absolute or relative to the
// current folder): records it and sets the folder and file parameters.
void choose_script_file(Project& project, const std::string& path, const std::string& origin);

// Throws RenderError(input) when the file is missing, not a regular file
// or cannot be read.
void check_script_file(const std::string& script_file);

}  // namespace varnu::render
