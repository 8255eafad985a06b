# Sabotages builtins after drawing: print raises, and every import fails from the next statement on.
import builtins

def _refuse(*args, **kwargs):
    raise ImportError("imports are sabotaged")

def _loud(*args, **kwargs):
    raise RuntimeError("print is sabotaged")

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    builtins.print = _loud
    builtins.__import__ = _refuse
