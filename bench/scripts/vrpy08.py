# A live heap: 10^6 lists (objects the collector tracks, unlike tuples of
# numbers, which it stops tracking) made on the first frame and kept in a
# module global, as a script with a large scene graph or cache does. The
# landmarks around vrpy_main are marked only while the whole heap is there,
# so that the benchmark knows it measured frames with it.
try:
    _mark
except NameError:
    import probe_marks
    _mark = probe_marks.find_mark()
    _live = [[] for _ in range(10 ** 6)]
_mark(9)


def vrpy_main(x):
    if len(_live) == 10 ** 6:
        _mark(10)
        _mark(11)
