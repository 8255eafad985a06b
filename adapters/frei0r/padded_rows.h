// Hosts that pad a frame's rows but pass no row length: ffmpeg's frei0r
// filter hands over frames whose rows it aligned, and the module, which
// takes rows as packed, sees them sheared. It cannot mend that, but it can
// say so and name the widths that work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "param_table.h"

namespace varnu::adapter {

// ffmpeg aligns each row of a frame it allocates to this many bytes.
inline constexpr int32_t kFfmpegRowAlignment = 64;

// The line to say for frames of this width, or "" when the rows are packed
// or the module cannot tell: only when the program is ffmpeg or ffplay and
// the time unit is left to `auto` (which knows the program by its name).
std::string padded_rows_warning(int32_t width, TimeUnit unit, std::string_view program_name);

}  // namespace varnu::adapter
