# Makes a million small prints on one line, then one more that the full console must drop.
def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    for _ in range(1000000):
        print("y", end="")
    print("after the flood")
