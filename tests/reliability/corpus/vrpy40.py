# Draws the marker and hangs an object on the context whose __del__ loops for ever, so that the loop comes while the frame cleans up.
class _Stuck(object):
    def __del__(self):
        while True:
            pass

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    ctx.stuck = _Stuck()
