// The Python text that defines what scripts see: the point, colour, path,
// layer and object classes. It runs once, on its own, in every new instance
// interpreter, after the script folders are put on sys.path.
#ifndef VARNU_BRIDGE_PRELUDE_H
#define VARNU_BRIDGE_PRELUDE_H

extern const char kVrpyPrelude[];

#endif  // VARNU_BRIDGE_PRELUDE_H
