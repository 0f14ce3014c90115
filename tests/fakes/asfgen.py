#!/usr/bin/python3
"""Writes an ASF stream as the device simulator would send it, plus the frames a reader must find in it.

    python3 tests/fakes/asfgen.py --script JSON --out PATH [--scheme 0|1|4] [--key HEX32]

``--script`` is a stream script as the simulator takes it (see tavfake/stream.py); its ``file`` may name a
fixture ("h264_aac", ...) made by tests/data/make_fixtures.sh.  Written:

* PATH: the bytes on the wire (header, Data Object preamble, packets; enciphered by the scheme);
* PATH.frames: a text index, first ``streams video V audio A binary B preroll R packet P header H`` (0 for a
  missing stream), then one line per frame ``STREAM PTS KEY SIZE`` in the order the frames start;
* PATH.data: the clear bytes of those frames, one after the other.

The frames are read back from the clear stream with tavfake.asf.read_asf (damaged packets skipped).
Prints one JSON line {"ok": true, "frames": N, "packets": N} and exits.

    python3 tests/fakes/asfgen.py --serve [--build-dir DIR]

Kept running for a whole test program, which writes many streams: an interpreter's start and the reading
of the fixtures are paid once instead of once per stream.  Prints one JSON line {"control": C} and runs
until SIGTERM or end of file on stdin; each control line {"cmd": "write", "script": {...} or its JSON text,
"out": PATH, "scheme": 0|1|4, "key": HEX32} writes as above and answers {"ok": true, "frames": N,
"packets": N}.  --build-dir names the build directory whose asf-fixtures the fixture names stand for (as
SE_BUILD_DIR does).
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake import asf as asfmod  # noqa: E402
from tavfake import fixtures, peerio, stream  # noqa: E402


def write(script, out, scheme=0, key=None):
    """Writes the stream of script (a dict, or its JSON text) and its frames to out, out.frames and
    out.data; the reply line's members."""
    if isinstance(script, str):
        script = json.loads(script)
    script = dict(script)
    if script.get("file") in fixtures.NAMES:
        script["file"] = fixtures.fixture(script["file"])
    wire = stream.stream_bytes(script, scheme, key)
    clear = stream.stream_bytes(script, 0, None) if scheme else wire
    asf = asfmod.read_asf(clear, strict=False)
    numbers = {k: (asf.stream_of_kind(k).number if asf.stream_of_kind(k) else 0) for k in ("video", "audio", "binary")}
    with open(out, "wb") as fh:
        fh.write(wire)
    with open(out + ".frames", "w") as fh, open(out + ".data", "wb") as data:
        fh.write("streams video %d audio %d binary %d preroll %d packet %d header %d\n" % (
            numbers["video"], numbers["audio"], numbers["binary"], asf.preroll, asf.packet_size, asf.header_size))
        for f in asf.frames:
            fh.write("%d %d %d %d\n" % (f.stream, f.pts, 1 if f.key else 0, len(f.data)))
            data.write(f.data)
    return {"ok": True, "frames": len(asf.frames), "packets": len(asf.packets)}


def command(cmd):
    """The control channel's commands (--serve)."""
    if cmd.get("cmd") == "ping":
        return {"ok": True}
    if cmd.get("cmd") != "write":
        return {"ok": False, "error": "unknown command"}
    if not isinstance(cmd.get("out"), str) or not os.path.isabs(cmd["out"]):
        return {"ok": False, "error": "out must be an absolute path"}
    return write(cmd.get("script"), cmd["out"], int(cmd.get("scheme", 0)), cmd.get("key"))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--script")
    ap.add_argument("--out")
    ap.add_argument("--scheme", type=int, default=0)
    ap.add_argument("--key", default=None)
    ap.add_argument("--serve", action="store_true")
    ap.add_argument("--build-dir", default=None)
    args = ap.parse_args(argv)
    if args.build_dir:
        os.environ["SE_BUILD_DIR"] = args.build_dir
    if args.serve:
        peerio.arm_signals()
        control = peerio.ControlServer(command).start()
        peerio.run_until_stopped({"control": control.port}, control.stop)
    if args.script is None or args.out is None:
        ap.error("--script and --out are required without --serve")
    print(json.dumps(write(args.script, args.out, args.scheme, args.key)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
