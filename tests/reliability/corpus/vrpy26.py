# Draws the marker and prints every value of the context, for parameters the host sets to extremes.
def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    print("frame", ctx.frame, "time", ctx.time, "size", ctx.width, ctx.height)
    print("floats", ctx.floats)
    print("points", [p.xy for p in ctx.points])
    print("paths", [len(p.path_points) for p in ctx.paths])
    print("layers", [type(l.surface).__name__ for l in ctx.layers])
