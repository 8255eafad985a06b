# Draws the marker, then loops for ever in pure Python inside vrpy_main.
def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    while True:
        pass
