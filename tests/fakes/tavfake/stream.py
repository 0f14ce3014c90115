"""The device's stream connection: ASF sent over a TCP connection, enciphered by the negotiated scheme.

The device simulator accepts a TCP connection, reads the connection-identification text and, when it names
a stream connection, calls :func:`serve_stream` with the socket and a :class:`StreamContext`.  Nothing is
answered to the identification text: the ASF Header Object goes out at byte 0, then the Data Object's
50-byte preamble, then fixed-size data packets.  The header goes out as soon as the connection is set up:
it needs only the file's frames and the packet count, which :func:`prepare` works out when the script is
given (the simulator does it then, on a thread of its own) and keeps for the connections that follow; the
packets are made (TEA enciphering each frame as it goes) by a thread of their own while the first ones are
being sent, and AES enciphers each packet as it is sent.

Encipherment by scheme (the key is the 16-byte stream key both ends derived):

* 0, and every number without a cipher of its own: clear.
* 1 (TEA): every audio frame and every video key frame is enciphered whole before it is cut into payloads:
  each whole 16-byte block as two TEA blocks, the trailing ``length % 16`` bytes and frames shorter than
  16 bytes in clear.  Video frames that are not key frames, the binary stream and the header stay clear.
* 4 (AES-128-ECB): every data packet is enciphered from its byte 0 (error-correction byte included), whole
  16-byte blocks only.  Header and Data Object preamble stay clear.  Packet sizes are multiples of 16 on
  the main path (ffmpeg writes 3200); for any other size see :func:`aes_packet_cipher`.

The stream script (``StreamContext.script``, a JSON-style dict) chooses what is sent and how:

``file``             ASF file to send (made by ffmpeg, tests/data/make_fixtures.sh).  Required.
``raw``              true: send the file's own packets unchanged (schemes 0 and 4 only); otherwise the file
                     is read into frames and written again with ``asf`` options.
``asf``              writer options (see :class:`tavfake.asf.AsfWriter`): ``packet_size``, ``payloads``
                     ("multiple" / "single"), ``compress`` and ``no_replicated`` (stream numbers or "audio",
                     "video", "binary"), ``replicated_len``, ``error_correction``, ``padding_type``,
                     ``packet_length_type``, ``gaps`` ([[stream, frame index], ...]), ``damage``
                     ({"packet index": "bad_ec" | "overrun" | "garbage"}), ``broadcast``, ``preroll``.
``binary``           add the device's own stream: {"number": n (default: next free), "descriptor":
                     {"values": [a, b, c], "crop": [top, bottom, left, right]} or null, "items": [{"pts",
                     "captions", "control": {"byte", "aspect", "value", "flags"}, "value"}],
                     "captions_per_video_frame": "text"}.
``repeat``           send the file's frames this many times, times running on (default 1, at most 1000).
``pace``             "fast" (default: as fast as the client reads), "sendtime" (each packet at its send
                     time, measured from the first packet of its header) or "bursts" (``burst_ms`` of the
                     stream, default 3000, as fast as the client reads, then nothing for ``pause_ms``,
                     default 2000, and so on); ``speed`` (default 1.0) divides the waits of "sendtime"
                     (0.5: a trickle at half the real rate); ``lead_ms`` (default 0): packets within the
                     first lead_ms go out at once (1500: the device sends its first 1.5 s at once).
``restart``          {"after_packets": n, "file": path (default the same), "asf": {...}, "repeat": n,
                     "binary": {...}} or a list of them: after n packets (counted from the previous header)
                     a new header is sent at the packet boundary, followed by the packets of that stream.
``stall``            {"after_packets": n, "ms": d}: after n packets (counted over the whole connection) send
                     nothing for d ms (no "ms": until a live command, the client's close or the stop).
``close_after_packets`` n: close the connection after n packets.
``cut``              {"after_packets": n, "bytes": k}: after n packets send the first k bytes of the next one
                     (default half of it) and close the connection: a stream cut inside a packet.
``at_end``           "hold" (default: keep the connection open, sending nothing, until the client closes or
                     the simulator stops) or "close".
``send_timeout_ms``  give up when the client accepts no byte for this long (default 60000).
"""

