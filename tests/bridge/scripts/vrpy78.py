# Says which state an earlier script left in this interpreter, then leaves
# some of each kind.
import atexit
import builtins
import os
import sys
import time

import leftover_module

def vrpy_main(c):
    seen = [name for name, there in (
        ("global", "left_global" in globals()),
        ("module", getattr(leftover_module, "touched", False)),
        ("builtin", hasattr(builtins, "left_builtin")),
        ("stdlib", hasattr(os, "left_attribute")),
        ("path", "/left/path" in sys.path),
        ("sleep", getattr(time.sleep, "left", False)),
        ("atexit", atexit._ncallbacks() > 0),
    ) if there]
    print("seen", seen)
    global left_global
    left_global = 1
    leftover_module.touched = True
    builtins.left_builtin = 1
    os.left_attribute = 1
    sys.path.append("/left/path")
    time.sleep.left = True
    atexit.register(print, "left at exit")
