#!/usr/bin/env python3
"""Pairs the project's benchmark figures with their peers' and prints one line per pairing and a summary.

Input: the folder scripts/bench wrote, holding one Google Benchmark JSON file per benchmark binary (run with
repetitions, so every figure is the median of its runs), from the local-server run, localserver.tsv
(name, requests/s median, MB/s median and each run's requests/s, one line per server, test and connection
count), and from the decoder
comparison, decoders.tsv (frames, our CPU seconds, ffmpeg's CPU seconds less its start-up, its start-up), and
from the player's runs, player.tsv (see bench/player_watch_measure.cpp; a stream played several times gives
the median of its ratios with their spread), and from the application's time to picture, ttp.tsv (see
bench/player_time_to_picture.cpp).

Usage: bench/report.py RESULTS_DIR [FILTER]
Only pairings whose name matches the regular expression FILTER (searched, as Google Benchmark does) are
printed. A pairing whose figures are missing (its benchmark was filtered out, or a peer library is not
installed) is left out.
"""
import json
import os
import re
import sys

# Kinds of pairing:
#   time       ratio = our time / peer time (lower is better); goal "<= g"
#   rate       ratio = our rate / peer rate (higher is better); goal ">= g"
#   added      ratio = (our time - peer time) / peer time: what ours adds on top of the peer step
#   absolute   our rate in MB/s against a fixed goal ">= g"; the peer is shown beside it
#   cpu        ratio = our CPU of all the process's threads per iteration / the peer's (counter cpu_all_ns)
# Each pairing: (name, kind, ours, peer, peer label, goal or None, note on the work each side does).
PAIRINGS = [
    # JSON
    ("json parse config.json (16 KB)", "time", "Engine_ParseWhole/config.json", "RapidJSON_Dom/config.json",
     "RapidJSON DOM", 1.5, "ours keeps strings and numbers as the document's text; the DOM decodes strings and converts numbers"),
    ("json parse account.json (5 KB)", "time", "Engine_ParseWhole/account.json", "RapidJSON_Dom/account.json",
     "RapidJSON DOM", 1.5, "as above"),
    ("json parse guide.json (2 MB)", "time", "Engine_ParseWhole/guide.json", "RapidJSON_Dom/guide.json",
     "RapidJSON DOM", 1.5, "as above"),
    ("json parse 1.5 MB array of numbers", "time", "Engine_ParseWhole/numbers", "RapidJSON_Dom/numbers",
     "RapidJSON DOM", 1.4, "one node per number, its text kept; the DOM converts every number into a 16-byte value"),
    ("json parse guide.json, in situ", "time", "Engine_ParseWhole/guide.json", "RapidJSON_Insitu/guide.json",
     "RapidJSON in situ", None, "in situ decodes in the caller's copy and allocates no strings; its copy of the text is timed"),
    ("json parse guide.json, simdjson", "time", "Engine_ParseWhole/guide.json", "Simdjson_Dom/guide.json",
     "simdjson DOM", None, "simdjson builds a flat tape, no tree of nodes"),
    ("json key-value fill config.json", "added", "Engine_ParseAndFillKeyValueSets/config.json",
     "Engine_ParseWhole/config.json", "parse alone", 1.5, "fill time over parse time; sets copy every name and text"),
    ("json key-value fill account.json", "added", "Engine_ParseAndFillKeyValueSets/account.json",
     "Engine_ParseWhole/account.json", "parse alone", 1.5, "as above"),
    ("json key-value fill guide.json", "added", "Engine_ParseAndFillKeyValueSets/guide.json",
     "Engine_ParseWhole/guide.json", "parse alone", 1.5, "as above"),
    ("json write guide.json", "time", "Engine_Write/guide.json", "RapidJSON_Write/guide.json", "RapidJSON writer", None,
     "ours copies stored text; the writer escapes decoded strings and formats numbers"),
    ("json chunks of 1460 B, guide.json", "time", "Engine_ParseChunked1460/guide.json", "Engine_ParseWhole/guide.json",
     "whole document", None, "the same parse fed as a body arrives"),
    ("json heap of 8 MB of numbers", "heap", "Engine_MemoryNumbers", "RapidJSON_MemoryNumbers", "RapidJSON DOM", 8.0,
     "bytes held per byte of text; a number of ours is a 40-byte node and its text, the DOM's a 16-byte value"),
    # sockets
    ("socket stream, 1 connection", "time", "BM_NetThreadStream/1", "BM_EpollLoopStream/1", "plain epoll loop", 1.3,
     "ours hands every 64 KiB receive to another thread, which arms the next; the loop receives in place"),
    ("socket stream, 16 connections", "time", "BM_NetThreadStream/16", "BM_EpollLoopStream/16", "plain epoll loop",
     None, "as above"),
    ("socket stream, 256 connections", "time", "BM_NetThreadStream/256", "BM_EpollLoopStream/256",
     "plain epoll loop", 1.2, "as above"),
    ("socket stream, 1 connection, libevent", "time", "BM_NetThreadStream/1", "BM_LibeventStream/1", "libevent",
     None, "as above"),
    ("socket echo round trip, 64 B", "time", "BM_NetThreadEcho/64", "BM_EpollThreadEcho/64", "epoll thread", None,
     "one arm and one callback hand-off per direction"),
    # HTTP client
    ("http keep-alive GET, 32 B", "time", "BM_HttpLayerKeepAliveGet/32", "BM_RawLibcurlKeepAliveGet/32",
     "raw libcurl", 2.0, "ours performs on the connection's worker and answers through the listener"),
    ("http keep-alive GET, 32 B, CPU of all threads", "cpu", "BM_HttpLayerKeepAliveGet/32",
     "BM_RawLibcurlKeepAliveGet/32", "raw libcurl", 2.0,
     "CPU of every thread of the process per request (ours: the caller and the connection's worker)"),
    ("http keep-alive GET, 64 KiB", "time", "BM_HttpLayerKeepAliveGet/65536", "BM_RawLibcurlKeepAliveGet/65536",
     "raw libcurl", None, "as above"),
    ("gzip body in 16 KiB chunks", "time", "BM_GzipDecoder16KChunks", "BM_ZlibInflateAlone", "zlib inflate",
     None, "ours also hands the text out in 32 KiB pieces"),
    # TEA
    ("tea whole buffer, 64 KiB", "absolute", "BM_TeaEncryptBuffer/65536", "BM_PlainTeaEncryptLoop/65536",
     "plain loop", 250.0, "the same cipher; the plain loop does one block after another"),
    ("tea per-block entry, 64 KiB", "time", "BM_TeaEncryptPerBlock/65536", "BM_PlainTeaEncryptLoop/65536",
     "plain loop", None, "one call per 8-byte block, for the callers that have single blocks"),
    # runtime
    ("reference count, 4 threads", "time", "BM_AddRefReleaseRef/threads:4", "BM_AtomicCounter/threads:4",
     "atomic counter", None, "the same two atomic operations"),
    ("ring copy mode, 1460 B", "time", "BM_RingCopy/1460", "BM_BoostSpscQueue/1460", "boost spsc_queue", None,
     "ours blocks a waiting side on a condition; the queue spins and yields"),
    ("ring copy mode, 64 KiB", "time", "BM_RingCopy/65536", "BM_BoostSpscQueue/65536", "boost spsc_queue", None,
     "as above"),
    ("block allocator, 4 KiB", "time", "BM_AllocatorGetRelease/4096", "BM_MallocFree/4096", "malloc/free", None,
     "fixed blocks under a lock"),
    ("map insert/find/remove, 10000", "time", "BM_MapIntInsertFindRemove/10000",
     "BM_StdMapIntInsertFindRemove/10000", "std::map", None, "balanced tree with a lock"),
]

