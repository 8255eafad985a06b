#include "host_text.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace varnu::adapter {

namespace {

size_t page_size() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

// Copies `length` bytes from `at` into `to` through the kernel, which
// reports an unmapped source as an error instead of faulting: first as a
// read of this process's own memory, and where that is not allowed (some
// sandboxes) by writing the bytes into a pipe.
bool copy_readable(const void* at, void* to, size_t length) {
    iovec local{to, length};
    iovec remote{const_cast<void*>(at), length};
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got == ssize_t(length)) return true;
    if (got >= 0 || errno == EFAULT) return false;
    int ends[2];
    if (pipe(ends) != 0) return false;
    bool copied = write(ends[1], at, length) == ssize_t(length) && read(ends[0], to, length) == ssize_t(length);
    close(ends[0]);
    close(ends[1]);
    return copied;
}

// Text a person typed or a host stored: no control bytes but whitespace.
bool looks_like_text(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return false;
    return true;
}

}  // namespace

std::optional<std::string> read_text(const void* at, size_t limit) {
    if (at == nullptr) return std::nullopt;
    std::string text;
    auto address = reinterpret_cast<uintptr_t>(at);
    char chunk[4096];
    // A page at a time: a page is readable or not as a whole.
    while (text.size() <= limit) {
        size_t length = page_size() - address % page_size();
        if (length > sizeof chunk) length = sizeof chunk;
        if (!copy_readable(reinterpret_cast<const void*>(address), chunk, length)) return std::nullopt;
        if (const void* nul = std::memchr(chunk, 0, length)) {
            text.append(chunk, size_t(static_cast<const char*>(nul) - chunk));
            if (text.size() > limit) return std::nullopt;
            return text;
        }
        text.append(chunk, length);
        address += length;
    }
    return std::nullopt;
}

std::optional<std::string> host_text(const void* param) {
    const char* pointed = nullptr;
    if (param == nullptr) return std::nullopt;
    if (copy_readable(param, &pointed, sizeof pointed)) {
        if (pointed == nullptr) return std::string();  // frei0r's pointer to no text
        std::optional<std::string> text = read_text(pointed, kLongestText);
        if (text && looks_like_text(*text)) return text;
    }
    // The bytes of a pointer are not text: what the host passed is the text.
    std::optional<std::string> itself = read_text(param, kLongestText);
    if (itself && looks_like_text(*itself)) return itself;
    return std::nullopt;
}

}  // namespace varnu::adapter
