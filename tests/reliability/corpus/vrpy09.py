# Raises the recursion limit to 20000 (a bound the stack takes) and recurses 15000 deep, then draws the marker and reports the depth.
import sys

def _down(n):
    return n if n == 0 else _down(n - 1) + 1

def vrpy_main(ctx):
    sys.setrecursionlimit(20000)
    depth = _down(15000)
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    print("depth", depth)
