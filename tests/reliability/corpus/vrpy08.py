# Draws the marker, then recurses without end until RecursionError.
def _down(n):
    return _down(n + 1) + 1

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    _down(0)
