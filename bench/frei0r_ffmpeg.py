#!/usr/bin/python3
"""The frei0r module in ffmpeg against ffmpeg's own conversion, in one run.

An empty script (bench/scripts/vrpy00.py) through `frei0r=varnupy` at
1920x1080, beside `-vf format=rgba` (the conversion frei0r forces, and all
the module adds to the graph otherwise). Each command runs at two frame
counts; the figures per frame are the differences between the two runs
divided by the frames between them, so that start-up (ffmpeg's, Python's)
drops out: CPU time (user + system), wall time and minor page faults of
the child.

    bench/frei0r_ffmpeg.py --modules build/adapters/frei0r [--frames 48 240] [--rounds 3]

Prints one JSON object: per command its CPU and wall ms and page faults
per frame, and the module's ms per frame above the conversion.
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = "1920x1080"
# Consoles off: the empty script draws nothing, so the frame is the input.
EMPTY = "0|" + "|".join(["0.5"] * 8 + ["0.1", "0.1", "0.9", "0.1", "0.9", "0.9", "0.1", "0.9"]) + \
    "|white|red|green|blue|||n|0|0.05|n"
FILTERS = {"format=rgba": "format=rgba", "frei0r=varnupy": "format=rgba,frei0r=varnupy:" + EMPTY}


def run(filters, frames, env):
    """CPU seconds, wall seconds and minor faults of one ffmpeg run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "color=c=0x808080:size=%s:rate=24" % SIZE,
                    "-frames:v", str(frames), "-vf", filters, "-f", "null", "-"], env=env, check=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall, after.ru_minflt - before.ru_minflt


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--modules", required=True, help="the folder of varnupy.so")
    parser.add_argument("--frames", type=int, nargs=2, default=[48, 240])
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    env = dict(os.environ, FREI0R_PATH=os.path.abspath(args.modules),
               VARNU_SCRIPT_FOLDER=os.path.join(HERE, "scripts") + "/")
    few, many = args.frames
    results = {}
    for name, filters in FILTERS.items():
        figures = {"cpu_ms_per_frame": [], "wall_ms_per_frame": [], "faults_per_frame": []}
        for _ in range(args.rounds):
            lower, upper = run(filters, few, env), run(filters, many, env)
            for key, scale, at in (("cpu_ms_per_frame", 1000, 0), ("wall_ms_per_frame", 1000, 1),
                                   ("faults_per_frame", 1, 2)):
                figures[key].append(scale * (upper[at] - lower[at]) / (many - few))
        results[name] = {key: round(statistics.median(values), 2) for key, values in figures.items()}
    for key in ("cpu_ms_per_frame", "wall_ms_per_frame"):
        results["module_above_conversion_" + key] = round(
            results["frei0r=varnupy"][key] - results["format=rgba"][key], 2)
    print(json.dumps(results, indent=2))


if __name__ == "__main__":
    main()
