# Paints what the script was given as blocks a test can read back:
#   (0, 0)-(4, 4)    grey = float 0 / 100
#   (4, 0)-(8, 4)    red = frame number / 255, green = 1 if the time matches
#   an 8 x 8 block at point 0 in color 0 (full-resolution units)
#   (8, 0)-(12, 4)   red = path 0's point count / 255, green = 255 if closed
def vrpy_main(x):
    ctx = x.layer_out_context
    v = min(1.0, max(0.0, x.floats[0] / 100.0))
    ctx.set_source_rgb(v, v, v)
    ctx.rectangle(0, 0, 4, 4)
    ctx.fill()
    # 30000/1001 or whole rates: the time is the frame over the rate given in float 7.
    rate = x.floats[7] if x.floats[7] else 24.0
    ctx.set_source_rgb(x.frame / 255.0, 1.0 if abs(x.time - x.frame / rate) < 1e-4 else 0.0, 0)
    ctx.rectangle(4, 0, 4, 4)
    ctx.fill()
    ctx.set_source_rgb(*x.colors[0].rgb)
    ctx.rectangle(x.points[0].x, x.points[0].y, 8, 8)
    ctx.fill()
    path = x.paths[0]
    ctx.set_source_rgb(len(path.path_points) / 255.0, 1.0 if path.is_closed else 0.0, 0)
    ctx.rectangle(8, 0, 4, 4)
    ctx.fill()
