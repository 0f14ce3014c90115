#!/usr/bin/env python3
"""Writes the streams and media objects of an ASF file into a flat file a C++ test reads.

    python3 tests/fakes/asfframes.py IN.asf OUT

The file (all numbers little-endian): b"SEFR", u32 stream count, then per stream: u8 number, u8 kind
(1 video, 2 audio, 3 binary, 0 other), u32 type-specific data length and the data (WAVEFORMATEX for
audio; width, height, flags, format size and BITMAPINFOHEADER for video); then u32 frame count and per
frame: u8 stream number, u8 key frame, u32 presentation time in ms (preroll removed), u32 length and the
bytes, in the order the file carries them.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake.asf import read_asf  # noqa: E402

KINDS = {"video": 1, "audio": 2, "binary": 3}


def main(argv: list) -> int:
    if len(argv) != 3:
        print("usage: asfframes.py IN.asf OUT", file=sys.stderr)
        return 2
    asf = read_asf(argv[1])
    out = bytearray(b"SEFR")
    out += struct.pack("<I", len(asf.streams))
    for s in asf.streams.values():
        out += struct.pack("<BBI", s.number, KINDS.get(s.kind, 0), len(s.type_data)) + s.type_data
    out += struct.pack("<I", len(asf.frames))
    for f in asf.frames:
        out += struct.pack("<BBII", f.stream, 1 if f.key else 0, max(f.pts, 0), len(f.data)) + f.data
    tmp = argv[2] + ".part%d" % os.getpid()
    with open(tmp, "wb") as fh:
        fh.write(out)
    os.replace(tmp, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
