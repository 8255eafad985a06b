# Starts a thread on frame 0 that prints without pause, during and between frames; float 0 at 1 stops and joins it.
import threading
import time

# The file runs again every frame: keep the one thread.
if "_state" not in globals():
    _state = {"thread": None, "stop": False}

def _chatter():
    while not _state["stop"]:
        print("from the thread")
        time.sleep(0.0005)

def vrpy_main(ctx):
    if _state["thread"] is None:
        _state["thread"] = threading.Thread(target=_chatter, daemon=True)
        _state["thread"].start()
    if ctx.floats[0] >= 1.0:
        _state["stop"] = True
        _state["thread"].join()
        print("thread joined")
    time.sleep(0.01)
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
