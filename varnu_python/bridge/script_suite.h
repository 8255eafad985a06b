// The script file a host names through the optional "Varnu Script Suite",
// which stands in for the folder and file parameters when it gives a path.
#ifndef VARNU_BRIDGE_SCRIPT_SUITE_H
#define VARNU_BRIDGE_SCRIPT_SUITE_H

#include <stddef.h>

#include "pf_interface.h"

enum HostScriptFile {
    kHostScriptNone = 0,     // no suite, or no path: the parameters choose
    kHostScriptGiven = 1,    // path holds the host's path
    kHostScriptTooLong = -1  // the host's path does not fit in path; path is ""
};

// Asks the host, silently when it offers no suite, for the instance's
// script file and copies it whole into path (size bytes) or not at all.
HostScriptFile hostScriptFile(PF_InData* in_data, char* path, size_t size);

#endif  // VARNU_BRIDGE_SCRIPT_SUITE_H
