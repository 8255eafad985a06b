// Turns the project's parameter settings into host values, once the plug-in
// has said what each parameter is: constants and keyframes of numbers,
// switches, popups, points and colours, and masks for path parameters.
#pragma once

#include "keyframes.h"
#include "project.h"

#include <varnu_host/host.h>

#include <map>
#include <string>
#include <vector>

namespace varnu::render {

// The keyframed parameters by host index.
using Animation = std::map<int32_t, KeyTrack>;

// The artist's labels by host index, the last for each parameter winning.
// Throws RenderError(parameter) naming where a label was written: one for no
// parameter, one another parameter has too, one that is another parameter's
// registered name (which would then name two).
using ParamLabels = std::map<int32_t, std::string>;
ParamLabels param_labels(const host::Host& host, const Project& project);

// Applies the settings, the last of each parameter winning (the ones it
// replaces are not read, so a --set mends a value the file gets wrong), and
// returns the keyframed ones, which animate() sets for each frame. Throws
// RenderError(parameter) naming the setting, where it was written, and why:
// unknown or ambiguous (with the candidates), wrong kind, out of range; a
// labelled parameter is named by its label first. The labels are checked
// too.
Animation apply_param_settings(host::Host& host, host::Instance& instance, const Project& project);
// One setting, the same way: a keyframed one goes into `animation` (a
// constant takes its parameter out of it); keyframes are read at the rate.
void apply_param_setting(host::Host& host, host::Instance& instance, const ParamSetting& setting,
                         const FrameRate& rate, Animation& animation, const ParamLabels& labels = {});
// The host index a setting names. Throws RenderError(parameter).
int32_t param_index(const host::Host& host, const ParamSetting& setting);

// The eases a key can name as its third element, [frame, value, "ease in"],
// without CSS's names for them.
const std::vector<std::string>& key_ease_names();

// Sets every keyframed parameter to its value at the frame (a sub-frame's fraction too).
void animate(host::Instance& instance, const Animation& animation, double frame);

// A host value as a project file writes it: numbers, true or false for a
// checkbox, a whole number for a popup, [x, y], "#rrggbb".
Json value_to_json(const host::RegisteredParam& param, const host::Value& value);

// A mask as a project file writes it: {"closed": .., "vertices": [[x, y] or
// {"x", "y", "in", "out"}, ...]}.
Json mask_to_json(const host::Mask& mask);

// Every registered parameter as JSON, in registration order with the group
// starts and ends: index, id, kind, name, the artist's "artist_label" when
// given, and as they apply valid and slider ranges, checkbox "label", popup
// choices, default. The table below and the preview's controls are both made from it.
Json param_descriptions(const host::Host& host, int layer_width, int layer_height,
                        const ParamLabels& labels = {});

// The settings keyed the way --list-params shows them: the label when the
// artist gave one, else the name when it is unique, else the id; for
// --dry-run.
Json resolved_param_settings(const host::Host& host, const Project& project);
// The labels the same way, keyed by the name when it is unique, else the id.
Json resolved_labels(const host::Host& host, const Project& project);

// The registered parameters as a table: host index, id, kind, name (and
// label, when any is given), default (points for a layer of the given
// size), range.
std::string param_table(const host::Host& host, int layer_width, int layer_height,
                        const ParamLabels& labels = {});

}  // namespace varnu::render
