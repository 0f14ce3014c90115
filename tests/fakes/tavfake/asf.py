"""ASF reading, re-muxing and writing for the test peers.

What this module is for
-----------------------
The device simulator sends its stream as ASF: a Header Object at byte 0, the 50-byte preamble of the Data
Object, then data packets of one fixed size.  Tests make real audio/video with the ``ffmpeg`` program
(``-f asf``), read it back here into streams and frames (media objects), and write it out again with the
packet layout a test asks for:

* packet size of any value (also sizes that are not a multiple of 16);
* one payload per packet, several payloads per packet, or compressed payloads (replicated data length 1,
  sub-payloads with a one-byte length);
* payloads without replicated data (length 0: the frame must then fit in one payload);
* gaps in the media object numbers of a stream;
* error-correction data present (0x82 and two bytes) or absent;
* damaged packets (an error-correction byte that is not 0x82, a payload count that runs past the packet);
* the device's own Binary Media stream with caption bytes and control blocks;
* encipherment hooks: one on every whole frame before it is cut into payloads, one on every finished packet.

Reading is written for the files ``ffmpeg`` makes and for what :class:`AsfWriter` makes; it follows the
published ASF layout and refuses what it cannot parse with :class:`AsfError`.

All integers in ASF are little-endian.  Times inside this module are milliseconds; a frame's ``pts`` is
the time the client gives it: presentation time minus the file's preroll (0 when the presentation time
does not exceed the preroll), plus, for the sub-payloads of a compressed payload, the payload's time step
times the payload's index in its packet (see :func:`payload_time`).
"""

from __future__ import annotations

import random
import struct
import uuid
from dataclasses import dataclass, replace
from typing import Callable, Iterable, Optional


def _guid(text: str) -> bytes:
    return uuid.UUID(text).bytes_le


GUID_HEADER = _guid("75B22630-668E-11CF-A6D9-00AA0062CE6C")
GUID_DATA = _guid("75B22636-668E-11CF-A6D9-00AA0062CE6C")
GUID_SIMPLE_INDEX = _guid("33000890-E5B1-11CF-89F4-00A0C90349CB")
GUID_FILE_PROPERTIES = _guid("8CABDCA1-A947-11CF-8EE4-00C00C205365")
GUID_STREAM_PROPERTIES = _guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365")
GUID_HEADER_EXTENSION = _guid("5FBF03B5-A92E-11CF-8EE3-00C00C205365")
GUID_HEADER_EXTENSION_RESERVED = _guid("ABD3D211-A9BA-11CF-8EE6-00C00C205365")
GUID_CODEC_LIST = _guid("86D15240-311D-11D0-A3A4-00A0C90348F6")
GUID_AUDIO_MEDIA = _guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B")
GUID_VIDEO_MEDIA = _guid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B")
GUID_BINARY_MEDIA = _guid("3AFB65E2-47EF-40F2-AC2C-70A90D71D343")
GUID_NO_ERROR_CORRECTION = _guid("20FB5700-5B55-11CF-A8FD-00805F5C442B")
GUID_AUDIO_SPREAD = _guid("BFC3CD50-618F-11CF-8BB2-00AA00B4E220")
# Major type and format type of our own binary stream (caption bytes and control blocks).  The client reads
# only the format data behind them, so any value works; these are ours and mean nothing elsewhere.
GUID_DEVICE_DATA_MAJOR = _guid("6B1D3C52-8F0E-4A7B-9C21-5E4F2A0B7D13")
GUID_DEVICE_DATA_FORMAT = _guid("6B1D3C53-8F0E-4A7B-9C21-5E4F2A0B7D13")
GUID_FILE_ID = _guid("6B1D3C54-8F0E-4A7B-9C21-5E4F2A0B7D13")

DATA_PREAMBLE_SIZE = 50
FILE_PROPERTIES_SIZE = 104
MAX_PAYLOADS_PER_PACKET = 63

KIND_BY_GUID = {GUID_VIDEO_MEDIA: "video", GUID_AUDIO_MEDIA: "audio", GUID_BINARY_MEDIA: "binary"}


class AsfError(ValueError):
    """Bytes that are not ASF as this module understands it."""


# --------------------------------------------------------------------------------------------------------
# Data records
# --------------------------------------------------------------------------------------------------------


