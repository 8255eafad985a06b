# Keeps a numpy array over the output's get_data() on frame 0 and writes through it on later frames.
try:
    import numpy
except ImportError:
    numpy = None

# The file runs again every frame: keep what frame 0 stored.
if "_kept" not in globals():
    _kept = {}

def vrpy_main(ctx):
    if numpy is None:
        print("numpy missing")
    elif ctx.frame == 0:
        _kept["array"] = numpy.frombuffer(ctx.layer_out_surface.get_data(), dtype=numpy.uint8)
    else:
        array = _kept["array"]
        array[::4096] = 0x7F
        print("kept array written", int(array[0]))
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
