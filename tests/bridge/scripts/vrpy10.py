# Keeps the frame's context, surfaces, a view of the output's pixels and a
# layer; every later frame uses what the earlier one kept.
def vrpy_main(c):
    global kept
    if "kept" in globals():
        context, surface, view, layer, pattern = kept
        context.set_source_rgb(0, 1, 0)
        context.paint()
        surface.flush()
        view[0:4] = b"\x11\x22\x33\x44"
        total = sum(view[0:64])
        layer.surface.get_data()[0:4] = b"\x55\x66\x77\x88"
        print("old pixel", layer.get_pixel(0, 0).r if "math" in globals() else "-", total >= 0)
        context.set_source(pattern)
        context.paint()
    kept = (c.layer_out_context, c.layer_out_surface, c.layer_out_surface.get_data(),
            c.layers[1], cairo.SurfacePattern(c.layers[0].surface))
