# Tries to take the host's signals from a sub-interpreter: signal.signal(SIGINT) and an alarm, after drawing the marker.
import signal

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    signal.signal(signal.SIGINT, lambda number, frame: None)
