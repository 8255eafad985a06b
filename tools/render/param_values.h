// Turns the project's parameter settings into host values, once the plug-in
// has said what each parameter is: constants and keyframes of numbers,
// switches, popups, points and colours, and masks for path parameters.
#pragma once

#include "keyframes.h"
#include "project.h"

#include <varnu_host/host.h>

#include <map>

namespace varnu::render {

// The keyframed parameters by host index.
using Animation = std::map<int32_t, KeyTrack>;

// Applies every setting in order (a later one wins) and returns the
// keyframed ones, which animate() sets for each frame. Throws
// RenderError(parameter) naming the setting, where it was written, and why:
// unknown or ambiguous (with the candidates), wrong kind, out of range.
Animation apply_param_settings(host::Host& host, host::Instance& instance, const Project& project);

// Sets every keyframed parameter to its value at the frame.
void animate(host::Instance& instance, const Animation& animation, int frame);

// The settings keyed the way --list-params shows them: the name when it is
// unique, else the id; for --dry-run.
Json resolved_param_settings(const host::Host& host, const Project& project);

// The registered parameters as a table: host index, id, kind, name,
// default (points for a layer of the given size), range.
std::string param_table(const host::Host& host, int layer_width, int layer_height);

}  // namespace varnu::render
