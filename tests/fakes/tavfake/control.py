"""Control-connection wire format of the device: 32-byte header, TEA encipherment with the check byte,
and builders / parsers for the message payloads the simulator and its tests exchange.

Header (32 bytes, little-endian):
    u16 kind, u16 session id, u32 message type, u32 sequence, u32 status (reply code or event id),
    u32 length word (bits 0-27 payload length, bit 29 fixed key, bit 31 session key),
    u32 reserved, u32 check (low byte = XOR of the plain payload in session-key mode), u32 reserved.
All offsets below are payload offsets (counted after the header).
"""

import ipaddress
import struct
from typing import Optional

from . import tea

HEADER = struct.Struct("<HHIIIIIII")
HEADER_SIZE = 32
assert HEADER.size == HEADER_SIZE

KIND_SHORT = 0x0101
KIND_LONG = 0x0201
BIT_FIXED = 0x20000000
BIT_SESSION = 0x80000000
LENGTH_MASK = 0x0FFFFFFF
MAX_PAYLOAD = 65536

IDENT_PREFIX = b"GET /stream.asf HTTP/1.1\r\nAccept: */*\r\nPragma: Tavra-Connection-Type="
IDENT_MAX = 1024

# Message types the simulator knows.
MSG_EVENT = 101
MSG_PING = 102
MSG_OPEN = 103
MSG_CLOSE = 104
MSG_TAKEOVER = 106
MSG_IDENTITY = 109
MSG_SET_IDENTITY = 110
MSG_ACCOUNT = 111
MSG_SET_ACCOUNT = 112
MSG_LAN = 113
MSG_SET_LAN = 114
MSG_WAN = 115
MSG_SET_WAN = 116
MSG_STATUS = 118
MSG_STREAM_CTRL = 126
MSG_AV_INFO = 129
MSG_SET_AV_INTF = 130
MSG_AV_INTF = 131
MSG_SET_INPUT = 133
MSG_KEYMAP = 134
MSG_IR_KEYS = 135
MSG_CHANNEL = 137
MSG_TUNER = 138
MSG_ROUTER = 143
MSG_SET_ROUTER = 144
MSG_SET_VIDEO_CTRL = 145
MSG_VIDEO_CTRL = 146
MSG_CREDENTIALS = 147
MSG_SET_AUDIO_CTRL = 161
MSG_AUDIO_CTRL = 162
MSG_CLIENT_CAPS = 166
MSG_CAPS = 172
MSG_ENCODE = 181
MSG_SET_SPECIFIC = 187
MSG_SPECIFIC = 188
MSG_KEYX = 198
MSG_AUDIO_TRACK = 201
MSG_HLS_PARAMS = 213
MSG_PRIVATE = 1002
MSG_IDENTITY_VAR = 1003
MSG_SET_IDENTITY_VAR = 1004
MSG_AV_INTF_VAR = 1005
MSG_SET_AV_INTF_VAR = 1006
MSG_CAPS_VAR = 1007
MSG_BUSY_EVENTS = 1009
MSG_IR_STATUS = 1015

# Reply codes used by the simulator.
RSP_SUCCESS = 0
RSP_FAIL = 1
RSP_AUTH_FAIL = 2
RSP_ID_NOT_FOUND = 4
RSP_INVALID_REQUEST = 13
RSP_MSG_TYPE_UNKNOWN = 15
RSP_STRM_NOT_AVAILABLE = 19
RSP_STRM_TRNSFR_PERM_DENY = 21
RSP_INVALID_ENCR_SCHEME = 45
RSP_INVALID_AUDIO_TRACK_IND = 47

# Event ids (status field of a type-101 message).
EVT_SESSION_END = 0
EVT_CHANNEL = 10
EVT_CHANNEL_LIST = 15
EVT_AUDIO_TRACKS = 20
EVT_PRIVATE = 31
EVT_BUSY = 32
EVT_HDMI = 33


class ProtocolError(Exception):
    """Malformed traffic from the peer; the simulator reports it loudly and drops the connection."""


# ---------------------------------------------------------------------------------------------------
# Small field helpers


def pad8(data: bytes) -> bytes:
    """Zero-pads data to a multiple of 8 bytes (the enciphered length rule)."""
    return data + bytes(-len(data) % 8)


def xor_bytes(data: bytes) -> int:
    x = 0
    for b in data:
        x ^= b
    return x


def put_utf16(text: str, size: int) -> bytes:
    """UTF-16LE text cut to size bytes (whole units) and zero-padded."""
    raw = (text or "").encode("utf-16-le")[: size - size % 2]
    return raw + bytes(size - len(raw))


def get_utf16(data: bytes) -> str:
    """UTF-16LE text up to the first zero unit or the end of the field."""
    units = len(data) // 2
    for i in range(units):
        if data[2 * i] == 0 and data[2 * i + 1] == 0:
            units = i
            break
    return data[: 2 * units].decode("utf-16-le", errors="replace")


def put_text8(text: str, size: int) -> bytes:
    """8-bit text cut to size-1 bytes (so a zero always ends it) and zero-padded."""
    raw = (text or "").encode("latin-1", errors="replace")[: max(size - 1, 0)]
    return raw + bytes(size - len(raw))


def get_text8(data: bytes) -> str:
    end = data.find(b"\0")
    if end < 0:
        end = len(data)
    return data[:end].decode("latin-1")


def ipv4_bytes(addr: str) -> bytes:
    """Dotted text to four bytes in network order (empty text gives 0.0.0.0)."""
    return ipaddress.IPv4Address(addr or "0.0.0.0").packed