@dataclass
class Stream:
    """One Stream Properties Object.

    ``type_data`` is the type-specific data as stored (WAVEFORMATEX for audio; width, height, flags, format
    size and BITMAPINFOHEADER for video; the Binary Media record for the device's own stream).  The
    error-correction type and data are kept so that a re-mux writes them unchanged.
    """

    number: int
    kind: str  # "video", "audio", "binary" or "other"
    type_data: bytes
    type_guid: bytes = b""
    ec_guid: bytes = GUID_NO_ERROR_CORRECTION
    ec_data: bytes = b""
    time_offset: int = 0
    encrypted_flag: bool = False

    def __post_init__(self) -> None:
        if not self.type_guid:
            self.type_guid = {"video": GUID_VIDEO_MEDIA, "audio": GUID_AUDIO_MEDIA,
                              "binary": GUID_BINARY_MEDIA}.get(self.kind, b"\0" * 16)
        if not 1 <= self.number <= 127:
            raise AsfError("stream number %d outside 1..127" % self.number)

    # Video fields (BITMAPINFOHEADER at type-specific offset 11).
    @property
    def width(self) -> int:
        return struct.unpack_from("<I", self.type_data, 15)[0] if self.kind == "video" else 0

    @property
    def height(self) -> int:
        return struct.unpack_from("<I", self.type_data, 19)[0] if self.kind == "video" else 0

    @property
    def fourcc(self) -> bytes:
        return self.type_data[27:31] if self.kind == "video" else b""

    @property
    def codec_private(self) -> bytes:
        """Video: the bytes behind the 40-byte BITMAPINFOHEADER (H.264: SPS/PPS). Audio: WAVEFORMATEX extra."""
        if self.kind == "video":
            size = struct.unpack_from("<H", self.type_data, 9)[0]
            return self.type_data[51:11 + size]
        if self.kind == "audio" and len(self.type_data) >= 18:
            extra = struct.unpack_from("<H", self.type_data, 16)[0]
            return self.type_data[18:18 + extra]
        return b""

    # Audio fields (WAVEFORMATEX).
    @property
    def format_tag(self) -> int:
        return struct.unpack_from("<H", self.type_data, 0)[0] if self.kind == "audio" else 0

    @property
    def channels(self) -> int:
        return struct.unpack_from("<H", self.type_data, 2)[0] if self.kind == "audio" else 0

    @property
    def sample_rate(self) -> int:
        return struct.unpack_from("<I", self.type_data, 4)[0] if self.kind == "audio" else 0

    def object_bytes(self) -> bytes:
        """The Stream Properties Object as stored in a header."""
        flags = self.number | (0x8000 if self.encrypted_flag else 0)
        body = (self.type_guid + self.ec_guid + struct.pack("<QIIHI", self.time_offset, len(self.type_data),
                                                            len(self.ec_data), flags, 0)
                + self.type_data + self.ec_data)
        return GUID_STREAM_PROPERTIES + struct.pack("<Q", 24 + len(body)) + body


@dataclass
class Frame:
    """One media object of one stream."""

    stream: int
    pts: int  # milliseconds, presentation time minus preroll
    key: bool
    data: bytes


@dataclass
class Payload:
    """One payload as found in a data packet."""

    stream: int
    key: bool
    object_number: int
    offset: int  # offset into the media object (the presentation time for compressed payloads)
    replicated: bytes
    data: bytes
    object_size: int = 0  # from replicated data of 8 or more bytes, else 0
    pres_time: int = 0  # milliseconds, preroll included
    time_delta: int = 0  # compressed payloads only
    compressed: bool = False


@dataclass
class Packet:
    """One parsed data packet."""

    send_time: int
    duration: int
    payloads: list
    error_correction: bool
    multiple: bool
    padding: int


@dataclass
class AsfFile:
    """A whole ASF file (or stream) read back."""

    header_objects: list  # (guid bytes, object bytes) in header order
    preroll: int
    packet_size: int
    flags: int
    max_bitrate: int
    streams: dict  # number -> Stream
    packets: list  # raw packet bytes
    parsed: list  # Packet per raw packet (None when the packet could not be parsed)
    frames: list  # Frame, in the order their first payload appears
    header_size: int  # Header Object size plus the Data Object preamble

    def stream_of_kind(self, kind: str) -> Optional[Stream]:
        for s in self.streams.values():
            if s.kind == kind:
                return s
        return None

    def frames_of(self, stream_number: int) -> list:
        return [f for f in self.frames if f.stream == stream_number]

    def duration_ms(self) -> int:
        if not self.frames:
            return 0
        return max(f.pts for f in self.frames) - min(f.pts for f in self.frames) + frame_step_ms(self.frames)


def frame_step_ms(frames: list) -> int:
    """A guess at one frame's duration: the smallest positive pts step of the first stream (at least 1 ms)."""
    by_stream: dict = {}
    for f in frames:
        by_stream.setdefault(f.stream, []).append(f.pts)
    best = 0
    for pts in by_stream.values():
        pts = sorted(pts)
        steps = [b - a for a, b in zip(pts, pts[1:]) if b > a]
        if steps:
            step = min(steps)
            best = step if not best else min(best, step)
    return max(best, 1)


# --------------------------------------------------------------------------------------------------------
# Reading
# --------------------------------------------------------------------------------------------------------


def _read_len(buf: bytes, pos: int, length_type: int, end: int) -> tuple:
    """Read a 0/1/2/4-byte field by its two-bit length type; returns (value, new position)."""
    size = (0, 1, 2, 4)[length_type]
    if pos + size > end:
        raise AsfError("field runs past the packet")
    if size == 0:
        return 0, pos
    return int.from_bytes(buf[pos:pos + size], "little"), pos + size


