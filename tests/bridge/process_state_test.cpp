// A frame's script runs in the host's process: the working directory, the
// file mode mask and descriptors 0 to 2 it changes are put back by the end
// of the frame.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge_fixture.h"

namespace bridge_test {
namespace {

constexpr int kProcessChangingScript = 62;

// The file each of descriptors 0 to 2 names, "closed" for none.
std::string standardStreams() {
    std::string files;
    for (int fd = 0; fd < 3; ++fd) {
        struct stat status;
        if (fstat(fd, &status) != 0) files += "closed ";
        else files += std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + " ";
    }
    return files;
}

std::string workingDirectory() {
    char path[PATH_MAX];
    return getcwd(path, sizeof path) != nullptr ? path : "(none)";
}

TEST_F(BridgeTest, AFramePutsBackTheWorkingDirectoryTheMaskAndTheStandardStreams) {
    // Streams that differ from one another, so that one put back in the
    // wrong place shows.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    int kept_input = dup(0);
    ASSERT_EQ(dup2(pipe_ends[0], 0), 0);
    mode_t kept_mask = umask(027);
    std::string directory = workingDirectory();
    std::string streams = standardStreams();
    ASSERT_NE(directory, "/");

    Instance& instance = newInstance();
    for (int frame = 0; frame < 2; ++frame) {
        RenderSettings settings;
        settings.current_time = frame;
        render(instance, kProcessChangingScript, settings);
        EXPECT_TRUE(contains(stdout_, "cwd / took 1")) << stdout_;
        EXPECT_EQ(workingDirectory(), directory);
        mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(mask, mode_t(027));
        EXPECT_EQ(standardStreams(), streams) << "frame " << frame;
    }
    umask(kept_mask);
    dup2(kept_input, 0);
    close(kept_input);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

}  // namespace
}  // namespace bridge_test
