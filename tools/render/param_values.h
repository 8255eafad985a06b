// Turns the project's parameter settings into host values, once the plug-in
// has said what each parameter is: constants and keyframes of numbers,
// switches, popups, points and colours, and masks for path parameters.
#pragma once

#include "project.h"

#include <varnu_host/host.h>

namespace varnu::render {

// Applies every setting in order (a later one wins). Throws
// RenderError(parameter) naming the setting, where it was written, and why:
// unknown or ambiguous (with the candidates), wrong kind, out of range.
void apply_param_settings(host::Host& host, host::Instance& instance, const Project& project);

// The settings keyed the way --list-params shows them: the name when it is
// unique, else the id; for --dry-run.
Json resolved_param_settings(const host::Host& host, const Project& project);

// The registered parameters as a table: host index, id, kind, name,
// default (points for a layer of the given size), range.
std::string param_table(const host::Host& host, int layer_width, int layer_height);

}  // namespace varnu::render