def parse_header(buf: bytes) -> tuple:
    """Parse a Header Object at offset 0.

    Returns (objects, file_properties dict, streams dict, header object size).  The Data Object preamble that
    follows is not read here.
    """
    if len(buf) < 30 or buf[:16] != GUID_HEADER:
        raise AsfError("no ASF Header Object at offset 0")
    size = struct.unpack_from("<Q", buf, 16)[0]
    count = struct.unpack_from("<I", buf, 24)[0]
    if size > len(buf) or size < 30:
        raise AsfError("header size %d does not fit %d bytes" % (size, len(buf)))
    objects = []
    pos = 30
    for _ in range(count):
        if pos + 24 > size:
            raise AsfError("header sub-object runs past the header")
        osize = struct.unpack_from("<Q", buf, pos + 16)[0]
        if osize < 24 or pos + osize > size:
            raise AsfError("header sub-object of bad size %d" % osize)
        objects.append((buf[pos:pos + 16], buf[pos:pos + osize]))
        pos += osize
    props = None
    streams = {}
    for guid, obj in objects:
        if guid == GUID_FILE_PROPERTIES and props is None:
            if len(obj) < FILE_PROPERTIES_SIZE:
                raise AsfError("short File Properties Object")
            (file_size, created, packets, play, send, preroll, flags, pmin, pmax,
             rate) = struct.unpack_from("<QQQQQQIIII", obj, 40)
            props = dict(file_size=file_size, created=created, packets=packets, play_duration=play,
                         send_duration=send, preroll=preroll, flags=flags, min_packet=pmin,
                         max_packet=pmax, max_bitrate=rate)
        elif guid == GUID_STREAM_PROPERTIES:
            if len(obj) < 78:
                raise AsfError("short Stream Properties Object")
            type_guid = obj[24:40]
            ec_guid = obj[40:56]
            time_offset, tlen, elen, flags = struct.unpack_from("<QIIH", obj, 56)
            if 78 + tlen + elen > len(obj):
                raise AsfError("Stream Properties Object data past its end")
            number = flags & 0x7F
            streams[number] = Stream(number=number, kind=KIND_BY_GUID.get(type_guid, "other"),
                                     type_data=obj[78:78 + tlen], type_guid=type_guid, ec_guid=ec_guid,
                                     ec_data=obj[78 + tlen:78 + tlen + elen], time_offset=time_offset,
                                     encrypted_flag=bool(flags & 0x8000))
    if props is None:
        raise AsfError("no File Properties Object")
    return objects, props, streams, size


def parse_packet(pkt: bytes, packet_size: Optional[int] = None) -> Packet:
    """Parse one data packet (error-correction data, payload parsing information, payloads)."""
    size = len(pkt) if packet_size is None else packet_size
    if len(pkt) < size:
        raise AsfError("packet shorter than the packet size")
    pos = 0
    ec = False
    if pkt[0] & 0x80:
        ec_len = pkt[0] & 0x0F
        if pkt[0] & 0x60 or pkt[0] & 0x10:
            raise AsfError("error-correction flags with length type or opaque data are not supported")
        ec = True
        pos = 1 + ec_len
    if pos + 2 > size:
        raise AsfError("packet too short for its parsing information")
    lt = pkt[pos]
    pf = pkt[pos + 1]
    pos += 2
    multiple = bool(lt & 1)
    length, pos = _read_len(pkt, pos, (lt >> 5) & 3, size)
    _seq, pos = _read_len(pkt, pos, (lt >> 1) & 3, size)
    padding, pos = _read_len(pkt, pos, (lt >> 3) & 3, size)
    if pos + 6 > size:
        raise AsfError("packet too short for send time and duration")
    send_time, duration = struct.unpack_from("<IH", pkt, pos)
    pos += 6
    if not (lt >> 5) & 3:
        length = size
    if length > size:
        raise AsfError("packet length %d above the packet size" % length)
    rep_type = pf & 3
    off_type = (pf >> 2) & 3
    obj_type = (pf >> 4) & 3
    if (pf >> 6) & 3 != 1:
        raise AsfError("stream number length type other than byte")
    count = 1
    plen_type = 0
    if multiple:
        if pos >= size:
            raise AsfError("no payload flags")
        count = pkt[pos] & 0x3F
        plen_type = pkt[pos] >> 6
        pos += 1
    payloads = []
    for i in range(count):
        if pos >= length:
            raise AsfError("payload %d starts past the packet" % i)
        sn = pkt[pos]
        pos += 1
        objnum, pos = _read_len(pkt, pos, obj_type, size)
        offset, pos = _read_len(pkt, pos, off_type, size)
        replen, pos = _read_len(pkt, pos, rep_type, size)
        if pos + replen > size:
            raise AsfError("replicated data past the packet")
        rep = pkt[pos:pos + replen]
        pos += replen
        delta = 0
        if replen == 1:
            delta = rep[0]
        if multiple:
            plen, pos = _read_len(pkt, pos, plen_type, size)
        else:
            plen = length - padding - pos
        if plen < 0 or pos + plen > size:
            raise AsfError("payload of %d bytes does not fit the packet" % plen)
        data = pkt[pos:pos + plen]
        pos += plen
        p = Payload(stream=sn & 0x7F, key=bool(sn & 0x80), object_number=objnum, offset=offset,
                    replicated=rep, data=data, time_delta=delta, compressed=(replen == 1))
        if replen >= 8:
            p.object_size, p.pres_time = struct.unpack_from("<II", rep, 0)
        elif replen == 1:
            p.pres_time = offset
        else:
            p.pres_time = send_time
        payloads.append(p)
    return Packet(send_time=send_time, duration=duration, payloads=payloads, error_correction=ec,
                  multiple=multiple, padding=padding)


def payload_time(pres_time: int, preroll: int, step: int = 0, index: int = 0) -> int:
    """The time the client gives the frames of one payload.

    ``pres_time - preroll`` (0 when the presentation time does not exceed the preroll) plus ``step *
    index``, where ``index`` is the payload's place in its packet (from 0) and ``step`` the time step of a
    compressed payload (0 for any other).  Every sub-payload of a compressed payload gets this same time;
    the time step does not advance from one sub-payload to the next.  Reader, writer and client all use
    this reading of compressed payloads.
    """
    return max(pres_time - preroll, 0) + step * index


