#include "script_file.h"

#include "failure.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace varnu::render {

namespace fs = std::filesystem;

namespace {

// The plug-in takes a folder only when it can stand in a Python string
// literal as it is.
bool plugin_takes_folder(const std::string& folder) {
    for (unsigned char c : folder)
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

// NN for "vrpyNN.py", else -1.
int vrpy_number(const std::string& file_name) {
    if (file_name.size() != 9 || file_name.rfind("vrpy", 0) != 0 || file_name.substr(6) != ".py")
        return -1;
    char tens = file_name[4], ones = file_name[5];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return -1;
    return (tens - '0') * 10 + (ones - '0');
}

// The script's own folder when the plug-in can read the file from there.
std::string own_folder(const fs::path& script) {
    std::string folder = script.parent_path().string() + "/";
    return vrpy_number(script.filename().string()) >= 0 && plugin_takes_folder(folder) ? folder : "";
}

}  // namespace

void choose_script_file(Project& project, const std::string& path, const std::string& origin) {
    fs::path script = fs::absolute(path).lexically_normal();
    project.script_file = script.string();
    int number = own_folder(script).empty() ? 0 : vrpy_number(script.filename().string());
    project.params.push_back({kScriptFolderKey, int(kFolderArtist), origin});
    project.params.push_back({kScriptFileKey, number, origin});
    if (project.source == "built-in defaults") project.name = script.stem().string();
}

ScriptFolder::ScriptFolder(const std::string& script_file) {
    std::error_code ec;
    if (!fs::is_regular_file(script_file, ec))
        fail(Failure::input, "script file '" + script_file + "' " +
                                 (fs::exists(script_file, ec) ? "is not a regular file" : "does not exist"));
    if (access(script_file.c_str(), R_OK) != 0)
        fail(Failure::input, "script file '" + script_file + "' cannot be read: " + std::strerror(errno));
    folder_ = own_folder(script_file);
    if (folder_.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = (tmp && *tmp ? std::string(tmp) : std::string("/tmp"));
        std::string name = base + "/varnu-render-script.XXXXXX";
        if (!plugin_takes_folder(base + "/"))
            fail(Failure::output, "TMPDIR '" + base + "' holds a quote, a backslash or a control "
                                  "character, which the plug-in refuses in a script folder");
        if (mkdtemp(name.data()) == nullptr)
            fail(Failure::output, "cannot make a private script folder under '" + base + "': " +
                                      std::strerror(errno));
        fs::create_symlink(script_file, name + "/vrpy00.py", ec);
        if (ec) {
            fs::remove_all(name);
            fail(Failure::output, "cannot link the script into '" + name + "': " + ec.message());
        }
        private_folder_ = name;
        folder_ = name + "/";
    }
    setenv("VARNU_SCRIPT_FOLDER", folder_.c_str(), 1);
}

ScriptFolder::~ScriptFolder() {
    if (private_folder_.empty()) return;
    std::error_code ec;
    fs::remove_all(private_folder_, ec);
}

}  // namespace varnu::render
