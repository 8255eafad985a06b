# vrpy04: a mask path, filled and stroked. Path points carry their in and
# out tangents, so the outline is drawn with curves exactly as the mask has
# them. With no mask on "path 0", the four points make a closed shape.
#   path 0    the mask to draw; path 1 is stroked only, dashed
#   color 0   fill, color 1 outline
#   float 0   outline width (added to 6)
from typing import TYPE_CHECKING

if TYPE_CHECKING:  # the effect defines these; the import is for editors only
    import cairo
    from vrpy_types import vrpy_context, vrpy_path


def trace(ctx: "cairo.Context", path: "vrpy_path") -> bool:
    pts = path.path_points
    if not pts:
        return False
    ctx.move_to(pts[0].x, pts[0].y)
    for a, b in zip(pts, pts[1:]):
        ctx.curve_to(a.x_out, a.y_out, b.x_in, b.y_in, b.x, b.y)
    if path.is_closed:
        ctx.close_path()
    return True


def vrpy_main(x: "vrpy_context") -> None:
    ctx = x.layer_out_context
    width = max(0.5, 6.0 + x.floats[0])
    if not trace(ctx, x.paths[0]):
        print("no mask on path 0: drawing the four points instead")
        ctx.move_to(*x.points[0].xy)
        for p in x.points[1:]:
            ctx.line_to(*p.xy)
        ctx.close_path()
    ctx.set_source_rgba(*x.colors[0].rgb, 0.5)
    ctx.fill_preserve()
    ctx.set_source_rgb(*x.colors[1].rgb)
    ctx.set_line_width(width)
    ctx.stroke()

    if trace(ctx, x.paths[1]):
        ctx.set_dash([width * 3, width * 2])
        ctx.set_source_rgb(*x.colors[2].rgb)
        ctx.set_line_width(width)
        ctx.stroke()
