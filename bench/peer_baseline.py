#!/usr/bin/python3
"""The peer baseline: a frame handed around the way Python video tools do it.

Per frame, a decoded RGB frame (a numpy array) is copied into a cairo image
surface, the script's drawing runs on it, and the surface is converted back
into a numpy RGB array. "empty" draws nothing; "circles" runs the drawing of
the benchmark's circles script (scripts/vrpy01.py, loaded from its file so
that both sides draw exactly the same), and "draw_only" times that drawing
alone on a surface that already holds the frame.

Prints one JSON object per line: {"name": ..., "median_ms": ..., "mean_ms": ...}.
Run with Debian's /usr/bin/python3, which has pycairo and numpy.
"""
import argparse
import json
import os
import runpy
import statistics
import time

import cairo
import numpy

HERE = os.path.dirname(os.path.abspath(__file__))


class Context:
    """The few context fields the drawing reads."""

    def __init__(self, cr, width, height):
        self.layer_out_context = cr
        self.width = float(width)
        self.height = float(height)


def load_script(number):
    return runpy.run_path(os.path.join(HERE, "scripts", "vrpy%02d.py" % number))["vrpy_main"]


def run_frames(width, height, draw, frames, warmup, convert=True):
    rng = numpy.random.default_rng(1)
    frame = rng.integers(0, 256, size=(height, width, 3), dtype=numpy.uint8)
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    pixels = numpy.ndarray((height, surface.get_stride() // 4, 4), numpy.uint8,
                           buffer=surface.get_data())[:, :width, :]
    times = []
    for index in range(warmup + frames):
        start = time.perf_counter()
        if convert:
            # cairo's ARGB32 lies in memory as blue, green, red, alpha.
            pixels[:, :, :3] = frame[:, :, ::-1]
            pixels[:, :, 3] = 255
            surface.mark_dirty()
        if draw is not None:
            cr = cairo.Context(surface)
            draw(Context(cr, width, height))
            del cr
        surface.flush()
        if convert:
            rgb = pixels[:, :, 2::-1].copy()
            assert rgb.shape == (height, width, 3)
        if index >= warmup:
            times.append((time.perf_counter() - start) * 1000.0)
    return times


def report(name, times):
    print(json.dumps({"name": name, "median_ms": statistics.median(times),
                      "mean_ms": statistics.fmean(times), "frames": len(times)}), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=60)
    parser.add_argument("--warmup", type=int, default=5)
    parser.add_argument("--sizes", default="1280x720,1920x1080,3840x2160")
    args = parser.parse_args()
    circles = load_script(1)
    for size in args.sizes.split(","):
        width, height = (int(v) for v in size.split("x"))
        report("peer/empty/" + size, run_frames(width, height, None, args.frames, args.warmup))
        report("peer/circles/" + size,
               run_frames(width, height, circles, args.frames, args.warmup))
        report("peer/draw_only/" + size,
               run_frames(width, height, circles, args.frames, args.warmup, convert=False))


if __name__ == "__main__":
    main()
