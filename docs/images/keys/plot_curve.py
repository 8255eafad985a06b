# Plots float 0 over the frames rendered so far: the last frame of a render
# shows the whole curve. Used by render-plots for docs/renderer.md.
# The file runs again every frame in the same namespace: made once.
if "values" not in globals():
    values = []


def vrpy_main(x):
    values.append((x.frame, x.floats[0]))
    ctx = x.layer_out_context
    w, h = x.width, x.height
    left, right, top, bottom = 16, w - 8, 8, h - 16

    def at(frame, value):  # frames 0 to 48, values -20 to 120
        return (left + (right - left) * frame / 48.0,
                bottom - (bottom - top) * (value + 20) / 140.0)

    ctx.set_source_rgb(1, 1, 1)
    ctx.paint()
    ctx.set_line_width(1)
    ctx.set_source_rgb(0.85, 0.85, 0.85)
    for value in (0, 100):
        ctx.move_to(*at(0, value))
        ctx.line_to(*at(48, value))
    for frame in (0, 24, 48):
        ctx.move_to(*at(frame, -20))
        ctx.line_to(*at(frame, 120))
    ctx.stroke()
    ctx.set_source_rgb(0.1, 0.3, 0.8)
    ctx.set_line_width(2.5)
    for i, (frame, value) in enumerate(values):
        (ctx.line_to if i else ctx.move_to)(*at(frame, value))
    ctx.stroke()
