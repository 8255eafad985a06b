// The two script folders, fixed at build time. The build refuses folders
// holding a quote or a backslash, so they can stand in generated Python
// string literals as they are.
#ifndef VARNU_BRIDGE_SCRIPT_FOLDERS_H
#define VARNU_BRIDGE_SCRIPT_FOLDERS_H

#ifndef VARNU_ARTIST_SCRIPT_DIR
#error "VARNU_ARTIST_SCRIPT_DIR must name the artist's script folder"
#endif
#ifndef VARNU_EXAMPLES_SCRIPT_DIR
#error "VARNU_EXAMPLES_SCRIPT_DIR must name the built-in examples folder"
#endif

#endif  // VARNU_BRIDGE_SCRIPT_FOLDERS_H
