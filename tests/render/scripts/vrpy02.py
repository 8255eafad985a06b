# A slow script, so that a render can be interrupted half-way.
import time


def vrpy_main(x):
    time.sleep(0.2)
    ctx = x.layer_out_context
    ctx.set_source_rgb(1, 0, 0)
    ctx.paint()
