# Draws with NaN, infinite and huge coordinates inside a clip of (700,100)-(900,300), then draws the marker with the frame's context.
import cairo

def _try(action):
    try:
        action()
    except Exception as error:
        print("refused:", type(error).__name__)

def vrpy_main(ctx):
    nan = float("nan")
    inf = float("inf")
    k = cairo.Context(ctx.layer_out_surface)
    k.scale(ctx.downsample_x, ctx.downsample_y)
    k.rectangle(700, 100, 200, 200)
    k.clip()
    k.set_source_rgb(1, 1, 0)
    _try(lambda: (k.move_to(nan, nan), k.line_to(1e300, -1e300), k.stroke()))
    _try(lambda: (k.rectangle(-1e9, -1e9, 2e9, 2e9), k.fill()))
    # Not an infinite radius (cairo loops for ever) nor a NaN angle (cairo
    # aborts the process): library faults no bridge can catch.
    _try(lambda: (k.arc(800, 200, nan, 0, 6.3), k.fill()))
    _try(lambda: (k.arc(800, 200, 1e6, 0, 6.3), k.fill()))
    _try(lambda: (k.move_to(nan, 1e300), k.show_text("hello")))
    _try(lambda: (k.set_line_width(nan), k.move_to(0, 0), k.line_to(10, 10), k.stroke()))
    _try(lambda: (k.translate(1e308, 1e308), k.scale(1e308, 1e308), k.paint()))
    _try(lambda: ctx.layers[0].draw(k, nan, inf, 1e-300, nan))
    _try(lambda: ctx.layers[0].draw(k, 1e9, -1e9, 1e9, 1e9))
    del k
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
