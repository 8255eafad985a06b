# Silences the stream writers one way or another (float 0 chooses how), then
# raises: the error must still be reported, and the next frame captured again.
import types

class Quiet(types.ModuleType):
    write = property(lambda self: (lambda text: None))

def silence(stream, how):
    if how == 0:
        stream.write = lambda text: None
    elif how == 1:
        del stream.write
    elif how == 2:
        stream.__class__ = Quiet
    else:
        stream.__dict__.clear()

def vrpy_main(c):
    print("captured")
    sys.stderr.write("err captured\n")
    how = int(c.floats[0])
    silence(sys.stdout, how)
    silence(sys.stderr, how)
    raise ValueError("still reported")
