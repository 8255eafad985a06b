# Raises a different built-in exception type on every frame, after drawing the marker; prints "done" once all were raised.
import builtins

def _exception_types():
    found = []
    for name in sorted(dir(builtins)):
        value = getattr(builtins, name)
        if isinstance(value, type) and issubclass(value, BaseException):
            found.append(value)
    return found

def _make(kind):
    if issubclass(kind, UnicodeDecodeError):
        return kind("utf-8", b"\xff", 0, 1, "hostile")
    if issubclass(kind, UnicodeEncodeError):
        return kind("ascii", "\xff", 0, 1, "hostile")
    if issubclass(kind, UnicodeTranslateError):
        return kind("\xff", 0, 1, "hostile")
    if kind.__name__ in ("BaseExceptionGroup", "ExceptionGroup"):
        return kind("hostile group", [ValueError("inside the group")])
    return kind("hostile")

_TYPES = _exception_types()

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    if ctx.frame >= len(_TYPES):
        print("done")
        return
    error = _make(_TYPES[ctx.frame])
    print("raising", type(error).__name__)
    raise error
