# A typical light script: 100 stroked circles on a 10 x 10 grid over the frame.
import math


def vrpy_main(x):
    cr = x.layer_out_context
    radius = min(x.width, x.height) / 25.0
    cr.set_line_width(3.0)
    for i in range(100):
        cr.set_source_rgb((i % 10) / 9.0, (i // 10) / 9.0, 0.5)
        cr.new_sub_path()
        cr.arc((i % 10 + 0.5) * x.width / 10.0, (i // 10 + 0.5) * x.height / 10.0,
               radius, 0.0, 2.0 * math.pi)
        cr.stroke()
