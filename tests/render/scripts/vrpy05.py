# Misbehaves as the test asks, through the environment:
#   VRPY_MISCHIEF  what to do (below); VRPY_FRAME  on which frame (default 1);
#   VRPY_MARK      a file: when given, the mischief happens only while it is
#                  absent, and the script makes it first (so a retry succeeds).
import os
import signal
import sys
import threading
import traceback


def mischief(x):
    what = os.environ.get("VRPY_MISCHIEF", "")
    if what == "kill":  # the out-of-memory killer, say
        os.kill(os.getpid(), signal.SIGKILL)
    elif what == "die_writing":  # as if killed half-way through writing its frame
        with open("out/.frame_%04d.png.%d.partial" % (x.frame, os.getpid()), "w") as partial:
            partial.write("half a frame")
        os.kill(os.getpid(), signal.SIGKILL)
    elif what == "exit":
        os._exit(0)
    elif what == "close_fds":
        os.closerange(3, 4096)
    elif what == "background":
        os.system("sleep 30 &")
    elif what == "chdir":
        os.chdir(os.environ["VRPY_ELSEWHERE"])
    elif what == "umask":
        os.umask(0o777)
    elif what == "hang":
        # Deaf to every signal but SIGKILL, in one C call that never returns
        # (a lock wait; the frame time limit cuts time.sleep short).
        signal.pthread_sigmask(signal.SIG_BLOCK, signal.valid_signals())
        threading.Event().wait()
    elif what == "raise":
        [][x.frame]
    elif what == "memory":
        bytearray(1 << 60)
    elif what == "caught":  # prints a traceback, but handles the error
        try:
            [][x.frame]
        except IndexError:
            traceback.print_exc()
    elif what == "flood_then_raise":  # its traceback no longer fits the console
        sys.stderr.write("x" * 20000 + "\n")
        raise RuntimeError("lost in the flood")
    elif what == "sigterm":  # asks its own process to stop, as only the renderer may
        os.kill(os.getpid(), signal.SIGTERM)
    elif what == "child_sigterm":  # has a child of its own ask the worker to stop
        os.system("kill -TERM %d" % os.getpid())
    elif what == "loop":  # busy for ever, between two bytecodes at any moment
        while True:
            pass
    elif what == "fork":  # a child that goes on as the worker, or stays
        import ctypes
        import time
        child = ctypes.CDLL(None).fork()
        if child > 0:
            with open(os.environ["VRPY_PIDS"], "a") as pids:
                pids.write("%d\n" % child)
        elif child == 0 and os.environ.get("VRPY_CHILD") == "sleeps":
            while True:
                time.sleep(1)
    elif what == "print_executing":  # lines that look like the banner's last
        print("executing: x")
        print("after it")
        print("executing: y")


def vrpy_main(x):
    ctx = x.layer_out_context
    ctx.set_source_rgb(0, 1, 0)
    ctx.paint()
    mark = os.environ.get("VRPY_MARK")
    frames = os.environ.get("VRPY_FRAME", "1").split("-")
    first, last = int(frames[0]), int(frames[-1])
    if not first <= x.frame <= last or (mark and os.path.exists(mark)):
        return
    if mark:
        open(mark, "w").close()
    mischief(x)
