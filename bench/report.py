#!/usr/bin/python3
"""Prints the benchmark tables. First one table of the targets: each
figure with what it is judged against, measured side by side (median
[min, max]), the ratio, the limit and met or missed. Then the details:
every figure side by side over the frame sizes, each with its ratio to a
memcpy of the same frame measured in the same run.

Reads the files that bench/run writes into one results folder:
  bench.json, bench-frame.json   Google Benchmark's JSON output of
                varnu-bench and varnu-bench-frame
  peer.jsonl    peer_baseline.py's lines
  memory.json   varnu-bench-memory's figures
  jobs.json     the renderer's --jobs table, memcpy with as many threads beside it
  end_to_end.json  end_to_end.py: the renderer against the plain loop and ffmpeg
  png.json      varnu-bench-png: the PNG writer's levels and filters
Any of them may be missing; its part of the table is left out.
"""
import json
import os
import re
import sys

SIZES = ["1280x720", "1920x1080", "3840x2160"]
SIZE_PATTERN = re.compile(r"/(\d+x\d+)(?=/|$)")
RUN_DETAILS = re.compile(r"/(manual_time|iterations:\d+|min_time:[\d.]+)")


def load_json(path):
    try:
        with open(path) as f:
            return json.load(f)
    except FileNotFoundError:
        return None


def load_lines(path):
    try:
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def to_ms(entry):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry.get("time_unit", "ns")]
    return entry["real_time"] * scale


def split_size(name):
    match = SIZE_PATTERN.search(name)
    if not match:
        return name, None
    return name[:match.start()] + name[match.end():], match.group(1)


class Results:
    def __init__(self, folder):
        self.times = {}      # full name -> ms
        self.counters = {}   # full name -> dict of user counters
        self.errors = {}     # full name -> error text
        entries = []
        for part in ("bench.json", "bench-frame.json"):
            entries += (load_json(os.path.join(folder, part)) or {}).get("benchmarks", [])
        for entry in entries:
            if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "median":
                continue
            name = RUN_DETAILS.sub("", entry.get("run_name", entry["name"]))
            if entry.get("error_occurred"):
                self.errors[name] = entry.get("error_message", "error")
                continue
            self.times[name] = to_ms(entry)
            self.counters[name] = {k: v for k, v in entry.items()
                                   if isinstance(v, (int, float)) and k not in
                                   ("real_time", "cpu_time", "iterations", "repetitions",
                                    "repetition_index", "threads", "family_index",
                                    "per_family_instance_index")}
        for line in load_lines(os.path.join(folder, "peer.jsonl")):
            self.times[line["name"]] = line["median_ms"]
        self.memory = load_json(os.path.join(folder, "memory.json"))
        self.memory_fixed = load_json(os.path.join(folder, "memory-fixed-threshold.json"))
        self.jobs = load_json(os.path.join(folder, "jobs.json"))
        self.end_to_end = load_json(os.path.join(folder, "end_to_end.json"))
        self.png = (load_json(os.path.join(folder, "png.json")) or {}).get("benchmarks", [])

    def memcpy(self, size, cold=False):
        return self.times.get("memcpy/%s/%s" % ("cold" if cold else "warm", size))


def fmt_ms(ms):
    if ms is None:
        return "-"
    return "%.3f ms" % ms if ms < 10 else "%.1f ms" % ms


def ratio_cell(results, name, size):
    ms = results.times.get(name)
    if ms is None:
        return "skipped" if name in results.errors else "-"
    base = results.memcpy(size, cold="/cold" in name)
    return "%s (%.2f x)" % (fmt_ms(ms), ms / base) if base else fmt_ms(ms)


def side_by_side(results, prefixes, title, note):
    rows = {}
    for name in list(results.times) + list(results.errors):
        if not name.startswith(prefixes) or "/allocations/" in name:
            continue
        key, size = split_size(name)
        if size in SIZES:
            rows.setdefault(key, {})[size] = name
    if not rows:
        return []
    lines = ["### " + title, "", note, "",
             "| | " + " | ".join(SIZES) + " |", "|---|" + "---|" * len(SIZES)]
    for key, by_size in rows.items():
        cells = [ratio_cell(results, by_size[s], s) if s in by_size else "-" for s in SIZES]
        lines.append("| %s | %s |" % (key, " | ".join(cells)))
    return lines + [""]


