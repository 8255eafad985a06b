# vrpy02: an animation over time. A clock hand turns once every four
# seconds and a ball bounces across the frame; both follow x.time, so the
# frame rate changes only how finely the motion is sampled.
#   float 0   seconds per turn of the hand (added to 4)
#   color 0   hand, color 1 ball
import math
from typing import TYPE_CHECKING

if TYPE_CHECKING:  # the effect defines these; the import is for editors only
    from vrpy_types import vrpy_context


def vrpy_main(x: "vrpy_context") -> None:
    ctx = x.layer_out_context
    w, h = x.width, x.height
    period = max(0.1, 4.0 + x.floats[0])

    # The hand, from the centre.
    angle = 2 * math.pi * x.time / period - math.pi / 2
    length = min(w, h) * 0.4
    ctx.move_to(w / 2, h / 2)
    ctx.line_to(w / 2 + length * math.cos(angle), h / 2 + length * math.sin(angle))
    ctx.set_source_rgb(*x.colors[0].rgb)
    ctx.set_line_width(h / 40)
    ctx.stroke()

    # The ball: across in two seconds, bouncing twice a second.
    across = (x.time / 2.0) % 1.0
    bounce = abs(math.sin(math.pi * 2 * x.time))
    r = h / 16
    ctx.arc(r + across * (w - 2 * r), h - r - bounce * h * 0.5, r, 0, 2 * math.pi)
    ctx.set_source_rgb(*x.colors[1].rgb)
    ctx.fill()

    # The frame number and time, bottom left.
    ctx.set_font_size(h / 20)
    ctx.set_source_rgb(1, 1, 1)
    ctx.move_to(w * 0.02, h * 0.97)
    ctx.show_text("frame %d  %.3f s" % (x.frame, x.time))
