# Prints the animatable values the script was given, one line a frame:
#   values FRAME FLOAT0 POINT0_X POINT0_Y COLOR0_RED(0-255) PATH0_FIRST_X SLIDER
def vrpy_main(x):
    p = x.paths[0].path_points
    print("values", x.frame, round(x.floats[0], 4), round(x.points[0].x, 4), round(x.points[0].y, 4),
          round(x.colors[0].r * 255), round(p[0].x, 4) if p else None)
