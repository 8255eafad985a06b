// Byte-string and file routines shared by effects built on the framework.
// Strings are zero-terminated bytes; no character set is assumed.
#ifndef VARNU_UTILS_H
#define VARNU_UTILS_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

enum {
    // Bytes of VrSplit::storage: texts up to VR_SPLIT_STORAGE - 1 bytes split whole.
    VR_SPLIT_STORAGE = 3000,
    // Every piece takes at least its terminator in storage, so this many
    // pointers can never overflow.
    VR_SPLIT_MAX_PIECES = VR_SPLIT_STORAGE
};

// The result of splitString. pieces point into storage, so a filled record
// is used where it was filled and never copied or moved.
typedef struct {
    int32_t piece_count;                // at least 1
    char storage[VR_SPLIT_STORAGE];     // the pieces back to back, each zero-ended
    char* pieces[VR_SPLIT_MAX_PIECES];  // pieces[i] for i < piece_count
} VrSplit;

// Appends printf-formatted text to the zero-ended text in buffer (size
// bytes) while that text holds at most append_limit characters; otherwise
// drops the append. The append is cut so that the text always keeps its
// terminator. A null format empties the text instead. Every bounded text
// buffer of the framework appends this way.
void appendFormattedBounded(char* buffer, size_t size, size_t append_limit, const char* format,
                            va_list args) __attribute__((format(printf, 4, 0)));

// Zeroes n bytes at p; n <= 0 does nothing.
void clearMem(void* p, int n);

// Rewrites s in place: CR becomes LF, blank lines and the indentation (tabs,
// spaces) at the start of every line after the first are dropped.
void crushNewlines(char* s);

// 1 when s begins with prefix (an empty prefix always matches), else 0.
int startsWith(const char* s, const char* prefix);

// Splits text at every non-overlapping occurrence of separator into split.
// A text whose pieces would not fit in storage is cut: the pieces end where
// storage runs out (after VR_SPLIT_STORAGE - 1 bytes of separators and
// text), and nothing is written past storage or pieces. An empty (or null)
// separator never matches: the whole text is one piece. A null text gives
// one empty piece.
void splitString(const char* text, const char* separator, VrSplit* split);

// The whole of a regular file in a new zero-terminated buffer of size + 1
// bytes (a short read leaves the rest zero); the caller frees it with free()
// or freeAt(). Null when the file cannot be opened, when its size cannot be
// read from the opened file's status (including anything that is not a
// regular file: directories, pipes, devices), or when memory runs out.
char* readFile(const char* path);

// 1 when path can be opened for reading, else 0. On Linux a directory can,
// though readFile gives null for it.
int fileExists(const char* path);

// Frees *pp (if not null) and sets it to null; a null pp does nothing.
void freeAt(void** pp);
void freeAt(char** pp);

#endif  // VARNU_UTILS_H
