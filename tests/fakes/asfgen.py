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
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake import asf as asfmod  # noqa: E402
from tavfake import fixtures, stream  # noqa: E402


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--script", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--scheme", type=int, default=0)
    ap.add_argument("--key", default=None)
    args = ap.parse_args(argv)
    script = json.loads(args.script)
    if script.get("file") in fixtures.NAMES:
        script["file"] = fixtures.fixture(script["file"])
    wire = stream.stream_bytes(script, args.scheme, args.key)
    clear = stream.stream_bytes(script, 0, None) if args.scheme else wire
    asf = asfmod.read_asf(clear, strict=False)
    numbers = {k: (asf.stream_of_kind(k).number if asf.stream_of_kind(k) else 0) for k in ("video", "audio", "binary")}
    with open(args.out, "wb") as fh:
        fh.write(wire)
    with open(args.out + ".frames", "w") as fh, open(args.out + ".data", "wb") as data:
        fh.write("streams video %d audio %d binary %d preroll %d packet %d header %d\n" % (
            numbers["video"], numbers["audio"], numbers["binary"], asf.preroll, asf.packet_size, asf.header_size))
        for f in asf.frames:
            fh.write("%d %d %d %d\n" % (f.stream, f.pts, 1 if f.key else 0, len(f.data)))
            data.write(f.data)
    print(json.dumps({"ok": True, "frames": len(asf.frames), "packets": len(asf.packets)}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
