# Hangs an object whose __del__ raises on the context, so the error comes while the frame cleans up, then draws the marker.
class _Grumpy(object):
    def __del__(self):
        raise RuntimeError("raised from __del__")

def vrpy_main(ctx):
    ctx.grumpy = _Grumpy()
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
