# Disables the garbage collector and keeps the frame's context in a reference cycle, then draws the marker.
import gc

class _Node(object):
    pass

def vrpy_main(ctx):
    gc.disable()
    node = _Node()
    node.me = node
    node.context = ctx.layer_out_context
    node.surface = ctx.layer_out_surface
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
