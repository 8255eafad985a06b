# Soak drawing script: fills, strokes, text and a layer draw every frame, and prints one line.
import math

def vrpy_main(ctx):
    c = ctx.layer_out_context
    t = ctx.time
    c.set_source_rgba(0.2, 0.5 + 0.5 * math.sin(t), 0.8, 0.7)
    c.arc(ctx.width / 2, ctx.height / 2, 40 + 20 * math.sin(t * 3), 0, 2 * math.pi)
    c.fill()
    c.set_line_width(3)
    c.move_to(0, 0)
    c.line_to(ctx.width, ctx.height)
    c.stroke()
    c.move_to(20, ctx.height - 20)
    c.show_text("frame %d" % ctx.frame)
    ctx.layers[0].draw(c, ctx.width / 4, ctx.height / 4, 0.5, t)
    ctx.layers[1].get_pixel(3, 3)
    print("frame", ctx.frame)
