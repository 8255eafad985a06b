# Draws the marker, then gives cairo one input that would abort, loop or recurse for ever, chosen by float 0; prints "drawn" when the call returns.
import cairo
import math

nan = float("nan")
inf = float("inf")

def _fill_arc(c, r, a1, a2):
    c.arc(800, 200, r, a1, a2)
    c.fill()

def _arc_negative(c):
    c.arc_negative(800, 200, 50, 0, inf)
    c.fill()

def _nan_tolerance(c):
    c.set_tolerance(nan)
    _fill_arc(c, 50, 0, 2 * math.pi)

def _huge_scale(c):
    c.scale(1e100, 1e100)
    _fill_arc(c, 1, 0, 2 * math.pi)

def _wide_round_line(c):
    c.set_line_width(1e13)
    c.set_line_join(cairo.LINE_JOIN_ROUND)
    c.set_line_cap(cairo.LINE_CAP_ROUND)
    c.move_to(700, 100)
    c.line_to(800, 200)
    c.line_to(700, 200)
    c.stroke()

def _made_context(ctx):
    k = cairo.Context(ctx.layer_out_surface)
    k.arc(800, 200, 50, nan, 1)

CASES = [
    lambda c, ctx: _fill_arc(c, 50, nan, 1),           # 0: NaN angle
    lambda c, ctx: _arc_negative(c),                   # 1: arc_negative to infinity
    lambda c, ctx: _fill_arc(c, inf, 0, 1),            # 2: infinite radius
    lambda c, ctx: _nan_tolerance(c),                  # 3: NaN tolerance, then a fill
    lambda c, ctx: _made_context(ctx),                 # 4: NaN angle on a context the script made
    lambda c, ctx: _fill_arc(c, 1e300, 0, 1),          # 5: a radius too large for the tolerance
    lambda c, ctx: _fill_arc(c, 50, 0, 1e300),         # 6: a sweep of 1e300 radians
    lambda c, ctx: _huge_scale(c),                     # 7: a unit circle under a scale of 1e100
    lambda c, ctx: _wide_round_line(c),                # 8: a round-joined line 1e13 wide
]

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    c.save()
    c.rectangle(700, 100, 200, 200)  # what the cases draw stays inside this region
    c.clip()
    CASES[int(ctx.floats[0])](c, ctx)
    c.restore()
    print("drawn")