from __future__ import annotations

import collections
import json
import os
import queue
import select
import socket
import threading
import time
from dataclasses import dataclass, field
from typing import Any, Callable, Optional

from . import asf as asfmod
from .peerio import close_socket

MAX_REPEAT = 1000
HOLD_LIMIT_S = 3600.0
CACHE_FILES = 4  # files read and kept, the most recently used ones
CACHE_LAYOUTS = 32  # packet counts kept

_cache_lock = threading.Lock()
_files: "collections.OrderedDict" = collections.OrderedDict()  # (path, size, mtime) -> asf.AsfFile
_layouts: "collections.OrderedDict" = collections.OrderedDict()  # (file key, script text) -> packet count


def _file_key(path: str) -> tuple:
    st = os.stat(path)
    return (os.path.realpath(path), st.st_size, st.st_mtime_ns)


_making: dict = {}  # key -> threading.Event of a value being made now (under _cache_lock)


def _once(table: "collections.OrderedDict", key: Any, make: Callable, limit: int) -> Any:
    """The value kept under key, made by make() when there is none.  A caller that finds it being made
    by another thread (the script's preparation and a connection that came early) waits for it instead
    of making it a second time beside it."""
    while True:
        with _cache_lock:
            value = table.get(key)
            if value is not None:
                table.move_to_end(key)
                return value
            busy = _making.get((id(table), key))
            if busy is None:
                busy = _making[(id(table), key)] = threading.Event()
                break
        busy.wait(60.0)  # the maker failed or is slow past all reason: make it here
        with _cache_lock:
            if _making.get((id(table), key)) is busy and not busy.is_set():
                busy = _making[(id(table), key)] = threading.Event()
                break
    try:
        value = make()
        with _cache_lock:
            table[key] = value
            table.move_to_end(key)
            while len(table) > limit:
                table.popitem(last=False)
        return value
    finally:
        with _cache_lock:
            if _making.get((id(table), key)) is busy:
                del _making[(id(table), key)]
        busy.set()


def read_file(path: str) -> asfmod.AsfFile:
    """The file read into frames, kept while it is unchanged (same size and modification time): every
    connection of a script reads the same file, and nothing here changes what a read gives back."""
    return _once(_files, _file_key(path), lambda: asfmod.read_asf(path), CACHE_FILES)


def prepare(script: dict) -> None:
    """Reads the script's files and counts its packets ahead of the connections (errors are left for the
    connection to report)."""
    try:
        specs = [script] + [_restart_spec(script, r) for r in _restart_list(script)]
        for spec in specs:
            build_segment(spec, 0, None, lazy=True, count_only=True)
    except Exception:  # a bad script is reported when a connection uses it
        pass


@dataclass
class StreamContext:
    """What :func:`serve_stream` needs to know about one stream connection.

    ``session_id``  the control session the connection named (for the log only).
    ``scheme``      negotiated stream encipherment: 1 TEA, 4 AES-128-ECB, anything else clear.
    ``key``         the 16-byte stream key (bytes, or 32 hex digits); needed for schemes 1 and 4.
    ``script``      the stream script (see the module text).
    ``stop``        optional threading.Event; when set the function returns promptly.
    ``log``         optional callable taking one dict per event ("stream_begin", "stream_restart",
                    "stream_stall", "stream_command", "stream_end").
    ``commands``    optional queue.Queue of live commands (see :func:`serve_stream`).
    """

    session_id: int = 0
    scheme: int = 0
    key: Optional[bytes] = None
    script: dict = field(default_factory=dict)
    stop: Optional[threading.Event] = None
    log: Optional[Callable[[dict], Any]] = None
    commands: Any = None  # optional queue.Queue of live commands (see serve_stream)

    @classmethod
    def from_any(cls, ctx: Any) -> "StreamContext":
        if isinstance(ctx, cls):
            return ctx
        get = ctx.get if isinstance(ctx, dict) else (lambda k, d=None: getattr(ctx, k, d))
        return cls(session_id=int(get("session_id", 0) or 0), scheme=int(get("scheme", 0) or 0),
                   key=get("key", None), script=dict(get("script", None) or {}), stop=get("stop", None),
                   log=get("log", None), commands=get("commands", None))