def list_rows(results, prefixes, title, note, base_size="1920x1080"):
    names = [n for n in results.times if n.startswith(prefixes)]
    if not names:
        return []
    base = results.memcpy(base_size)
    lines = ["### " + title, "", note, "", "| | time | x warm memcpy %s |" % base_size,
             "|---|---|---|"]
    for name in names:
        ms = results.times[name]
        lines.append("| %s | %s | %s |" % (name, fmt_ms(ms),
                                           "%.2f" % (ms / base) if base else "-"))
    return lines + [""]


# The split of one frame (the marked empty script), from the probe's landmarks.
SPLIT_ROWS = [
    ("host `fill` (opaque black)", "fill_ms"),
    ("host `copy` (input onto output)", "copy_ms"),
    ("from the copy to the layer checkouts", "output_reversal_ms"),
    ("output surface reversed in place, writing the four slots' one copy of the input",
     "layer_surfaces_ms"),
    ("host `checkout_param` x4", "host_checkout_ms"),
    ("enter, start-up statements, banner, import cairo, wrappers", "layers_to_statements_ms"),
    ("context statements (build, compile, run) and the script file", "statements_to_script_ms"),
    ("script body (`vrpy_main` call)", "script_ms"),
    ("leave (del, full collection), output back (reversing copy), console", "after_script_ms"),
]


def split_table(results):
    sizes = ["16x16"] + SIZES
    have = [s for s in sizes if ("frame/empty_marked/" + s) in results.counters]
    if not have:
        return []
    lines = ["### Split of one frame (empty `vrpy_main`, landmarks of the frame probe)", "",
             "Each cell: ms per frame (x warm memcpy of that frame size). 16x16 shows the "
             "fixed cost that does not depend on pixels.", "",
             "| part | " + " | ".join(have) + " |", "|---|" + "---|" * len(have)]

    def cell(size, ms):
        base = results.memcpy(size)
        return "%.3f ms (%.2f x)" % (ms, ms / base) if base else "%.3f ms" % ms

    for label, key in SPLIT_ROWS:
        cells = []
        for size in have:
            value = results.counters["frame/empty_marked/" + size].get(key)
            cells.append(cell(size, value) if value is not None else "-")
        lines.append("| %s | %s |" % (label, " | ".join(cells)))
    totals = [cell(s, results.times["frame/empty_marked/" + s]) for s in have]
    lines.append("| **whole RENDER call** | %s |" % " | ".join(totals))
    collection = results.counters.get("frame/extra_collection/1920x1080", {}).get("main_ms")
    frozen = results.counters.get("frame/extra_collection_after_freeze/1920x1080",
                                  {}).get("main_ms")
    if collection is not None:
        lines += ["", "One full collection in the instance's interpreter at 1920x1080 "
                  "(`gc.collect()` timed inside `vrpy_main`): %.3f ms%s." %
                  (collection, "; after a one-time `gc.freeze()`: %.3f ms" % frozen
                   if frozen is not None else "")]
    return lines + [""]


def effect_share_ms(results, name):
    """The RENDER call minus the time spent inside the host's callbacks."""
    counters = results.counters.get(name)
    total = results.times.get(name)
    if counters is None or total is None:
        return None
    return total - sum(counters.get(k, 0.0) for k in ("fill_ms", "copy_ms", "host_checkout_ms"))


def end_to_end_rows(results):
    """{(size, workload): {side: row}} of end_to_end.json."""
    table = {}
    for row in (results.end_to_end or {}).get("rows", []):
        table.setdefault((row["size"], row["workload"]), {})[row["side"]] = row
    return table


