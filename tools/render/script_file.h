// Running an artist's script from any file. The plug-in reads scripts named
// vrpyNN.py from its artist folder, which the host may move at run time
// through VARNU_SCRIPT_FOLDER. A file with such a name is run from its own
// folder; any other file through a private folder holding vrpy00.py as a
// link to it (the plug-in names a linked script by the file it leads to).
#pragma once

#include "project.h"

#include <string>

namespace varnu::render {

// Makes the project run the file at `path` (absolute or relative to the
// current folder): records it and sets the folder and file parameters.
void choose_script_file(Project& project, const std::string& path, const std::string& origin);

// The folder the plug-in is pointed at for the project's script file, made
// before the plug-in is set up and removed again when this goes. Throws
// RenderError(input) when the file is missing or not a regular file.
class ScriptFolder {
public:
    explicit ScriptFolder(const std::string& script_file);
    ScriptFolder(const ScriptFolder&) = delete;
    ScriptFolder& operator=(const ScriptFolder&) = delete;
    ~ScriptFolder();

    const std::string& folder() const { return folder_; }  // ends with "/"

private:
    std::string folder_;
    std::string private_folder_;  // empty when the script's own folder is used
};

}  // namespace varnu::render
