# Draws the marker, then sleeps an hour with time.sleep inside vrpy_main.
import time

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    time.sleep(3600)