def hex16(value, what="value") -> bytes:
    """Accepts 16 raw bytes or 32 hex digits."""
    if isinstance(value, (bytes, bytearray)):
        raw = bytes(value)
    else:
        raw = bytes.fromhex(str(value))
    if len(raw) != 16:
        raise ValueError("%s must be 16 bytes" % what)
    return raw


# ---------------------------------------------------------------------------------------------------
# Header, encipherment, framing


class Message:
    """One decoded control message. payload is the plain payload (deciphered when it could be).

    A plain class with what a data class would give it (fields in order, repr, equality): importing
    dataclasses brings inspect and ast, which every start of the simulator paid for."""

    FIELDS = ("kind", "session", "type", "seq", "status", "length_word", "check", "payload", "mode",
              "check_ok", "problems")
    __hash__ = None  # mutable and compared by value

    def __init__(self, kind: int, session: int, type: int, seq: int, status: int, length_word: int,
                 check: int, payload: bytes, mode: str, check_ok: Optional[bool] = None,
                 problems: Optional[list] = None) -> None:
        self.kind = kind
        self.session = session
        self.type = type
        self.seq = seq
        self.status = status
        self.length_word = length_word
        self.check = check
        self.payload = payload
        self.mode = mode  # "fixed", "session", "both", "none"
        self.check_ok = check_ok
        self.problems = [] if problems is None else problems

    def __repr__(self) -> str:
        return "Message(%s)" % ", ".join("%s=%r" % (f, getattr(self, f)) for f in self.FIELDS)

    def __eq__(self, other: object) -> bool:
        if other.__class__ is not self.__class__:
            return NotImplemented
        return all(getattr(self, f) == getattr(other, f) for f in self.FIELDS)

    @property
    def length(self) -> int:
        return self.length_word & LENGTH_MASK


def encode(msg_type: int, payload: bytes = b"", *, seq: int, status: int = 0, session: int = 0,
           kind: int = KIND_SHORT, mode: str = "fixed", fixed_key: bytes = None,
           session_key: bytes = None, bad_check: bool = False, length_word: int = None,
           reserved: int = 0) -> bytes:
    """Builds header and payload.

    mode "fixed" or "session" enciphers the payload (its length must be a multiple of 8) and sets
    bit 29 or 31; "none" sends it plain with neither bit (a fault the client must reject).
    bad_check flips the check byte (session mode).  length_word overrides the header's length word
    (used to announce lengths above 65536); the payload is then sent as given.
    """
    plen = len(payload)
    check = 0
    body = bytes(payload)
    if mode == "session":
        if session_key is None:
            raise ValueError("session-key mode without a session key")
        check = xor_bytes(body)
        if bad_check:
            check ^= 0xFF
        if plen:
            body = tea.encrypt(body, session_key)
        word = plen | BIT_SESSION
    elif mode == "fixed":
        if fixed_key is None:
            raise ValueError("fixed-key mode without the fixed key")
        if plen:
            body = tea.encrypt(body, fixed_key)
        word = plen | BIT_FIXED
    elif mode == "none":
        word = plen
    else:
        raise ValueError("unknown mode %r" % mode)
    if length_word is not None:
        word = length_word
    head = HEADER.pack(kind, session & 0xFFFF, msg_type & 0xFFFFFFFF, seq & 0xFFFFFFFF,
                       status & 0xFFFFFFFF, word, reserved, check, 0)
    return head + body


def unpack_header(head: bytes):
    """Returns (kind, session, type, seq, status, length_word, reserved, check, reserved2)."""
    if len(head) != HEADER_SIZE:
        raise ProtocolError("header of %d bytes" % len(head))
    return HEADER.unpack(head)


def decode(head: bytes, body: bytes, fixed_key: bytes, session_key: Optional[bytes]) -> Message:
    """Deciphers a received message by its mode bits.  Problems (no mode bit, bad check byte, a
    length that is not a multiple of 8, a session-key message without a key) are listed in
    Message.problems; the caller decides what to do about them."""
    kind, session, mtype, seq, status, word, _r1, check, _r2 = unpack_header(head)
    length = word & LENGTH_MASK
    problems = []
    if len(body) != length:
        problems.append("payload of %d bytes for length %d" % (len(body), length))
    has_fixed = bool(word & BIT_FIXED)
    has_session = bool(word & BIT_SESSION)
    mode = "both" if has_fixed and has_session else "session" if has_session else \
        "fixed" if has_fixed else "none"
    if word & 0x50000000:
        problems.append("length word bits 28/30 set (0x%08x)" % word)
    plain = body
    check_ok = None
    if mode == "none":
        problems.append("neither mode bit set")
    elif length and length % 8:
        problems.append("enciphered length %d is not a multiple of 8" % length)
    elif has_session:
        if session_key is None:
            problems.append("session-key message before a session key exists")
        elif length:
            # An empty payload is never enciphered and has no check byte to compare.
            plain = tea.decrypt(body, session_key)
            check_ok = xor_bytes(plain) == (check & 0xFF)
            if not check_ok:
                problems.append("check byte 0x%02x, payload XOR 0x%02x" % (check & 0xFF,
                                                                           xor_bytes(plain)))
            if check & 0xFFFFFF00:
                problems.append("check word upper bytes not zero (0x%08x)" % check)
    else:
        if length:
            plain = tea.decrypt(body, fixed_key)
        if check:
            problems.append("check word 0x%08x in fixed-key mode" % check)
    return Message(kind, session, mtype, seq, status, word, check, plain, mode, check_ok, problems)


