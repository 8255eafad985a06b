// The artist's folder moved at run time through VARNU_SCRIPT_FOLDER, and
// scripts reached through a symbolic link.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bridge_fixture.h"

namespace bridge_test {
namespace {

namespace fs = std::filesystem;

// Sets the variable before the fixture's host runs global set-up.
struct FolderVariable {
    explicit FolderVariable(const std::string& value) {
        setenv("VARNU_SCRIPT_FOLDER", value.c_str(), 1);
    }
    ~FolderVariable() { unsetenv("VARNU_SCRIPT_FOLDER"); }
};

const char kImportingScript[] =
    "import helper\n"
    "def vrpy_main(c):\n"
    "    print('helper says', helper.WORD)\n"
    "    raise ValueError('from the script')\n";

class OverriddenFolder : public ::testing::Test {
protected:
    TempFolder folder_;
};

// The bridge fixture's plug-in, set up with the variable in place.
struct InFolder : FolderVariable, BridgeTest {
    explicit InFolder(const std::string& value) : FolderVariable(value) {}
    void TestBody() override {}
    using BridgeTest::host_;
    using BridgeTest::newInstance;
    using BridgeTest::render;
    using BridgeTest::stderr_;
    using BridgeTest::stdout_;
};

TEST_F(OverriddenFolder, ScriptsAndTheModulesBesideThemComeFromTheHostsFolder) {
    folder_.write("vrpy03.py", kImportingScript);
    folder_.write("helper.py", "WORD = 'hello'\n");
    InFolder plugin(folder_.path.string() + "/");
    Instance& instance = plugin.newInstance();
    plugin.render(instance, 3);
    std::string script = folder_.path.string() + "/vrpy03.py";
    EXPECT_TRUE(contains(plugin.stdout_, "executing: " + script + "\nhelper says hello\n"))
        << plugin.stdout_;
    EXPECT_TRUE(contains(plugin.stderr_, "File \"" + script + "\", line 4, in vrpy_main"))
        << plugin.stderr_;
    EXPECT_EQ(plugin.host_.params().at(size_t(plugin.host_.resolve(ParamRef::id(kIdFolder)))).popup_choices,
              folder_.path.string() + "/|built-in examples");
}

TEST_F(OverriddenFolder, UnsafeValuesAreIgnoredWithALine) {
    for (std::string bad : {std::string("/tmp/a\nb/"), std::string("/tmp/a|b/"), folder_.path.string()}) {
        ::testing::internal::CaptureStderr();
        InFolder plugin(bad);
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(contains(said, "VARNU_SCRIPT_FOLDER is ignored")) << said;
        EXPECT_FALSE(contains(said, bad)) << "the value is not echoed";
        Instance& instance = plugin.newInstance();
        plugin.render(instance, 1);
        EXPECT_TRUE(contains(plugin.stdout_, "executing: " VARNU_BRIDGE_TEST_SCRIPTS "/vrpy01.py\n"))
            << plugin.stdout_;
        EXPECT_EQ(plugin.host_.params().at(size_t(plugin.host_.resolve(ParamRef::id(kIdFolder)))).popup_choices,
                  VARNU_BRIDGE_TEST_SCRIPTS "/|built-in examples");
    }
}

// The link's target names the script in "executing:" and tracebacks, and
// its folder joins sys.path, whatever its name.
TEST_F(OverriddenFolder, ALinkedScriptIsNamedByItsTarget) {
    TempFolder work;
    work.write("lower third.py", kImportingScript);
    work.write("helper.py", "WORD = 'beside the target'\n");
    fs::create_symlink(work.path / "lower third.py", folder_.path / "vrpy03.py");
    work.write("odd\"name.py", "def vrpy_main(c):\n    print('odd')\n");
    fs::create_symlink(work.path / "odd\"name.py", folder_.path / "vrpy04.py");
    InFolder plugin(folder_.path.string() + "/");
    Instance& instance = plugin.newInstance();
    plugin.render(instance, 3);
    std::string target = work.path.string() + "/lower third.py";
    EXPECT_TRUE(contains(plugin.stdout_, "executing: " + target + "\nhelper says beside the target\n"))
        << plugin.stdout_;
    EXPECT_TRUE(contains(plugin.stderr_, "File \"" + target + "\", line 4")) << plugin.stderr_;
    plugin.render(instance, 4);
    EXPECT_TRUE(contains(plugin.stdout_, "executing: " + work.path.string() + "/odd\"name.py\nodd\n"))
        << plugin.stdout_;
}

// Folders reach Python as values: a name that is not UTF-8, or that holds
// what a Python string literal would take for its end or an escape.
TEST_F(OverriddenFolder, FoldersOfAnyBytesRunTheirScriptsAndModules) {
    for (std::string name : {std::string("caf\xe9"), std::string("a\"b"), std::string("a\\b")}) {
        SCOPED_TRACE(name);
        fs::path folder = folder_.path / name;
        fs::create_directory(folder);
        std::ofstream(folder / "vrpy03.py") << "import os, sys, helper\n"
                                               "def vrpy_main(c):\n"
                                               "    print('helper says', helper.WORD)\n"
                                               "    print('path', os.fsencode(c.script_path).hex())\n";
        std::ofstream(folder / "helper.py") << "WORD = 'beside'\n";
        InFolder plugin(folder.string() + "/");
        Instance& instance = plugin.newInstance();
        plugin.render(instance, 3);
        std::string script = folder.string() + "/vrpy03.py";
        EXPECT_EQ(scriptOutput(plugin.stdout_), "helper says beside\npath " + hexOf(script) + "\n")
            << plugin.stdout_;
        EXPECT_EQ(plugin.stderr_, "");
    }
}

// A relative folder is the one it named when the plug-in was set up, even
// after a script changed the working folder.
TEST_F(OverriddenFolder, ARelativeFolderSurvivesAScriptThatChangesFolder) {
    fs::create_directory(folder_.path / "scripts");
    folder_.write("scripts/vrpy03.py", "import os\n"
                                       "def vrpy_main(c):\n"
                                       "    os.chdir('/')\n"
                                       "    print('ran from', c.script_path)\n");
    fs::path kept = fs::current_path();
    fs::current_path(folder_.path);
    InFolder plugin("scripts/");
    fs::current_path(kept);
    Instance& instance = plugin.newInstance();
    std::string script = folder_.path.string() + "/scripts/vrpy03.py";
    for (int frame = 0; frame < 3; ++frame) {
        plugin.render(instance, 3);
        EXPECT_EQ(scriptOutput(plugin.stdout_), "ran from " + script + "\n") << plugin.stdout_;
        EXPECT_EQ(plugin.stderr_, "");
    }
    fs::current_path(kept);
}

}  // namespace
}  // namespace bridge_test
