# pycairo's C callbacks must run in this interpreter without hanging.
import io

def vrpy_main(c):
    data = bytearray(4 * 8 * 8)
    surface = cairo.ImageSurface.create_for_data(data, cairo.FORMAT_ARGB32, 8, 8)
    del surface
    svg = cairo.SVGSurface(io.BytesIO(), 10, 10)
    svg.finish()
    image = cairo.ImageSurface(cairo.FORMAT_ARGB32, 4, 4)
    image.set_mime_data("image/png", b"not really a png")
    del image
    png = io.BytesIO()
    c.layer_out_surface.write_to_png(png)
    assert png.getvalue().startswith(b"\x89PNG"), "no png"
    print("pycairo ok", counter_in_this_interpreter())

def counter_in_this_interpreter():
    global frames_here
    frames_here = globals().get("frames_here", 0) + 1
    return frames_here