class Reader:
    """Buffered reading from a blocking socket: exact byte counts and the identification text."""

    def __init__(self, sock, initial: bytes = b""):
        self.sock = sock
        self.buf = bytearray(initial)

    def _fill(self) -> bool:
        chunk = self.sock.recv(65536)
        if not chunk:
            return False
        self.buf += chunk
        return True

    def read_exact(self, n: int) -> Optional[bytes]:
        """n bytes, or None on a clean end of stream before the first byte.  A stream that ends
        inside the n bytes raises ProtocolError."""
        while len(self.buf) < n:
            if not self._fill():
                if not self.buf:
                    return None
                raise ProtocolError("connection ended inside a message (%d of %d bytes)"
                                    % (len(self.buf), n))
        out = bytes(self.buf[:n])
        del self.buf[:n]
        return out

    def read_until_blank_line(self, limit: int = IDENT_MAX) -> Optional[bytes]:
        """Bytes up to and including the first CRLF CRLF (at most limit bytes); None at a clean
        end of stream with nothing read."""
        while True:
            end = self.buf.find(b"\r\n\r\n")
            if end >= 0 and end + 4 <= limit:
                out = bytes(self.buf[: end + 4])
                del self.buf[: end + 4]
                return out
            if len(self.buf) >= limit:
                raise ProtocolError("no blank line within %d bytes" % limit)
            if not self._fill():
                if not self.buf:
                    return None
                raise ProtocolError("connection ended inside the request text")

    def read_message(self, fixed_key: bytes, session_key: Optional[bytes]):
        """Reads one message.  Returns (Message, raw bytes) or None at a clean end of stream.
        A header announcing more than 65536 bytes raises ProtocolError without reading on."""
        head = self.read_exact(HEADER_SIZE)
        if head is None:
            return None
        word = struct.unpack_from("<I", head, 16)[0]
        length = word & LENGTH_MASK
        if length > MAX_PAYLOAD:
            raise ProtocolError("header announces %d payload bytes (more than %d)"
                                % (length, MAX_PAYLOAD))
        body = self.read_exact(length) if length else b""
        if body is None:
            raise ProtocolError("connection ended after a header")
        return decode(head, body, fixed_key, session_key), head + body


def parse_ident(text: bytes) -> dict:
    """Parses the connection-identification text.  Raises ProtocolError when it is not one."""
    if not text.startswith(IDENT_PREFIX) or not text.endswith(b"\r\n\r\n"):
        raise ProtocolError("not a connection-identification text: %r" % text[:120])
    rest = text[len(IDENT_PREFIX):-4].decode("latin-1")
    if "\r\n" in rest:
        raise ProtocolError("identification text has extra lines: %r" % rest)
    conn_type, sep, tail = rest.partition(", Session-Id=")
    if not sep:
        raise ProtocolError("identification text without Session-Id: %r" % rest)
    known = {"Control": ("control", ""), "Control-ZODU": ("control", "ZODU"),
             "Control-MTW": ("control", "MTW"), "Stream": ("stream", ""),
             "Stream-ZODU": ("stream", "ZODU")}
    if conn_type not in known:
        raise ProtocolError("unknown connection type %r" % conn_type)
    sid_text, sep2, client_sid = tail.partition(", ClientSession-Id=")
    if not sid_text.isdigit():
        raise ProtocolError("session id %r is not decimal" % sid_text)
    role, variant = known[conn_type]
    out = {"role": role, "variant": variant, "type_text": conn_type, "session_id": int(sid_text)}
    if sep2:
        out["client_session_id"] = client_sid
    return out


def ident_text(role: str, session_id: int, variant: str = "", client_session_id: str = None) -> bytes:
    """Builds an identification text as the client sends it (for tests)."""
    name = {"control": "Control", "stream": "Stream"}[role] + ("-" + variant if variant else "")
    text = IDENT_PREFIX + ("%s, Session-Id=%d" % (name, session_id)).encode()
    if client_session_id is not None:
        text += (", ClientSession-Id=%s" % client_session_id).encode()
    return text + b"\r\n\r\n"


# ---------------------------------------------------------------------------------------------------
# Device-side payload builders


def open_reply(long_kind: bool, supported, form: str = "list") -> bytes:
    """Reply to 103.  form "list": 160 bytes with the supported list; "nolist": 160 bytes without
    it (the client falls back to its default list); "short": 8 bytes (the client reads nothing)."""
    if form == "short":
        return bytes(8)
    p = bytearray(160)
    flags = 1 if long_kind else 0
    if form == "list":
        flags |= 2
        types = list(supported or [])[:33]
        for i, t in enumerate(types):
            struct.pack_into("<I", p, 20 + 4 * i, t)
        struct.pack_into("<I", p, 152, len(types))
    struct.pack_into("<I", p, 8, flags)
    if long_kind:
        p[12] = 1
        struct.pack_into("<I", p, 16, 1)
    return bytes(p)


def keyx_reply(device_nonce: bytes, proof: int) -> bytes:
    """Reply to 198: device nonce @0-15, proof byte @16 (24 bytes)."""
    p = bytearray(24)
    p[0:16] = device_nonce
    p[16] = proof & 0xFF
    return bytes(p)


def identity_reply(ident: dict) -> bytes:
    """Reply to 109 (120 bytes)."""
    p = bytearray(120)
    struct.pack_into("<I", p, 0, ident.get("word0", 0))
    p[4:20] = hex16(ident["device_id"], "device id")
    p[20:84] = put_utf16(ident.get("name", ""), 64)
    major, minor, build = ident.get("firmware", [1, 0, 0])
    struct.pack_into("<HHH", p, 84, major, minor, build)
    p[90:102] = put_text8(ident.get("text", ""), 12)
    p[102:108] = bytes.fromhex(ident.get("value6", "000000000000"))[:6].ljust(6, b"\0")
    smaj, smin, sbuild = ident.get("second_version", [0, 0, 0])
    struct.pack_into("<HHH", p, 108, smaj, smin, sbuild)
    p[114] = ident.get("byte114", 0) & 0xFF
    p[115:118] = bytes(ident.get("signature", [0, 2, 0]))[:3]
    return bytes(p)