# Local server against nginx (from localserver.tsv): (name, test, connections, peer, kind, goal, note)
LOCAL_SERVER = []
for _c in (1, 4, 16):
    LOCAL_SERVER.append((f"LocalServer 404, {_c} conn", "404", _c, "nginx", "rate", 0.6,
                         "ours: network thread, server context, connection thread and back for every request"))
for _c in (1, 4, 16):
    LOCAL_SERVER.append((f"LocalServer 1 MiB range, {_c} conn", "range", _c, "nginx sendfile off", "rate", 0.8,
                         "ours: pieces of 67072 B, each sent before the next is read (the owner's contract), through a fixed 64 KiB socket send buffer"))
for _c in (1, 16):
    LOCAL_SERVER.append((f"LocalServer 1 MiB range vs sendfile, {_c} conn", "range", _c, "nginx sendfile on",
                         "rate", None, "sendfile copies nothing through user space"))

# Demultiplexer and decoders against the ffmpeg program (from decoders.tsv): (name, goal, note)
DECODERS = ("Decoders: demultiplex and decode H.264 + AAC, 720p", None,
            "both sides demultiplex; ours converts pictures to BGRA, ffmpeg converts none; ffmpeg's start-up "
            "(the same command with -t 0) taken out")

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def normalize(run_name):
    name = re.sub(r"/(iterations|repeats|min_time):[^/]+", "", run_name)
    return re.sub(r"/(real_time|manual_time|process_time)$", "", name).replace("/real_time", "").replace(
        "/manual_time", "")


