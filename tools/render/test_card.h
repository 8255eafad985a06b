// The built-in input when none is given: a test card of any size, so that a
// first render needs no files.
#pragma once

#include <varnu_host/world.h>

namespace varnu::render {

// Opaque: seven colour bars over the top two thirds, a grey ramp below,
// a grid line every twelfth of the width and height (off the parameters'
// default points at 10% and 90%, so samples there show the bars), and a
// white centre cross.
host::World make_test_card(int width, int height);

}  // namespace varnu::render