def end_to_end_table(results):
    table = end_to_end_rows(results)
    if not table:
        return []
    lines = ["### End to end: varnu-render against the plain pycairo loop and ffmpeg", "",
             results.end_to_end.get("note", "") + ". Cells: median ms per frame [min, max], "
             "peak RSS.", "",
             "| size | workload | varnu-render | plain loop | ffmpeg | render / loop | "
             "render / ffmpeg | RSS render / loop | pixels = loop |",
             "|---|---|---|---|---|---|---|---|---|"]

    def cell(row):
        if not row:
            return "-"
        return "%.1f [%.1f, %.1f], %.0f MB" % (row["ms_per_frame"], row["spread_ms"][0],
                                               row["spread_ms"][1], row["peak_rss_mb"])

    for (size, workload), sides in table.items():
        render, loop, ffmpeg = sides.get("render"), sides.get("loop"), sides.get("ffmpeg")
        ratio = lambda a, b, key: "%.2f" % (a[key] / b[key]) if a and b and b[key] else "-"
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            size, workload, cell(render), cell(loop), cell(ffmpeg),
            ratio(render, loop, "ms_per_frame"), ratio(render, ffmpeg, "ms_per_frame"),
            ratio(render, loop, "peak_rss_mb"),
            {True: "yes", False: "NO", None: "-"}[render.get("identical_to_loop") if render else None]))
        if "before" in sides:
            lines[-1] += " before: %s |" % cell(sides["before"])
    return lines + [""]


def png_table(results):
    rows = [e for e in results.png if e.get("run_type") != "aggregate" and not e.get("error_occurred")]
    if not rows:
        return []
    lines = ["### PNG writer: zlib level and row filter against cairo's writer", "",
             "Per frame, the encoding alone; size relative to cairo's file of the same frame "
             "(drawn: test card, circles, text; grain: the same with noise on every pixel).", "",
             "| writer | ms | size / cairo's |", "|---|---|---|"]
    for e in rows:
        lines.append("| %s | %.1f | %.2f |" % (RUN_DETAILS.sub("", e.get("run_name", e["name"])),
                                               to_ms(e), e.get("size_vs_cairo", 0)))
    return lines + [""]


def spread_text(median, low, high, unit="", digits=3):
    """median [min, max] with `digits` significant figures."""
    f = "%%.%dg" % digits
    return (f + "%s [" + f + ", " + f + "]") % (median, unit, low, high)


def headline_row(label, measured, against, ratio, limit, met):
    return "| %s | %s | %s | %s | %s | %s |" % (label, measured, against, ratio, limit,
                                                "met" if met else "MISSED")


def unmeasured_row(label, limit, why):
    return "| %s | not measured: %s | - | - | %s | - |" % (label, why, limit)


def headline_end_to_end(results):
    lines = []
    for (frame, workload), sides in end_to_end_rows(results).items():
        render = sides.get("render")
        if not render:
            continue
        for peer, limit in (("loop", 0.6), ("ffmpeg", 1.0)):
            label = "end to end %s %s: per frame, render / %s" % (frame, workload,
                                                                 "plain loop" if peer == "loop"
                                                                 else peer)
            other = sides.get(peer)
            if not other:
                lines.append(unmeasured_row(label, "<= %g" % limit,
                                            "ffmpeg has no filter for the work"
                                            if peer == "ffmpeg" else "no peer run"))
                continue
            if min(other.get("rounds_ms", [other["ms_per_frame"]])) <= 0:
                # (1 + F frames - 1 frame) / F came out at or below zero in a
                # round: the peer's frames are lost in its start-up's noise.
                lines.append(unmeasured_row(label, "<= %g" % limit,
                                            "%s's per-frame time was <= 0 in a round "
                                            "(more frames needed)" % peer))
                continue
            ratio = render["ms_per_frame"] / other["ms_per_frame"]
            rounds = [a / b for a, b in zip(render.get("rounds_ms", []),
                                            other.get("rounds_ms", []))]
            lines.append(headline_row(
                label, spread_text(render["ms_per_frame"], *render["spread_ms"], unit=" ms"),
                spread_text(other["ms_per_frame"], *other["spread_ms"], unit=" ms"),
                spread_text(ratio, min(rounds), max(rounds)) if rounds else "%.3g" % ratio,
                "<= %g" % limit, ratio <= limit))
        loop = sides.get("loop")
        if loop:
            ratio = render["peak_rss_mb"] / loop["peak_rss_mb"]
            rounds = [a / b for a, b in zip(render.get("rounds_rss_mb", []),
                                            loop.get("rounds_rss_mb", [])) if b > 0]
            lines.append(headline_row(
                "end to end %s %s: peak RSS, render / plain loop" % (frame, workload),
                "%.0f MB" % render["peak_rss_mb"], "%.0f MB" % loop["peak_rss_mb"],
                spread_text(ratio, min(rounds), max(rounds)) if rounds else "%.3g" % ratio,
                "<= 1.5", ratio <= 1.5))
    return lines