def load_repetitions(folder):
    """Each case's single repetitions by name: lists of (real time ns, cpu_all_ns or None), in the order of
    their repetition index."""
    runs = {}
    for f in sorted(os.listdir(folder)):
        if not f.endswith(".json"):
            continue
        try:
            with open(os.path.join(folder, f)) as fh:
                data = json.load(fh)
        except (OSError, ValueError):
            continue
        for b in data.get("benchmarks", []):
            if b.get("run_type") != "iteration" or b.get("error_occurred"):
                continue
            name = normalize(b.get("run_name", b.get("name", "")))
            t = float(b.get("real_time", 0.0)) * UNIT_NS.get(b.get("time_unit", "ns"), 1.0)
            runs.setdefault(name, []).append((b.get("repetition_index", 0), t, b.get("cpu_all_ns")))
    return {k: [(t, c) for _, t, c in sorted(v, key=lambda x: x[0])] for k, v in runs.items()}


def spread_text(reps, ours, peer, cpu=False):
    """" (lo..hi over N runs)" of the ratios of the two cases' repetitions taken pairwise, or ""."""
    a, b = reps.get(ours, []), reps.get(peer, [])
    k = 1 if cpu else 0
    ratios = [x[k] / y[k] for x, y in zip(a, b) if x[k] and y[k]]
    if len(ratios) < 2:
        return ""
    return f" ({min(ratios):.2f}..{max(ratios):.2f} over {len(ratios)} runs)"


def load_benchmarks(folder):
    figures = {}
    for f in sorted(os.listdir(folder)):
        if not f.endswith(".json"):
            continue
        try:
            with open(os.path.join(folder, f)) as fh:
                data = json.load(fh)
        except (OSError, ValueError):
            continue
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            if b.get("error_occurred"):
                continue
            name = normalize(b.get("run_name", b.get("name", "")))
            entry = {
                "time_ns": float(b.get("real_time", 0.0)) * UNIT_NS.get(b.get("time_unit", "ns"), 1.0),
                "bytes_per_second": b.get("bytes_per_second"),
                "heap_x": b.get("heap_x"),
                "cpu_all_ns": b.get("cpu_all_ns"),
            }
            # A median beats a single run of the same name.
            if name not in figures or b.get("aggregate_name") == "median":
                figures[name] = entry
    return figures


def load_local_server(folder):
    rows = {}
    path = os.path.join(folder, "localserver.tsv")
    if not os.path.exists(path):
        return rows
    with open(path) as fh:
        for line in fh:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 5:
                continue
            server, test, conns, rps, mbs = parts[:5]
            try:
                runs = [float(x) for x in parts[5].split(",")] if len(parts) > 5 and parts[5] else []
                rows[(server, test, int(conns))] = (float(rps), float(mbs), runs)
            except ValueError:
                continue
    return rows


def load_decoders(folder):
    """The last line of decoders.tsv as (our seconds, ffmpeg's seconds less start-up), or None."""
    path = os.path.join(folder, "decoders.tsv")
    if not os.path.exists(path):
        return None
    last = None
    with open(path) as fh:
        for line in fh:
            parts = line.rstrip("\n").split("\t")
            try:
                last = (float(parts[1]), float(parts[2]))
            except (IndexError, ValueError):
                continue
    return last


