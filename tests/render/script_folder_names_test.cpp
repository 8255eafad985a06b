// A script file in a folder of any name runs as itself through the
// renderer: the console and x.script_path name it, and files beside it open.
#include "renderer_run.h"

#include <gtest/gtest.h>

namespace varnu::render::testing {
namespace {

const char kScript[] =
    "import os\n"
    "def vrpy_main(c):\n"
    "    with open(os.path.join(os.path.dirname(c.script_path), 'data.csv')) as data:\n"
    "        print('data', data.read().strip())\n"
    "    print('path', c.script_path)\n";

TEST(ScriptFolderNames, AScriptRunsAsItselfFromAnyFolder) {
    struct Case {
        const char* folder;
        const char* name;
    } cases[] = {
        {"bar|folder", "lower third.py"},
        {"bar|folder", "vrpy05.py"},  // once refused, and /vrpy/vrpy05.py ran instead
        {"it's \"quoted\"", "title.py"},
        {"back\\slash", "vrpy07.py"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
        Scratch s;
        std::string relative = std::string(c.folder) + "/" + c.name;
        s.write(relative, kScript);
        s.write(std::string(c.folder) + "/data.csv", "1,2\n");
        RunResult run = run_renderer(s, {"--script-file", relative, "--frames", "0-0", "--card", "32x24",
                                         "--console"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::string file = s.path(relative);
        EXPECT_NE(run.out.find("executing: " + file + "\nframe 0: data 1,2\nframe 0: path " + file + "\n"),
                  std::string::npos)
            << run.out;
    }
}

}  // namespace
}  // namespace varnu::render::testing
