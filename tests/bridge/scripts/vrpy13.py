# Paints layer 0 with draw() on a context with no scaling of its own.
def vrpy_main(c):
    ctx = cairo.Context(c.layer_out_surface)
    ctx.set_antialias(cairo.ANTIALIAS_NONE)
    scale = c.floats[0]
    rotation = c.floats[1]
    try:
        c.layers[0].draw(ctx, c.points[0].x, c.points[0].y, scale, rotation)
    except ZeroDivisionError:
        print("ZeroDivisionError")
