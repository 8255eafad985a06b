#!/usr/bin/python3
"""The renderer's --jobs table: frames per second of varnu-render with N
processes for N = 1, 2, 4, 8, over the generated test card and the
benchmark's empty script (a script without state). Wall time of the whole
command, PNG writing included, as an artist would see it.

Beside every render, in the same round, varnu-bench-bandwidth copies
memory with N threads: how far N streams of frames can scale on this
machine at that moment. Rounds are interleaved (every round runs every N,
render then copy), so that both sides see the same load.

A row's speed-up is per round (fps with N / fps with 1 in that round),
reported as median [min, max]; the same for the copy bandwidth's scaling.

Prints one JSON object: {"note": ..., "rows": [{"jobs", "fps", "fps_spread",
"speedup", "speedup_spread", "copy_gb_per_s", "copy_gb_per_s_spread",
"copy_scaling", "copy_scaling_spread"}]}.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def checked(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise SystemExit("jobs_table: %s failed (exit %d):\n%s" %
                         (" ".join(command), done.returncode, done.stderr[-2000:]))
    return done.stdout


def render_fps(args, jobs, output):
    shutil.rmtree(output, ignore_errors=True)
    command = [os.path.join(args.build, "tools", "varnu-render"),
               "--plugin", os.path.join(args.build, "bench", "varnu_python_bench.so"),
               "--script", str(args.script), "--card", args.card,
               "--frames", "0-%d" % (args.frames - 1), "--jobs", str(jobs),
               "--output", output, "--overwrite"]
    start = time.perf_counter()
    checked(command)
    return args.frames / (time.perf_counter() - start)


def copy_gb_per_s(args, threads):
    out = checked([os.path.join(args.build, "bench", "varnu-bench-bandwidth"),
                   "--threads", str(threads), "--copies", "16"])
    return json.loads(out)["gb_per_s"]


def spread(values):
    return statistics.median(values), [min(values), max(values)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--frames", type=int, default=60)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--card", default="1920x1080")
    parser.add_argument("--script", type=int, default=0)
    parser.add_argument("--jobs", default="1,2,4,8")
    args = parser.parse_args()
    counts = [int(n) for n in args.jobs.split(",")]
    if counts[0] != 1:
        raise SystemExit("jobs_table: the first --jobs count must be 1, the speed-ups' base")
    fps = {n: [] for n in counts}
    bandwidth = {n: [] for n in counts}
    with tempfile.TemporaryDirectory(prefix="varnu-jobs-") as folder:
        output = os.path.join(folder, "frames")
        for _ in range(args.rounds):
            for n in counts:
                fps[n].append(render_fps(args, n, output))
                bandwidth[n].append(copy_gb_per_s(args, n))
    rows = []
    for n in counts:
        row = {"jobs": n}
        row["fps"], row["fps_spread"] = spread(fps[n])
        row["speedup"], row["speedup_spread"] = spread(
            [a / b for a, b in zip(fps[n], fps[1])])
        row["copy_gb_per_s"], row["copy_gb_per_s_spread"] = spread(bandwidth[n])
        row["copy_scaling"], row["copy_scaling_spread"] = spread(
            [a / b for a, b in zip(bandwidth[n], bandwidth[1])])
        rows.append(row)
    note = ("%d frames of the %s test card, script vrpy%02d.py, wall time of varnu-render "
            "including start-up and PNG writing; beside each, memcpy with N threads of "
            "64 MiB each; %d interleaved rounds; %d CPUs" %
            (args.frames, args.card, args.script, args.rounds, os.cpu_count() or 0))
    print(json.dumps({"note": note, "rows": rows}))


if __name__ == "__main__":
    main()