def ext_identity_reply(ident: dict) -> bytes:
    """Reply to 1003 (160 bytes); ident["presence"] gives the presence flags."""
    p = bytearray(160)
    struct.pack_into("<I", p, 0, ident.get("presence", 0x3FE))
    struct.pack_into("<I", p, 12, ident.get("word0", 0))
    p[16:32] = hex16(ident["device_id"], "device id")
    p[32:96] = put_utf16(ident.get("name", ""), 64)
    p[96:108] = put_text8(ident.get("text", ""), 12)
    struct.pack_into("<I", p, 108, ident.get("value108", 0))
    struct.pack_into("<i", p, 112, ident.get("country", 1))
    p[116:132] = put_text8(ident.get("text232", ""), 16)
    major, minor, build = ident.get("firmware", [1, 0, 0])
    struct.pack_into("<HHH", p, 132, major, minor, build)
    smaj, smin, sbuild = ident.get("second_version", [0, 0, 0])
    struct.pack_into("<HHH", p, 140, smaj, smin, sbuild)
    p[148:154] = bytes.fromhex(ident.get("value6", "000000000000"))[:6].ljust(6, b"\0")
    p[154:157] = bytes(ident.get("signature", [0, 2, 0]))[:3]
    return bytes(p)


def account_reply(name: str, second: str, password: str, word0: int = 0) -> bytes:
    """Reply to 111 / payload of 112 (200 bytes)."""
    p = bytearray(200)
    struct.pack_into("<I", p, 0, word0)
    p[4:36] = put_utf16(name, 32)
    p[36:68] = put_utf16(second, 32)
    p[68:196] = put_utf16(password, 128)
    return bytes(p)


def lan_reply(lan: dict) -> bytes:
    p = bytearray(24)
    struct.pack_into("<I", p, 0, lan.get("value", 1))
    p[4:8] = ipv4_bytes(lan.get("address", ""))
    p[8:12] = ipv4_bytes(lan.get("mask", ""))
    p[12:16] = ipv4_bytes(lan.get("gateway", ""))
    struct.pack_into("<H", p, 16, lan.get("value16", 0))
    p[20:24] = ipv4_bytes(lan.get("dns", ""))
    return bytes(p)


def router_reply(router: dict) -> bytes:
    p = bytearray(40)
    p[0:4] = ipv4_bytes(router.get("address", ""))
    struct.pack_into("<H", p, 4, router.get("value16", 0))
    p[6:38] = put_text8(router.get("text", ""), 32)
    return bytes(p)


def wan_reply(wan: dict) -> bytes:
    p = bytearray(24)
    p[0:4] = ipv4_bytes(wan.get("address", ""))
    struct.pack_into("<H", p, 4, wan.get("value16", 0))
    p[6] = wan.get("byte6", 0) & 0xFF
    p[7] = wan.get("byte7", 0) & 0xFF
    p[8] = wan.get("byte8", 0) & 0xFF
    struct.pack_into("<I", p, 12, wan.get("value12", 0))
    p[16] = wan.get("byte16", 0) & 0xFF
    struct.pack_into("<I", p, 20, wan.get("value20", 0))
    return bytes(p)


def status_reply(word: int) -> bytes:
    return struct.pack("<II", word & 0xFFFFFFFF, 0)


def av_info_reply(inputs: list, current: int) -> bytes:
    """Reply to 129 (136 bytes).  The layout of the input list, which the client reads the same way
    (the device's own description of it is not known): u32 count @0, u32 current index @4, u32 AV
    input type of input i @8+4i for up to 8 inputs, the rest zero."""
    p = bytearray(136)
    items = inputs[:8]
    struct.pack_into("<II", p, 0, len(items), current)
    for i, item in enumerate(items):
        struct.pack_into("<I", p, 8 + 4 * i, item.get("type", 0))
    return bytes(p)


def resolution_record(r: dict) -> bytes:
    """One resolution record, seven u32: the resolution mask, then six words.

    The words are counted from 1 with the mask as the first word, so the "third word" the client reads
    as the bit-rate cap is the second value after the mask and the "fourth word" with the codec bits
    (0x10, 0x20, 0x80) is the third value after the mask.  Client and simulator both count this way.
    ``values`` gives the six words raw; ``bitrate_cap`` and ``codec_bits`` are written over them."""
    values = (list(r.get("values", [])) + [0] * 6)[:6]
    if "bitrate_cap" in r:
        values[1] = r["bitrate_cap"]
    if "codec_bits" in r:
        values[2] = r["codec_bits"]
    return struct.pack("<7I", r.get("mask", 0) & 0xFFFFFFFF, *[v & 0xFFFFFFFF for v in values])


def parse_resolution_record(p: bytes) -> dict:
    words = struct.unpack_from("<7I", p, 0)
    return {"mask": words[0], "values": list(words[1:]), "bitrate_cap": words[2], "codec_bits": words[3]}


def _records(res_records, audio_records):
    res = b"".join(resolution_record(r) for r in res_records)
    aud = b"".join(struct.pack("<6I", r.get("rate", 32000), *(list(r.get("values", [])) + [0] * 5)[:5])
                   for r in audio_records)
    return res, aud


