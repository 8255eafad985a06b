# Three balls, still and moving 50 and 100 pixels a frame, labelled: the
# motion blur picture of docs/renderer.md.
import math


def vrpy_main(x):
    ctx = x.layer_out_context
    ctx.set_source_rgb(0.08, 0.09, 0.12)
    ctx.paint()
    ctx.set_font_size(13)
    for row, speed in enumerate((0, 50, 100)):
        cy = 30 + row * 50
        cx = 150 + speed * (x.time * x.rate - x.frame)
        ctx.set_source_rgb(1.0, 0.8, 0.2)
        ctx.arc(cx, cy, 16, 0, 2 * math.pi)
        ctx.fill()
        ctx.set_source_rgb(0.8, 0.8, 0.8)
        ctx.move_to(300, cy + 5)
        ctx.show_text("%d px a frame" % speed)
