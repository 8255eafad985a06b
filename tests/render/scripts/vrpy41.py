# Motion blur's probe: on a cleared frame, a white bar 20 pixels wide and 10
# high at point 0 (rows 0 to 9) and one moving 100 pixels a frame with the
# time (rows 10 to 19); the timeline the script sees, printed.
import cairo


def vrpy_main(x):
    ctx = x.layer_out_context
    ctx.set_operator(cairo.OPERATOR_CLEAR)
    ctx.paint()
    ctx.set_operator(cairo.OPERATOR_OVER)
    ctx.set_source_rgb(1, 1, 1)
    ctx.rectangle(x.points[0].x, 0, 20, 10)
    ctx.rectangle(100 * x.time * 24, 10, 20, 10)
    ctx.fill()
    print("timeline", x.frame, repr(x.time), x.subframe, x.subframes, x.first_frame, x.last_frame, repr(x.rate))
