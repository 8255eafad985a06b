#!/usr/bin/python3
"""End to end: varnu-render against the program an artist would write by hand.

Three ways to turn a numbered PNG sequence into drawn-on PNG frames, run in
the same rounds, interleaved, on the same frames:
  render  varnu-render with its defaults (single process);
  loop    a plain /usr/bin/python3 + pycairo loop: load the frame (and the
          layers), run the same script's vrpy_main on it, write the PNG;
  ffmpeg  an ffmpeg filter pipeline doing the same work where it has a
          filter for it (nothing, text, blending four layers; no circles);
  before  (with --before BUILD) the renderer of another build tree, for a
          change's before and after in one run.

Per-frame time is (wall time of 1 + F frames - wall time of 1 frame) / F,
so that start-up and the first frame's page faults are not in it; the
median over the rounds is reported with its spread (min, max), and every
round's figure, so that ratios can be taken round by round. Peak RSS is
the process's own high-water mark (ru_maxrss) in the F-frame run: the
largest of the rounds, and each round's. The
render and the loop must give pixel-identical frames: checked on the last
frame of every workload, through cairo's decoder.

Prints one JSON object: {"note": ..., "rows": [{"size", "workload", "side",
"ms_per_frame", "spread_ms", "rounds_ms", "peak_rss_mb", "rounds_rss_mb",
...}]}.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import cairo

HERE = os.path.dirname(os.path.abspath(__file__))
WORKLOADS = {"empty": 0, "circles": 1, "text": 6, "four layers": 7}
QUIET = ["--set", "82=false", "--set", "84=false"]

LOOP = r'''
import runpy, sys, cairo
script, frames, pattern, out, layer_patterns = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5:]
main = runpy.run_path(script)["vrpy_main"]
class Layer:
    def __init__(self, surface): self.surface = surface
class X: pass
for f in range(frames):
    surface = cairo.ImageSurface.create_from_png(pattern % f)
    x = X()
    x.width, x.height = float(surface.get_width()), float(surface.get_height())
    x.layer_out_surface = surface
    x.layer_out_context = cairo.Context(surface)
    layers = [cairo.ImageSurface.create_from_png(p % f) for p in layer_patterns]
    x.layers = tuple(Layer(s) for s in (layers or [surface] * 4))
    main(x)
    del x
    surface.write_to_png(out % f)
'''


def run(command, env=None):
    """Wall seconds and peak RSS (MB) of one command, which must succeed."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise SystemExit("end_to_end: %s failed (exit %d):\n%s" %
                         (" ".join(command), child.returncode, err.decode(errors="replace")[-2000:]))
    return seconds, usage.ru_maxrss / 1024.0


def make_sequence(folder, name, width, height, frames, seed):
    """A drawn frame, written once per frame number (every side decodes every frame)."""
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    cr = cairo.Context(surface)
    gradient = cairo.LinearGradient(0, 0, width, height)
    gradient.add_color_stop_rgb(0, 0.1 * seed, 0.2, 0.5)
    gradient.add_color_stop_rgb(1, 0.9, 0.6, 0.1 * seed)
    cr.set_source(gradient)
    cr.paint()
    for i in range(40):
        cr.set_source_rgb((i * 7 % 10) / 9.0, (i * 3 % 10) / 9.0, seed / 4.0)
        cr.rectangle((i * 97 % 100) * width / 100.0, (i * 61 % 100) * height / 100.0,
                     width / 8.0, height / 9.0)
        cr.fill()
    first = os.path.join(folder, "%s_%04d.png" % (name, 0))
    surface.write_to_png(first)
    for f in range(1, frames):
        shutil.copyfile(first, os.path.join(folder, "%s_%04d.png" % (name, f)))
    return os.path.join(folder, name + "_%04d.png")


