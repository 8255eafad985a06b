/*
 * Loads shared objects through Plugin and checks both outcomes: a usable entry point, or a
 * PluginLoadError whose text names the path and the cause. load_error turns that exception into
 * its text so that the failing cases can share one loop.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "varnu_host/host.h"

using namespace varnu::host;

namespace {

std::string load_error(const std::string& path) {
    try {
        Plugin plugin(path);
    } catch (const PluginLoadError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(PluginLoader, FindsTheEntryPoint) {
    Plugin plugin(PROBE_PLUGIN_PATH);
    EXPECT_NE(plugin.entry(), nullptr);
    EXPECT_EQ(plugin.path(), PROBE_PLUGIN_PATH);
}

TEST(PluginLoader, ReportsWhatFailedAndWhere) {
    std::filesystem::path text = std::filesystem::temp_directory_path() / "varnu_not_a_plugin.so";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // loader opens the file.
    std::ofstream(text) << "plain text";
    struct Case {
        std::string path;
        std::string says;
    } cases[] = {
        {"/no/such/plugin.so", "no such file"},
        {text.string(), "not a loadable shared object"},
        {NO_ENTRY_PLUGIN_PATH, "exports no EntryPointFunc"},
        {"/tmp", "not a regular file"},
    };
    for (const Case& c : cases) {
        std::string message = load_error(c.path);
        EXPECT_NE(message.find(c.path), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
    std::filesystem::remove(text);
}

TEST(PluginLoader, HostConstructorPassesTheErrorOnAndCommandsNeedAPlugin) {
    EXPECT_THROW(Host("/no/such/plugin.so"), PluginLoadError);
    // A host without a plug-in can be built; asking it to run a command is what throws.
    Host bare;
    EXPECT_FALSE(bare.has_plugin());
    EXPECT_THROW(bare.global_setup(), HostError);
}
