#include "script_file.h"

#include "failure.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace varnu::render {

namespace fs = std::filesystem;

namespace {

// NN for "vrpyNN.py", else -1.
int vrpy_number(const std::string& file_name) {
    if (file_name.size() != 9 || file_name.rfind("vrpy", 0) != 0 || file_name.substr(6) != ".py")
        return -1;
    char tens = file_name[4], ones = file_name[5];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return -1;
    return (tens - '0') * 10 + (ones - '0');
}

}  // namespace

void choose_script_file(Project& project, const std::string& path, const std::string& origin) {
    fs::path script = fs::absolute(path).lexically_normal();
    project.script_file = script.string();
    // The parameters name the file too, as far as they can: a project file
    // written from these settings reads the same.
    int number = std::max(0, vrpy_number(script.filename().string()));
    project.params.push_back({kScriptFolderKey, int(kFolderArtist), origin});
    project.params.push_back({kScriptFileKey, number, origin});
    if (project.source == "built-in defaults") project.name = script.stem().string();
}

void check_script_file(const std::string& script_file) {
    std::error_code ec;
    if (!fs::is_regular_file(script_file, ec))
        fail(Failure::input, "script file '" + script_file + "' " +
                                 (fs::exists(script_file, ec) ? "is not a regular file" : "does not exist"));
    if (access(script_file.c_str(), R_OK) != 0)
        fail(Failure::input, "script file '" + script_file + "' cannot be read: " + std::strerror(errno));
}

}  // namespace varnu::render
