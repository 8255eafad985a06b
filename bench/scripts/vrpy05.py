# Landmarks around one extra full collection after the interpreter's
# long-lived objects (modules, the prelude, this script) were frozen once:
# what the per-frame collection would cost if the bridge froze them.
import gc

try:
    _mark
except NameError:
    import probe_marks
    _mark = probe_marks.find_mark()
    gc.collect()
    gc.freeze()
_mark(9)


def vrpy_main(x):
    _mark(10)
    gc.collect()
    _mark(11)
