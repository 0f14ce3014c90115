"""LAN discovery: probe and reply datagrams, and a responder on UDP 5004 and 5005.

Probes (little-endian, a control-message header with everything else zero):
    32 bytes {u16 0x0101, u16 0, u32 type 2, zeros} to port 5004;
    48 bytes {u16 0x0201, u16 0, u32 type 3, zeros, 16 more zero bytes} to port 5005.
Replies go to the probe's source address and port.  Their first 32 bytes are a header the client does
not read; the responder fills it like a control header (the probe's kind and type, the length of what
follows).  The old form is exactly 124 bytes, the new form 144 bytes or more:

    old: u32 flags @32, identity block @36, u16 port @120, u16 second port @122
    new: u32 field mask @32; 0x1: u32 validity @36, option byte @40, u32 flags @44; 0x4: identity
         block @48; 0x8: u16 port @132; 0x10: u16 second port @134; 0x20: u16 copy/play port @136
    identity block (84 bytes): product word @0 (byte 0 bit 0x2: bytes 1-3 a big-endian product id),
         finder id @4 (16 bytes), UTF-16 name @20 (32 units)

Reply descriptions (the responder's "replies" list; every description whose "probe" matches answers a probe):
    probe       5004 or 5005 (which probe it answers); "form": "old" | "new" | "raw"
    flags, finder_id (32 hex digits), name, product_id (None: no product id), port, port2,
    c2p2_port, mask (new form; default: every field present), validity, options, size (new form
    length, default 144), raw_hex (form "raw": the datagram as given), delay_ms, repeat (send it
    this many times)
"""

import select
import socket
import struct
import threading

from .control import put_utf16
from .peerio import LoggedPeer

PORT_OLD = 5004
PORT_NEW = 5005
OLD_SIZE = 124
NEW_MIN = 144
FLAG_PRODUCT = 0x00080000
FLAG_NOT_ACCEPTABLE = 0x00400000


def probe(port: int) -> bytes:
    """The probe the client sends to port 5004 or 5005."""
    if port == PORT_OLD:
        return struct.pack("<HHI", 0x0101, 0, 2) + bytes(24)
    if port == PORT_NEW:
        return struct.pack("<HHI", 0x0201, 0, 3) + bytes(40)
    raise ValueError("no probe for port %d" % port)


def check_probe(port: int, data: bytes):
    """None when data is the probe for this port, else what is wrong with it."""
    want = probe(port)
    if len(data) != len(want):
        return "probe of %d bytes on port %d (want %d)" % (len(data), port, len(want))
    if data != want:
        return "probe bytes on port %d differ: %s" % (port, data.hex())
    return None


def identity_block(finder_id: bytes, name: str, product_id=None) -> bytes:
    p = bytearray(84)
    if product_id is not None:
        p[0] = 0x2
        p[1:4] = (product_id & 0xFFFFFF).to_bytes(3, "big")
    p[4:20] = finder_id
    p[20:84] = put_utf16(name, 64)
    return bytes(p)


def _header(kind: int, mtype: int, size: int) -> bytes:
    return struct.pack("<HHIIIIIII", kind, 0, mtype, 0, 0, size - 32, 0, 0, 0)


def old_reply(flags: int, ident: bytes, port: int, port2: int) -> bytes:
    body = struct.pack("<I", flags & 0xFFFFFFFF) + ident + struct.pack("<HH", port, port2)
    out = _header(0x0101, 2, OLD_SIZE) + body
    assert len(out) == OLD_SIZE
    return out


def new_reply(ident: bytes, *, mask=0x3D, validity=0, options=0, flags=0, port=0, port2=0,
              c2p2_port=0, size=NEW_MIN) -> bytes:
    if size < NEW_MIN:
        raise ValueError("a new-form reply has at least %d bytes" % NEW_MIN)
    p = bytearray(size)
    p[0:32] = _header(0x0201, 3, size)
    struct.pack_into("<I", p, 32, mask)
    if mask & 0x1:
        struct.pack_into("<I", p, 36, validity)
        p[40] = options & 0xFF
        struct.pack_into("<I", p, 44, flags & 0xFFFFFFFF)
    if mask & 0x4:
        p[48:132] = ident
    if mask & 0x8:
        struct.pack_into("<H", p, 132, port)
    if mask & 0x10:
        struct.pack_into("<H", p, 134, port2)
    if mask & 0x20:
        struct.pack_into("<H", p, 136, c2p2_port)
    return bytes(p)


def build_reply(desc: dict) -> bytes:
    form = desc.get("form", "old")
    if form == "raw":
        return bytes.fromhex(desc.get("raw_hex", ""))
    ident = identity_block(bytes.fromhex(desc.get("finder_id", "00" * 16)), desc.get("name", ""),
                           desc.get("product_id"))
    if form == "old":
        return old_reply(desc.get("flags", 0), ident, desc.get("port", 0), desc.get("port2", 0))
    if form == "new":
        return new_reply(ident, mask=desc.get("mask", 0x3D), validity=desc.get("validity", 0),
                         options=desc.get("options", 0), flags=desc.get("flags", 0),
                         port=desc.get("port", 0), port2=desc.get("port2", 0),
                         c2p2_port=desc.get("c2p2_port", 0), size=desc.get("size", NEW_MIN))
    raise ValueError("unknown reply form %r" % form)


