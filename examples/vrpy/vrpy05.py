# vrpy05: layers. "layer 1" is drawn turning and growing half-way between
# point 0 and point 2 with
# draw(ctx, x, y, scale, rotation); the input ("layer 0" when unset) is
# sampled with get_pixel at the four points, and a swatch of each sample
# is painted beside its point.
#   float 0   turns per second of the drawn layer (added to 0.25)
#   float 1   its scale (added to 0.5)
import math  # get_pixel needs math at the script's top level
from typing import TYPE_CHECKING

if TYPE_CHECKING:  # the effect defines these; the import is for editors only
    from vrpy_types import vrpy_context


def vrpy_main(x: "vrpy_context") -> None:
    ctx = x.layer_out_context
    turns = 0.25 + x.floats[0]
    scale = max(0.01, 0.5 + x.floats[1]) * (1.0 + 0.25 * math.sin(x.time * math.pi))

    # draw() works in the context's user space: full-resolution units here,
    # while the layer's own surface is in pixels of the current resolution,
    # 1/N of its size at downsample N. Dividing the scale by the downsample
    # factor draws it at its proper size at every downsample.
    ctx.save()
    (ax, ay), (bx, by) = x.points[0].xy, x.points[2].xy
    cx, cy = (ax + bx) / 2, (ay + by) / 2
    x.layers[1].draw(ctx, cx, cy, scale / x.downsample_y, 2 * math.pi * turns * x.time)
    ctx.restore()

    # get_pixel takes pixels of the layer's surface, so turn full-resolution
    # units into them with the downsample factors.
    source = x.layers[0]
    for p in x.points:
        c = source.get_pixel(p.x * x.downsample_x, p.y * x.downsample_y)
        size = x.height / 12
        ctx.rectangle(p.x - size / 2, p.y - size / 2, size, size)
        ctx.set_source_rgb(c.r, c.g, c.b)
        ctx.fill_preserve()
        ctx.set_source_rgb(1, 1, 1)
        ctx.set_line_width(2)
        ctx.stroke()
