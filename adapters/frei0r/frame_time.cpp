#include "frame_time.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace varnu::adapter {

TimeUnit resolve_time_unit(TimeUnit unit, std::string_view program_name) {
    if (unit != TimeUnit::automatic) return unit;
    return program_name == "ffmpeg" || program_name == "ffplay" ? TimeUnit::milliseconds
                                                                : TimeUnit::seconds;
}

int frame_at(double host_time, TimeUnit unit, const render::FrameRate& rate) {
    double seconds = unit == TimeUnit::milliseconds ? host_time / 1000.0 : host_time;
    double frame = std::round(seconds * rate.frames_per_second());
    // The host time frame x time_step must fit 32 bits.
    double last = double(std::numeric_limits<int32_t>::max() / rate.time_step);
    if (std::isnan(frame)) return 0;
    return int(std::clamp(frame, -last, last));
}

host::RenderSettings frame_settings(int frame, const render::FrameRate& rate) {
    host::RenderSettings settings;
    settings.time_scale = rate.time_scale;
    settings.time_step = rate.time_step;
    settings.current_time = rate.host_time(frame);
    settings.total_time = std::numeric_limits<int32_t>::max();
    return settings;
}

}  // namespace varnu::adapter
