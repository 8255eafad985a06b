#include "atomic_file.h"

#include "failure.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

namespace varnu::render {

namespace {

// Fixed storage so that a signal handler can read it without allocation:
// one slot per write in flight (the renderer's encoder threads each hold
// one). A slot is claimed by a free -> filling swap and published once its
// name is complete.
enum SlotState : int { kFree, kFilling, kPublished };
struct TemporarySlot {
    std::atomic<int> state{kFree};
    char name[4096];
};
TemporarySlot g_slots[32];
std::atomic<mode_t> g_file_mode{0644};

TemporarySlot* publish(const std::string& temporary) {
    if (temporary.size() >= sizeof g_slots[0].name) return nullptr;
    for (TemporarySlot& slot : g_slots) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(slot.name, temporary.c_str(), temporary.size() + 1);
        slot.state = kPublished;
        return &slot;
    }
    return nullptr;  // more writes in flight than slots: this one is not tracked
}

void forget(TemporarySlot* slot) {
    if (slot) slot->state = kFree;
}

constexpr size_t kNameMax = NAME_MAX;  // bytes in one file name
constexpr const char* kSuffix = ".partial";

}  // namespace

void remember_start_umask() {
    mode_t mask = umask(0);
    umask(mask);
    g_file_mode = 0644 & ~mask;
}

std::string temporary_name_for(const std::string& path) {
    std::filesystem::path p(path);
    std::string base = p.filename().string();
    std::string tail = ".";
    tail += std::to_string(getpid());
    tail += kSuffix;
    // A long name is cut and told apart by a hash of the whole, so that the
    // temporary name still fits where the final one does.
    if (1 + base.size() + tail.size() > kNameMax) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "~%016zx", std::hash<std::string>{}(base));
        base = base.substr(0, kNameMax - 1 - tail.size() - std::strlen(hash)) + hash;
    }
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // the chain of operator+ over a temporary.
    std::string name = ".";
    name += base;
    name += tail;
    return (p.parent_path() / name).string();
}

bool is_temporary_name(const std::string& name, long* pid) {
    size_t suffix = std::strlen(kSuffix);
    if (name.size() < 1 + suffix + 2 || name[0] != '.' || name.compare(name.size() - suffix, suffix, kSuffix) != 0)
        return false;
    size_t end = name.size() - suffix, start = name.rfind('.', end - 1);
    if (start == std::string::npos || start == 0 || start + 1 == end) return false;
    long value = 0;
    for (size_t i = start + 1; i < end; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        value = value * 10 + (name[i] - '0');
        if (value > 1L << 40) return false;
    }
    if (pid) *pid = value;
    return true;
}

void remove_temporaries_in_progress() {
    for (TemporarySlot& slot : g_slots)
        if (slot.state.load() == kPublished) unlink(slot.name);
}

void write_atomically(const std::string& path, const std::function<void(const std::string&)>& write) {
    std::string temporary = temporary_name_for(path);
    TemporarySlot* slot = publish(temporary);
    auto abandon = [&] {
        std::remove(temporary.c_str());
        forget(slot);
    };
    try {
        write(temporary);
    } catch (...) {
        abandon();
        throw;
    }
    // The mode the renderer's own umask gives, whatever a script set since.
    if (chmod(temporary.c_str(), g_file_mode.load()) != 0) {
        int error = errno;
        abandon();
        fail(Failure::output, "cannot set the mode of '" + temporary + "': " + std::strerror(error));
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        abandon();
        fail(Failure::output, "cannot rename '" + temporary + "' to '" + path + "': " + std::strerror(error));
    }
    forget(slot);
}

}  // namespace varnu::render
