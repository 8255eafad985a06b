// The plug-in the renderer loads when none is named: the one built with it.
#pragma once

#include <string>

namespace varnu::render {

// A renderer run from its build folder loads the plug-in of that build
// tree; any other copy (installed, unpacked from the package, moved with its
// prefix) loads the plug-in installed beside it, found from its own place.
// Empty when the program was built without a plug-in.
std::string default_plugin();

}  // namespace varnu::render
