# Lowers the recursion limit to 30 for good after drawing, so later frames run their statements under it.
import sys

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    sys.setrecursionlimit(30)