def split_compressed(data: bytes) -> list:
    """Sub-payloads of a compressed payload: each a one-byte length and that many bytes."""
    out = []
    pos = 0
    while pos < len(data):
        n = data[pos]
        if pos + 1 + n > len(data):
            raise AsfError("compressed sub-payload past its payload")
        out.append(data[pos + 1:pos + 1 + n])
        pos += 1 + n
    return out


def assemble_frames(parsed: Iterable, preroll: int) -> list:
    """Reassemble media objects from parsed packets (``None`` entries, damaged packets, are skipped).

    Frames are returned in the order in which their first byte appears in the stream.
    """
    frames = []
    partial: dict = {}  # stream -> [index into frames, object number, object size, bytearray]
    for pkt in parsed:
        if pkt is None:
            continue
        for i, p in enumerate(pkt.payloads):
            if p.compressed:
                t = payload_time(p.pres_time, preroll, p.time_delta, i)
                for sub in split_compressed(p.data):
                    frames.append(Frame(p.stream, t, p.key, sub))
                continue
            if len(p.replicated) < 8:
                if p.offset == 0:
                    frames.append(Frame(p.stream, payload_time(p.pres_time, preroll), p.key, bytes(p.data)))
                continue
            cur = partial.get(p.stream)
            if cur is not None and (cur[1] != p.object_number or len(cur[3]) != p.offset):
                partial.pop(p.stream)  # abandoned object
                frames[cur[0]] = None
                cur = None
            if cur is None:
                if p.offset != 0:
                    continue
                frames.append(Frame(p.stream, payload_time(p.pres_time, preroll), p.key, b""))
                cur = [len(frames) - 1, p.object_number, p.object_size, bytearray()]
                partial[p.stream] = cur
            cur[3] += p.data
            if len(cur[3]) >= cur[2]:
                frames[cur[0]].data = bytes(cur[3])
                partial.pop(p.stream)
    for cur in partial.values():
        frames[cur[0]] = None
    return [f for f in frames if f is not None]


def read_asf(source, strict: bool = True) -> AsfFile:
    """Read an ASF file (a path, or the bytes themselves).

    With ``strict`` a damaged packet raises :class:`AsfError`; otherwise its ``parsed`` entry is ``None``.
    """
    if isinstance(source, (bytes, bytearray, memoryview)):
        buf = bytes(source)
    else:
        with open(source, "rb") as fh:
            buf = fh.read()
    objects, props, streams, hsize = parse_header(buf)
    if props["min_packet"] != props["max_packet"] or props["min_packet"] == 0:
        raise AsfError("packets are not of one fixed size")
    psize = props["min_packet"]
    pos = hsize
    if buf[pos:pos + 16] != GUID_DATA or len(buf) < pos + DATA_PREAMBLE_SIZE:
        raise AsfError("no Data Object after the header")
    total = struct.unpack_from("<Q", buf, pos + 40)[0]
    pos += DATA_PREAMBLE_SIZE
    packets = []
    while pos + psize <= len(buf) and (total == 0 or len(packets) < total):
        if buf[pos:pos + 16] in (GUID_SIMPLE_INDEX, GUID_HEADER):
            break
        packets.append(buf[pos:pos + psize])
        pos += psize
    parsed = []
    for pkt in packets:
        try:
            parsed.append(parse_packet(pkt, psize))
        except AsfError:
            if strict:
                raise
            parsed.append(None)
    return AsfFile(header_objects=objects, preroll=props["preroll"], packet_size=psize, flags=props["flags"],
                   max_bitrate=props["max_bitrate"], streams=streams, packets=packets, parsed=parsed,
                   frames=assemble_frames(parsed, props["preroll"]), header_size=hsize + DATA_PREAMBLE_SIZE)


# --------------------------------------------------------------------------------------------------------
# The device's own binary stream
# --------------------------------------------------------------------------------------------------------


def binary_type_data(descriptor: Optional[dict] = None) -> bytes:
    """Type-specific data of a Binary Media stream.

    ``descriptor`` None gives format data of length 0 (the client then notes the descriptor as missing);
    otherwise a dict with ``values`` (three 16-bit numbers) and ``crop`` (top, bottom, left, right bytes)
    gives format data starting with the byte 1.
    """
    if descriptor is None:
        fmt = b""
    else:
        values = list(descriptor.get("values", (0, 0, 0)))
        crop = list(descriptor.get("crop", (0, 0, 0, 0)))
        fmt = bytes([descriptor.get("version", 1)]) + struct.pack("<HHH", *values) + bytes(crop)
    return (GUID_DEVICE_DATA_MAJOR + GUID_DEVICE_DATA_MAJOR + struct.pack("<III", 0, 0, 0)
            + GUID_DEVICE_DATA_FORMAT + struct.pack("<I", len(fmt)) + fmt)


def binary_stream(number: int, descriptor: Optional[dict] = None) -> Stream:
    return Stream(number=number, kind="binary", type_data=binary_type_data(descriptor))


