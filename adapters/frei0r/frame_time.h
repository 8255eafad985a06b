// The host's time of a frame, turned into the effect's frame: hosts pass a
// time but no frame rate, and not all in the same unit.
#pragma once

#include <string_view>

#include "frame_rate.h"
#include "param_table.h"
#include "varnu_host/host.h"

namespace varnu::adapter {

// "auto" means milliseconds in the programs that pass them (ffmpeg, ffplay),
// seconds in every other.
TimeUnit resolve_time_unit(TimeUnit unit, std::string_view program_name);
// round(seconds x rate); times beyond the reach of a host time clamp to it.
int frame_at(double host_time, TimeUnit unit, const render::FrameRate& rate);
// A render of that frame at full size.
host::RenderSettings frame_settings(int frame, const render::FrameRate& rate);

}  // namespace varnu::adapter
