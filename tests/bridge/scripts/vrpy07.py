# Leaves through SystemExit, at top level of the call.
import sys

def vrpy_main(c):
    print("before exit")
    sys.exit(5)
