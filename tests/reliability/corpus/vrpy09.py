# Raises the recursion limit to 1500 (a bound the main thread's stack takes) and recurses 1200 deep, then draws the marker and reports the depth.
import sys

def _down(n):
    return n if n == 0 else _down(n - 1) + 1

def vrpy_main(ctx):
    sys.setrecursionlimit(1500)
    depth = _down(1200)
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    print("depth", depth)
