# Frame 0 replaces sys.stdout and sys.stderr with StringIO objects and raises; later frames print and draw normally.
import io
import sys

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    if ctx.frame == 0:
        sys.stdout = io.StringIO()
        sys.stderr = io.StringIO()
        print("swallowed by StringIO")
        raise ValueError("raised with the streams replaced")
    print("streams restored")
