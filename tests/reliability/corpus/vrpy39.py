# Asks for a recursion limit of a million (refused), then for the highest limit this thread's stack takes, and recurses without end through repr and through sorted with a key: both end in RecursionError, then the refused call again, uncaught.
import sys

class _Deeper:
    def __repr__(self):
        return repr(_Deeper())

def _repr_down():
    return repr(_Deeper())

def _sorted_down(n=0):
    return sorted([n], key=_sorted_down)

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    print("limit at the start", sys.getrecursionlimit())
    try:
        sys.setrecursionlimit(10 ** 6)
    except ValueError as error:
        bound = int(str(error).split()[-1])
        print("refused; the bound is", bound)
    sys.setrecursionlimit(bound)
    for down in (_repr_down, _sorted_down):
        try:
            down()
        except RecursionError:
            print("stopped", down.__name__)
    sys.setrecursionlimit(10 ** 6)
