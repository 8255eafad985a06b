# Replaces cairo.Context and cairo.ImageSurface in the shared cairo module, after drawing the marker.
import cairo

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    cairo.Context = None
    cairo.ImageSurface = None
