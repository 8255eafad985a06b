# A script with the mistakes the stub lets an editor see before a render.
# Each marked line must be flagged, and nothing else.
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    import cairo
    from vrpy_types import vrpy_context, vrpy_path


def outline(ctx: "cairo.Context", path: "vrpy_path") -> None:
    for p in path.path_points:
        ctx.line_to(p.x, p.y_outt)  # flagged: has no attribute "y_outt"


def vrpy_main(x: "vrpy_context") -> None:
    ctx = x.layer_out_context
    ctx.arc(*x.points[0].xy, x.floats[0], 0, 6.3)
    ctx.set_source_rgb(*x.colours[0].rgb)  # flagged: maybe "colors"?
    x.points[1].x = 3.0  # flagged: is read-only
    radius = x.floats[8]  # flagged: Tuple index out of range
    width = x.layers[0].surface.get_width()  # flagged: Item "int"
    x.layers[1].draw(ctx, 10, 20, 0.5)  # flagged: Missing positional argument "rotation"
    outline(ctx, x.paths[2])  # flagged: Tuple index out of range
    print(radius, width, x.frame + x.time, x.script_path.upper(), x.downsample_x)
