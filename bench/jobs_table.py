#!/usr/bin/python3
"""The renderer's --jobs table: frames per second of varnu-render with N
processes for N = 1, 2, 4, 8, over the generated test card and the
benchmark's empty script (a script without state), PNG writing included.
Frames per second are (F - N) / (wall time of F frames - wall time of N
frames): every process's start-up and first frame are in both runs and
drop out, as they would from a long render. Cores busy is the F-frame
run's processor time (user and system, all its processes and threads)
over its wall time: one job already keeps its PNG encoders' threads busy
beside its render thread, which is what N jobs multiply.

Beside every render, in the same round, varnu-bench-bandwidth copies
memory with N threads: how far N streams of frames can scale on this
machine at that moment. Rounds are interleaved (every round runs every N,
render then copy), so that both sides see the same load.

A row's speed-up is per round (fps with N / fps with 1 in that round),
reported as median [min, max]; the same for the copy bandwidth's scaling.

Prints one JSON object: {"note": ..., "rows": [{"jobs", "fps", "fps_spread",
"speedup", "speedup_spread", "cores_busy", "cores_busy_spread",
"copy_gb_per_s", "copy_gb_per_s_spread", "copy_scaling",
"copy_scaling_spread"}]}.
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
    """Standard output of a command that must succeed."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise SystemExit("jobs_table: %s failed (exit %d):\n%s" %
                         (" ".join(command), done.returncode, done.stderr[-2000:]))
    return done.stdout


def render_seconds(args, jobs, frames, output):
    """Wall and processor seconds (all of the renderer's processes) of one render."""
    shutil.rmtree(output, ignore_errors=True)
    command = [os.path.join(args.build, "tools", "varnu-render"),
               "--plugin", os.path.join(args.build, "bench", "varnu_python_bench.so"),
               "--script", str(args.script), "--card", args.card,
               "--frames", "0-%d" % (frames - 1), "--jobs", str(jobs),
               "--output", output, "--overwrite"]
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)  # the usage counts its waited-for children too
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("jobs_table: %s failed (exit %d):\n%s" %
                         (" ".join(command), os.waitstatus_to_exitcode(status),
                          err.decode(errors="replace")[-2000:]))
    return wall, usage.ru_utime + usage.ru_stime


def render_fps(args, jobs, output):
    """Frames per second past start-up, and cores busy in the long run."""
    short, _ = render_seconds(args, jobs, jobs, output)
    long, cpu = render_seconds(args, jobs, args.frames, output)
    return (args.frames - jobs) / max(long - short, 1e-9), cpu / long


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
    load = os.getloadavg()[0]  # other work on the machine takes cores from the jobs
    counts = [int(n) for n in args.jobs.split(",")]
    if counts[0] != 1:
        raise SystemExit("jobs_table: the first --jobs count must be 1, the speed-ups' base")
    fps = {n: [] for n in counts}
    bandwidth = {n: [] for n in counts}
    cores = {n: [] for n in counts}
    with tempfile.TemporaryDirectory(prefix="varnu-jobs-") as folder:
        output = os.path.join(folder, "frames")
        for _ in range(args.rounds):
            for n in counts:
                frames_per_second, busy = render_fps(args, n, output)
                fps[n].append(frames_per_second)
                cores[n].append(busy)
                bandwidth[n].append(copy_gb_per_s(args, n))
    rows = []
    for n in counts:
        row = {"jobs": n}
        row["fps"], row["fps_spread"] = spread(fps[n])
        row["speedup"], row["speedup_spread"] = spread(
            [a / b for a, b in zip(fps[n], fps[1])])
        row["cores_busy"], row["cores_busy_spread"] = spread(cores[n])
        row["copy_gb_per_s"], row["copy_gb_per_s_spread"] = spread(bandwidth[n])
        row["copy_scaling"], row["copy_scaling_spread"] = spread(
            [a / b for a, b in zip(bandwidth[n], bandwidth[1])])
        rows.append(row)
    note = ("%d frames of the %s test card, script vrpy%02d.py, PNG writing included, per "
            "frame past start-up ((F - N) / (time of F frames - time of N frames)); beside "
            "each, memcpy with N threads of 64 MiB each; %d interleaved rounds; %d CPUs, "
            "load average %.1f at the start" %
            (args.frames, args.card, args.script, args.rounds, os.cpu_count() or 0, load))
    print(json.dumps({"note": note, "rows": rows}))


if __name__ == "__main__":
    main()
