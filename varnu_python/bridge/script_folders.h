// The two script folders. Both are fixed at build time; the artist's folder
// can be replaced at run time by the host through VARNU_SCRIPT_FOLDER, read
// once at global set-up. Folders reach Python as values, never as source
// text, so any byte but the bar may stand in them: the artist's folder also
// names the folder popup's first choice, which a bar would split.
#ifndef VARNU_BRIDGE_SCRIPT_FOLDERS_H
#define VARNU_BRIDGE_SCRIPT_FOLDERS_H

#ifndef VARNU_ARTIST_SCRIPT_DIR
#error "VARNU_ARTIST_SCRIPT_DIR must name the artist's script folder"
#endif
#ifndef VARNU_EXAMPLES_SCRIPT_DIR
#error "VARNU_EXAMPLES_SCRIPT_DIR must name the built-in examples folder"
#endif

enum { kScriptFolderSize = 300 };

// Reads VARNU_SCRIPT_FOLDER. A relative value is made absolute against the
// working folder of the moment, so that a script that changes folder does
// not lose its own. A value that cannot name the popup's choice (a bar or a
// control character), has no trailing "/" or is too long is ignored with one
// line on stderr, and the build-time folder stays.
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

#endif  // VARNU_BRIDGE_SCRIPT_FOLDERS_H
