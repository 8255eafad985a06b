# Draws the marker, then calls sys.exit(3) inside vrpy_main.
import sys

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    sys.exit(3)
