# Deletes vrpy_object, vrpy_layer and cairo from __main__ after drawing, so that later frames cannot build their context.
import __main__

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    for name in ("vrpy_object", "vrpy_layer", "cairo"):
        if hasattr(__main__, name):
            delattr(__main__, name)
