// Text parameters as hosts hand them over: a pointer to a char* (frei0r's
// form) or the char* itself (GStreamer's element on a playing pipeline),
// read without faulting on unmapped memory.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_text.h"

using varnu::adapter::host_text;
using varnu::adapter::read_text;

namespace {

// Two pages: the first readable, the second not, so that text placed at the
// first page's end is followed by unmapped memory.
struct GuardedPage {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    char* base = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    GuardedPage() { mprotect(base + page, page, PROT_NONE); }
    ~GuardedPage() { munmap(base, 2 * page); }
    // The text with its NUL as the last bytes before the unreadable page.
    char* at_end(const char* text) {
        size_t length = std::strlen(text) + 1;
        char* at = base + page - length;
        std::memcpy(at, text, length);
        return at;
    }
    char* unreadable() const { return base + page; }
};

TEST(HostText, TellsAPointerToTextFromTheTextItself) {
    GuardedPage guarded;
    std::string long_text(3 * 4096, 'x');  // spans pages
    const char* texts[] = {"example4", "0", "", "0.25/0.25 0.75/0.25\t0.5/0.9", long_text.c_str()};
    for (const char* text : texts) {
        char* copy = strdup(text);
        char* pointer = copy;
        EXPECT_EQ(host_text(&pointer), text) << "frei0r's pointer to the text";
        EXPECT_EQ(host_text(copy), text) << "the text itself";
        free(copy);
    }
    // Short text right before an unmapped page: reading a pointer's worth
    // of bytes there must not fault.
    for (const char* text : {"7", "ex", "abcdef"}) EXPECT_EQ(host_text(guarded.at_end(text)), text);
    char* null_text = nullptr;
    EXPECT_EQ(host_text(&null_text), "");
}

TEST(HostText, RefusesWhatIsNotReadableText) {
    GuardedPage guarded;
    EXPECT_EQ(read_text(guarded.unreadable(), 100), std::nullopt);
    EXPECT_EQ(read_text(nullptr, 100), std::nullopt);
    // No NUL before the unmapped page.
    std::memset(guarded.base, 'a', guarded.page);
    EXPECT_EQ(read_text(guarded.base, 2 * guarded.page), std::nullopt);
    EXPECT_EQ(read_text(guarded.at_end("abc"), 2), std::nullopt) << "longer than the limit";
    // Bytes that are neither a pointer to text nor text.
    char control[] = "\x01\x02\x03\x04\x05\x06\x07\x08";
    EXPECT_EQ(host_text(control), std::nullopt);
}

}  // namespace
