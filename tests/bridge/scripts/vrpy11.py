# Describes the four layers and reads pixel (1, 0) of each.
import math

def vrpy_main(c):
    for layer in c.layers:
        s = layer.surface
        p = layer.get_pixel(1, 0)
        print("%d %d %d %d | %.0f %.0f %.0f %.0f" % (
            s.get_width(), s.get_height(), s.get_stride(), s.get_format(),
            p.a * 255, p.r * 255, p.g * 255, p.b * 255))
