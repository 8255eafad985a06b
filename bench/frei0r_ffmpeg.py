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
                           [--baseline OTHER_BUILD/adapters/frei0r]

Prints one JSON object: per command its CPU and wall ms and page faults
per frame, and the module's ms per frame above the conversion. With
--baseline, the module of another build (an older commit, say) runs in the
same rounds, each round running every command once, so that both see the
same machine.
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
    parser.add_argument("--baseline", help="the folder of another build's varnupy.so, run alongside")
    args = parser.parse_args()

    def env_of(modules):
        return dict(os.environ, FREI0R_PATH=os.path.abspath(modules),
                    VARNU_SCRIPT_FOLDER=os.path.join(HERE, "scripts") + "/")

    commands = [(name, filters, env_of(args.modules)) for name, filters in FILTERS.items()]
    if args.baseline:
        commands.append(("baseline frei0r=varnupy", FILTERS["frei0r=varnupy"], env_of(args.baseline)))
    few, many = args.frames
    keys = (("cpu_ms_per_frame", 1000, 0), ("wall_ms_per_frame", 1000, 1), ("faults_per_frame", 1, 2))
    figures = {name: {key: [] for key, _, _ in keys} for name, _, _ in commands}
    for _ in range(args.rounds):
        for name, filters, env in commands:
            lower, upper = run(filters, few, env), run(filters, many, env)
            for key, scale, at in keys:
                figures[name][key].append(scale * (upper[at] - lower[at]) / (many - few))
    results = {name: {key: round(statistics.median(values), 2) for key, values in by_key.items()}
               for name, by_key in figures.items()}
    for key in ("cpu_ms_per_frame", "wall_ms_per_frame"):
        for name, prefix in (("frei0r=varnupy", ""), ("baseline frei0r=varnupy", "baseline_")):
            if name in results:
                results[prefix + "module_above_conversion_" + key] = round(
                    results[name][key] - results["format=rgba"][key], 2)
    print(json.dumps(results, indent=2))


if __name__ == "__main__":
    main()
