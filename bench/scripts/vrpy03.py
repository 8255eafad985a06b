# Landmarks around one extra full collection: what the collection that ends
# every frame costs in this interpreter.
import gc

try:
    _mark
except NameError:
    import probe_marks
    _mark = probe_marks.find_mark()
_mark(9)


def vrpy_main(x):
    _mark(10)
    gc.collect()
    _mark(11)
