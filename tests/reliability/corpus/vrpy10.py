# Prints one megabyte in a single call, then one more line that the full console must drop.
def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    print("x" * (1 << 20))
    print("after the flood")
