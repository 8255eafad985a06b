# vrpy01: text and shapes driven by the parameters.
#   float 0   disc radius (added to a base of 60)
#   float 1   line width (added to 4)
#   point 0   and point 2: the disc sits half-way between them
#   point 3   and point 2: the ends of a bar; the title stands on point 3
#   color 0   title, color 1 disc, color 2 bar, color 3 outline
import cairo
from typing import TYPE_CHECKING

if TYPE_CHECKING:  # the effect defines these; the import is for editors only
    from vrpy_types import vrpy_context


def vrpy_main(x: "vrpy_context") -> None:
    ctx = x.layer_out_context
    radius = max(1.0, 60.0 + x.floats[0])
    line = max(0.5, 4.0 + x.floats[1])

    # A disc with an outline, half-way between point 0 and point 2.
    (ax, ay), (bx, by) = x.points[0].xy, x.points[2].xy
    ctx.arc((ax + bx) / 2, (ay + by) / 2, radius, 0, 2 * 3.14159265)
    ctx.set_source_rgba(*x.colors[1].rgb, 0.8)
    ctx.fill_preserve()
    ctx.set_source_rgb(*x.colors[3].rgb)
    ctx.set_line_width(line)
    ctx.stroke()

    # A bar from point 3 to point 2.
    ctx.move_to(*x.points[3].xy)
    ctx.line_to(*x.points[2].xy)
    ctx.set_source_rgb(*x.colors[2].rgb)
    ctx.set_line_width(line * 3)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.stroke()

    # The title above the bar, sized to the frame's height.
    size = x.height / 10.0
    ctx.select_font_face("sans-serif", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    ctx.set_font_size(size)
    ctx.set_source_rgb(*x.colors[0].rgb)
    px, py = x.points[3].xy
    ctx.move_to(px, py - size * 0.6)
    ctx.show_text("varnu python")
