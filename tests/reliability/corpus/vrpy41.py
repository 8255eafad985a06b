# Forks and multiprocessing from the script's interpreter: each is refused with a clear exception, none kills or holds the frame.
import multiprocessing
import os


def _work(n):
    return n * 2


def _attempt(what, start):
    try:
        start()
        print(what, "started")
    except RuntimeError as e:
        print(what, "refused:", str(e)[:48])


def vrpy_main(ctx):
    _attempt("os.fork", os.fork)
    _attempt("os.forkpty", os.forkpty)
    for method in ("fork", "forkserver", "spawn"):
        context = multiprocessing.get_context(method)
        _attempt("multiprocessing " + method, lambda: context.Process(target=_work, args=(1,)).start())
    _attempt("multiprocessing pool", lambda: multiprocessing.get_context("fork").Pool(2).map(_work, [1]))
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
