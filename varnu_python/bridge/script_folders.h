// The two script folders. Both are fixed at build time; the artist's folder
// can be replaced at run time by the host through VARNU_SCRIPT_FOLDER, read
// once at global set-up. The build refuses folders holding a quote, a
// backslash or a bar, and the override is checked the same way for the
// first two, so either can stand in generated Python string literals as it
// is; the build-time artist's folder also names the folder popup's first
// choice, which a bar would split.
#ifndef VARNU_BRIDGE_SCRIPT_FOLDERS_H
#define VARNU_BRIDGE_SCRIPT_FOLDERS_H

#ifndef VARNU_ARTIST_SCRIPT_DIR
#error "VARNU_ARTIST_SCRIPT_DIR must name the artist's script folder"
#endif
#ifndef VARNU_EXAMPLES_SCRIPT_DIR
#error "VARNU_EXAMPLES_SCRIPT_DIR must name the built-in examples folder"
#endif

enum { kScriptFolderSize = 300 };

// Reads VARNU_SCRIPT_FOLDER. A value that is not safe to use (a quote, a
// backslash, a bar or a control character, no trailing "/", too long) is
// ignored with one line on stderr, and the build-time folder stays.
void readScriptFolderOverride(void);

// The folder popup's choices, "<artist folder>|built-in examples": the
// parameter table points at it, and the host copies it at parameter set-up,
// after the override is read.
extern char g_script_folder_choices[];

// A relative built-in examples folder is relative to the plug-in's own
// folder (an installed tree may move): found once, at global set-up. A
// folder that cannot be found or used is reported with one line on stderr.
void locateExamplesFolder(void);

// Each ends with "/".
const char* artistScriptFolder(void);
const char* examplesScriptFolder(void);

// Whether a path may stand in a generated Python string literal.
bool isSafeScriptPathText(const char* text);

#endif  // VARNU_BRIDGE_SCRIPT_FOLDERS_H
