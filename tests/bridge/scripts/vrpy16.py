# Makes the next frame's "import cairo" fail, or give a module without its table.
import types

def vrpy_main(c):
    if c.floats[0] == 1:
        sys.modules["cairo"] = None
    else:
        sys.modules["cairo"] = types.ModuleType("cairo")
