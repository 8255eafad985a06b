# Long enough for the interpreter lock to pass to another thread mid-frame:
# prints to both halves and draws, all depending on the frame and float 0.
import sys


def vrpy_main(x):
    ctx = x.layer_out_context
    total = 0
    for n in range(60000):
        total += (n * (x.frame + 3)) % 7
        if n % 6000 == 0:
            print("step", n, "frame", x.frame, "total", total)
            sys.stderr.write("err %d %d\n" % (x.frame, n))
            ctx.rectangle((n // 600) % x.width, (x.frame * 5) % x.height, 4, 4 + x.floats[0])
            ctx.set_source_rgb((total % 255) / 255.0, 0.5, 1.0)
            ctx.fill()
