// The script file a host names through the Varnu Script Suite: run from a
// folder of any name, named as it is, with its folder first on sys.path.
#include "bridge_fixture.h"

namespace bridge_test {
namespace {

namespace fs = std::filesystem;

const char kBesideScript[] =
    "import os, sys, helper\n"
    "def vrpy_main(c):\n"
    "    print('helper says', helper.WORD)\n"
    "    with open(os.path.join(os.path.dirname(c.script_path), 'data.csv')) as data:\n"
    "        print('data', data.read().strip())\n"
    "    print('path', os.fsencode(c.script_path).hex())\n"
    "    print('first', os.fsencode(sys.path[0]).hex())\n"
    "    raise ValueError('from the script')\n";

class ScriptSuite : public BridgeTest {
protected:
    TempFolder base_;
};

TEST_F(ScriptSuite, TheHostsFileRunsFromAFolderOfAnyName) {
    for (std::string name : {std::string("with|bar"), std::string("quo\"te"),
                             std::string("back\\slash"), std::string("new\nline"),
                             std::string("caf\xe9")}) {
        SCOPED_TRACE(name);
        fs::path folder = base_.path / name;
        fs::create_directory(folder);
        std::ofstream(folder / "lower third.py") << kBesideScript;
        std::ofstream(folder / "helper.py") << "WORD = 'beside'\n";
        std::ofstream(folder / "data.csv") << "1,2\n";
        std::string script = (folder / "lower third.py").string();
        Instance& instance = newInstance();
        instance.set_script_file(script);
        render(instance, 1);  // the parameters name another script, which does not run
        std::string executing = "executing: " + script + "\n";
        ASSERT_TRUE(contains(stdout_, executing)) << stdout_;
        EXPECT_EQ(stdout_.substr(stdout_.find(executing) + executing.size()), "helper says beside\ndata 1,2\npath " + hexOf(script) +
                                             "\nfirst " + hexOf(folder.string()) + "\n");
        EXPECT_TRUE(contains(stderr_, ", line 8, in vrpy_main")) << stderr_;
        EXPECT_TRUE(contains(stderr_, "ValueError: from the script")) << stderr_;
    }
}

// Withdrawn, the parameters choose again; the host's folder stays first
// on sys.path only once however many frames ran.
TEST_F(ScriptSuite, WithdrawnTheParametersChooseAgain) {
    base_.write("own.py", "import sys\n"
                          "def vrpy_main(c):\n"
                          "    print('own', sys.path.count(sys.path[0]))\n");
    Instance& instance = newInstance();
    instance.set_script_file((base_.path / "own.py").string());
    for (int frame = 0; frame < 3; ++frame) {
        render(instance, 1);
        EXPECT_EQ(scriptOutput(stdout_), "own 1\n");
    }
    instance.set_script_file("");
    render(instance, 1);
    EXPECT_TRUE(contains(stdout_, "executing: " VARNU_BRIDGE_TEST_SCRIPTS "/vrpy01.py\n")) << stdout_;
}

}  // namespace
}  // namespace bridge_test
