# Keeps the context, output surface, a layer pattern, a layer and a get_data() view on frame 0 and uses them all on later frames.
import cairo

# The file runs again every frame: keep what frame 0 stored.
if "_kept" not in globals():
    _kept = {}

def _use(label, action):
    try:
        action()
        print(label, "ran")
    except Exception as error:
        print(label, "raised", type(error).__name__)

def _paint_kept_context():
    k = _kept["context"]
    k.set_source_rgb(1, 0, 1)
    k.paint()

def _paint_kept_pattern():
    k = cairo.Context(_kept["surface"])
    k.set_source(_kept["pattern"])
    k.paint()

def _write_kept_view():
    view = _kept["view"]
    for i in range(0, len(view), 4096):
        view[i] = 0x7F

def _read_kept_layer():
    import math
    globals()["math"] = math
    _kept["layer"].get_pixel(3, 3)

def _draw_kept_layer(ctx):
    _kept["layer"].draw(ctx.layer_out_context, 50, 50, 1.0, 0.0)

def vrpy_main(ctx):
    if ctx.frame == 0:
        surface = ctx.layer_out_surface
        _kept["context"] = ctx.layer_out_context
        _kept["surface"] = surface
        _kept["layer"] = ctx.layers[0]
        _kept["pattern"] = cairo.SurfacePattern(ctx.layers[0].surface)
        _kept["view"] = surface.get_data()
        _kept["context_object"] = ctx
    else:
        _use("kept context", _paint_kept_context)
        _use("kept pattern", _paint_kept_pattern)
        _use("kept view", _write_kept_view)
        _use("kept layer read", _read_kept_layer)
        _use("kept surface flush", lambda: _kept["surface"].flush())
        _use("kept object", lambda: _kept["context_object"].layer_out_context.paint())
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
