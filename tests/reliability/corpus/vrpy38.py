# Draws valid arcs, tolerances, strokes and a recursive figure inside (700,100)-(900,300), with the checked cairo.Context when float 0 is 0 and with pycairo's own class when it is 1; the pixels must not differ.
import cairo
import math
import sys

def _branch(c, x, y, angle, length, depth):
    if depth == 0:
        return
    x2 = x + length * math.cos(angle)
    y2 = y + length * math.sin(angle)
    c.move_to(x, y)
    c.line_to(x2, y2)
    c.stroke()
    _branch(c, x2, y2, angle - 0.4, length * 0.7, depth - 1)
    _branch(c, x2, y2, angle + 0.5, length * 0.7, depth - 1)

def _deep(c, n):
    # 900 frames deep: near the default limit, below any stack's bound
    if n == 0:
        return 0
    return _deep(c, n - 1) + 1

def _draw(c):
    c.set_source_rgb(1, 0.5, 0)
    c.arc(760, 160, 30, 0, 2 * math.pi)
    c.fill()
    c.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    c.arc(840, 160, 30, 0.3, 0.3 + 63 * 2 * math.pi + 1)   # 63 turns: odd
    c.fill()
    c.arc(840, 240, 30, 0.3, 0.3 + 64 * 2 * math.pi + 2)   # 64 turns: even
    c.fill()
    c.set_fill_rule(cairo.FILL_RULE_WINDING)
    c.arc_negative(760, 240, 25, 1, -40)
    c.arc(760, 240, -5, 0, 1)
    c.arc(760, 240, 12, 5, 1)
    c.set_line_width(3)
    c.stroke()
    for tolerance in (1e-9, 0.01, 0.5, 5):
        c.set_tolerance(tolerance)
        c.arc(800, 200, 15 + tolerance, 0, 5)
        c.stroke()
    c.set_tolerance(0.1)
    c.save()
    c.scale(1000, 1000)
    c.arc(0.8, 0.2, 0.01, 0, 6)
    c.set_line_width(0.003)
    c.stroke()
    c.restore()
    c.arc(800, 1e6 + 280, 1e6, 0, 2 * math.pi)   # a huge circle whose top passes the region
    c.fill()
    c.set_source_rgba(0, 0.6, 1, 0.7)
    c.set_line_width(40)
    c.set_line_join(cairo.LINE_JOIN_ROUND)
    c.set_line_cap(cairo.LINE_CAP_ROUND)
    c.set_dash([9, 5], 2)
    c.move_to(710, 290)
    c.line_to(800, 120)
    c.line_to(890, 290)
    c.stroke_preserve()
    print("in stroke", c.in_stroke(800, 130), [round(v, 3) for v in c.stroke_extents()])
    c.new_path()
    c.set_dash([])
    c.set_line_width(1)
    c.set_source_rgb(0.2, 1, 0.2)
    _branch(c, 800, 290, -math.pi / 2, 40, 9)
    print("depth", _deep(c, 900))

def vrpy_main(ctx):
    c = ctx.layer_out_context
    c.set_source_rgb(0, 0, 1)
    c.rectangle(1000, 500, 100, 100)
    c.fill()
    checked = cairo.Context
    raw = checked.__base__
    if ctx.floats[0] == 1:
        c = raw(ctx.layer_out_surface)
        c.scale(ctx.downsample_x, ctx.downsample_y)
    if (type(c) is checked) != (ctx.floats[0] == 0) or raw is object:
        raise RuntimeError("not the context this frame was meant to draw with")
    c.rectangle(700, 100, 200, 200)
    c.clip()
    _draw(c)