# The fixed capability form has no stream-encryption word of its own: it carries the same choices as
# bits of words A and B.  (extended ASF encryption bit, fixed-form word, bit there)
FIXED_FORM_ENCRYPTION = ((0x1, "a", 0x100000), (0x2, "a", 0x200000), (0x4, "a", 0x800000),
                         (0x8, "b", 0x1000), (0x10, "b", 0x20000), (0x20, "b", 0x8000000))


def fixed_form_words(caps: dict) -> tuple:
    """Words A and B of the fixed form (172): "a" and "b" with the encryption choices of
    "asf_encryption" added, so that both forms of one device announce the same stream encryption;
    "fixed_a" / "fixed_b" give a word exactly instead."""
    words = {"a": caps.get("a", 0), "b": caps.get("b", 0)}
    for ext_bit, word, bit in FIXED_FORM_ENCRYPTION:
        if caps.get("asf_encryption", 0) & ext_bit:
            words[word] |= bit
    return caps.get("fixed_a", words["a"]), caps.get("fixed_b", words["b"])


def _conn_list(types) -> bytes:
    types = list(types or [])[:7]
    return bytes([len(types)] + [t & 0xFF for t in types])


def caps_fixed_reply(caps: dict) -> bytes:
    """Reply to 172.  Words at 16 (A), 20 (resolution mask), 24 (records offset), 28 (audio mask),
    32 (audio offset), 40 (B), 44 (C), 48 (connection-types offset); each offset counts from its own
    field.  Records follow from offset 56.  A and B carry the stream-encryption choices (see
    fixed_form_words)."""
    res, aud = _records(caps.get("resolutions", []), caps.get("audio", []))
    conn = _conn_list(caps.get("connection_types"))
    head = bytearray(56)
    for i, w in enumerate(caps.get("head_words", [])[:4]):
        struct.pack_into("<I", head, 4 * i, w)
    word_a, word_b = fixed_form_words(caps)
    struct.pack_into("<I", head, 16, word_a)
    struct.pack_into("<I", head, 20, caps.get("resolution_mask", _mask_of(caps.get("resolutions", []))))
    struct.pack_into("<I", head, 28, caps.get("audio_mask", _bits(len(caps.get("audio", [])))))
    struct.pack_into("<I", head, 40, word_b)
    struct.pack_into("<I", head, 44, caps.get("c", 0))
    pos = 56
    if res:
        struct.pack_into("<I", head, 24, pos - 24)
        pos += len(res)
    if aud:
        struct.pack_into("<I", head, 32, pos - 32)
        pos += len(aud)
    if caps.get("connection_types"):
        struct.pack_into("<I", head, 48, pos - 48)
    return pad8(bytes(head) + res + aud + (conn if caps.get("connection_types") else b""))


def caps_ext_reply(caps: dict) -> bytes:
    """Reply to 1007.  Presence flags @0 (0x2 A @12, 0x4 B @16, 0x8 third word @20, 0x20 extra word
    @28, 0x40 ASF/HLS encryption words @32/@36, 0x100 connection-type list inline @40 (simulator's
    choice of flag), 0x400 resolution mask @56, 0x800 resolution-records offset @64, 0x2000 audio
    mask @72, 0x4000 audio-records offset @80).  Records follow from offset 88."""
    res, aud = _records(caps.get("resolutions", []), caps.get("audio", []))
    head = bytearray(88)
    flags = 0x2 | 0x4 | 0x8 | 0x20 | 0x40
    struct.pack_into("<I", head, 12, caps.get("a", 0))
    struct.pack_into("<I", head, 16, caps.get("b", 0))
    struct.pack_into("<I", head, 20, caps.get("third", 0))
    struct.pack_into("<I", head, 28, caps.get("extra", 0))
    struct.pack_into("<I", head, 32, caps.get("asf_encryption", 0))
    struct.pack_into("<I", head, 36, caps.get("hls_encryption", 0))
    if caps.get("connection_types"):
        flags |= 0x100
        conn = _conn_list(caps["connection_types"])
        head[40:40 + len(conn)] = conn
    pos = 88
    if caps.get("resolutions"):
        flags |= 0x400 | 0x800
        struct.pack_into("<I", head, 56, caps.get("resolution_mask", _mask_of(caps["resolutions"])))
        struct.pack_into("<I", head, 64, pos - 64)
        pos += len(res)
    if caps.get("audio"):
        flags |= 0x2000 | 0x4000
        struct.pack_into("<I", head, 72, caps.get("audio_mask", _bits(len(caps["audio"]))))
        struct.pack_into("<I", head, 80, pos - 80)
        pos += len(aud)
    struct.pack_into("<I", head, 0, caps.get("presence", flags))
    return pad8(bytes(head) + res + aud)


def _mask_of(records) -> int:
    m = 0
    for r in records:
        m |= r.get("mask", 0)
    return m


def _bits(n: int) -> int:
    return (1 << n) - 1


def attrib_block(inp: dict) -> bytes:
    """The 64-byte attribute block of one input."""
    p = bytearray(64)
    struct.pack_into("<IIII", p, 0, inp.get("type", 0), inp.get("ir_code_type", 255),
                     inp.get("video_system", 0x10000000), inp.get("word12", 0))
    struct.pack_into("<I", p, 16, inp.get("ir_code_number", 0) & 0xFFFFFFFF)
    p[20:44] = put_text8(inp.get("manufacturer", ""), 24)
    p[44] = inp.get("digits", 0) & 0xFF
    p[45] = inp.get("enter", 0) & 0xFF
    struct.pack_into("<H", p, 46, inp.get("key_delay", 0) & 0xFFFF)
    p[48:64] = put_text8(inp.get("type_name", ""), 16)
    return bytes(p)