def side_command(side, args, workload, frames, inputs, out):
    script = WORKLOADS[workload]
    layers = inputs[1:] if workload == "four layers" else []
    if side in ("render", "before"):
        build = args.build if side == "render" else args.before
        command = [os.path.join(build, "tools", "varnu-render"),
                   "--plugin", os.path.join(build, "bench", "varnu_python_bench.so"),
                   "--script", str(script),
                   "--input", inputs[0], "--frames", "0-%d" % (frames - 1),
                   "--output", out, "--pattern", "f_%04d.png", "--overwrite"] + QUIET
        for n, layer in enumerate(layers):
            command += ["--layer", "%d=%s" % (n, layer)]
        return command
    if side == "loop":
        return ["/usr/bin/python3", "-c", LOOP, os.path.join(HERE, "scripts", "vrpy%02d.py" % script),
                str(frames), inputs[0], os.path.join(out, "f_%04d.png")] + layers
    # ffmpeg: the same work by its own filters.
    command = [args.ffmpeg, "-v", "error", "-y", "-start_number", "0", "-i", inputs[0]]
    if workload == "text":
        command += ["-vf", "drawtext=text='varnu python 01\\:00\\:00\\:00':fontsize=h/24:"
                           "fontcolor=white:x=w/20:y=h/10"]
    elif workload == "four layers":
        for layer in layers:
            command += ["-start_number", "0", "-i", layer]
        chain, last = [], "[0:v]"
        for n in range(1, 5):
            chain.append("%s[%d:v]blend=all_mode=normal:all_opacity=0.25[b%d]" % (last, n, n))
            last = "[b%d]" % n
        command += ["-filter_complex", ";".join(chain), "-map", last]
    command += ["-frames:v", str(frames), "-start_number", "0", os.path.join(out, "f_%04d.png")]
    return command


def sides_for(workload, has_ffmpeg, before):
    sides = ["render", "loop"] + (["before"] if before else [])
    if has_ffmpeg and workload != "circles":
        sides.append("ffmpeg")
    return sides


def identical(a, b):
    sa, sb = cairo.ImageSurface.create_from_png(a), cairo.ImageSurface.create_from_png(b)
    return (sa.get_width(), sa.get_height()) == (sb.get_width(), sb.get_height()) and \
        bytes(sa.get_data()) == bytes(sb.get_data())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--frames", type=int, default=16, help="frames timed at 1080p (half at 4K)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sizes", default="1920x1080,3840x2160")
    parser.add_argument("--workloads", default=",".join(WORKLOADS))
    parser.add_argument("--before", help="another build tree, measured as the side 'before'")
    args = parser.parse_args()
    args.ffmpeg = shutil.which("ffmpeg", path="/usr/bin")
    rows = []
    with tempfile.TemporaryDirectory(prefix="varnu-e2e-") as folder:
        for size in args.sizes.split(","):
            width, height = map(int, size.split("x"))
            frames = args.frames if width <= 1920 else max(2, args.frames // 2)
            inputs = [make_sequence(folder, "in%d_%s" % (n, size), width, height, frames + 1, n)
                      for n in range(5)]
            for workload in args.workloads.split(","):
                sides = sides_for(workload, args.ffmpeg is not None, args.before)
                per_frame = {side: [] for side in sides}
                rss = {side: [] for side in sides}
                for _ in range(args.rounds):
                    for side in sides:  # interleaved: every round runs each side in turn
                        out = os.path.join(folder, "out-" + side)
                        shutil.rmtree(out, ignore_errors=True)
                        os.makedirs(out)
                        one, _ = run(side_command(side, args, workload, 1, inputs, out))
                        many, peak = run(side_command(side, args, workload, 1 + frames, inputs, out))
                        per_frame[side].append((many - one) / frames * 1000.0)
                        rss[side].append(peak)
                last = "f_%04d.png" % frames
                same = identical(os.path.join(folder, "out-render", last),
                                 os.path.join(folder, "out-loop", last))
                for side in sides:
                    times = per_frame[side]
                    rows.append({"size": size, "workload": workload, "side": side,
                                 "ms_per_frame": statistics.median(times),
                                 "spread_ms": [min(times), max(times)],
                                 "rounds_ms": times,
                                 "peak_rss_mb": max(rss[side]),
                                 "rounds_rss_mb": rss[side],
                                 "identical_to_loop": same if side == "render" else None})
                print("end_to_end: %s %s done" % (size, workload), file=sys.stderr)
    note = ("medians of %d interleaved rounds of (1+F frames - 1 frame) / F, F = %d at 1080p "
            "and %d at 4K; %d CPUs" % (args.rounds, args.frames, max(2, args.frames // 2),
                                       os.cpu_count() or 0))
    print(json.dumps({"note": note, "rows": rows}))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