def binary_frame(captions: bytes = b"", control: Optional[dict] = None, value16: Optional[int] = None) -> bytes:
    """One media object of the device's own stream.

    Layout: item flags byte (1 captions, 2 control block, 4 a trailing 16-bit value); with captions a u16
    length and the bytes; with a control block a u16 length K of what follows, the u32 block flags and the
    fields they announce (bit 0: control byte, bit 1: aspect width and height bytes, bit 2: a u16).
    ``control`` keys: ``byte`` (control byte: bit 0, bit 1 video present, bit 4), ``aspect`` ([w, h]),
    ``value`` (u16), ``flags`` (block flags, computed from the keys when absent).
    """
    if isinstance(captions, str):
        captions = captions.encode("latin-1")
    flags = (1 if captions else 0) | (2 if control is not None else 0) | (4 if value16 is not None else 0)
    out = bytearray([flags])
    if captions:
        out += struct.pack("<H", len(captions)) + captions
    if control is not None:
        bflags = control.get("flags")
        if bflags is None:
            bflags = (1 if "byte" in control else 0) | (2 if "aspect" in control else 0) | \
                     (4 if "value" in control else 0)
        block = bytearray(struct.pack("<I", bflags))
        if bflags & 1:
            block.append(control.get("byte", 0) & 0xFF)
        if bflags & 2:
            w, h = control.get("aspect", (0, 0))
            block += bytes([w & 0xFF, h & 0xFF])
        if bflags & 4:
            block += struct.pack("<H", control.get("value", 0) & 0xFFFF)
        out += struct.pack("<H", len(block)) + block
    if value16 is not None:
        out += struct.pack("<H", value16 & 0xFFFF)
    return bytes(out)


def binary_frames_from_script(stream_number: int, items: list) -> list:
    """Frames of the binary stream from JSON-style items {"pts", "captions", "control", "value"}."""
    out = []
    for it in items:
        out.append(Frame(stream=stream_number, pts=int(it.get("pts", 0)), key=True,
                         data=binary_frame(it.get("captions", b""), it.get("control"), it.get("value"))))
    return out


# --------------------------------------------------------------------------------------------------------
# Writing
# --------------------------------------------------------------------------------------------------------


@dataclass
class WrittenPacket:
    data: bytes
    send_time: int  # milliseconds, as written in the packet
    frames_started: int  # frames whose first byte is in this packet


@dataclass
class _Piece:
    stream: int
    key: bool
    object_number: int
    offset_or_time: int
    replicated: bytes
    data: bytes
    compressed: bool
    time: int  # pts of the frame (first sub-payload for compressed)
    starts_frame: int


