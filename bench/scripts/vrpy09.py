# Leaves a thread running pure Python for ever, started on the instance's
# first frame: other instances' frames must still get the interpreter lock.
import threading


def _spin():
    n = 0
    while True:
        n += 1


if "_spinner" not in globals():
    _spinner = threading.Thread(target=_spin, daemon=True)
    _spinner.start()


def vrpy_main(x):
    pass
