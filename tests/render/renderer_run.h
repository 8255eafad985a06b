// Runs the varnu-render program as a user would, in a scratch folder of the
// test's own, and gives back its exit code and what it printed.
#pragma once

#include <varnu_host/world.h>

#include <map>
#include <string>
#include <vector>

namespace varnu::render::testing {

struct RunResult {
    int exit_code = -1;
    std::string out, err;
};

class Scratch {
public:
    Scratch();   // a new empty folder, named after the running test
    ~Scratch();  // removed again
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const;
    // Files in a folder (relative to the scratch folder), sorted, hidden ones included.
    std::vector<std::string> files(const std::string& folder) const;

private:
    std::string dir_;
};

// The test effect's folder popup names its artist folder (this folder's
// scripts) as its first choice.
inline const std::string kArtistChoice = VARNU_TEST_ARTIST_FOLDER "/";

// The renderer with the test effect (scripts in tests/render/scripts, the
// built-in examples as built) unless the arguments name another plug-in.
// `env` entries replace or add environment variables.
RunResult run_renderer(const Scratch& scratch, std::vector<std::string> args,
                 const std::map<std::string, std::string>& env = {});
// Starts it without waiting; returns the process id.
int start_renderer(const Scratch& scratch, std::vector<std::string> args, const std::string& log,
                   const std::map<std::string, std::string>& env = {});
int wait_renderer(int pid);

host::World load(const Scratch& scratch, const std::string& file);

}  // namespace varnu::render::testing