class AsfWriter:
    """Writes frames of given streams as an ASF header and fixed-size data packets.

    Options (all keyword arguments):

    ``packet_size``      bytes per data packet (default 3200).
    ``preroll``          milliseconds (default 3100, as ffmpeg writes).
    ``payloads``         "multiple" (several payloads per packet, as ffmpeg writes), "single" (one payload
                         per packet, payload length implied by the packet).
    ``compress``         stream numbers whose small frames (at most 255 bytes) go as compressed payloads;
                         ``compress_max`` frames per payload (default 8), consecutive frames of that
                         stream.  The client gives every sub-payload of a compressed payload one time, the
                         payload's time (:func:`payload_time`), so the writer gives each frame of a group
                         the time of the group's first frame: that frame keeps its time and the later
                         ones take it (``compress_max`` 1 keeps every time).  The time-step byte is the
                         stream's frame step (at most 255 ms), lowered where step x payload index would
                         pass the frame's time; the presentation time is set so that the client's reading
                         gives the group's time.
    ``no_replicated``    stream numbers whose payloads carry no replicated data (each frame whole in one
                         payload; its time is the packet's send time).
    ``replicated_len``   replicated data length for the others (8 or more; default 8).
    ``error_correction`` True (0x82 and two bytes, default) or False (none).
    ``padding_type``     1 (byte), 2 (word, default) or 3 (dword) for the padding length field.
    ``packet_length_type`` 0 (absent, default), 1, 2 or 3: write the packet length field.
    ``gaps``             iterable of (stream number, frame index in that stream): the media object number
                         skips one before that frame.
    ``damage``           {packet index: kind}; kinds "bad_ec" (error-correction byte 0x81), "overrun" (a
                         payload count or padding that runs past the packet), "garbage" (bytes after the
                         parsing information replaced by seeded random bytes).
    ``frame_cipher``     callable(stream: Stream, frame: Frame) -> bytes, applied to every whole frame before
                         it is cut into payloads (same length).
    ``packet_cipher``    callable(index: int, packet: bytes) -> bytes, applied to every finished packet.
    ``broadcast``        True: File Properties flag 1 (live), packet count and durations 0.
    ``extra_objects``    raw header sub-objects appended to the header.
    """

    def __init__(self, streams: Iterable[Stream], **options) -> None:
        self.streams = {s.number: s for s in streams}
        self.packet_size = int(options.pop("packet_size", 3200))
        self.preroll = int(options.pop("preroll", 3100))
        self.payload_mode = options.pop("payloads", "multiple")
        self.compress = set(options.pop("compress", ()))
        self.compress_max = int(options.pop("compress_max", 8))
        self.no_replicated = set(options.pop("no_replicated", ()))
        self.replicated_len = int(options.pop("replicated_len", 8))
        self.error_correction = bool(options.pop("error_correction", True))
        self.padding_type = int(options.pop("padding_type", 2))
        self.packet_length_type = int(options.pop("packet_length_type", 0))
        self.gaps = {tuple(g) for g in options.pop("gaps", ())}
        self.damage = {int(k): v for k, v in dict(options.pop("damage", {})).items()}
        self.frame_cipher: Optional[Callable] = options.pop("frame_cipher", None)
        self.packet_cipher: Optional[Callable] = options.pop("packet_cipher", None)
        self.broadcast = bool(options.pop("broadcast", False))
        self.extra_objects = list(options.pop("extra_objects", ()))
        self.max_bitrate = options.pop("max_bitrate", None)
        if options:
            raise TypeError("unknown writer options: %s" % ", ".join(sorted(options)))
        if self.payload_mode not in ("multiple", "single"):
            raise ValueError("payloads must be 'multiple' or 'single'")
        if self.replicated_len < 8:
            raise ValueError("replicated_len below 8")
        if self.padding_type not in (1, 2, 3) or self.packet_length_type not in (0, 1, 2, 3):
            raise ValueError("bad length type")
        if self.packet_size < 64:
            raise ValueError("packet size below 64")

    # ---- header -------------------------------------------------------------------------------------

    def header_bytes(self, packet_count: int = 0, duration_ms: int = 0) -> bytes:
        """Header Object plus the Data Object preamble for ``packet_count`` packets."""
        objs = []
        if self.broadcast:
            file_size, packets, play, send, flags = 0, 0, 0, 0, 1
        else:
            packets = packet_count
            play = (duration_ms + self.preroll) * 10000
            send = duration_ms * 10000
            flags = 2
            file_size = 0  # filled below
        rate = self.max_bitrate
        if rate is None:
            rate = (packet_count * self.packet_size * 8 * 1000 // duration_ms) if duration_ms else 0
        ext = (GUID_HEADER_EXTENSION + struct.pack("<Q", 46) + GUID_HEADER_EXTENSION_RESERVED
               + struct.pack("<HI", 6, 0))
        streams = [self.streams[n].object_bytes() for n in sorted(self.streams)]
        rest = [ext] + streams + list(self.extra_objects)

        def file_props(size: int) -> bytes:
            return (GUID_FILE_PROPERTIES + struct.pack("<Q", FILE_PROPERTIES_SIZE) + GUID_FILE_ID
                    + struct.pack("<QQQQQQIIII", size, 0, packets, play, send, self.preroll, flags,
                                  self.packet_size, self.packet_size, rate & 0xFFFFFFFF))

        body_len = FILE_PROPERTIES_SIZE + sum(len(o) for o in rest)
        header_size = 30 + body_len
        if not self.broadcast:
            file_size = header_size + DATA_PREAMBLE_SIZE + packet_count * self.packet_size
        objs = [file_props(file_size)] + rest
        header = GUID_HEADER + struct.pack("<QIBB", header_size, len(objs), 1, 2) + b"".join(objs)
        data_size = DATA_PREAMBLE_SIZE + packet_count * self.packet_size if not self.broadcast else 0
        preamble = GUID_DATA + struct.pack("<Q", data_size) + GUID_FILE_ID + struct.pack(
            "<QH", packets, 0x0101)
        return header + preamble

    # ---- payload pieces -----------------------------------------------------------------------------

    def _pieces(self, frames: list) -> list:
        """Turn frames into a queue of whole frames and compressed groups (still uncut)."""
        counters: dict = {}
        per_stream_index: dict = {}
        items = []  # ("frame", frame, objnum) or ("group", [frames], first objnum)
        queue = list(frames)
        used = [False] * len(queue)
        for i, fr in enumerate(queue):
            if used[i]:
                continue
            used[i] = True
            if fr.stream not in self.streams:
                raise ValueError("frame of unknown stream %d" % fr.stream)
            group = [fr]
            if fr.stream in self.compress and len(fr.data) <= 255:
                room = (self.packet_size - self._packet_head_len(self.payload_mode == "multiple")
                        - self._piece_head_len(1, self.payload_mode == "multiple") - 1 - len(fr.data))
                for j in range(i + 1, len(queue)):
                    if len(group) >= self.compress_max:
                        break
                    other = queue[j]
                    if used[j] or other.stream != fr.stream:
                        continue
                    if len(other.data) > 255 or 1 + len(other.data) > room or other.pts < group[-1].pts:
                        break
                    room -= 1 + len(other.data)
                    group.append(other)
                    used[j] = True
            objnums = []
            for g in group:
                idx = per_stream_index.get(g.stream, 0)
                per_stream_index[g.stream] = idx + 1
                n = counters.get(g.stream, 0)
                if (g.stream, idx) in self.gaps:
                    n += 1
                objnums.append(n & 0xFF)
                counters[g.stream] = n + 1
            if len(group) > 1 or fr.stream in self.compress and len(fr.data) <= 255:
                items.append(("group", group, objnums[0]))
            else:
                items.append(("frame", fr, objnums[0]))
        return items

    def _cipher_frame(self, fr: Frame) -> bytes:
        if self.frame_cipher is None:
            return fr.data
        out = self.frame_cipher(self.streams[fr.stream], fr)
        if len(out) != len(fr.data):
            raise ValueError("frame cipher changed the frame length")
        return bytes(out)

    # ---- packets ------------------------------------------------------------------------------------

    def _packet_head_len(self, multiple: bool) -> int:
        n = (3 if self.error_correction else 0) + 2
        n += (0, 1, 2, 4)[self.packet_length_type]
        n += (0, 1, 2, 4)[self.padding_type]
        n += 6
        if multiple:
            n += 1
        return n

    @staticmethod
    def _piece_head_len(replen: int, multiple: bool) -> int:
        # stream byte, object number byte, offset dword, replicated length byte, replicated data,
        # payload length word (multiple payloads only)
        return 1 + 1 + 4 + 1 + replen + (2 if multiple else 0)

    def packetize(self, frames: Iterable[Frame]) -> list:
        """Cut frames into fixed-size packets; returns a list of :class:`WrittenPacket`."""
        return list(self.iter_packets(frames))

    def iter_packets(self, frames: Iterable[Frame]):
        """The packets of :meth:`packetize`, one at a time: each is made (and enciphered) only when the
        caller asks for it, so a sender can start on the first packets while the rest are still to come."""
        multiple = self.payload_mode == "multiple"
        P = self.packet_size
        head = self._packet_head_len(multiple)
        frames = list(frames)
        items = self._pieces(frames)
        steps = {n: min(frame_step_ms([f for f in frames if f.stream == n]), 255) for n in self.compress}
        packets = []
        cur: list = []
        cur_used = head
        last_send = 0

        def flush() -> None:
            nonlocal cur, cur_used, last_send
            if not cur:
                return
            send = max(last_send, min(p.time for p in cur) + self.preroll)
            last_send = send
            packets.append(self._build_packet(cur, send, multiple))
            cur = []
            cur_used = head

        index = 0

        def finish(wp: WrittenPacket) -> WrittenPacket:
            kind = self.damage.get(index)
            if kind:
                wp.data = damage_packet(wp.data, kind, seed=index)
            if self.packet_cipher is not None:
                out = self.packet_cipher(index, wp.data)
                if len(out) != P:
                    raise ValueError("packet cipher changed the packet length")
                wp.data = bytes(out)
            return wp

        for kind, obj, objnum in items:
            while packets:
                yield finish(packets.pop(0))
                index += 1
            if kind == "group":
                group = obj
                subs = b"".join(bytes([len(g.data)]) + self._cipher_frame(g) for g in group)
                need = self._piece_head_len(1, multiple) + len(subs)
                if need > P - head:
                    raise ValueError("compressed payload of %d bytes does not fit a packet" % need)
                if (not multiple and cur) or cur_used + need > P or len(cur) >= MAX_PAYLOADS_PER_PACKET:
                    flush()
                # The client's time for this payload: pres - preroll (at least 0) + step x index.
                index = len(cur)
                t = group[0].pts
                step = steps.get(group[0].stream, 0)
                if t < 0:
                    step = 0
                elif index and step * index > t:
                    step = t // index
                pres = t - step * index + self.preroll
                cur.append(_Piece(group[0].stream, group[0].key, objnum, pres, bytes([step]), subs, True,
                                  t, len(group)))
                cur_used += need
                continue
            fr = obj
            data = self._cipher_frame(fr)
            if fr.stream in self.no_replicated:
                need = self._piece_head_len(0, multiple) + len(data)
                if need > P - head:
                    raise ValueError("frame of %d bytes without replicated data does not fit a packet"
                                     % len(data))
                if (not multiple and cur) or cur_used + need > P or len(cur) >= MAX_PAYLOADS_PER_PACKET:
                    flush()
                cur.append(_Piece(fr.stream, fr.key, objnum, 0, b"", data, False, fr.pts, 1))
                cur_used += need
                continue
            rep = struct.pack("<II", len(data), (fr.pts + self.preroll) & 0xFFFFFFFF)
            rep += b"\0" * (self.replicated_len - 8)
            phead = self._piece_head_len(len(rep), multiple)
            off = 0
            while off < len(data) or (off == 0 and not data):
                if not multiple and cur:
                    flush()
                room = P - cur_used - phead
                if room < 1 or len(cur) >= MAX_PAYLOADS_PER_PACKET:
                    flush()
                    room = P - cur_used - phead
                n = min(room, len(data) - off)
                cur.append(_Piece(fr.stream, fr.key, objnum, off, rep, data[off:off + n], False, fr.pts,
                                  1 if off == 0 else 0))
                cur_used += phead + n
                off += n
                if not data:
                    break
        flush()
        while packets:
            yield finish(packets.pop(0))
            index += 1

    def _build_packet(self, pieces: list, send_time: int, multiple: bool) -> WrittenPacket:
        P = self.packet_size
        body = bytearray()
        for pc in pieces:
            body.append((pc.stream & 0x7F) | (0x80 if pc.key else 0))
            body.append(pc.object_number & 0xFF)
            body += struct.pack("<I", pc.offset_or_time & 0xFFFFFFFF)
            body.append(len(pc.replicated))
            body += pc.replicated
            if multiple:
                body += struct.pack("<H", len(pc.data))
            body += pc.data
        head = self._packet_head_len(multiple)
        padding = P - head - len(body)
        if padding < 0:
            raise AssertionError("packet overfilled")
        ptype = self.padding_type
        if ptype == 1 and padding > 0xFF:
            # A byte cannot hold this padding: this packet uses a word (one byte more of head).
            ptype, padding = 2, padding - 1
        out = bytearray()
        if self.error_correction:
            out += b"\x82\x00\x00"
        lt = (1 if multiple else 0) | (ptype << 3) | (self.packet_length_type << 5)
        out.append(lt)
        out.append(0x5D)  # replicated length byte, offset dword, object number byte, stream number byte
        size = (0, 1, 2, 4)[self.packet_length_type]
        if size:
            out += P.to_bytes(size, "little")
        psize = (0, 1, 2, 4)[ptype]
        if padding >= 1 << (8 * psize):
            raise ValueError("padding of %d bytes does not fit the padding length type %d" % (padding, ptype))
        out += padding.to_bytes(psize, "little")
        out += struct.pack("<IH", send_time & 0xFFFFFFFF, 0)
        if multiple:
            out.append(0x80 | len(pieces))  # payload lengths as words
        out += body
        out += b"\0" * padding
        assert len(out) == P
        return WrittenPacket(bytes(out), send_time, sum(p.starts_frame for p in pieces))

    # ---- whole files --------------------------------------------------------------------------------

    def write(self, frames: Iterable[Frame]) -> bytes:
        """Header, Data Object preamble and all packets as one byte string (no index)."""
        frames = list(frames)
        packets = self.packetize(frames)
        dur = (max(f.pts for f in frames) - min(f.pts for f in frames) + frame_step_ms(frames)) if frames else 0
        return self.header_bytes(len(packets), dur) + b"".join(p.data for p in packets)


DAMAGE_KINDS = ("bad_ec", "overrun", "garbage")


def damage_packet(pkt: bytes, kind: str, seed: int = 0) -> bytes:
    """A copy of a (clear) data packet that a parser must refuse.

    "bad_ec": the first byte becomes 0x81 (error-correction flags with a length other than 2).
    "overrun": multiple payloads: the payload count becomes 63 and the first payload's length 0xFFFF;
    one payload: the padding length becomes the packet size minus one (a negative payload length).
    "garbage": everything after the payload parsing information becomes random bytes (``seed``); not
    always refusable, since the random bytes may parse.
    """
    b = bytearray(pkt)
    base = 1 + (b[0] & 0x0F) if b[0] & 0x80 else 0
    lt = b[base]
    multiple = bool(lt & 1)
    pos = base + 2 + (0, 1, 2, 4)[(lt >> 5) & 3] + (0, 1, 2, 4)[(lt >> 1) & 3]
    psize = (0, 1, 2, 4)[(lt >> 3) & 3]
    if kind == "bad_ec":
        b[0] = 0x81
    elif kind == "overrun":
        if multiple:
            b[pos + psize + 6] = 0x80 | MAX_PAYLOADS_PER_PACKET
            first = pos + psize + 7
            replen = b[first + 6]
            lpos = first + 7 + replen
            b[lpos:lpos + 2] = struct.pack("<H", 0xFFFF)
        elif psize:
            b[pos:pos + psize] = min(len(b) - 1, (1 << (8 * psize)) - 1).to_bytes(psize, "little")
        else:
            b[0] = 0x81
    elif kind == "garbage":
        rnd = random.Random(seed * 7919 + 17)
        start = pos + psize + 6 + (1 if multiple else 0)
        for i in range(start, len(b)):
            b[i] = rnd.randrange(256)
    else:
        raise ValueError("unknown damage kind %r" % kind)
    return bytes(b)


def remux(asf: AsfFile, frames: Optional[list] = None, extra_streams: Iterable[Stream] = (),
          **options) -> bytes:
    """Write the streams of ``asf`` (plus ``extra_streams``) with new packet options.

    ``frames`` defaults to the file's frames; the preroll and packet size default to the file's.
    """
    options.setdefault("preroll", asf.preroll)
    options.setdefault("packet_size", asf.packet_size)
    streams = list(asf.streams.values()) + list(extra_streams)
    return AsfWriter(streams, **options).write(asf.frames if frames is None else frames)


def merge_frames(*lists: list) -> list:
    """Merge frame lists by pts, keeping each list's own order for equal times."""
    tagged = []
    for li, frames in enumerate(lists):
        for i, f in enumerate(frames):
            tagged.append((f.pts, li, i, f))
    tagged.sort(key=lambda t: (t[0], t[1], t[2]))
    return [t[3] for t in tagged]


def shift_frames(frames: Iterable[Frame], delta_ms: int) -> list:
    return [replace(f, pts=f.pts + delta_ms) for f in frames]


def _main(argv: list) -> int:
    """``python3 -m tavfake.asf FILE``: print streams, packets and frame counts (for debugging)."""
    if len(argv) != 2:
        print("usage: python3 -m tavfake.asf FILE")
        return 2
    asf = read_asf(argv[1], strict=False)
    print("packet size %d, preroll %d ms, %d packets, %d damaged" % (
        asf.packet_size, asf.preroll, len(asf.packets), sum(1 for p in asf.parsed if p is None)))
    for s in asf.streams.values():
        extra = ""
        if s.kind == "video":
            extra = " %dx%d %s" % (s.width, s.height, s.fourcc.decode("latin-1"))
        elif s.kind == "audio":
            extra = " tag 0x%04x %d Hz %d ch" % (s.format_tag, s.sample_rate, s.channels)
        print("stream %d %s%s: %d frames" % (s.number, s.kind, extra, len(asf.frames_of(s.number))))
    return 0


if __name__ == "__main__":
    import sys

    sys.exit(_main(sys.argv))
