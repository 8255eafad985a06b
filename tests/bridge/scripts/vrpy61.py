# Starts, once per interpreter, a thread that runs pure Python for ever: it
# never waits, so it gives the interpreter lock up only when asked to.
import threading


def _spin():
    n = 0
    while True:
        n += 1


if "_spinner" not in globals():
    _spinner = threading.Thread(target=_spin, daemon=True)
    _spinner.start()


def vrpy_main(x):
    print("spinning", _spinner.is_alive())
