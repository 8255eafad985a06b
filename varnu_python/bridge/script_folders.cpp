#include "bridge/script_folders.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// The build-time folders are written without the trailing "/".
static char g_artist_folder[kScriptFolderSize] = VARNU_ARTIST_SCRIPT_DIR "/";
static const char kBuiltExamplesFolder[] = VARNU_EXAMPLES_SCRIPT_DIR "/";
static char g_examples_folder[kScriptFolderSize] = VARNU_EXAMPLES_SCRIPT_DIR "/";

static_assert(sizeof(VARNU_ARTIST_SCRIPT_DIR "/") <= kScriptFolderSize,
              "the artist's script folder is too long");

static const char kExamplesChoice[] = "|built-in examples";
char g_script_folder_choices[kScriptFolderSize + sizeof(kExamplesChoice)] =
    VARNU_ARTIST_SCRIPT_DIR "/|built-in examples";
static_assert(sizeof(VARNU_EXAMPLES_SCRIPT_DIR "/") <= kScriptFolderSize,
              "the built-in examples folder is too long");

// Whether the text can stand as the popup's choice: no bar, which would
// split the choices, and no control character.
static bool isChoiceText(const char* text) {
    for (const unsigned char* c = (const unsigned char*)text; *c != 0; ++c) {
        if (*c == '|' || *c < 0x20 || *c == 0x7f) return false;
    }
    return true;
}

static void setArtistFolder(const char* folder) {
    snprintf(g_artist_folder, sizeof(g_artist_folder), "%s", folder);
    snprintf(g_script_folder_choices, sizeof(g_script_folder_choices), "%s%s", folder, kExamplesChoice);
}

void readScriptFolderOverride(void) {
    setArtistFolder(VARNU_ARTIST_SCRIPT_DIR "/");
    const char* value = getenv("VARNU_SCRIPT_FOLDER");
    if (value == nullptr || value[0] == '\0') return;
    const char* why = nullptr;
    size_t length = strlen(value);
    char absolute[kScriptFolderSize];
    char here[PATH_MAX];
    if (!isChoiceText(value)) {
        why = "it holds a bar or a control character";
    } else if (value[length - 1] != '/') {
        why = "it must end with \"/\"";
    } else if (value[0] != '/' && getcwd(here, sizeof(here)) == nullptr) {
        why = "it is relative and the working folder is not known";
    } else {
        int n = value[0] == '/' ? snprintf(absolute, sizeof(absolute), "%s", value)
                                : snprintf(absolute, sizeof(absolute), "%s/%s",
                                           strcmp(here, "/") == 0 ? "" : here, value);
        if (n < 0 || (size_t)n >= sizeof(absolute)) {
            why = "it is too long";
        } else if (!isChoiceText(absolute)) {
            why = "the working folder holds a bar or a control character";
        }
    }
    if (why != nullptr) {
        // The value itself is not echoed: it may hold terminal control characters.
        fprintf(stderr, "varnu python: VARNU_SCRIPT_FOLDER is ignored (%s); scripts are read from %s\n",
                why, g_artist_folder);
        return;
    }
    setArtistFolder(absolute);
}

const char* artistScriptFolder(void) { return g_artist_folder; }

// The built-in examples folder beside the plug-in's folder: by its real path
// when it is there, else as joined. snprintf's count, or -1.
static int joinExamplesFolder(const char* plugin_folder) {
    char joined[PATH_MAX];
    char real[PATH_MAX];
    int n = snprintf(joined, sizeof(joined), "%s/%s", plugin_folder, kBuiltExamplesFolder);
    if (n < 0 || (size_t)n >= sizeof(joined)) return -1;
    if (realpath(joined, real) != nullptr)
        return snprintf(g_examples_folder, sizeof(g_examples_folder), "%s/", real);
    return snprintf(g_examples_folder, sizeof(g_examples_folder), "%s", joined);
}

void locateExamplesFolder(void) {
    if (kBuiltExamplesFolder[0] == '/') return;
    const char* why = nullptr;
    char plugin[PATH_MAX];
    Dl_info info;
    if (dladdr((void*)&locateExamplesFolder, &info) == 0 || info.dli_fname == nullptr ||
        realpath(info.dli_fname, plugin) == nullptr) {
        why = "the plug-in's own folder is not known";
    } else {
        *strrchr(plugin, '/') = '\0';  // realpath gives an absolute path: there is a slash
        int n = joinExamplesFolder(plugin);
        if (n < 0 || (size_t)n >= sizeof(g_examples_folder)) why = "its path is too long";
    }
    if (why != nullptr) {
        snprintf(g_examples_folder, sizeof(g_examples_folder), "%s", kBuiltExamplesFolder);
        fprintf(stderr, "varnu python: the built-in examples folder beside the plug-in cannot be used (%s)\n",
                why);
    }
}

const char* examplesScriptFolder(void) { return g_examples_folder; }