def _key_bytes(key: Any) -> bytes:
    if isinstance(key, str):
        key = bytes.fromhex(key)
    if not isinstance(key, (bytes, bytearray)) or len(key) != 16:
        raise ValueError("the stream key must be 16 bytes")
    return bytes(key)


def tea_frame_cipher(key: bytes) -> Callable:
    """Frame hook for scheme 1: audio frames and video key frames, whole 16-byte blocks."""
    from . import tea  # the simulator's own TEA

    def cipher(stream: asfmod.Stream, frame: asfmod.Frame) -> bytes:
        if stream.kind == "audio" or (stream.kind == "video" and frame.key):
            return tea.encrypt_frame16(frame.data, key)
        return frame.data

    return cipher


def aes_packet_cipher(key: bytes) -> Callable:
    """Packet hook for scheme 4: AES-128-ECB over the whole 16-byte blocks of each packet.

    Each packet stands alone: its whole 16-byte blocks are enciphered and a tail under 16 bytes is sent
    as it is, with nothing carried into the next packet; the client deciphers the same way
    (:func:`aes_packet_decipher`).  Deciphering the packets as one running stream that holds back a
    partial block would shift every packet after the first when the size is not a multiple of 16; for
    sizes that are, both readings give the same bytes."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

    def cipher(_index: int, packet: bytes) -> bytes:
        whole = len(packet) - len(packet) % 16
        enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
        return enc.update(packet[:whole]) + enc.finalize() + packet[whole:]

    return cipher


def aes_packet_decipher(key: bytes) -> Callable:
    """The client's side of :func:`aes_packet_cipher`: callable(packet bytes) -> clear packet."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

    def decipher(packet: bytes) -> bytes:
        whole = len(packet) - len(packet) % 16
        dec = Cipher(algorithms.AES(key), modes.ECB()).decryptor()
        return dec.update(packet[:whole]) + dec.finalize() + packet[whole:]

    return decipher


def _stream_ref(asf: asfmod.AsfFile, ref: Any, extra: dict) -> int:
    if isinstance(ref, int):
        return ref
    for n, s in list(asf.streams.items()) + list(extra.items()):
        if s.kind == ref:
            return n
    raise ValueError("no %r stream in the file" % (ref,))


def _binary(asf: asfmod.AsfFile, spec: dict, frames: list) -> tuple:
    number = spec.get("number")
    if number is None:
        number = max(asf.streams) + 1 if asf.streams else 1
    stream = asfmod.binary_stream(number, spec.get("descriptor"))
    items = list(spec.get("items", ()))
    text = spec.get("captions_per_video_frame")
    if text:
        video = asf.stream_of_kind("video")
        if video is not None:
            items += [{"pts": f.pts, "captions": text} for f in frames if f.stream == video.number]
    bframes = asfmod.binary_frames_from_script(number, items)
    return stream, bframes


class LazyPackets:
    """The packets of one segment, made by a thread of their own from :meth:`asf.AsfWriter.iter_packets`.

    ``len()`` is known at once (it is counted on the clear frames, whose packet layout the ciphers do not
    change); ``packets[i]`` waits until packet i is made.  :meth:`close` stops the making."""

    def __init__(self, produce, count: int) -> None:
        self._count = count
        self._items: list = []
        self._done = False
        self._error: Optional[BaseException] = None
        self._stop = False
        self._cond = threading.Condition()
        self._thread = threading.Thread(target=self._run, args=(produce,), daemon=True)
        self._thread.start()

    def _run(self, produce) -> None:
        try:
            for wp in produce:
                with self._cond:
                    if self._stop or len(self._items) >= self._count:
                        break
                    self._items.append(wp)
                    self._cond.notify_all()
        except BaseException as exc:  # handed to the sender when it asks for the packet
            self._error = exc
        finally:
            with self._cond:
                self._done = True
                self._cond.notify_all()

    def __len__(self) -> int:
        return self._count

    def __getitem__(self, i: int):
        if not 0 <= i < self._count:
            raise IndexError(i)
        with self._cond:
            while len(self._items) <= i and not self._done:
                self._cond.wait(0.5)
            if i < len(self._items):
                return self._items[i]
        raise self._error or IndexError(i)

    def truncate(self, n: int) -> None:
        with self._cond:
            self._count = min(self._count, max(0, n))

    def close(self) -> None:
        with self._cond:
            self._stop = True
            self._cond.notify_all()


