#include "bridge/script_folders.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The build-time folders are written without the trailing "/".
static char g_artist_folder[kScriptFolderSize] = VARNU_ARTIST_SCRIPT_DIR "/";
static const char kExamplesFolder[] = VARNU_EXAMPLES_SCRIPT_DIR "/";

static_assert(sizeof(VARNU_ARTIST_SCRIPT_DIR "/") <= kScriptFolderSize,
              "the artist's script folder is too long");

bool isSafeScriptPathText(const char* text) {
    for (const unsigned char* c = (const unsigned char*)text; *c != 0; ++c) {
        if (*c == '"' || *c == '\\' || *c < 0x20 || *c == 0x7f) return false;
    }
    return true;
}

void readScriptFolderOverride(void) {
    snprintf(g_artist_folder, sizeof(g_artist_folder), "%s", VARNU_ARTIST_SCRIPT_DIR "/");
    const char* value = getenv("VARNU_SCRIPT_FOLDER");
    if (value == nullptr || value[0] == '\0') return;
    const char* why = nullptr;
    size_t length = strlen(value);
    if (!isSafeScriptPathText(value)) {
        why = "it holds a quote, a backslash or a control character";
    } else if (value[length - 1] != '/') {
        why = "it must end with \"/\"";
    } else if (length >= sizeof(g_artist_folder)) {
        why = "it is too long";
    }
    if (why != nullptr) {
        // The value itself is not echoed: it may hold terminal control characters.
        fprintf(stderr, "varnu python: VARNU_SCRIPT_FOLDER is ignored (%s); scripts are read from %s\n",
                why, g_artist_folder);
        return;
    }
    memcpy(g_artist_folder, value, length + 1);
}

const char* artistScriptFolder(void) { return g_artist_folder; }

const char* examplesScriptFolder(void) { return kExamplesFolder; }
