#include "renderer_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace varnu::render::testing {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> full_args(std::vector<std::string> args) {
    bool has_plugin = std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a == "--plugin" || a.rfind("--plugin=", 0) == 0;
    });
    // Inserting at the front works backwards: the result is executable, --plugin, test plug-in,
    // then the caller's arguments.
    if (!has_plugin) {
        args.insert(args.begin(), VARNU_TEST_PLUGIN);
        args.insert(args.begin(), "--plugin");
    }
    args.insert(args.begin(), VARNU_RENDER_EXE);
    return args;
}

int spawn(const Scratch& scratch, const std::vector<std::string>& args, const std::string& out,
          const std::string& err, const std::map<std::string, std::string>& env) {
    pid_t pid = fork();
    if (pid == 0) {
        // This comes before the opens, so relative log names land in the scratch folder. Exit code
        // 126 means the folder could not be entered, 127 that execv failed.
        if (chdir(scratch.dir().c_str()) != 0) _exit(126);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        // Under LeakSanitizer the renderer keeps the never-finalised runtime's
        // fonts; the other sanitizer options stay as the test run set them.
        if (const char* lsan = std::getenv("LSAN_OPTIONS"))
            setenv("LSAN_OPTIONS", (std::string(lsan) + ":suppressions=" VARNU_RENDER_LSAN_SUPP).c_str(), 1);
        // Applied last, so a caller's entry wins even over the LSAN_OPTIONS set above.
        for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and stream buffers copied from the test process.
        _exit(127);
    }
    return pid;
}

}  // namespace

// Needs a running test, since the name comes from it. Two objects in one test would share a
// folder, and the second would empty it, so keep to one at a time.
Scratch::Scratch() {
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = (fs::temp_directory_path() / ("varnu_render_" + name + "_" + std::to_string(getpid())))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
}

Scratch::~Scratch() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(dir_, ec);
}

void Scratch::write(const std::string& name, const std::string& text) const {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary) << text;
}

std::vector<std::string> Scratch::files(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec, a missing folder gives an empty list instead of an exception.
    for (auto& entry : fs::directory_iterator(path(folder), ec)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

RunResult run_renderer(const Scratch& scratch, std::vector<std::string> args,
                 const std::map<std::string, std::string>& env) {
    std::string out = scratch.path(".stdout"), err = scratch.path(".stderr");
    int pid = spawn(scratch, full_args(std::move(args)), out, err, env);
    RunResult run;
    run.exit_code = wait_renderer(pid);
    run.out = slurp(out);
    run.err = slurp(err);
    // Removed so that files() shows only what the renderer and the test wrote.
    fs::remove(out);
    fs::remove(err);
    return run;
}

int start_renderer(const Scratch& scratch, std::vector<std::string> args, const std::string& log,
                   const std::map<std::string, std::string>& env) {
    return spawn(scratch, full_args(std::move(args)), log + ".out", log + ".err", env);
}

int wait_renderer(int pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal follows the shell convention: SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

host::World load(const Scratch& scratch, const std::string& file) {
    return host::World::load_png(scratch.path(file));
}

}  // namespace varnu::render::testing
