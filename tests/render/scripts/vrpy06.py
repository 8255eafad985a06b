# Prints which file of its sequence layer 1 shows: the files' red channel
# holds their number, alpha 0 where the layer is not there.
import math  # get_pixel uses the script's math


def vrpy_main(x):
    p = x.layers[1].get_pixel(0, 0)
    print("layer", x.frame, round(p.r * 255) if p.a > 0 else "none")