def parse_attrib_block(p: bytes) -> dict:
    t, code_type, system, w12, number = struct.unpack_from("<IIIII", p, 0)
    return {"type": t, "ir_code_type": code_type, "video_system": system, "word12": w12,
            "ir_code_number": number, "manufacturer": get_text8(p[20:44]), "digits": p[44],
            "enter": p[45], "key_delay": struct.unpack_from("<H", p, 46)[0],
            "type_name": get_text8(p[48:64])}


def av_intf_reply(inp: dict, index_byte: int) -> bytes:
    """Reply to 131 (72 bytes)."""
    p = bytearray(72)
    p[0:64] = attrib_block(inp)
    p[64] = index_byte & 0xFF
    p[65] = inp.get("channel_high", 0) & 0xFF
    struct.pack_into("<i", p, 68, inp.get("country", 1))
    return bytes(p)


def av_intf_var_reply(inp: dict, index: int) -> bytes:
    """Reply to 1005 (152 bytes)."""
    p = bytearray(152)
    mask = 0x1 | 0x2 | 0x4 | 0x20 | 0x40
    valid = values = 0
    if "further_flag" in inp:
        valid |= 1
        values |= 1 if inp["further_flag"] else 0
    if "linked" in inp:
        valid |= 2
        values |= 2 if inp["linked"] else 0
        mask |= 0x100 | 0x200
        struct.pack_into("<I", p, 144, inp.get("link_mode", 0))
        struct.pack_into("<i", p, 148, inp.get("linked_input", -1))
    struct.pack_into("<III", p, 0, mask, valid, values)
    p[12:76] = attrib_block(inp)
    struct.pack_into("<I", p, 76, index & 0xFF)
    p[100:116] = put_text8(inp.get("lineup", ""), 16)
    p[116:140] = put_text8(inp.get("model", ""), 24)
    p[140] = inp.get("channel_high", 0) & 0xFF
    return bytes(p)


def keymap_reply(index_byte: int, keys) -> bytes:
    """Reply to 134 (256 bytes): key codes from offset 1, ended by a zero byte."""
    p = bytearray(256)
    p[0] = index_byte & 0xFF
    codes = [k & 0xFF for k in keys if k & 0xFF][:254]
    p[1:1 + len(codes)] = bytes(codes)
    return bytes(p)


def specific_reply(index_byte: int, block: Optional[bytes]) -> bytes:
    """Reply to 188 (136 bytes): byte 0 index, the 128-byte block from offset 1 (its first byte 1)."""
    p = bytearray(136)
    p[0] = index_byte & 0xFF
    if block is not None:
        p[1:129] = block[:128].ljust(128, b"\0")
    return bytes(p)


def specific_block(inp: dict) -> bytes:
    """Input-specific data block (128 bytes) built from an input's texts."""
    p = bytearray(128)
    p[0] = 1
    p[1:25] = put_text8(inp.get("model", ""), 24)
    p[25:41] = put_text8(inp.get("postal", ""), 16)
    p[41:60] = put_text8(inp.get("lineup", ""), 19)
    return bytes(p)


def channel_event(ch: dict, index_byte: int) -> bytes:
    """Channel event payload (events 10 and 15), 112 bytes."""
    p = bytearray(112)
    minor = ch.get("minor", -1)
    struct.pack_into("<HH", p, 0, ch.get("major", 0) & 0xFFFF, ch.get("value2", 0) & 0xFFFF)
    kind = ch.get("kind", 1)
    struct.pack_into("<f", p, 4, float(ch.get("freq", 0.0)) if kind == 1 else 0.0)
    struct.pack_into("<I", p, 8, kind)
    struct.pack_into("<f", p, 12, float(ch.get("freq", 0.0)) if kind == 2 else 0.0)
    struct.pack_into("<H", p, 16, ch.get("program", 0) & 0xFFFF)
    flags = ch.get("flags", 0) & 0xFF
    name = ch.get("name", "")
    p[18] = flags
    p[20:52] = put_text8(name, 32)
    p[52] = index_byte & 0xFF
    p[53] = ch.get("signal", 0) & 0xFF
    p[56:102] = put_utf16(name if flags & 2 else "", 46)
    struct.pack_into("<H", p, 108, minor & 0xFFFF if minor >= 0 else 0)
    return bytes(p)


def audio_tracks_event(ch: dict) -> bytes:
    """Audio-track event payload (event 20), 264 bytes."""
    p = bytearray(264)
    tracks = list(ch.get("tracks", []))[:8]
    for i, name in enumerate(tracks):
        p[32 * i:32 * i + 32] = put_text8(name, 32)
    minor = ch.get("minor", -1)
    struct.pack_into("<H", p, 256, ch.get("major", 0) & 0xFFFF)
    p[258] = ch.get("track", 0) & 0xFF
    p[259] = ch.get("track_count", len(tracks)) & 0xFF
    struct.pack_into("<H", p, 260, minor & 0xFFFF if minor >= 0 else 0xFFFF)
    return bytes(p)


def peer_identity(ident: dict) -> bytes:
    """Peer identity record (168 bytes): IPv4 @0 network order, first name @4 (16 units),
    second name @36 (64 units), client type @164."""
    p = bytearray(168)
    p[0:4] = ipv4_bytes(ident.get("address", "0.0.0.0"))
    p[4:36] = put_utf16(ident.get("first", ""), 32)
    p[36:164] = put_utf16(ident.get("second", ""), 128)
    struct.pack_into("<I", p, 164, ident.get("client_type", 0) & 0xFFFFFFFF)
    return bytes(p)