@dataclass
class Segment:
    """One ASF header and the packets that follow it, clear (the packet cipher is applied when sent)."""

    header: bytes
    packets: list  # asf.WrittenPacket, clear
    cipher: Optional[Callable]  # packet hook of scheme 4, else None
    after_packets: Optional[int] = None  # scripted restart: packets of the previous segment before it
    packet_size: int = 0  # known before any packet is made


def build_segment(spec: dict, scheme: int, key: Any, lazy: bool = False,
                  count_only: bool = False) -> Optional[Segment]:
    """One header and its packets from a script (or a restart entry) for the given scheme and key.

    With ``lazy`` the packets are a :class:`LazyPackets` (made while they are sent), else a list.  With
    ``count_only`` (and ``lazy``) only the file is read and the packets counted, and None is returned."""
    asf = read_file(spec["file"])
    options = dict(spec.get("asf") or {})
    frame_cipher = packet_cipher = None
    if scheme == 1:
        frame_cipher = tea_frame_cipher(_key_bytes(key))
    elif scheme == 4:
        packet_cipher = aes_packet_cipher(_key_bytes(key))
    if spec.get("raw"):
        if scheme == 1:
            raise ValueError("raw packets cannot carry TEA (frames are enciphered before packetizing)")
        if options or spec.get("binary") or int(spec.get("repeat", 1)) != 1:
            raise ValueError("raw packets take no writer options")
        with open(spec["file"], "rb") as fh:
            header = fh.read(asf.header_size)
        packets = [asfmod.WrittenPacket(data, parsed.send_time if parsed else 0, 0)
                   for data, parsed in zip(asf.packets, asf.parsed)]
        return Segment(header, packets, packet_cipher, packet_size=asf.packet_size)
    repeat = int(spec.get("repeat", 1))
    if not 1 <= repeat <= MAX_REPEAT:
        raise ValueError("repeat must be 1..%d" % MAX_REPEAT)
    frames = list(asf.frames)
    if repeat > 1:
        span = asf.duration_ms()
        frames = [f for k in range(repeat) for f in asfmod.shift_frames(asf.frames, k * span)]
    extra: dict = {}
    streams = list(asf.streams.values())
    if spec.get("binary"):
        bstream, bframes = _binary(asf, spec["binary"], frames)
        extra[bstream.number] = bstream
        streams.append(bstream)
        frames = asfmod.merge_frames(frames, bframes)
    for name in ("compress", "no_replicated"):
        if name in options:
            options[name] = [_stream_ref(asf, r, extra) for r in options[name]]
    if "gaps" in options:
        options["gaps"] = [(_stream_ref(asf, st, extra), int(i)) for st, i in options["gaps"]]
    if "damage" in options:
        dmg = options["damage"]
        options["damage"] = {int(k): v for k, v in (dmg.items() if isinstance(dmg, dict) else dmg)}
    options.setdefault("preroll", asf.preroll)
    options.setdefault("packet_size", asf.packet_size)
    writer = asfmod.AsfWriter(streams, frame_cipher=frame_cipher, **options)
    dur = (max(f.pts for f in frames) - min(f.pts for f in frames) + asfmod.frame_step_ms(frames)) if frames else 0
    if lazy:
        # The header needs the packet count: counted on the clear frames (no cipher changes the layout),
        # once per file and script; the packets themselves come from the writer as they are sent.
        layout = (_file_key(spec["file"]), json.dumps(spec, sort_keys=True, default=str))
        count = _once(_layouts, layout, lambda: sum(1 for _ in asfmod.AsfWriter(streams, **options).iter_packets(frames)),
                      CACHE_LAYOUTS)
        if count_only:
            return None
        return Segment(writer.header_bytes(count, dur), LazyPackets(writer.iter_packets(frames), count),
                       packet_cipher, packet_size=int(options["packet_size"]))
    packets = writer.packetize(frames)
    return Segment(writer.header_bytes(len(packets), dur), packets, packet_cipher,
                   packet_size=int(options["packet_size"]))


