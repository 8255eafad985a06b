"""The frei0r module inside a process that already runs Python, as in a
Python GStreamer application: this interpreter loads the module and drives
it, and its own Python keeps working between frames.

    python3 python_host_test.py MODULE
"""
import ctypes
import sys

WIDTH, HEIGHT = 64, 48
GREY = 0xFF808080

module = ctypes.CDLL(sys.argv[1])
module.f0r_init.restype = ctypes.c_int
module.f0r_construct.restype = ctypes.c_void_p
module.f0r_construct.argtypes = [ctypes.c_uint, ctypes.c_uint]
module.f0r_destruct.argtypes = [ctypes.c_void_p]
module.f0r_set_param_value.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
Frame = ctypes.c_uint32 * (WIDTH * HEIGHT)
module.f0r_update.argtypes = [ctypes.c_void_p, ctypes.c_double, Frame, Frame]


class ParamInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_int), ("explanation", ctypes.c_char_p)]


def param(name):
    for index in range(64):
        info = ParamInfo()
        module.f0r_get_param_info(ctypes.byref(info), index)
        if info.name == name:
            return index
    raise SystemExit("no parameter " + name.decode())


assert module.f0r_init() == 1
instance = module.f0r_construct(WIDTH, HEIGHT)
text = ctypes.c_char_p(b"example1")
module.f0r_set_param_value(instance, ctypes.byref(text), param(b"script"))
off = ctypes.c_double(0.0)
for console in (b"stdout", b"stderr"):
    module.f0r_set_param_value(instance, ctypes.byref(off), param(console))
source, out = Frame(*([GREY] * (WIDTH * HEIGHT))), Frame()
kept = []
for frame in range(3):
    module.f0r_update(instance, frame / 24.0, source, out)
    centre = out[(HEIGHT // 2) * WIDTH + WIDTH // 2]
    # Example 1's disc: colour 1 (red) at 80 % over grey.
    if not (centre & 0xFF > 200 and (centre >> 8) & 0xFF < 60):
        raise SystemExit("frame %d: centre 0x%08x is not the disc's red" % (frame, centre))
    kept.append(sum(range(frame * 1000)))  # this interpreter's own work goes on
    import json
    kept.append(json.loads(json.dumps({"frame": frame}))["frame"])
module.f0r_destruct(instance)
assert kept == [0, 0, 499500, 1, 1999000, 2], kept
print("ok", flush=True)
# A normal exit: Python 3.11 aborts a finalisation that finds
# sub-interpreters alive, so the plug-in must have ended its instances'.
