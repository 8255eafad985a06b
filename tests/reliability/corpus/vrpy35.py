# Draws the marker, then loops for ever, catching every exception (the time limit's included) and going on; prints how often it was stopped.
def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    stops = 0
    while True:
        try:
            while True:
                pass
        except BaseException:
            stops += 1
            print("stopped", stops)