def build_segments(script: dict, scheme: int, key: Any, lazy: bool = False) -> list:
    """Every header of the script with its packets, in sending order.

    A segment followed by a scripted restart is cut to the restart's ``after_packets``.
    """
    if "file" not in script:
        raise ValueError("the stream script names no file")
    segs = [build_segment(script, scheme, key, lazy)]
    for r in _restart_list(script):
        seg = build_segment(_restart_spec(script, r), scheme, key, lazy)
        seg.after_packets = int(r.get("after_packets", 0))
        segs.append(seg)
    for i in range(len(segs) - 1):
        if isinstance(segs[i].packets, LazyPackets):
            segs[i].packets.truncate(segs[i + 1].after_packets)
        else:
            segs[i].packets = segs[i].packets[:segs[i + 1].after_packets]
    return segs


def _close_segments(segs: list) -> None:
    for seg in segs:
        if isinstance(seg.packets, LazyPackets):
            seg.packets.close()


def _restart_list(script: dict) -> list:
    restarts = script.get("restart") or []
    return [restarts] if isinstance(restarts, dict) else list(restarts)


def _restart_spec(script: dict, r: dict) -> dict:
    spec = {k: v for k, v in r.items() if k not in ("after_packets", "action")}
    spec.setdefault("file", script.get("file"))
    if "asf" not in spec and "asf" in script:
        spec["asf"] = script["asf"]
    return spec


def wire_packet(seg: Segment, index: int, data: bytes) -> bytes:
    return seg.cipher(index, data) if seg.cipher is not None else data


def stream_bytes(script: dict, scheme: int = 0, key: Any = None) -> bytes:
    """All bytes the script sends, as on the wire, without pacing, stalls or closes (for tests)."""
    out = bytearray()
    for seg in build_segments(script, scheme, key):
        out += seg.header
        for i, p in enumerate(seg.packets):
            out += wire_packet(seg, i, p.data)
    return bytes(out)


class _Closed(Exception):
    def __init__(self, reason: str) -> None:
        super().__init__(reason)
        self.reason = reason


class _Conn:
    """Sends on a socket while watching for the client's close, the stop event and live commands."""

    def __init__(self, sock: socket.socket, stop: Optional[threading.Event], commands: Any,
                 send_timeout: float) -> None:
        self.sock = sock
        self.stop = stop
        self.commands = commands
        self.pending: collections.deque = collections.deque()
        self.send_timeout = send_timeout
        self.sent = 0
        sock.setblocking(False)

    def _check(self) -> None:
        if self.stop is not None and self.stop.is_set():
            raise _Closed("stopped")
        if self.commands is not None:
            while True:
                try:
                    self.pending.append(self.commands.get_nowait())
                except queue.Empty:
                    break

    def _drain(self) -> None:
        """Read and drop what the client sends; a close ends the stream."""
        try:
            data = self.sock.recv(65536)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            raise _Closed("peer_closed")
        if not data:
            raise _Closed("peer_closed")

    def next_command(self) -> Optional[dict]:
        self._check()
        return self.pending.popleft() if self.pending else None

    def send(self, data: bytes) -> None:
        view = memoryview(data)
        last_progress = time.monotonic()
        while view:
            self._check()
            r, w, _ = select.select([self.sock], [self.sock], [], 0.2)
            if r:
                self._drain()
            if w:
                try:
                    n = self.sock.send(view)
                except (BlockingIOError, InterruptedError):
                    n = 0
                except OSError:
                    raise _Closed("peer_closed")
                if n:
                    view = view[n:]
                    self.sent += n
                    last_progress = time.monotonic()
            if time.monotonic() - last_progress > self.send_timeout:
                raise _Closed("send_timeout")

    def wait(self, seconds: Optional[float]) -> bool:
        """Send nothing for a while (None: without limit), watching for a close.

        Returns True when a live command arrived (it stays queued), False when the time ran out.
        """
        end = time.monotonic() + (HOLD_LIMIT_S if seconds is None else max(0.0, seconds))
        while True:
            self._check()
            if self.pending:
                return True
            left = end - time.monotonic()
            if left <= 0:
                return False
            r, _, _ = select.select([self.sock], [], [], min(0.1, left))
            if r:
                self._drain()


