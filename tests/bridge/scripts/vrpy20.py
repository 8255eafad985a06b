# Draws a red rectangle at (10, 4) to (30, 16) in full-resolution units.
loaded_from = __file__

def vrpy_main(c):
    ctx = c.layer_out_context
    ctx.set_antialias(cairo.ANTIALIAS_NONE)
    ctx.set_source_rgb(1, 0, 0)
    ctx.rectangle(10, 4, 20, 12)
    ctx.fill()
    print("file", loaded_from == c.script_path, "__file__" in globals())
