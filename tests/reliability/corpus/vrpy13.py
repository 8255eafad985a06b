# Frame 0 deletes sys.stdout and sys.stderr and raises; later frames print and draw normally.
import sys

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    if ctx.frame == 0:
        del sys.stdout
        del sys.stderr
        raise ValueError("raised with the streams deleted")
    print("streams restored")