def parse_peer_identity(p: bytes) -> dict:
    return {"address": str(ipaddress.IPv4Address(bytes(p[0:4]))), "first": get_utf16(p[4:36]),
            "second": get_utf16(p[36:164]), "client_type": struct.unpack_from("<I", p, 164)[0]}


def stream_refusal(ident: dict) -> bytes:
    """Payload of a 126 reply with code 19: u32 0, then the holder's peer identity at offset 4,
    padded to 176 bytes (a 208-byte message)."""
    return pad8(bytes(4) + peer_identity(ident))


def private_payload(a: int = None, b: int = None, data: bytes = b"", offset: int = 0) -> bytes:
    """Private message layout (1002 and event 31): flags @0, B @8, A @12, data offset @20, data @24."""
    flags = 0
    if b is not None:
        flags |= 1
    if a is not None:
        flags |= 2
    if data:
        flags |= 4
    head = struct.pack("<IIIIII", flags, 0, b or 0, a or 0, 0, offset)
    return head + bytes(data)


def event_payload(event: int, f: dict) -> bytes:
    """Default payloads for device events, built from a dict of fields."""
    if event == 5:
        p = bytearray(176)
        struct.pack_into("<I", p, 168, f.get("value", 1))
        return bytes(p)
    if event == 6:
        p = bytearray(176)
        if "identity" in f:
            p[0:168] = peer_identity(f["identity"])
        struct.pack_into("<I", p, 168, f.get("reason", 0))
        return bytes(p)
    if event == 9:
        return struct.pack("<II", 0, f.get("flags", 0))
    if event == 29:
        return struct.pack("<IHHHHHH", f.get("resolution", 0), f.get("bitrate", 0),
                           f.get("flags", 0), f.get("value8", 0), f.get("value10", 0),
                           f.get("value12", 0), 0)
    if event == EVT_PRIVATE:
        data = bytes.fromhex(f.get("data_hex", ""))
        return pad8(private_payload(f.get("a"), f.get("b", 0), data))
    if event == EVT_BUSY:
        return struct.pack("<IIIIIIII", f.get("flags", 6), 0, 0, f.get("word12", 1),
                           f.get("kind", 1), f.get("v1", 0), f.get("v2", 0), 0)
    if event == EVT_HDMI:
        return struct.pack("<IIII", f.get("valid", 1), f.get("mask", 0), f.get("status", 0), 0)
    if event in (EVT_CHANNEL, EVT_CHANNEL_LIST):
        return channel_event(f, f.get("index", 0))
    if event == EVT_AUDIO_TRACKS:
        return audio_tracks_event(f)
    return b""


# ---------------------------------------------------------------------------------------------------
# Parsers of client requests, for the simulator's log


def _u32(p, off):
    return struct.unpack_from("<I", p, off)[0] if len(p) >= off + 4 else None


def _u16(p, off):
    return struct.unpack_from("<H", p, off)[0] if len(p) >= off + 2 else None


