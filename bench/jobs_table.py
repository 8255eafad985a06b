#!/usr/bin/python3
"""The renderer's --jobs table: frames per second of varnu-render with N
processes, for N from 1 to half the cores, over the generated test card and
the benchmark's empty script (a script without state). Wall time of the
whole command, PNG writing included, as an artist would see it.

Prints one JSON object: {"note": ..., "rows": [{"jobs", "seconds", "fps", "speedup"}]}.
"""
import argparse
import json
import os
import shutil
import subprocess
import tempfile
import time


def render_seconds(render, plugin, jobs, frames, card, script, output):
    shutil.rmtree(output, ignore_errors=True)
    command = [render, "--plugin", plugin, "--script", str(script), "--card", card,
               "--frames", "0-%d" % (frames - 1), "--jobs", str(jobs),
               "--output", output, "--overwrite"]
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit("jobs_table: %s failed (exit %d):\n%s" %
                         (" ".join(command), done.returncode, done.stderr[-2000:]))
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--frames", type=int, default=60)
    parser.add_argument("--card", default="1920x1080")
    parser.add_argument("--script", type=int, default=0)
    parser.add_argument("--max-jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    args = parser.parse_args()
    render = os.path.join(args.build, "tools", "varnu-render")
    plugin = os.path.join(args.build, "bench", "varnu_python_bench.so")
    rows = []
    with tempfile.TemporaryDirectory(prefix="varnu-jobs-") as folder:
        output = os.path.join(folder, "frames")
        for jobs in range(1, args.max_jobs + 1):
            seconds = render_seconds(render, plugin, jobs, args.frames, args.card, args.script,
                                     output)
            rows.append({"jobs": jobs, "seconds": seconds, "fps": args.frames / seconds})
    for row in rows:
        row["speedup"] = row["fps"] / rows[0]["fps"]
    note = ("%d frames of the %s test card, script vrpy%02d.py, wall time of varnu-render "
            "including start-up and PNG writing; %d CPUs" %
            (args.frames, args.card, args.script, os.cpu_count() or 0))
    print(json.dumps({"note": note, "rows": rows}))


if __name__ == "__main__":
    main()
