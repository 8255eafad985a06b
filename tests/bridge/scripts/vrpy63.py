# Lets the interpreter lock go in the middle of the frame, twice.
import time


def vrpy_main(x):
    for n in range(2):
        time.sleep(0.01)
    print("slept", n + 1, "times, frame", x.frame)
