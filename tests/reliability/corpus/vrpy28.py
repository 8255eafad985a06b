# Soak failing script: draws a little, keeps the context in a global, then raises with a traceback every frame.
_last = []

def _fail(depth):
    if depth == 0:
        raise ValueError("the soak script fails on purpose")
    _fail(depth - 1)

def vrpy_main(ctx):
    ctx.layer_out_context.rectangle(10, 10, 50, 50)
    ctx.layer_out_context.fill()
    _last[:] = [ctx.layer_out_context]
    _fail(20)