def counter_spread(counters, name, unit=" ms"):
    return spread_text(counters[name + "_median"], counters[name + "_min"],
                       counters[name + "_max"], unit=unit)


def headline_ratio(results, label, run, measured, against, per_pair, limit):
    """The row of a target that is one interleaved run's ratio of two medians,
    `measured` over `against`, with the spread of the ratios taken pair by
    pair (`per_pair`), at most `limit`."""
    c = results.counters.get(run)
    if not c or against + "_median" not in c:
        return [unmeasured_row(label, "<= %g" % limit, "no %s run" % run)]
    ratio = c[measured + "_median"] / c[against + "_median"]
    return [headline_row(label, counter_spread(c, measured), counter_spread(c, against),
                         "%.3g [%.3g, %.3g]" % (ratio, c[per_pair + "_min"], c[per_pair + "_max"]),
                         "<= %g" % limit, ratio <= limit)]


def headline_floor(results):
    return headline_ratio(results, "empty-script RENDER call 1920x1080 / floor (two reversing copies "
                          "of the frame, same process, interleaved)",
                          "frame/empty_against_floor/1920x1080", "frame_ms", "floor_ms",
                          "frame_per_floor", 2)


def headline_live_heap(results):
    label = ("RENDER call 1920x1080 with 10^6 live Python objects, extra over the empty-heap "
             "twin (interleaved)")
    c = results.counters.get("frame/live_heap_against_empty/1920x1080")
    if not c or "heap_frame_ms_median" not in c:
        return [unmeasured_row(label, "<= 1 ms", "no frame/live_heap_against_empty run")]
    extra = c["heap_frame_ms_median"] - c["empty_frame_ms_median"]
    return [headline_row(label, counter_spread(c, "heap_frame_ms"),
                         counter_spread(c, "empty_frame_ms"),
                         "%+.3g ms [%+.3g, %+.3g]" % (extra, c["heap_extra_ms_min"],
                                                    c["heap_extra_ms_max"]),
                         "<= 1 ms", extra <= 1.0)]


def headline_jobs(results):
    rows = (results.jobs or {}).get("rows", [])
    if not rows or "speedup_spread" not in rows[0]:
        return [unmeasured_row("varnu-render --jobs N, speed-up / N", ">= 0.7",
                               "no jobs table with rounds")]
    base = rows[0]
    lines = []
    for row in rows[1:]:
        n = row["jobs"]
        per_n = row["speedup"] / n
        copy = row["copy_scaling"]
        # A miss is accounted for when N threads of plain memcpy, in the same
        # rounds, scale no better than 0.7 N either and the renderer keeps at
        # least 0.7 of what they do reach.
        capped = per_n < 0.7 and copy / n < 0.7 and row["speedup"] >= 0.7 * copy
        account = ("memcpy with %d threads scales %.2f x [%.2f, %.2f]; cores busy %.1f with "
                   "%d jobs, %.1f with 1" % (n, copy, *row["copy_scaling_spread"],
                                             row.get("cores_busy", 0), n,
                                             base.get("cores_busy", 0)))
        verdict = "met" if per_n >= 0.7 else (
            "missed, capped by bandwidth: " + account if capped else "MISSED (%s)" % account)
        lines.append("| varnu-render --jobs %d, speed-up / %d | %s | %s | %s | >= 0.7 | %s |" % (
            n, n, spread_text(row["fps"], *row["fps_spread"], unit=" fps"),
            spread_text(base["fps"], *base["fps_spread"], unit=" fps (1 job)"),
            spread_text(per_n, row["speedup_spread"][0] / n, row["speedup_spread"][1] / n),
            verdict))
    return lines


def headline_reversal(results):
    return headline_ratio(results, "the frame's reversing copy, cold, 1920x1080 / cold memcpy "
                          "(interleaved)",
                          "bridge_swizzle/reversing_copy_against_memcpy/cold/1920x1080",
                          "reversal_ms", "memcpy_ms", "reversal_per_memcpy", 1)


