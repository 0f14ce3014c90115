"""Writer (and reader) of remote-control packages, for the tests of the client's package expander.

Written from the package layout alone, never from the client's code, so each side checks the other.
Layout (numbers little-endian):

    header (28 bytes)  0: 4 bytes tag (not read by the client), 4: u16 24, 6: u16 1, 8: u32 entry count,
                       12: u32 entry-table offset, 16: u32 name-list offset, 20: u32 (not read),
                       24: u32 data-area offset
    entry table        28 bytes an entry: 12 bytes (not read; here a CRC-32 of the file and zeros),
                       u32 file size, u32 stored size, u32 offset in the data area, u32 (not read)
    name list          zero-terminated UTF-16LE names, in entry order
    data area          each file padded with zeros to a multiple of 8 (at least 8) and enciphered with TEA
                       block by block (tavfake.tea) under the 16-byte client key

Every field can be overridden, so tests can make packages that break the layout on purpose.
"""

from __future__ import annotations

import base64
import random
import struct
import zlib
from typing import Optional

from . import tea

TAG = b"TRPK"
HEADER = 28
ENTRY = 28


def entry_data(entry: dict) -> bytes:
    """The file bytes of an entry description: "text" (UTF-8), "b64", "hex", or "size" (pseudo-random
    bytes of that length, from "seed")."""
    if "text" in entry:
        return entry["text"].encode("utf-8")
    if "b64" in entry:
        return base64.b64decode(entry["b64"])
    if "hex" in entry:
        return bytes.fromhex(entry["hex"])
    if "size" in entry:
        rnd = random.Random(entry.get("seed", 1))
        return rnd.randbytes(int(entry["size"]))
    if "data" in entry:
        return bytes(entry["data"])
    return b""


def name_units(entry: dict) -> list:
    """The UTF-16 units of an entry's name ("name_units" as given, else the name's UTF-16LE units)."""
    if "name_units" in entry:
        return [int(u) & 0xFFFF for u in entry["name_units"]]
    raw = entry.get("name", "").encode("utf-16-le")
    return list(struct.unpack("<%dH" % (len(raw) // 2), raw))


def pack(entries: list, key: bytes, *, tag: bytes = TAG, field4: int = 24, field6: int = 1,
         count: Optional[int] = None, table_offset: Optional[int] = None, names_offset: Optional[int] = None,
         data_offset: Optional[int] = None, truncate: Optional[int] = None) -> bytes:
    """A package of the entries (dicts as in entry_data, plus optional "file_size", "stored_size", "offset"
    overrides and "name_units"; "cipher_size" gives that many pseudo-random stored bytes instead); the keyword arguments override header fields (the parts stay where the
    default layout puts them); truncate cuts the result to that many bytes."""
    n = len(entries)
    names = b""
    for e in entries:
        units = name_units(e) + [0]
        names += struct.pack("<%dH" % len(units), *units)
    table_at = HEADER if table_offset is None else table_offset
    names_at = HEADER + ENTRY * n if names_offset is None else names_offset
    area_at = HEADER + ENTRY * n + len(names)
    area_at += (-area_at) % 8
    data_at = area_at if data_offset is None else data_offset
    area = b""
    rows = b""
    for e in entries:
        if "cipher_size" in e:
            # Stored bytes given directly (pseudo-random, not enciphered here): a large entry made fast; its
            # file is whatever they decipher to.
            stored_len = int(e["cipher_size"])
            stored = random.Random(e.get("seed", 1)).randbytes(stored_len)
            data = b"\0" * stored_len
        else:
            data = entry_data(e)
            stored_len = max(8, len(data) + (-len(data)) % 8)
            stored = tea.encrypt(data + b"\0" * (stored_len - len(data)), key)
        offset = len(area)
        area += stored
        rows += struct.pack("<I8xIIII", zlib.crc32(data) & 0xFFFFFFFF, int(e.get("file_size", len(data))),
                            int(e.get("stored_size", stored_len)), int(e.get("offset", offset)), 0)
    header = tag[:4].ljust(4, b"\0") + struct.pack("<HHIIIII", field4, field6, n if count is None else count,
                                                   table_at, names_at, 0, data_at)
    # The parts stay back to back; the offset overrides change only the header fields.
    out = bytearray(area_at + len(area))
    out[:HEADER] = header
    out[HEADER:HEADER + len(rows)] = rows
    out[HEADER + ENTRY * n:HEADER + ENTRY * n + len(names)] = names
    out[area_at:] = area
    blob = bytes(out)
    return blob if truncate is None else blob[:truncate]


def unpack(blob: bytes, key: bytes) -> list:
    """The (name, bytes) pairs of a well-formed package; ValueError for anything else."""
    if len(blob) < HEADER:
        raise ValueError("short header")
    field4, field6, n, table_at, names_at, _unused, data_at = struct.unpack_from("<HHIIIII", blob, 4)
    if (field4, field6) != (24, 1) or n == 0:
        raise ValueError("bad header")
    out = []
    pos = names_at
    for i in range(n):
        row = blob[table_at + ENTRY * i:table_at + ENTRY * (i + 1)]
        if len(row) != ENTRY:
            raise ValueError("table past the end")
        file_size, stored_size, offset = struct.unpack_from("<III", row, 12)
        units = []
        while True:
            if pos + 2 > len(blob):
                raise ValueError("name past the end")
            (u,) = struct.unpack_from("<H", blob, pos)
            pos += 2
            if u == 0:
                break
            units.append(u)
        start = data_at + offset
        stored = blob[start:start + stored_size]
        if len(stored) != stored_size or stored_size % 8 or file_size > stored_size:
            raise ValueError("bad entry %d" % i)
        out.append((bytes(u & 0xFF for u in units).decode("latin-1"), tea.decrypt(stored, key)[:file_size]))
    return out