def parse_reply(data: bytes):
    """Reads a reply as the client does; None when it is dropped (length or mask 0)."""
    n = len(data)
    if n == OLD_SIZE:
        flags = struct.unpack_from("<I", data, 32)[0]
        ident = data[36:120]
        out = {"form": "old", "flags": flags, "port": struct.unpack_from("<H", data, 120)[0],
               "port2": struct.unpack_from("<H", data, 122)[0], "c2p2_port": 0,
               "opt240": 0, "opt241": 0, "acceptable": not flags & FLAG_NOT_ACCEPTABLE}
    elif n >= NEW_MIN:
        mask = struct.unpack_from("<I", data, 32)[0]
        if mask == 0:
            return None
        validity = options = flags = 0
        if mask & 0x1:
            validity = struct.unpack_from("<I", data, 36)[0]
            options = data[40]
            flags = struct.unpack_from("<I", data, 44)[0]
        ident = data[48:132] if mask & 0x4 else bytes(84)
        out = {"form": "new", "flags": flags,
               "port": struct.unpack_from("<H", data, 132)[0] if mask & 0x8 else 0,
               "port2": struct.unpack_from("<H", data, 134)[0] if mask & 0x10 else 0,
               "c2p2_port": struct.unpack_from("<H", data, 136)[0] if mask & 0x20 else 0,
               "opt240": 1 if validity & options & 1 else 0,
               "opt241": 1 if validity & options & 2 else 0, "acceptable": True}
    else:
        return None
    product = -1
    if ident[0] & 0x2 and out["flags"] & FLAG_PRODUCT:
        product = int.from_bytes(ident[1:4], "big")
    units = ident[20:84]
    name_end = next((i for i in range(0, 64, 2) if units[i] == 0 and units[i + 1] == 0), 64)
    out.update({"product_id": product, "finder_id": ident[4:20].hex(),
                "name": units[:name_end].decode("utf-16-le")})
    return out


def default_replies():
    """One device answering the 32-byte probe in the old form and the 48-byte probe in the new."""
    common = {"finder_id": "0123456789abcdef0123456789abcdef", "name": "Test Box",
              "product_id": 16, "flags": 0x10 | FLAG_PRODUCT, "port": 5001, "port2": 5002}
    return [dict(common, probe=PORT_OLD, form="old"),
            dict(common, probe=PORT_NEW, form="new", c2p2_port=5000)]


class Responder(LoggedPeer):
    """Answers probes on UDP 5004 and 5005 at host (and at each listed broadcast address, where
    probes sent to a subnet or the limited broadcast arrive).  Replies always leave from host."""

    label = "discovery"

    def __init__(self, host="127.0.0.1", broadcast=(), replies=None, control_host="127.0.0.1",
                 control_port=0, ports=(PORT_OLD, PORT_NEW), quiet=False):
        super().__init__(control_host, control_port, quiet)
        self.host = host
        self.broadcast = list(broadcast)
        self.ports = tuple(ports)
        self.replies = replies if replies is not None else default_replies()
        self.socks = {}      # socket -> (bound address, port)
        self.senders = {}    # port -> socket bound at host

    def start(self):
        for port in self.ports:
            for addr in [self.host] + self.broadcast:
                # No SO_REUSEADDR: a second responder on the same address must fail loudly
                # instead of silently sharing the probes.
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
                try:
                    s.bind((addr, port))
                except OSError:
                    s.close()
                    self.stop()
                    raise
                self.socks[s] = (addr, port)
                if addr == self.host:
                    self.senders[port] = s
        self.start_control()
        threading.Thread(target=self._loop, daemon=True).start()
        return self

    def stop(self):
        self.stop_control()
        for s in list(self.socks):
            s.close()

    def _loop(self):
        while not self.stopping.is_set():
            try:
                ready, _, _ = select.select(list(self.socks), [], [], 0.5)
            except (OSError, ValueError):
                return
            for s in ready:
                try:
                    data, src = s.recvfrom(2048)
                except OSError:
                    continue
                addr, port = self.socks.get(s, ("?", 0))
                self._answer(port, addr, data, src)

    def _answer(self, port, local, data, src):
        problem = check_probe(port, data)
        self.events.add({"what": "probe", "port": port, "to": local, "from": list(src),
                         "length": len(data), "valid": problem is None})
        if problem:
            self.error("%s from %s:%d" % (problem, src[0], src[1]))
            return
        with self.lock:
            descs = [dict(r) for r in self.replies if r.get("probe", PORT_OLD) == port]
        for desc in descs:
            try:
                data_out = build_reply(desc)
            except Exception as e:
                self.error("reply description %r: %s" % (desc, e))
                continue
            delay = desc.get("delay_ms", 0) / 1000.0
            repeat = max(1, min(int(desc.get("repeat", 1)), 100))
            if delay:
                t = threading.Timer(delay, self._send, args=(port, data_out, src, repeat, desc))
                t.daemon = True
                t.start()
            else:
                self._send(port, data_out, src, repeat, desc)

    def _send(self, port, data, dst, repeat, desc):
        if self.stopping.is_set():
            return
        sender = self.senders[port]
        for _ in range(repeat):
            try:
                sender.sendto(data, dst)
            except OSError as e:
                self.error("reply to %s:%d failed: %s" % (dst[0], dst[1], e))
                return
            self.events.add({"what": "reply", "port": port, "to": list(dst), "length": len(data),
                             "form": desc.get("form", "old")})

    def command(self, cmd):
        shared = self.common_command(cmd)
        if shared is not None:
            return shared
        name = cmd.get("cmd")
        if name == "replies":
            if "set" in cmd:
                for desc in cmd["set"]:
                    try:
                        build_reply(desc)
                    except (ValueError, TypeError) as e:
                        return {"ok": False, "error": "reply description %r: %s" % (desc, e)}
                with self.lock:
                    self.replies = [dict(r) for r in cmd["set"]]
            with self.lock:
                return {"ok": True, "replies": [dict(r) for r in self.replies]}
        return {"ok": False, "error": "unknown command %r" % name}
