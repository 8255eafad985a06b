#include "padded_rows.h"

namespace varnu::adapter {

std::string padded_rows_warning(int32_t width, TimeUnit unit, std::string_view program_name) {
    if (unit != TimeUnit::automatic || (program_name != "ffmpeg" && program_name != "ffplay")) return "";
    constexpr int32_t step = kFfmpegRowAlignment / 4;  // pixels of 4 bytes
    if (width <= 0 || width % step == 0) return "";
    const int32_t below = width / step * step, above = below + step;
    std::string widths = below > 0 ? std::to_string(below) + " or " + std::to_string(above) : std::to_string(above);
    return "frames " + std::to_string(width) + " pixels wide: " + std::string(program_name) +
           " pads each row to a multiple of " + std::to_string(kFfmpegRowAlignment) +
           " bytes and its frei0r filter does not say so, so the picture comes out sheared; "
           "widths that work are multiples of " + std::to_string(step) + " (" + widths +
           " here): scale or pad to one first (-vf scale=" + std::to_string(below > 0 ? below : above) +
           ":-2,frei0r=...)";
}

}  // namespace varnu::adapter
