// Byte-string and file routines.
#include "varnu_utils.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void appendFormattedBounded(char* buffer, size_t size, size_t append_limit, const char* format,
                            va_list args) {
    if (format == nullptr) {
        buffer[0] = '\0';
        return;
    }
    size_t length = strnlen(buffer, size - 1);
    if (length > append_limit) return;
    // vsnprintf cuts at the buffer's end and terminates; a formatting
    // failure leaves the text as it was.
    if (std::vsnprintf(buffer + length, size - length, format, args) < 0) buffer[length] = '\0';
}

void clearMem(void* p, int n) {
    // A negative n must stop here, since the cast would turn it into a huge size.
    if (p == nullptr || n <= 0) return;
    std::memset(p, 0, static_cast<size_t>(n));
}

static bool isLineSpace(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

void crushNewlines(char* s) {
    char* out = s;
    bool after_line_end = false;
    for (const char* in = s; *in != '\0'; ++in) {
        // This also absorbs the LF of a CR LF pair: "a\r\n\tb" becomes "a\nb". out never overtakes
        // in, so no unread byte is overwritten.
        if (after_line_end && isLineSpace(*in)) continue;
        after_line_end = false;
        const char c = *in == '\r' ? '\n' : *in;
        *out++ = c;
        if (c == '\n') after_line_end = true;
    }
    *out = '\0';
}

int startsWith(const char* s, const char* prefix) {
    for (; *prefix != '\0'; ++s, ++prefix) {
        // If s is shorter, its terminator mismatches here, so nothing past its end is read.
        if (*s != *prefix) return 0;
    }
    return 1;
}

void splitString(const char* text, const char* separator, VrSplit* split) {
    const size_t separator_length = separator == nullptr ? 0 : std::strlen(separator);
    char* out = split->storage;
    // One byte is always kept for the final terminator.
    char* const last = split->storage + VR_SPLIT_STORAGE - 1;
    split->piece_count = 1;
    split->pieces[0] = out;
    if (text != nullptr) {
        while (*text != '\0' && out < last) {
            // A separator of any length costs one storage byte: "a||b" split at "|" is stored as
            // a, 0, 0, b, 0 and gives three pieces, the middle one empty.
            if (separator_length > 0 && std::strncmp(text, separator, separator_length) == 0) {
                *out++ = '\0';
                split->pieces[split->piece_count++] = out;
                text += separator_length;
            } else {
                *out++ = *text++;
            }
        }
    }
    *out = '\0';
}

char* readFile(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(status.st_size);
    // The extra zeroed byte terminates the text, and makes an empty file yield "" instead of null.
    char* buffer = static_cast<char*>(std::calloc(size + 1, 1));
    if (buffer != nullptr) std::fread(buffer, 1, size, file);  // a short read leaves zeros
    std::fclose(file);
    return buffer;
}

int fileExists(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    std::fclose(file);
    return 1;
}

void freeAt(void** pp) {
    if (pp == nullptr) return;
    std::free(*pp);
    *pp = nullptr;
}

// A separate overload is needed because char** does not convert implicitly to void**.
void freeAt(char** pp) {
    if (pp == nullptr) return;
    std::free(*pp);
    *pp = nullptr;
}
