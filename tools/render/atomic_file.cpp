#include "atomic_file.h"

#include "failure.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace varnu::render {

namespace {

// Fixed storage so that a signal handler can read it without allocation.
char g_temporary[4096];
std::atomic<bool> g_writing{false};

}  // namespace

std::string temporary_name_for(const std::string& path) {
    std::filesystem::path p(path);
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // the chain of operator+ over a temporary.
    std::string name = ".";
    name += p.filename().string();
    name += '.';
    name += std::to_string(getpid());
    name += ".partial";
    return (p.parent_path() / name).string();
}

const char* temporary_in_progress() { return g_writing.load() ? g_temporary : nullptr; }

void write_atomically(const std::string& path, const std::function<void(const std::string&)>& write) {
    std::string temporary = temporary_name_for(path);
    bool tracked = temporary.size() < sizeof g_temporary;
    if (tracked) {
        std::memcpy(g_temporary, temporary.c_str(), temporary.size() + 1);
        g_writing = true;
    }
    auto forget = [&] {
        g_writing = false;
        std::remove(temporary.c_str());
    };
    try {
        write(temporary);
    } catch (...) {
        forget();
        throw;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        forget();
        fail(Failure::output, "cannot rename '" + temporary + "' to '" + path + "': " +
                                  std::strerror(error));
    }
    g_writing = false;
}

}  // namespace varnu::render
