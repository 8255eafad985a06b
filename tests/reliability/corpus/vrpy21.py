# Uses the pycairo calls that call back into Python: create_for_data freed, write_to_png to BytesIO, an SVG surface on BytesIO, set_mime_data.
import gc
import io
import cairo

def vrpy_main(ctx):
    data = bytearray(64 * 64 * 4)
    own = cairo.ImageSurface.create_for_data(data, cairo.FORMAT_ARGB32, 64, 64)
    k = cairo.Context(own)
    k.set_source_rgb(1, 0, 0)
    k.paint()
    del k
    own.set_mime_data("image/png", b"not really a png")
    png = io.BytesIO()
    own.write_to_png(png)
    del own
    gc.collect()
    svg_buffer = io.BytesIO()
    svg = cairo.SVGSurface(svg_buffer, 32, 32)
    cairo.Context(svg).paint()
    svg.finish()
    del svg
    gc.collect()
    print("png", len(png.getvalue()) > 0, "svg", len(svg_buffer.getvalue()) > 0, "red", data[2] == 255)
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
