# Deletes _vrpy_context from __main__ inside vrpy_main, after drawing the marker.
import __main__

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    del __main__._vrpy_context