def serve_stream(sock: socket.socket, ctx: Any) -> dict:
    """Serve one stream connection until the script ends, the client closes or ``ctx.stop`` is set.

    ``sock`` is the accepted TCP socket, already past the identification text; ``ctx`` is a
    :class:`StreamContext`, or a dict / object with the same fields (``session_id``, ``scheme``, ``key``,
    ``script``, optional ``stop`` event, ``log`` callable and ``commands`` queue).  The socket is closed
    on return.

    Live commands (dicts put on ``ctx["commands"]``, a queue.Queue) act at the next packet boundary:
    {"action": "stall", "ms": d} (no "ms": until the next command), {"action": "resume"},
    {"action": "close"}, {"action": "restart", "file", "asf", "repeat", "binary"} (a new header now, then
    that stream; the rest of the scripted plan is dropped), {"action": "damage", "kind": "bad_ec" |
    "overrun" | "garbage", "count": n} (the next n packets), {"action": "pace", "pace", "speed"}.

    Returns a summary {"reason", "packets", "bytes", "headers"}; reason is "end" (script done with
    at_end "close"), "closed_by_script", "closed_by_command", "peer_closed", "stopped", "send_timeout",
    "hold_limit" or "error: ...".
    """
    c = StreamContext.from_any(ctx)
    script = c.script or {}

    def log(event: str, **fields: Any) -> None:
        if c.log is not None:
            try:
                c.log(dict(event=event, session_id=c.session_id, **fields))
            except Exception:  # a log sink must never end the stream
                pass

    summary = {"reason": "end", "packets": 0, "bytes": 0, "headers": 0}
    try:
        segments = build_segments(script, c.scheme, c.key, lazy=True)
    except Exception as exc:  # a bad script sends nothing
        summary["reason"] = "error: %s" % exc
        log("stream_end", **summary)
        close_socket(sock)
        return summary

    conn = _Conn(sock, c.stop, c.commands, float(script.get("send_timeout_ms", 60000)) / 1000.0)
    pace = script.get("pace", "fast")
    speed = float(script.get("speed", 1.0)) or 1.0
    lead = float(script.get("lead_ms", 0))
    stall = script.get("stall") or None
    close_after = script.get("close_after_packets")
    cut = script.get("cut") or None
    burst_ms = float(script.get("burst_ms", 3000))
    pause_ms = float(script.get("pause_ms", 2000))
    burst_first = None  # send time of the current burst's first packet
    damage: list = []  # kinds for the next packets
    seg_index = 0
    seg = segments[0]
    pos = 0
    header_pending = True
    t0 = time.monotonic()
    first = None  # send time of the segment's first packet, read once that packet is made
    total = 0
    psize = seg.packet_size if seg.packets else 0
    # aes_tail: bytes at the end of each packet left clear under scheme 4 (0 on the main path).
    log("stream_begin", scheme=c.scheme, packets=sum(len(sg.packets) for sg in segments),
        packet_size=psize, aes_tail=psize % 16 if c.scheme == 4 else 0)

    def first_time() -> float:
        nonlocal first
        if first is None:
            first = seg.packets[0].send_time if seg.packets else 0
        return first

    def rebase() -> None:
        """Pacing continues from the current packet as if it were due now."""
        nonlocal t0
        if pos < len(seg.packets):
            t0 = time.monotonic() - max(0.0, seg.packets[pos].send_time - first_time() - lead) / 1000.0 / speed

    try:
        while True:
            cmd = conn.next_command()
            if cmd is not None:
                action = cmd.get("action")
                log("stream_command", action=action, after_packets=total, bytes=conn.sent)
                if action == "close":
                    raise _Closed("closed_by_command")
                if action == "stall":
                    ms = cmd.get("ms")
                    conn.wait(None if ms is None else float(ms) / 1000.0)
                    rebase()
                elif action == "restart":
                    seg = build_segment(_restart_spec(script, cmd), c.scheme, c.key, lazy=True)
                    segments = segments[:seg_index + 1] + [seg]
                    seg_index += 1
                    pos = 0
                    header_pending = True
                elif action == "damage":
                    damage += [cmd.get("kind", "bad_ec")] * max(1, int(cmd.get("count", 1)))
                elif action == "pace":
                    pace = cmd.get("pace", pace)
                    speed = float(cmd.get("speed", speed)) or 1.0
                    rebase()
                continue
            if header_pending:
                if seg_index:
                    log("stream_restart", after_packets=total, bytes=conn.sent)
                conn.send(seg.header)
                summary["headers"] += 1
                header_pending = False
                first = None  # the packets may still be in the making: the header does not wait for them
                t0 = time.monotonic()
                continue
            if stall is not None and total == int(stall.get("after_packets", 0)):
                ms = stall.get("ms")
                log("stream_stall", after_packets=total, ms=ms, bytes=conn.sent)
                stall = None
                conn.wait(None if ms is None else float(ms) / 1000.0)
                rebase()
                continue
            if close_after is not None and total >= int(close_after):
                raise _Closed("closed_by_script")
            if cut is not None and total >= int(cut.get("after_packets", 0)) and pos < len(seg.packets):
                data = wire_packet(seg, pos, seg.packets[pos].data)
                n = int(cut.get("bytes", len(data) // 2))
                conn.send(data[:max(1, min(n, len(data) - 1))])
                log("stream_cut", after_packets=total, bytes=conn.sent)
                raise _Closed("closed_by_script")
            if seg_index + 1 < len(segments) and pos >= len(seg.packets):
                # A scripted restart: this segment was cut to the restart's packet count.
                seg_index += 1
                seg = segments[seg_index]
                pos = 0
                header_pending = True
                continue
            if pos < len(seg.packets):
                p = seg.packets[pos]
                if pace == "sendtime":
                    due = t0 + max(0.0, (p.send_time - first_time()) - lead) / 1000.0 / speed
                    left = due - time.monotonic()
                    if left > 0 and conn.wait(left):
                        continue  # a command came first
                elif pace == "bursts":
                    if burst_first is None:
                        burst_first = p.send_time
                    elif p.send_time - burst_first >= burst_ms:
                        log("stream_pause", after_packets=total, ms=pause_ms, bytes=conn.sent)
                        burst_first = p.send_time
                        if conn.wait(pause_ms / 1000.0):
                            continue  # a command came first
                data = p.data
                if damage:
                    data = asfmod.damage_packet(data, damage.pop(0), seed=total)
                conn.send(wire_packet(seg, pos, data))
                pos += 1
                total += 1
                summary["packets"] = total
                continue
            if script.get("at_end", "hold") == "close":
                break
            if not conn.wait(None):
                summary["reason"] = "hold_limit"
                break
    except _Closed as closed:
        summary["reason"] = closed.reason
    except Exception as exc:
        summary["reason"] = "error: %s" % exc
    summary["bytes"] = conn.sent
    _close_segments(segments)
    log("stream_end", **summary)
    close_socket(sock)
    return summary

