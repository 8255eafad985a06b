# Landmarks around one call of platform.architecture(), which the start-up
# statements make every frame.
import platform

try:
    _mark
except NameError:
    import probe_marks
    _mark = probe_marks.find_mark()
_mark(9)


def vrpy_main(x):
    _mark(10)
    platform.architecture()
    _mark(11)