def load_player(folder):
    """Rows of player.tsv by (label, seconds), every run of each: dicts with the stream's seconds, our and
    GStreamer's steady-state CPU seconds over the span, the span, voluntary context switches per second of
    each side, the threads of each side, first picture ms, floor ms, p1, p50, p99 and pictures."""
    rows = {}
    path = os.path.join(folder, "player.tsv")
    if not os.path.exists(path):
        return rows
    keys = ("seconds", "cpu", "theirs", "span", "switches", "their_switches", "threads", "their_threads", "first",
            "floor", "p1", "p50", "p99", "pictures", "span_drawn", "span_dropped", "due", "order")
    kinds = (int, float, float, float, float, float, int, int, int, int, int, int, int, int, int, int, int, str)
    with open(path) as fh:
        for line in fh:
            parts = line.rstrip("\n").split("\t")
            # Rows of earlier runs end after the pictures; their span counts are unknown (-1).
            if len(parts) == 15:
                parts += ["-1", "-1", "-1", "ours-first"]
            try:
                row = {k: t(v) for k, t, v in zip(keys, kinds, parts[1:], strict=True)}
            except (ValueError, TypeError):
                continue
            rows.setdefault((parts[0], row["seconds"]), []).append(row)
    return rows


TTP_PHASES = ("click", "to Start", "discovery", "connect", "input", "stream start", "packet", "decoded", "sound",
              "drawn", "window")