def parse_request(mtype: int, p: bytes) -> dict:
    """Decodes the fields of a client request payload (what the simulator reads of it)."""
    n = len(p)
    if mtype == MSG_OPEN and n >= 200:
        return {"has_password": _u32(p, 0), "user": get_utf16(p[4:36]),
                "password": get_utf16(p[36:68]), "client_name": get_utf16(p[68:196]),
                "flags": _u32(p, 196)}
    if mtype == MSG_KEYX and n >= 20:
        return {"word0": _u32(p, 0), "nonce": p[4:20].hex()}
    if mtype == MSG_SET_INPUT and n >= 1:
        return {"index": p[0]}
    if mtype == MSG_CREDENTIALS and n >= 64:
        return {"user": get_utf16(p[0:32]), "password": get_utf16(p[32:64])}
    if mtype in (MSG_BUSY_EVENTS, MSG_IR_STATUS) and n >= 16:
        return {"word0": _u32(p, 0), "word12": _u32(p, 12)}
    if mtype == MSG_PRIVATE and n >= 24:
        flags = _u32(p, 0)
        return {"flags": flags, "b": _u32(p, 8), "a": _u32(p, 12), "offset": _u32(p, 20),
                "data": p[24:].hex()}
    if mtype == MSG_IR_KEYS and n >= 480:
        keys = []
        for i in range(118):
            code, zero, hold = struct.unpack_from("<BBH", p, 4 * i)
            if code == 0 and hold == 0:
                break
            keys.append([code, hold])
        return {"keys": keys, "index": p[472], "byte473": p[473], "flush": p[477]}
    if mtype == MSG_CHANNEL and n >= 16:
        value = _u32(p, 4)
        return {"op": _u32(p, 0), "value": value, "major": value & 0xFFFF, "minor": value >> 16,
                "index": p[8], "byte12": p[12], "flush": p[13]}
    if mtype == MSG_AUDIO_TRACK and n >= 1:
        return {"track": p[0]}
    if mtype == MSG_STREAM_CTRL and n >= 8:
        return {"control": _u32(p, 0), "word4": _u32(p, 4)}
    if mtype == MSG_TAKEOVER and n >= 4:
        return {"word0": _u32(p, 0)}
    if mtype == MSG_CLIENT_CAPS and n >= 20:
        return {"mask": _u32(p, 0), "video_min": _u16(p, 4), "audio_min": _u16(p, 6),
                "video_max": _u16(p, 8), "audio_max": _u16(p, 10), "fps_min": p[12], "fps": p[14],
                "word16": _u32(p, 16)}
    if mtype == MSG_ENCODE and n >= 68:
        return {"control": _u32(p, 0), "kind": _u32(p, 4), "resolution": _u32(p, 8),
                "manual": _u32(p, 12), "video_bitrate": _u16(p, 16), "fps": p[18], "rate2": p[19],
                "byte20": p[20], "quality": p[21], "byte22": p[22], "display": p[23],
                "audio_flags": _u32(p, 24), "channel_mode": _u32(p, 28),
                "audio_bitrate": _u16(p, 32), "field_mask": _u32(p, 36), "scheme": _u32(p, 40),
                "seed": p[44:60].hex(), "video_codec": p[60], "audio_codec": p[61],
                "byte62": p[62], "byte63": p[63], "byte65": p[65], "byte66": p[66],
                "byte67": p[67]}
    if mtype == MSG_HLS_PARAMS and n >= 32:
        count = p[4]
        records = []
        for i in range(count):
            off = 32 + 32 * i
            if off + 32 > n:
                break
            r = p[off:off + 32]
            records.append({"segments": r[0], "duration": r[1], "video_codec": r[2],
                            "level": r[3], "resolution": _u32(r, 4), "video_bitrate": _u16(r, 8),
                            "fps": r[10], "audio_codec": r[11], "channel_mode": _u32(r, 12),
                            "audio_bitrate": _u16(r, 16), "sampling": _u16(r, 18),
                            "mode": r[20]})
        return {"flags": _u32(p, 0), "count": count, "options": p[5], "encrypt": p[6],
                "default_resolution": _u32(p, 8), "default_bitrate": _u16(p, 12),
                "highest_bitrate": _u16(p, 14), "records": records}
    if mtype == MSG_AV_INTF and n >= 65:
        return {"index": p[64]}
    if mtype == MSG_SET_AV_INTF and n >= 72:
        out = parse_attrib_block(p[0:64])
        out.update({"index": p[64], "channel_high": p[65], "country": struct.unpack_from("<i", p, 68)[0]})
        return out
    if mtype == MSG_AV_INTF_VAR and n >= 16:
        return {"mask": _u32(p, 0), "index": _u32(p, 12)}
    if mtype == MSG_SET_AV_INTF_VAR and n >= 152:
        out = parse_attrib_block(p[12:76])
        out.update({"mask": _u32(p, 0), "valid": _u32(p, 4), "values": _u32(p, 8),
                    "index": _u32(p, 76), "lineup": get_text8(p[100:116]),
                    "model": get_text8(p[116:140]), "channel_high": p[140],
                    "link_mode": _u32(p, 144), "linked_input": struct.unpack_from("<i", p, 148)[0]})
        return out
    if mtype in (MSG_KEYMAP, MSG_SPECIFIC) and n >= 1:
        return {"index": p[0]}
    if mtype == MSG_TUNER and n >= 2:
        return {"index": p[0], "op": p[1]}
    if mtype in (MSG_VIDEO_CTRL, MSG_AUDIO_CTRL) and n >= 8:
        return {"index": p[0], "word4": _u32(p, 4)}
    if mtype in (MSG_SET_VIDEO_CTRL, MSG_SET_AUDIO_CTRL) and n >= 12:
        return {"index": p[0], "word4": _u32(p, 4), "settings": _u32(p, 8)}
    if mtype == MSG_SET_SPECIFIC and n >= 129:
        return {"index": p[0], "block": p[1:129].hex()}
    if mtype == MSG_ACCOUNT and n >= 32:
        return {"name": get_utf16(p[0:32])}
    if mtype == MSG_SET_ACCOUNT and n >= 196:
        return {"word0": _u32(p, 0), "name": get_utf16(p[4:36]), "second": get_utf16(p[36:68]),
                "password": get_utf16(p[68:196])}
    if mtype == MSG_SET_IDENTITY and n >= 120:
        return {"word0": _u32(p, 0), "name": get_utf16(p[20:84])}
    if mtype == MSG_SET_IDENTITY_VAR and n >= 160:
        return {"presence": _u32(p, 0), "name": get_utf16(p[32:96]),
                "country": struct.unpack_from("<i", p, 112)[0], "text232": get_text8(p[116:132])}
    return {}


# ---------------------------------------------------------------------------------------------------
# Client-side payload builders, for the simulator's own tests (a minimal client)


def open_request(user: str, password: str, client_name: str = "test client") -> bytes:
    p = bytearray(200)
    struct.pack_into("<I", p, 0, 1 if password else 0)
    p[4:36] = put_utf16(user, 32)
    p[36:68] = put_utf16(password, 32)
    p[68:196] = put_utf16(client_name, 128)
    struct.pack_into("<I", p, 196, 1)
    return bytes(p)


def keyx_request(nonce: bytes) -> bytes:
    p = bytearray(56)
    struct.pack_into("<I", p, 0, 1)
    p[4:20] = nonce
    return bytes(p)


def parse_open_reply(p: bytes) -> dict:
    """Reads a 103 reply payload as the client does (only when the whole message is >= 41 bytes)."""
    if len(p) + HEADER_SIZE < 41:
        return {"list": []}
    flags = _u32(p, 8) or 0
    out = {"flags": flags, "long_kind": bool(flags & 1 and (p[12] & 1 or (_u32(p, 16) or 0) & 1))}
    if flags & 2:
        count = min(_u32(p, 152) or 0, 33)
        out["list"] = [struct.unpack_from("<I", p, 20 + 4 * i)[0] for i in range(count)]
    else:
        out["list"] = [1002, 1003, 1004, 1005, 1006, 1008, 1009, 1011, 1007]
    return out
