// Saving the project file over itself: what the user had (mode, symlink,
// the old text when it fails) stays, and a link someone planted where a
// temporary file might go is never followed.
#include "safe_save.h"

#include "atomic_file.h"
#include "failure.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using varnu::render::RenderError;
using varnu::render::preview::save_over;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class SafeSave : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("varnu-safe-save-" + std::to_string(getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        if (!mounted_.empty()) umount(mounted_.c_str());
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // Nothing but the named files is left in `folder`: no temporary file.
    static void expect_only(const fs::path& folder, std::set<std::string> names) {
        std::set<std::string> there;
        for (auto& e : fs::directory_iterator(folder)) there.insert(e.path().filename().string());
        EXPECT_EQ(there, names);
    }
    fs::path folder_;
    std::string mounted_;
};

TEST_F(SafeSave, KeepsTheModeAndReplacesTheText) {
    fs::path project = folder_ / "shot.json";
    write_file(project, "old");
    for (mode_t mode : {0600, 0640, 0664}) {
        chmod(project.c_str(), mode);
        save_over(project.string(), "new " + std::to_string(mode));
        struct stat info {};
        ASSERT_EQ(stat(project.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(read_file(project), "new " + std::to_string(mode));
    }
    expect_only(folder_, {"shot.json"});
}

TEST_F(SafeSave, ASymlinkedProjectStaysALinkAndItsTargetIsSaved) {
    fs::create_directories(folder_ / "real");
    fs::path target = folder_ / "real" / "shot.json";
    write_file(target, "old");
    fs::path link = folder_ / "shot.json";
    fs::create_symlink(target, link);
    save_over(link.string(), "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(read_file(target), "new");
    expect_only(folder_ / "real", {"shot.json"});
}

TEST_F(SafeSave, ALinkPlantedAtATemporaryNameIsNotFollowed) {
    fs::path project = folder_ / "shot.json";
    write_file(project, "old");
    fs::path victim = folder_ / "victim";
    write_file(victim, "theirs");
    // Where a temporary file with a predictable name would go.
    fs::path planted = varnu::render::temporary_name_for(project.string());
    fs::create_symlink(victim, planted);
    save_over(project.string(), "new");
    EXPECT_EQ(read_file(victim), "theirs");
    EXPECT_EQ(read_file(project), "new");
    EXPECT_FALSE(fs::is_symlink(project));
    EXPECT_TRUE(fs::is_symlink(planted));
}

// Each way the save can fail: the error says where, the old text stays,
// and no temporary file is left.
TEST_F(SafeSave, AFailedSaveLeavesTheOldFile) {
    struct Case {
        const char* what;
        std::function<std::string(const fs::path& folder)> make;  // "" when it cannot be set up here
        std::string text;
    };
    Case cases[] = {
        {"read-only folder",
         [&](const fs::path& folder) -> std::string {
             if (geteuid() != 0) {
                 fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                 return "ok";
             }
             // Root writes anywhere: a read-only mount is what stops it.
             if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return "";
             mounted_ = folder.string();
             write_file(folder / "shot.json", "old");
             return mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0 ? "mounted" : "";
         },
         "new"},
        {"full disk",
         [&](const fs::path& folder) -> std::string {
             if (geteuid() != 0 || mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return "";
             mounted_ = folder.string();
             return "mounted";
         },
         std::string(256 << 10, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path folder = folder_ / (std::string(c.what) == "full disk" ? "full" : "readonly");
        fs::create_directories(folder);
        fs::path project = folder / "shot.json";
        write_file(project, "old");
        std::string how = c.make(folder);
        if (how.empty()) {
            std::printf("skipped: %s cannot be made here (needs root and tmpfs)\n", c.what);
            continue;
        }
        if (how == "mounted" && read_file(project).empty()) write_file(project, "old");
        try {
            save_over(project.string(), c.text);
            ADD_FAILURE() << "the save did not fail";
        } catch (const RenderError& e) {
            EXPECT_EQ(e.kind(), varnu::render::Failure::output);
            EXPECT_NE(std::string(e.what()).find(project.string()), std::string::npos) << e.what();
        }
        EXPECT_EQ(read_file(project), "old");
        expect_only(folder, {"shot.json"});
        if (!mounted_.empty()) {
            umount(mounted_.c_str());
            mounted_.clear();
        }
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    }
}

}  // namespace
