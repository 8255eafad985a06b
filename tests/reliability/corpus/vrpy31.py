# Installs a trace function that raises on every call, after drawing the marker.
import sys

def _tracer(frame, event, arg):
    raise RuntimeError("the tracer raises")

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    sys.settrace(_tracer)
    sys.setprofile(_tracer)
