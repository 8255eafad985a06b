# The empty script with landmarks: the frame probe learns when the script
# file starts and when vrpy_main starts and ends.
try:
    _mark
except NameError:
    import probe_marks
    _mark = probe_marks.find_mark()
_mark(9)


def vrpy_main(x):
    _mark(10)
    _mark(11)