def headline(results):
    return ["### Targets", "",
            "Measured: median [min, max]. Ratio: of the two medians; its [min, max] is of the "
            "ratios taken pair by pair (round by round end to end, iteration by iteration in "
            "the interleaved benchmarks).", "",
            "| target | measured | against | ratio | limit | |",
            "|---|---|---|---|---|---|"] + (
        headline_end_to_end(results) + headline_floor(results) + headline_live_heap(results) +
        headline_jobs(results) + headline_reversal(results)) + [""]


def target_line(label, value, limit, unit="", lower_is_better=True):
    if value is None:
        return "| %s | not measured | %s%s | - |" % (label, limit, unit)
    met = value <= limit if lower_is_better else value >= limit
    return "| %s | %.3g%s | %s %s%s | %s |" % (label, value, unit,
                                              "<=" if lower_is_better else ">=", limit, unit,
                                              "met" if met else "MISSED")


def targets(results):
    size = "1920x1080"
    warm = results.memcpy(size)
    lines = ["### Earlier targets", "",
             "Single figures of the separate benchmarks above (Google Benchmark's mean "
             "per run); the table at the top holds the interleaved ones.", "",
             "| target | measured | limit | |", "|---|---|---|---|"]

    for kind in ("in_place", "reversing_copy"):
        for temperature in ("warm", "cold"):
            for padded in ("", "/padded"):
                name = "bridge_swizzle/%s/%s/%s%s" % (kind, temperature, size, padded)
                ms = results.times.get(name)
                base = results.memcpy(size, cold=temperature == "cold")
                lines.append(target_line("%s / %s memcpy" % (name, temperature),
                                         ms / base if ms is not None and base else None, 1.0))
    total = results.times.get("frame/empty/" + size)
    lines.append(target_line("empty-script frame, whole RENDER call, %s / warm memcpy" % size,
                             total / warm if total is not None and warm else None, 4.0))
    own = effect_share_ms(results, "frame/empty/" + size)
    lines.append(target_line("the same without the time inside the host's fill, copy and "
                             "checkouts / warm memcpy",
                             own / warm if own is not None and warm else None, 4.0))
    split = results.counters.get("frame/empty_marked/" + size, {})
    if split and warm:
        python = sum(split.get(k, 0.0) for k in ("layers_to_statements_ms",
                                                  "statements_to_script_ms"))
        collection = results.counters.get("frame/extra_collection/" + size, {}).get("main_ms")
        if collection is not None:
            python += collection
        lines.append("| Python part (start-up, statements, script file, one collection) | "
                     "%.3g ms = %.2f x warm memcpy | reported on its own | - |" %
                     (python, python / warm))
    for name in ("bridge_swizzle/allocations/" + size, "host/fill/warm/" + size,
                 "host/copy/warm/" + size):
        for key in ("allocations_per_frame", "allocations_per_call"):
            value = results.counters.get(name, {}).get(key)
            if value is not None:
                lines.append(target_line("heap allocations per frame: %s" % name, value, 0))
    for name in ("frame/empty/" + size, "frame/empty_four_layers/" + size):
        value = results.counters.get(name, {}).get("large_allocations")
        if value is not None:
            lines.append(target_line("pixel-sized allocations by the effect per frame: " + name,
                                     value, 0))
    for name in ("bridge_surface/round_trip/warm/" + size, ):
        value = results.counters.get(name, {}).get("allocations_per_frame")
        if value is not None:
            lines.append(target_line("small allocations per frame making the output surface "
                                     "(cairo's surface record)", value, 0))
    for label, m in (("", results.memory), (", mmap threshold held", results.memory_fixed)):
        if m:
            growth = m.get("rss_growth_kb")
            lines.append(target_line("resident growth, frame 100 to %s%s" % (m.get("frames"), label),
                                     growth / 1024.0 if growth is not None else None, 1.0, " MB"))
    return lines + [""]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    r = Results(folder)
    out = headline(r)
    out += end_to_end_table(r)
    out += png_table(r)
    out += side_by_side(r, ("memcpy/",), "Reference: memcpy of one frame",
                        "Warm: the same two buffers every time. Cold: buffers rotating "
                        "through four times the last-level cache. Ratios are to warm memcpy "
                        "(cold rows: to cold memcpy).")
    out += side_by_side(r, ("bridge_swizzle/", "bridge_surface/", "ref_reverse"), "Byte reversal",
                        "`bridge_swizzle`: the bridge's own code. `ref_reverse_*`: this "
                        "benchmark's reference kernels. Padded rows: rowbytes = 4 x width + 52.")
    out += side_by_side(r, ("host/",), "Stand-in host callbacks", "The host's `fill` "
                        "(opaque black, whole world) and `copy` (input onto output).")
    out += split_table(r)
    out += side_by_side(r, ("frame/",), "Whole frames through the plug-in and the host",
                        "One RENDER command each, empty `vrpy_main` unless named.")
    overlay_rows = [("parameter overlay (\"stamp params\")", "overlay/stamp_params/1920x1080",
                     "overlay_ms"),
                    ("render-time stamp (\"stamp time\")", "overlay/stamp_time/1920x1080",
                     "time_stamp_ms"),
                    ("first frame of an instance: new interpreter, prelude, imports",
                     "frame/first_of_instance/1920x1080", "layers_to_statements_ms"),
                    ("four distinct layers: the output's reversal and the four layers' "
                     "reversing copies",
                     "frame/empty_four_layers/1920x1080", "layer_surfaces_ms"),
                    ("four distinct layers: the host's own copies in checkout_param",
                     "frame/empty_four_layers/1920x1080", "host_checkout_ms")]
    present = [(label, name, key) for label, name, key in overlay_rows
               if key in r.counters.get(name, {})]
    if present:
        base = r.memcpy("1920x1080")
        out += ["### Overlays, first frame, layers (1920x1080, from the landmarks)", "",
                "| | ms | x warm memcpy |", "|---|---|---|"]
        out += ["| %s | %.3f | %.2f |" % (label, r.counters[name][key],
                                          r.counters[name][key] / base if base else 0)
                for label, name, key in present] + [""]
    out += side_by_side(r, ("peer/",), "Peer baseline: a standalone /usr/bin/python3",
                        "Median per frame; RGB numpy frame copied into a cairo surface, "
                        "drawing, back to an RGB numpy array.")
    for title, m in (("glibc defaults", r.memory),
                     ("MALLOC_MMAP_THRESHOLD_=131072", r.memory_fixed)):
        if not m:
            continue
        out += ["### Memory (one process, empty script, %s frames, %s)" %
                (m.get("frame_size"), title), "",
                "| | kB |", "|---|---|",
                "| resident after frame 100 | %s |" % m.get("rss_kb_after_100"),
                "| resident after frame %s | %s |" % (m.get("frames"), m.get("rss_kb_after_last")),
                "| resident growth | %s |" % m.get("rss_growth_kb"),
                "| live C heap growth over the same frames | %s |" % m.get("heap_growth_kb"),
                "| each further instance (own interpreter, 10 frames) | %s |" %
                m.get("per_further_instance_kb"), "",
                "Checkpoints (frame, resident kB, live heap kB): " +
                ", ".join("(%d, %d, %d)" % tuple(p)
                          for p in m.get("series_frame_rss_kb_heap_kb", [])), ""]
    if r.jobs:
        out += ["### Renderer --jobs beside memcpy with as many threads", "",
                r.jobs.get("note", "") + ". Median [min, max] over the rounds.", "",
                "| jobs | frames/s | speed-up | speed-up / jobs | cores busy | memcpy GB/s | "
                "memcpy scaling | memcpy scaling / threads |", "|---|---|---|---|---|---|---|---|"]
        for row in r.jobs.get("rows", []):
            n = row["jobs"]
            if "speedup_spread" not in row:
                continue
            out.append("| %d | %s | %s | %.2f | %s | %s | %s | %.2f |" % (
                n, spread_text(row["fps"], *row["fps_spread"]),
                spread_text(row["speedup"], *row["speedup_spread"]), row["speedup"] / n,
                spread_text(row["cores_busy"], *row["cores_busy_spread"], digits=2),
                spread_text(row["copy_gb_per_s"], *row["copy_gb_per_s_spread"]),
                spread_text(row["copy_scaling"], *row["copy_scaling_spread"]),
                row["copy_scaling"] / n))
        out.append("")
    out += targets(r)
    print("\n".join(out))


if __name__ == "__main__":
    main()