def load_time_to_picture(folder):
    """Runs of ttp.tsv (bench/player_time_to_picture.cpp): our total ms, the phases' ms and the player's ms."""
    runs = []
    path = os.path.join(folder, "ttp.tsv")
    if not os.path.exists(path):
        return runs
    with open(path) as fh:
        for line in fh:
            parts = line.rstrip("\n").split("\t")
            try:
                values = [float(v) for v in parts[2:]]
            except ValueError:
                continue
            if len(values) != len(TTP_PHASES) + 2 or values[0] <= 0 or values[-1] <= 0:
                continue
            runs.append({"ours": values[0], "phases": values[1:-1], "player": values[-1]})
    return runs


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    folder = sys.argv[1]
    flt = re.compile(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else None
    figures = load_benchmarks(folder)
    reps = load_repetitions(folder)
    local = load_local_server(folder)
    lines = []  # (name, ours text, peer text, ratio text, goal text, verdict, note)

    for name, kind, ours, peer, label, goal, note in PAIRINGS:
        if flt and not (flt.search(name) or flt.search(ours) or flt.search(peer)):
            continue
        a, b = figures.get(ours), figures.get(peer)
        if kind == "absolute":
            if not a or not a.get("bytes_per_second"):
                continue
            rate = a["bytes_per_second"] / 1e6
            peer_rate = b["bytes_per_second"] / 1e6 if b and b.get("bytes_per_second") else None
            ratio = rate / peer_rate if peer_rate else None
            verdict = "met" if goal is None or rate >= goal else "NOT MET"
            lines.append((name, f"{rate:.0f} MB/s", f"{label} {peer_rate:.0f} MB/s" if peer_rate else "-",
                          f"{ratio:.2f}x" if ratio else "-", f">= {goal:.0f} MB/s", verdict, note))
            continue
        if not a or not b:
            continue
        if kind == "cpu":
            if not a.get("cpu_all_ns") or not b.get("cpu_all_ns"):
                continue
            ratio = a["cpu_all_ns"] / b["cpu_all_ns"]
            verdict = "-" if goal is None else ("met" if ratio <= goal else "NOT MET")
            lines.append((name, f"{fmt_time(a['cpu_all_ns'])} CPU", f"{label} {fmt_time(b['cpu_all_ns'])} CPU",
                          f"{ratio:.2f}{spread_text(reps, ours, peer, cpu=True)}", "-" if goal is None else f"<= {goal:g}",
                          verdict, note))
            continue
        if kind == "heap":
            if a.get("heap_x") is None or b.get("heap_x") is None:
                continue
            ratio = a["heap_x"]
            verdict = "met" if ratio <= goal else "NOT MET"
            lines.append((name, f"{a['heap_x']:.1f} x text", f"{label} {b['heap_x']:.1f} x text", f"{ratio:.1f}x",
                          f"<= {goal:g}x text", verdict, note))
            continue
        if kind == "added":
            ratio = (a["time_ns"] - b["time_ns"]) / b["time_ns"] if b["time_ns"] else float("inf")
        else:
            ratio = a["time_ns"] / b["time_ns"] if b["time_ns"] else float("inf")
        verdict = "-" if goal is None else ("met" if ratio <= goal else "NOT MET")
        spread = spread_text(reps, ours, peer) if kind == "time" else ""
        lines.append((name, fmt_time(a["time_ns"]), f"{label} {fmt_time(b['time_ns'])}", f"{ratio:.2f}{spread}",
                      "-" if goal is None else f"<= {goal:g}", verdict, note))

    for name, test, conns, peer, kind, goal, note in LOCAL_SERVER:
        if flt and not flt.search(name):
            continue
        a = local.get(("local server", test, conns))
        b = local.get((peer, test, conns))
        if not a or not b or b[0] == 0:
            continue
        ratio = a[0] / b[0]
        verdict = "-" if goal is None else ("met" if ratio >= goal else "NOT MET")
        # The servers alternated run by run: the n-th runs of the two are a pair.
        per_run = [x / y for x, y in zip(a[2], b[2]) if y > 0]
        spread = f" ({min(per_run):.3f}..{max(per_run):.3f} over {len(per_run)} runs)" if len(per_run) > 1 else ""
        lines.append((name, f"{a[0]:.0f} req/s", f"{peer} {b[0]:.0f} req/s", f"{ratio:.3f}{spread}",
                      "-" if goal is None else f">= {goal:g}", verdict, note))

    decoders = load_decoders(folder)
    name, goal, note = DECODERS
    if decoders and decoders[1] > 0 and (not flt or flt.search(name)):
        ratio = decoders[0] / decoders[1]
        verdict = "-" if goal is None else ("met" if ratio <= goal else "NOT MET")
        lines.append((name, f"{decoders[0]:.3f} s CPU", f"ffmpeg -threads 1 {decoders[1]:.3f} s CPU", f"{ratio:.2f}",
                      "-" if goal is None else f"<= {goal:g}", verdict, note))

    # The player: steady-state CPU beside the GStreamer pipeline at each size (the median of the runs, with
    # the spread of their ratios), the 60 s watch's first picture and offsets (its last run).
    player = load_player(folder)
    for (label, seconds), runs in sorted(player.items(), key=lambda kv: (kv[0][1] != 60, kv[0])):
        watch = seconds == 60
        name = f"{'PlayerWatch' if watch else 'PlayerPlay'}: play {label} {seconds} s end to end"
        measured = [r for r in runs if r["theirs"] > 0]
        if measured and (not flt or flt.search(name)):
            ratios = [r["cpu"] / r["theirs"] for r in measured]
            ratio = median(ratios)
            orders = sorted({r["order"] for r in measured})
            spread = (f" ({min(ratios):.2f}..{max(ratios):.2f} over {len(ratios)} runs, {' and '.join(orders)})"
                      if len(ratios) > 1 else "")
            lines.append((name, f"{median([r['cpu'] for r in measured]):.3f} s CPU over "
                          f"{median([r['span'] for r in measured]):.1f} s, "
                          f"{median([r['switches'] for r in measured]):.0f} wake-ups/s, "
                          f"{median([r['threads'] for r in measured])} threads",
                          f"GStreamer {median([r['theirs'] for r in measured]):.3f} s CPU, "
                          f"{median([r['their_switches'] for r in measured]):.0f} wake-ups/s, "
                          f"{median([r['their_threads'] for r in measured])} threads",
                          f"{ratio:.2f}{spread}", "<= 0.75", "met" if ratio <= 0.75 else "NOT MET",
                          "both in real time, steady state (all threads, from 1 s after the first picture to 1 s "
                          "before the end): ours receives from the simulator on loopback, decrypts, demultiplexes, "
                          "decodes, converts to BGRA, plays sound on the audio queue and draws on a run loop; "
                          "GStreamer reads the file, demultiplexes, decodes (one thread), converts to BGRA and "
                          "S16LE 48 kHz and hands both to synchronised null sinks"))
            counted = [r for r in measured if r["due"] > 0 and r["span_drawn"] >= 0]
            name_p = f"{name}, pictures over the span"
            if counted and (not flt or flt.search(name_p)):
                shares = [(r["span_drawn"] + r["span_dropped"]) / r["due"] for r in counted]
                drawn = [r["span_drawn"] / r["due"] for r in counted]
                rates = [r["due"] / 30.0 / r["span"] for r in counted if r["span"] > 0]
                lines.append((name_p, f"drawn {median([r['span_drawn'] for r in counted]):.0f} + dropped "
                              f"{median([r['span_dropped'] for r in counted]):.0f}",
                              f"due {median([r['due'] for r in counted]):.0f} (the sound's clock ran "
                              f"{median(rates):.3f} s of stream a second)",
                              f"{median(drawn):.3f} drawn, {median(shares):.3f} counted "
                              f"({min(shares):.3f}..{max(shares):.3f} over {len(shares)} runs)",
                              "counted 1.000", "met" if all(abs(x - 1) <= 0.01 for x in shares) else "NOT MET",
                              "the renderer's own counts over the steady span; due: the pictures of the stretch of "
                              "stream between those drawn at the span's two ends (30 a second), each drawn or dropped "
                              "as late"))
            switches = median([r["switches"] for r in measured])
            their_switches = median([r["their_switches"] for r in measured])
            name_w = f"{name}, voluntary context switches"
            if their_switches > 0 and (not flt or flt.search(name_w)):
                lines.append((name_w, f"{switches:.0f}/s", f"GStreamer {their_switches:.0f}/s",
                              f"{switches / their_switches:.2f}", "<= 1", "met" if switches <= their_switches else
                              "NOT MET", "summed over each side's threads over the same span"))
        if not watch:
            continue
        last = runs[-1]
        first, floor, p1, p50, p99, pictures = (last[k] for k in ("first", "floor", "p1", "p50", "p99", "pictures"))
        name = "PlayerWatch: first picture over its floor"
        if floor >= 0 and (not flt or flt.search(name)):
            over = first - floor
            lines.append((name, f"{first} ms after Start", f"floor {floor} ms", f"+{over} ms", "<= +100 ms",
                          "met" if over <= 100 else "NOT MET",
                          "floor: one second of sound after the chain's rebuild (playback start) plus one 1/30 s step"))
        name = "PlayerWatch: presented offset from the audio clock"
        if pictures and (not flt or flt.search(name)):
            lines.append((name, f"p1 {p1} p50 {p50} p99 {p99} ms", f"{pictures} pictures", f"{p1}..{p99}",
                          "-45..44 ms", "met" if p1 >= -45 and p99 <= 44 else "NOT MET",
                          "offset of each drawn picture's start time from the audio clock when drawn"))

    ttp = load_time_to_picture(folder)
    name = "PlayerTimeToPicture: choosing the device to the picture in the window, beside tavra-player's Start to its picture"
    if ttp and (not flt or flt.search(name)):
        ratios = [r["ours"] / r["player"] for r in ttp]
        bare = [(r["ours"] - max(0.0, r["phases"][2])) / r["player"] for r in ttp]
        phases = ", ".join(f"{p} {median([r['phases'][i] for r in ttp]):.0f}" for i, p in enumerate(TTP_PHASES))
        lines.append((name, f"{median([r['ours'] for r in ttp]):.0f} ms ({phases} ms)",
                      f"tavra-player {median([r['player'] for r in ttp]):.0f} ms",
                      f"{median(ratios):.2f} ({min(ratios):.2f}..{max(ratios):.2f} over {len(ratios)} alternated runs)",
                      "<= 1.2", "met" if median(ratios) <= 1.2 else "NOT MET",
                      "ours: the click that chose watching the device to the first video frame the window shows, driven "
                      "by window input on the loopback household; the player: Start to its first drawn picture. Ours "
                      "reaches the device by finder id and, on Wi-Fi, first looks for it on the local network for one "
                      f"second, which the household's device does not answer; without that wait {median(bare):.2f} "
                      f"({min(bare):.2f}..{max(bare):.2f})"))

    if not lines:
        print("no pairings (nothing measured, or the filter left none)")
        return 0
    print("\n== pairings (medians; time ratios are ours/peer, lower is better; req/s and MB/s ratios, higher)")
    for name, ours, peer, ratio, goal, verdict, note in lines:
        print(f"{name}: ours {ours} | {peer} | ratio {ratio} | goal {goal} {verdict} | {note}")
    print("\n== summary")
    width = max(len(l[0]) for l in lines)
    print(f"{'pairing':<{width}}  {'ratio':>8}  {'goal':>12}  verdict")
    for name, _, _, ratio, goal, verdict, _ in lines:
        print(f"{name:<{width}}  {ratio:>8}  {goal:>12}  {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
