# vrpy01: text and shapes driven by the parameters.
#   float 0   circle radius (added to a base of 60)
#   float 1   line width of the outline (added to 4)
#   point 0   where the title goes; point 1 the circle's centre
#   point 2   and point 3: the ends of a bar
#   color 0   title, color 1 circle, color 2 bar, color 3 outline
import cairo


def vrpy_main(x):
    ctx = x.layer_out_context
    radius = max(1.0, 60.0 + x.floats[0])
    line = max(0.5, 4.0 + x.floats[1])

    # A disc with an outline, at point 1.
    cx, cy = x.points[1].xy
    ctx.arc(cx, cy, radius, 0, 2 * 3.14159265)
    ctx.set_source_rgba(*x.colors[1].rgb, 0.8)
    ctx.fill_preserve()
    ctx.set_source_rgb(*x.colors[3].rgb)
    ctx.set_line_width(line)
    ctx.stroke()

    # A bar from point 2 to point 3.
    ctx.move_to(*x.points[2].xy)
    ctx.line_to(*x.points[3].xy)
    ctx.set_source_rgb(*x.colors[2].rgb)
    ctx.set_line_width(line * 3)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.stroke()

    # The title, sized to the frame's height.
    ctx.select_font_face("sans-serif", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    ctx.set_font_size(x.height / 10.0)
    ctx.set_source_rgb(*x.colors[0].rgb)
    px, py = x.points[0].xy
    ctx.move_to(px, py + x.height / 10.0)
    ctx.show_text("varnu python")
