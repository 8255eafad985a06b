# get_pixel clamping and rounding on a 10 x 10 layer, and without math.
def vrpy_main(c):
    layer = c.layers[0]
    try:
        layer.get_pixel(0, 0)
    except NameError:
        print("NameError without math")
    global math
    import math
    for x, y in ((-5, 3.4), (9.5, 0), (4.49, 4.5), (100, 100)):
        p = layer.get_pixel(x, y)
        print("%s,%s: %.0f %.0f %.0f %.0f" % (x, y, p.r * 255, p.g * 255, p.b * 255, p.a * 255))
    del math
