# Installs a sys.excepthook that raises SystemExit, then raises ValueError from vrpy_main after drawing the marker.
import sys

def _hook(kind, value, traceback):
    raise SystemExit(7)

def vrpy_main(ctx):
    sys.excepthook = _hook
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    raise ValueError("raised under a hook that exits")
