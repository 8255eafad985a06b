# Replaces vrpy_object with a class that refuses attributes, vrpy_layer with a function, and the cairo module in sys.modules with an empty one.
import sys
import types
import __main__

class _Refusing(object):
    def __setattr__(self, name, value):
        raise RuntimeError("refusing attribute " + name)

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    __main__.vrpy_object = _Refusing
    __main__.vrpy_layer = lambda surface: surface
    sys.modules["cairo"] = types.ModuleType("cairo")
