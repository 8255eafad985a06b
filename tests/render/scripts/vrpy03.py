# Prints to both console halves, for the renderer's --console.
import sys


def vrpy_main(x):
    print("probe says frame", x.frame)
    sys.stderr.write("probe warns on frame %d\n" % x.frame)
