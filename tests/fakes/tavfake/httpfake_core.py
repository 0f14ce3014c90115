"""One small HTTP/1.1 server with routes, for the engine's HTTP users (plain HTTP and, with TLS, HTTPS).

Every request is recorded (method, target, headers, body) for the test to read back.  A request goes to
the newest matching route a test added through the control channel, else to a built-in service route,
else it gets 404.  A route answers with a *reply description* (a JSON object) that can script every byte
of the answer: status, headers, body (also gzip-encoded), chunked transfer with chosen chunk sizes,
delays, wrong Content-Length, interim 100 blocks, redirects, a close without reply, slow replies.

Reply description keys (all optional):
    status, reason, version      status line (200, the usual reason, "HTTP/1.1")
    headers                      {"Name": "value"} or [["Name", "value"], ...]: written "Name: value"
    raw_headers                  ["Name:value", "no colon at all", ...]: lines written exactly as given
    raw_head                     the whole head (status line, header lines, blank line) exactly as given
    body | body_b64 | body_hex   the body as text (UTF-8), Base64 or hex
    json                         any JSON value as the body (compact), Content-Type application/json
    body_repeat                  {"text": "...", "count": n}: the text n times (large bodies)
    content_type                 Content-Type header value
    location                     Location header (status 302 unless a status is given)
    gzip                         true: the body as one gzip member (zlib deflate) and
                                 "Content-Encoding: gzip"; gzip_name adds a file name field (FNAME flag);
                                 gzip_corrupt spoils the deflate data; gzip_header false leaves the header out
    chunked                      true: Transfer-Encoding chunked; chunks [sizes...] cut the body into chunks
                                 of those sizes (the rest is one more chunk); chunk_delay_ms between them;
                                 chunk_end false leaves out the final 0-size chunk (then the connection closes)
    content_length               a number to announce instead of the true length, or null for none
    segments                     [sizes...]: the body is written in pieces of those sizes (the rest last),
                                 segment_delay_ms between them (each piece leaves in its own TCP segment)
    split_at                     [offsets...]: cut points of the (encoded) body instead of sizes, for
                                 segments or, with chunked, for chunks; negative offsets count from the end
    cut                          send only this many body bytes, then close
    trickle                      {"bytes": n, "delay_ms": d}: the whole reply written n bytes at a time
    delay_ms                     wait before the first byte of the reply
    hold                         a name: wait before the first byte until {"cmd": "release", "name": N}
                                 (given before or after the request arrives; at most ten minutes)
    body_delay_ms                wait between head and body
    rest_hold                    a name: after the head and the first chunk or segment (the first
                                 rest_hold_at ones), wait for {"cmd": "release", "name": N} before the rest
                                 (at most ten minutes)
    interim                      [{"status": 100, "reason": "Continue", "headers": ...}, ...] blocks before
                                 the final head; "continue": true is one "100 Continue" block
    close                        true: "Connection: close" and close after the reply
    action                       "close": close without reply; "reset": close with RST; "hang": no reply,
                                 hold the connection (hang_ms, default 60000, or until the client closes)
    reset_after_body_bytes       send the head and this many bytes of the (encoded) body, wait
                                 reset_delay_ms (default 100), then close with RST: the client's transfer
                                 fails after the status arrived (a close with FIN instead would end it
                                 as a short but complete reply)
    expect                       "ignore": do not answer "Expect: 100-continue" with a 100 block

Built-in service routes (each can be overridden by adding a route on the same path):
    GET /configservices/rest/v2/configuration/...   the configuration document ("config_*" commands)
    GET /rest/v1/tavrabox/<finder id>.json          lookup record ("lookup_set"; modes in LOOKUP_MODES)
    GET /                                           WAN-address echo with "CLIENT_WAN_IP" ("wan_set")
    GET /relaymanager/v1/relayrequest/finderid/...  relay start ("relay_set"), also the older
    GET /sms/rest/v1/relayrequest/finderid/...      start path; stop: /sms/rest/v1/relayrequest/clientid/...
    GET /rest/v1/tavraboxhealth/<finder id>         health check ("health_set")
    GET /rest/v1/tavraboxes/discover.json           device list array ("vornex_set")
    GET /analytics.gif?...  (any path from /analytics) analytics collector; records every GET ("analytics")
"""

from __future__ import annotations

import base64
import copy
import json
import os
import socket
import struct
import threading
import time
import urllib.parse
import zlib
from http import HTTPStatus
from typing import TYPE_CHECKING, Any, Callable, Optional

from .peerio import LOOPBACK, RequestLog, hold_open, is_loopback, split_pieces

if TYPE_CHECKING:
    import ssl  # imported by HttpFake.start for TLS peers only

MAX_HEAD = 64 * 1024
MAX_BODY = 64 * 1024 * 1024
IDLE_TIMEOUT_S = 60.0
MAX_WAIT_MS = 60000
GIF_1X1 = base64.b64decode("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7")
# The reason phrase of each status: the table http.client serves, without importing http.client and the
# e-mail parser it brings (a peer pays for every import at each start, and most peers never fetch).
REASONS = {s.value: s.phrase for s in HTTPStatus}

CONFIG_PREFIX = "/configservices/rest/v2/configuration/"
LOOKUP_PREFIX = "/rest/v1/tavrabox/"
RELAY_START_PREFIXES = ("/relaymanager/v1/relayrequest/finderid/", "/sms/rest/v1/relayrequest/finderid/")
RELAY_STOP_PREFIX = "/sms/rest/v1/relayrequest/clientid/"
HEALTH_PREFIX = "/rest/v1/tavraboxhealth/"
VORNEX_PATH = "/rest/v1/tavraboxes/discover.json"
ANALYTICS_PREFIX = "/analytics"

# Lookup modes ("lookup_set" "mode"), named by what the client sees.  A reply that arrives whole reaches the
# client's reply handling whatever its status; only a transfer that fails ends the query with the HTTP
# status (or the HTTP layer's failure) as its error code, which the path selector maps.
LOOKUP_MODES = {
    "ok": "200 with the record",
    "slow": "200 with the record after delay_ms (default 5000)",
    "reply_404": "a complete 404 reply: the client's reply handling falls back to its cached record, "
                 "without one it fails (0x80030064, which the selector reports as 0x8003006e)",
    "reply_405": "a complete 405 reply: as reply_404",
    "reply_status": "a complete reply with the given status: as reply_404",
    "notjson": "200 with a body that is not JSON: cached record, else 0x80030064",
    "empty": "200 with an empty body: cached record, else 0x80030066",
    "fail_404": "the 404 status line and headers, part of the body, then a reset: the transfer fails "
                "with status 404 (selector: 0x8003006c)",
    "fail_405": "as fail_404 with 405 (selector: 0x80030070)",
    "fail_status": "as fail_404 with the given status (selector: 0x8003006e)",
    "reset": "a reset before any reply byte: the transfer fails with no status (selector: 0x8003006e)",
    "stall": "no reply; the connection is held for delay_ms (default 40000, past the client's 30000 ms "
             "request time-out) or until the client closes: the HTTP layer's time-out (selector: "
             "0x8003006e)",
}
LOOKUP_ALIASES = {"404": "reply_404", "405": "reply_405"}

# Minimum firmware by model.  The device simulator's model (product 16, firmware 1.2.30) is listed, so a
# client connected to it finds a minimum its firmware meets and takes it for a supported model.
STREAMING_COMPATIBILITY = [
    ("min-firmware-pecan", "1.2.0"),
    ("min-firmware-juniper", "1.0.1"), ("min-firmware-etavra", "1.0.1"), ("min-firmware-larch", "1.0.1"),
    ("min-firmware-linden-hd", "1.0.1"), ("min-firmware-sequoia", "1.0.1"),
    ("min-firmware-birch-hd", "1.3.80"), ("min-firmware-linden", "1.3.16"), ("min-firmware-tmodem", "1.0.1"),
    ("min-firmware-hawthorn", "1.0.10"), ("min-firmware-dogwood", "1.0.1"), ("min-firmware-cedar", "1.0.1"),
    ("min-firmware-willow", "1.0.31"), ("min-firmware-birch", "1.3.36"), ("min-firmware-alder", "1.0.1"),
]


# --------------------------------------------------------------------------------------------------------
# Helpers for bodies
# --------------------------------------------------------------------------------------------------------


def gzip_member(data: bytes, name: Optional[str] = None, level: int = 9, corrupt: bool = False) -> bytes:
    """One gzip member: 10-byte header (optionally with a file name), raw deflate data, CRC-32 and size."""
    flags = 0x08 if name else 0
    head = struct.pack("<BBBBIBB", 0x1F, 0x8B, 8, flags, 0, 2 if level == 9 else 0, 3)
    if name:
        head += name.encode("latin-1") + b"\0"
    comp = zlib.compressobj(level, zlib.DEFLATED, -15)
    deflated = comp.compress(data) + comp.flush()
    if corrupt and deflated:
        # A reserved block type (binary 11) in the first byte makes inflate fail at once.
        deflated = bytes([deflated[0] | 0x06]) + deflated[1:]
    return head + deflated + struct.pack("<II", zlib.crc32(data) & 0xFFFFFFFF, len(data) & 0xFFFFFFFF)


def _pairs(headers: Any) -> list:
    if not headers:
        return []
    if isinstance(headers, dict):
        return [[str(k), str(v)] for k, v in headers.items()]
    return [[str(k), str(v)] for k, v in headers]


def _body_of(spec: dict) -> tuple:
    """(body bytes, default content type or None) of a reply description."""
    if "json" in spec:
        return json.dumps(spec["json"], separators=(",", ":")).encode(), "application/json"
    if "body_b64" in spec:
        return base64.b64decode(spec["body_b64"]), None
    if "body_hex" in spec:
        return bytes.fromhex(spec["body_hex"]), None
    if "body_repeat" in spec:
        rep = spec["body_repeat"]
        text = rep.get("text", "x").encode()
        count = int(rep.get("count", 1))
        if len(text) * count > MAX_BODY:
            raise ValueError("body_repeat above %d bytes" % MAX_BODY)
        return text * count, None
    body = spec.get("body", b"")
    return (body.encode() if isinstance(body, str) else bytes(body)), None


def _split_sizes(spec: dict, key: str, length: int) -> list:
    """Piece sizes of a body: ``spec[key]`` as sizes, else ``split_at`` as offsets into the body (negative
    offsets count from its end, so [-8] puts a gzip trailer into a piece of its own)."""
    if spec.get(key):
        return [int(n) for n in spec[key]]
    offsets = sorted({o if o >= 0 else length + o for o in (int(x) for x in spec.get("split_at") or [])})
    offsets = [o for o in offsets if 0 < o < length]
    return [b - a for a, b in zip([0] + offsets, offsets)]


def parse_args(query: str) -> list:
    """Query text to [[name, value], ...], percent-decoded; values keep any quotes they carry."""
    out = []
    if not query:
        return out
    for part in query.split("&"):
        if not part:
            continue
        k, _, v = part.partition("=")
        out.append([urllib.parse.unquote_plus(k), urllib.parse.unquote_plus(v)])
    return out


# --------------------------------------------------------------------------------------------------------
# Test PKI
# --------------------------------------------------------------------------------------------------------


def make_test_pki(directory: str) -> dict:
    """A throwaway CA and three server certificates, written as PEM files into ``directory``.

    Returns paths: ca_file; good_cert/good_key (127.0.0.1 and localhost, by the CA); wronghost_cert/
    wronghost_key (only the name "wrong-host.invalid", by the CA); untrusted_cert/untrusted_key (127.0.0.1
    and localhost, by a second CA that is not handed out).
    """
    import datetime
    import ipaddress

    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

    now = datetime.datetime.now(datetime.timezone.utc)
    start, end = now - datetime.timedelta(days=1), now + datetime.timedelta(days=30)

    def key() -> Any:
        return ec.generate_private_key(ec.SECP256R1())

    def name(cn: str) -> Any:
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])

    def ca(cn: str) -> tuple:
        k = key()
        cert = (x509.CertificateBuilder().subject_name(name(cn)).issuer_name(name(cn))
                .public_key(k.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(start).not_valid_after(end)
                .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
                .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False,
                                             key_encipherment=False, data_encipherment=False,
                                             key_agreement=False, key_cert_sign=True, crl_sign=True,
                                             encipher_only=False, decipher_only=False), critical=True)
                .add_extension(x509.SubjectKeyIdentifier.from_public_key(k.public_key()), critical=False)
                .sign(k, hashes.SHA256()))
        return k, cert

    def leaf(ca_key: Any, ca_cert: Any, cn: str, names: list) -> tuple:
        k = key()
        alt = []
        for n in names:
            try:
                alt.append(x509.IPAddress(ipaddress.ip_address(n)))
            except ValueError:
                alt.append(x509.DNSName(n))
        cert = (x509.CertificateBuilder().subject_name(name(cn)).issuer_name(ca_cert.subject)
                .public_key(k.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(start).not_valid_after(end)
                .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
                .add_extension(x509.SubjectAlternativeName(alt), critical=False)
                .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
                .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()),
                               critical=False)
                .sign(ca_key, hashes.SHA256()))
        return k, cert

    def write(fname: str, data: bytes) -> str:
        path = os.path.join(directory, fname)
        with open(path, "wb") as fh:
            fh.write(data)
        return path

    def pem_key(k: Any) -> bytes:
        return k.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                               serialization.NoEncryption())

    def pem_cert(c: Any) -> bytes:
        return c.public_bytes(serialization.Encoding.PEM)

    ca_key, ca_cert = ca("tavfake test CA")
    other_key, other_cert = ca("tavfake untrusted CA")
    out = {"ca_file": write("ca.pem", pem_cert(ca_cert))}
    for label, (k, c) in {
        "good": leaf(ca_key, ca_cert, "127.0.0.1", ["127.0.0.1", "localhost"]),
        "wronghost": leaf(ca_key, ca_cert, "wrong-host.invalid", ["wrong-host.invalid"]),
        "untrusted": leaf(other_key, other_cert, "127.0.0.1", ["127.0.0.1", "localhost"]),
    }.items():
        out[label + "_cert"] = write(label + ".pem", pem_cert(c))
        out[label + "_key"] = write(label + ".key", pem_key(k))
    return out


# The folder where the TLS peers of one test program share their PKI (set by PeerProcess, made private to
# that program and removed when it ends).
SHARED_PKI_ENV = "SE_PEER_PKI_DIR"
PKI_FILES = {"ca_file": "ca.pem", "good_cert": "good.pem", "good_key": "good.key",
             "wronghost_cert": "wronghost.pem", "wronghost_key": "wronghost.key",
             "untrusted_cert": "untrusted.pem", "untrusted_key": "untrusted.key"}


def _remove_flat_folder(path: str) -> None:
    for f in os.listdir(path):
        os.remove(os.path.join(path, f))
    os.rmdir(path)


def _own_folder(base: str, kind: str) -> str:
    """A new folder named after this process in ``base`` (one a killed peer with the same process id
    left there is dropped first)."""
    path = os.path.join(base, "%s-%d" % (kind, os.getpid()))
    if os.path.isdir(path):
        _remove_flat_folder(path)
    os.mkdir(path, 0o700)
    return path


def copy_shared_test_pki() -> Optional[dict]:
    """:func:`make_test_pki`'s paths in a folder of this peer's own, copied from the test PKI of the
    program that started it; None when that program names no folder for one (then the peer makes its own).

    The first TLS peer of the program makes the shared PKI in a folder of its own and renames that into
    place; a peer that loses the race to another drops its own and takes the other's.  Later peers only
    copy the files: generating the keys and importing the certificate library cost each TLS peer's start
    about as much as the rest of it.  The copy is the peer's, as a PKI it made would be: it goes with the
    peer (:meth:`HttpFake.stop`)."""
    base = os.environ.get(SHARED_PKI_ENV)
    if not base or not os.path.isdir(base):
        return None
    shared = os.path.join(base, "pki")
    if not os.path.isdir(shared):
        making = _own_folder(base, "making")
        make_test_pki(making)
        try:
            os.rename(making, shared)
        except OSError:  # another peer's PKI is in place
            _remove_flat_folder(making)
    own = _own_folder(base, "peer")
    out = {}
    for key, fname in PKI_FILES.items():
        with open(os.path.join(shared, fname), "rb") as src, open(os.path.join(own, fname), "wb") as dst:
            dst.write(src.read())
        out[key] = os.path.join(own, fname)
    return out


# --------------------------------------------------------------------------------------------------------
# Requests
# --------------------------------------------------------------------------------------------------------


class BadRequest(Exception):
    def __init__(self, status: int, text: str) -> None:
        super().__init__(text)
        self.status = status


class _Reader:
    """Buffered reading from one connection with an idle time-out."""

    def __init__(self, sock: socket.socket, stop: threading.Event) -> None:
        self.sock = sock
        self.stop = stop
        self.buf = b""

    def fill(self) -> bool:
        deadline = time.monotonic() + IDLE_TIMEOUT_S
        while not self.stop.is_set():
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                if time.monotonic() > deadline:
                    return False
                continue
            except OSError:
                return False
            if not data:
                return False
            self.buf += data
            return True
        return False

    def until(self, marker: bytes, limit: int) -> Optional[bytes]:
        while marker not in self.buf:
            if len(self.buf) > limit:
                raise BadRequest(431, "head too large")
            if not self.fill():
                return None
        i = self.buf.index(marker) + len(marker)
        out, self.buf = self.buf[:i], self.buf[i:]
        return out

    def exactly(self, n: int) -> Optional[bytes]:
        while len(self.buf) < n:
            if not self.fill():
                return None
        out, self.buf = self.buf[:n], self.buf[n:]
        return out


def _header(headers: list, name: str) -> Optional[str]:
    lname = name.lower()
    for k, v in headers:
        if k.lower() == lname:
            return v
    return None


# --------------------------------------------------------------------------------------------------------
# The server
# --------------------------------------------------------------------------------------------------------


class Route:
    def __init__(self, rid: int, path: str, method: Optional[str], match: str, replies: Optional[list],
                 handler: Optional[Callable], times: Optional[int], name: str) -> None:
        self.id = rid
        self.path = path
        self.method = method.upper() if method and method != "*" else None
        self.match = match
        self.replies = replies
        self.handler = handler
        self.times = times
        self.name = name
        self.hits = 0

    def matches(self, method: str, path: str, target: str) -> bool:
        if self.method is not None and self.method != method:
            return False
        if self.match == "prefix":
            return path.startswith(self.path)
        if self.match == "full":
            return target == self.path
        return path == self.path


class HttpFake:
    """The server.  ``start()`` binds the listeners and returns the ready values; ``handle(cmd)`` is the
    control channel; ``stop()`` closes everything."""

    def __init__(self, host: str = LOOPBACK, port: int = 0, tls: bool = False) -> None:
        if not is_loopback(host):
            raise ValueError("the HTTP fake listens on loopback only")
        self.host = host
        self.port_wanted = port
        self.tls = tls
        self.lock = threading.Condition()
        self.stop_event = threading.Event()
        self.routes: list = []  # user routes, newest last
        self.builtins: list = []
        self.requests = RequestLog(self.lock, self.stop_event)
        self.holds: dict = {}  # name -> threading.Event, set once released
        self.next_route_id = 1
        self.conn_count = 0
        self.listeners: dict = {}  # name -> (socket, ssl context or None)
        self.tmpdir: Optional[str] = None
        self.pki: dict = {}
        self.port = 0
        # Service state.
        self.config_doc: Optional[dict] = None
        self.config_body: Optional[str] = None
        self.config_status = 200
        self.config_hold: Optional[str] = None  # a hold name: the document waits for its release
        self.lookup: dict = {}
        self.wan = {"ip": "198.51.100.7", "status": 200, "header": True, "body": "ok"}
        self.relay: dict = {"status": 503, "json": {"error": {"code": "0x1064",
                                                              "description": "device not reachable"}}}
        self.health: dict = {}
        self.vornex: Any = []

    # ---- life -------------------------------------------------------------------------------------

    def _listen(self, name: str, port: int, ctx: Optional[ssl.SSLContext]) -> int:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((self.host, port))
        s.listen(64)
        self.listeners[name] = (s, ctx)
        threading.Thread(target=self._accept, args=(name, s, ctx), name="accept-" + name, daemon=True).start()
        return s.getsockname()[1]

    def start(self) -> dict:
        info = {}
        self.port = self._listen("http", self.port_wanted, None)
        info["port"] = self.port
        if self.tls:
            import ssl  # only TLS peers pay for it

            self.pki = copy_shared_test_pki()
            if self.pki is None:
                import tempfile
                self.tmpdir = tempfile.mkdtemp(prefix="tavfake-pki-")
                self.pki = make_test_pki(self.tmpdir)
            else:
                self.tmpdir = os.path.dirname(self.pki["ca_file"])
            for label, key in (("tls_port", "good"), ("tls_wronghost_port", "wronghost"),
                               ("tls_untrusted_port", "untrusted")):
                ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                ctx.load_cert_chain(self.pki[key + "_cert"], self.pki[key + "_key"])
                info[label] = self._listen(label, 0, ctx)
            info["ca_file"] = self.pki["ca_file"]
        self._install_builtins()
        self.info = info
        return info

    def stop(self) -> None:
        self.stop_event.set()
        for s, _ in self.listeners.values():
            try:
                s.close()
            except OSError:
                pass
        with self.lock:
            self.lock.notify_all()
        if self.tmpdir:
            import shutil
            shutil.rmtree(self.tmpdir, ignore_errors=True)

    def base_url(self) -> str:
        return "http://%s:%d" % (self.host, self.port)

    # ---- connections ------------------------------------------------------------------------------

    def _accept(self, name: str, s: socket.socket, ctx: Optional[ssl.SSLContext]) -> None:
        while not self.stop_event.is_set():
            try:
                conn, peer = s.accept()
            except OSError:
                return
            with self.lock:
                self.conn_count += 1
                cid = self.conn_count
            threading.Thread(target=self._serve, args=(conn, peer, name, ctx, cid), name="http-conn",
                             daemon=True).start()

    def _serve(self, conn: socket.socket, peer: tuple, lname: str, ctx: Optional[ssl.SSLContext],
               cid: int) -> None:
        try:
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn.settimeout(0.5)
            if ctx is not None:
                conn.settimeout(10.0)
                try:
                    conn = ctx.wrap_socket(conn, server_side=True)
                except OSError:  # ssl.SSLError among them
                    return  # the client refused our certificate: what the test wanted to see
                conn.settimeout(0.5)
            reader = _Reader(conn, self.stop_event)
            while not self.stop_event.is_set():
                keep = self._one_request(conn, reader, peer, lname, cid)
                if not keep:
                    break
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def _one_request(self, conn: socket.socket, reader: _Reader, peer: tuple, lname: str, cid: int) -> bool:
        try:
            head = reader.until(b"\r\n\r\n", MAX_HEAD)
            if head is None:
                return False
            lines = head[:-4].decode("latin-1").split("\r\n")
            parts = lines[0].split(" ")
            if len(parts) != 3 or not parts[2].startswith("HTTP/"):
                raise BadRequest(400, "bad request line")
            method, target, version = parts
            headers = []
            for line in lines[1:]:
                name, sep, value = line.partition(":")
                if not sep:
                    raise BadRequest(400, "header line without colon")
                headers.append([name, value.strip()])
        except BadRequest as exc:
            self._send_simple(conn, exc.status, str(exc))
            return False
        path, _, query = target.partition("?")
        route, spec = self._route_for(method, path, target, {"method": method, "path": path, "query": query,
                                                             "target": target, "headers": headers})
        # Body.
        try:
            expect = _header(headers, "Expect")
            if expect and expect.lower() == "100-continue" and spec.get("expect") != "ignore":
                conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
            te = _header(headers, "Transfer-Encoding")
            cl = _header(headers, "Content-Length")
            if te and "chunked" in te.lower():
                body = self._read_chunked(reader)
            elif cl is not None:
                if not cl.isdigit() or int(cl) > MAX_BODY:
                    raise BadRequest(400, "bad Content-Length")
                body = reader.exactly(int(cl))
            else:
                body = b""
            if body is None:
                return False
        except BadRequest as exc:
            self._send_simple(conn, exc.status, str(exc))
            return False
        except OSError:
            return False
        record = {"conn": cid, "listener": lname, "tls": lname != "http", "peer": "%s:%d" % peer[:2],
                  "method": method, "target": target, "path": path, "query": query,
                  "args": parse_args(query), "version": version, "headers": headers,
                  "body_len": len(body), "body_b64": base64.b64encode(body).decode(),
                  "route": route.name if route else None, "time": time.time()}
        try:
            record["body"] = body.decode("utf-8")
        except UnicodeDecodeError:
            record["body"] = None
        self.requests.add(record)
        if route is not None and route.handler is not None:
            try:
                spec = route.handler(record)
            except Exception as exc:
                spec = {"status": 500, "body": "handler failed: %s" % exc, "close": True}
        conn_hdr = (_header(headers, "Connection") or "").lower()
        client_close = conn_hdr == "close" or (version == "HTTP/1.0" and conn_hdr != "keep-alive")
        try:
            keep = self._reply(conn, spec, method)
        except OSError:
            return False
        return keep and not client_close

    def _read_chunked(self, reader: _Reader) -> Optional[bytes]:
        body = b""
        while True:
            line = reader.until(b"\r\n", 1024)
            if line is None:
                return None
            try:
                size = int(line.split(b";")[0].strip(), 16)
            except ValueError:
                raise BadRequest(400, "bad chunk size")
            if len(body) + size > MAX_BODY:
                raise BadRequest(413, "body too large")
            if size == 0:
                while True:  # trailers up to the blank line
                    t = reader.until(b"\r\n", MAX_HEAD)
                    if t is None:
                        return None
                    if t == b"\r\n":
                        return body
            data = reader.exactly(size + 2)
            if data is None:
                return None
            body += data[:-2]

    def _send_simple(self, conn: socket.socket, status: int, text: str) -> None:
        body = text.encode()
        try:
            conn.sendall(("HTTP/1.1 %d %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % (
                status, REASONS.get(status, "Error"), len(body))).encode() + body)
        except OSError:
            pass

    # ---- routing ----------------------------------------------------------------------------------

    def _route_for(self, method: str, path: str, target: str, _req: dict) -> tuple:
        with self.lock:
            for route in reversed(self.routes):
                if route.matches(method, path, target):
                    route.hits += 1
                    if route.replies is not None:
                        spec = route.replies[0]
                        if len(route.replies) > 1:
                            route.replies.pop(0)
                    else:
                        spec = {}
                    if route.times is not None and route.hits >= route.times:
                        self.routes.remove(route)
                    return route, copy.deepcopy(spec)
            for route in self.builtins:
                if route.matches(method, path, target):
                    route.hits += 1
                    return route, {}
        return None, {"status": 404, "json": {"error": "no route for %s %s" % (method, path)}}

    def add_route(self, path: str, replies: Optional[list] = None, method: Optional[str] = None,
                  match: str = "exact", times: Optional[int] = None, name: Optional[str] = None,
                  handler: Optional[Callable] = None) -> int:
        if match not in ("exact", "prefix", "full"):
            raise ValueError("match must be exact, prefix or full")
        with self.lock:
            rid = self.next_route_id
            self.next_route_id += 1
            self.routes.append(Route(rid, path, method, match, replies, handler, times, name or "route%d" % rid))
            return rid

    def _builtin(self, name: str, path: str, match: str, handler: Callable) -> None:
        self.builtins.append(Route(0, path, "GET", match, None, handler, None, name))

    # ---- reply ------------------------------------------------------------------------------------

    def _sleep(self, ms: Any) -> None:
        if ms:
            self.stop_event.wait(min(float(ms), MAX_WAIT_MS * 10) / 1000.0)

    def _hold(self, name: str) -> threading.Event:
        with self.lock:
            return self.holds.setdefault(str(name), threading.Event())

    def _wait_release(self, name: Any) -> None:
        if name is None:
            return
        released = self._hold(name)
        deadline = time.monotonic() + MAX_WAIT_MS * 10 / 1000.0
        while not released.wait(0.05) and not self.stop_event.is_set() and time.monotonic() < deadline:
            pass

    def _reply(self, conn: socket.socket, spec: dict, method: str) -> bool:
        """Write the reply a description asks for; returns False when the connection must close."""
        action = spec.get("action")
        self._wait_release(spec.get("hold"))
        self._sleep(spec.get("delay_ms"))
        if action == "close":
            return False
        if action == "reset":
            try:
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass
            return False
        if action == "hang":
            hold_open(conn, self.stop_event, float(spec.get("hang_ms", 60000)) / 1000.0)
            return False
        body, default_type = _body_of(spec)
        if spec.get("gzip"):
            body = gzip_member(body, spec.get("gzip_name"), corrupt=bool(spec.get("gzip_corrupt")))
        status = int(spec.get("status", 302 if "location" in spec else 200))
        version = spec.get("version", "HTTP/1.1")
        reason = spec.get("reason", REASONS.get(status, "Status"))
        close = bool(spec.get("close"))
        chunked = bool(spec.get("chunked") or spec.get("chunks"))
        head = b""
        blocks = list(spec.get("interim") or [])
        if spec.get("continue"):
            blocks.insert(0, {"status": 100})
        for blk in blocks:
            st = int(blk.get("status", 100))
            head += ("%s %d %s\r\n" % (blk.get("version", version), st,
                                       blk.get("reason", REASONS.get(st, "Continue")))).encode()
            for k, v in _pairs(blk.get("headers")):
                head += ("%s: %s\r\n" % (k, v)).encode("latin-1")
            head += b"\r\n"
        if "raw_head" in spec:
            head += spec["raw_head"].encode("latin-1")
            announced = None
        else:
            pairs = _pairs(spec.get("headers"))
            names = {k.lower() for k, _ in pairs}
            for raw in spec.get("raw_headers") or []:
                names.add(raw.partition(":")[0].strip().lower())
            ctype = spec.get("content_type", default_type)
            if ctype and "content-type" not in names:
                pairs.append(["Content-Type", ctype])
            if "location" in spec and "location" not in names:
                pairs.append(["Location", spec["location"]])
            if spec.get("gzip") and spec.get("gzip_header", True) and "content-encoding" not in names:
                pairs.append(["Content-Encoding", "gzip"])
            announced = len(body)
            if chunked:
                announced = None
                if "transfer-encoding" not in names:
                    pairs.append(["Transfer-Encoding", "chunked"])
            elif "content_length" in spec:
                announced = spec["content_length"]
                if announced is not None:
                    pairs.append(["Content-Length", str(int(announced))])
            elif "content-length" not in names and status >= 200 and status not in (204, 304):
                pairs.append(["Content-Length", str(len(body))])
            if close and "connection" not in names:
                pairs.append(["Connection", "close"])
            head += ("%s %d %s\r\n" % (version, status, reason)).encode("latin-1")
            for k, v in pairs:
                head += ("%s: %s\r\n" % (k, v)).encode("latin-1")
            for raw in spec.get("raw_headers") or []:
                head += raw.encode("latin-1") + b"\r\n"
            head += b"\r\n"
        if method == "HEAD":
            body = b""
        if chunked:
            pieces = [("%x\r\n" % len(part)).encode() + part + b"\r\n"
                      for part in split_pieces(body, _split_sizes(spec, "chunks", len(body)))]
            if spec.get("chunk_end", True):
                pieces.append(b"0\r\n\r\n")
            else:
                close = True
            gap = spec.get("chunk_delay_ms")
        else:
            if "cut" in spec:
                body = body[:int(spec["cut"])]
                close = True
            pieces = split_pieces(body, _split_sizes(spec, "segments", len(body)))
            gap = spec.get("segment_delay_ms")
            if isinstance(announced, int) and announced > len(body):
                close = True  # a promised body that never comes: the client sees the close
        reset_at = spec.get("reset_after_body_bytes")
        if reset_at is not None:
            conn.sendall(head + b"".join(pieces)[:max(0, int(reset_at))])
            self._sleep(spec.get("reset_delay_ms", 100))
            try:
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass
            return False
        trickle = spec.get("trickle")
        if trickle:
            data = head + b"".join(pieces)
            step = max(1, int(trickle.get("bytes", 1)))
            for i in range(0, len(data), step):
                if i:
                    self._sleep(trickle.get("delay_ms", 10))
                conn.sendall(data[i:i + step])
        else:
            conn.sendall(head)
            self._sleep(spec.get("body_delay_ms"))
            for i, piece in enumerate(pieces):
                if i:
                    if i == int(spec.get("rest_hold_at", 1)):
                        self._wait_release(spec.get("rest_hold"))
                    self._sleep(gap)
                conn.sendall(piece)
        return not close

    # ---- built-in services ------------------------------------------------------------------------

    def default_config_document(self) -> dict:
        """A configuration document that points every service of this fake at its own address."""
        base = self.base_url()

        def r(name: str, content: str, typ: str = "get", **attrs: str) -> dict:
            d = {"name": name, "content": content, "type": typ}
            d.update(attrs)
            return d

        return {"config": {"version": "1.0", "set": [
            {"name": "connection", "r": [
                r("tavrabox-connection-properties", base + "/rest/v1/tavrabox/{finderId}.json"),
                r("relay-request", base + "/sms/rest/v1/relayrequest/finderid/{finderId}/operation/start.json"),
                r("http-relay-request", base + "/relaymanager/v1/relayrequest/finderid/{finderId}"
                                               "/operation/start/clienttype/{clienttype}.json"),
                r("relay-stop", base + "/sms/rest/v1/relayrequest/clientid/{clientid}/operation/stop"
                                       "/rmip/{rmip}.json"),
                r("tb-health-check-url", base + HEALTH_PREFIX.rstrip("/")),
                r("tb-vornex-discovery-url", base + VORNEX_PATH),
            ]},
            {"name": "analytics", "r": [
                r("onstart-logurl", base + "/analytics.gif"),
                r("onstop-logurl", base + "/analytics.gif"),
                r("business-logurl", base + "/analytics.gif"),
                r("feedback-logurl", base + "/analytics.gif"),
                r("analytics-base", base + "/analytics.gif"),
                r("cps-table-name", "veruzore_cps", "string"),
                r("business-table-name", "tavra_business_log", "string"),
                r("disconnect-table-name", "veruzore_connection", "string"),
            ]},
            {"name": "streaming-compatibility", "r": [
                r(n, v, "string", **{"streaming-allowed": "1"}) for n, v in STREAMING_COMPATIBILITY]},
        ]}}

    def config_document(self) -> dict:
        if self.config_doc is None:
            self.config_doc = self.default_config_document()
        return self.config_doc

    def _install_builtins(self) -> None:
        self._builtin("config", CONFIG_PREFIX, "prefix", self._h_config)
        self._builtin("lookup", LOOKUP_PREFIX, "prefix", self._h_lookup)
        for p in RELAY_START_PREFIXES:
            self._builtin("relay_start", p, "prefix", self._h_relay_start)
        self._builtin("relay_stop", RELAY_STOP_PREFIX, "prefix", lambda _r: {"json": {}})
        self._builtin("health", HEALTH_PREFIX, "prefix", self._h_health)
        self._builtin("vornex", VORNEX_PATH, "exact", self._h_vornex)
        self._builtin("analytics", ANALYTICS_PREFIX, "prefix", self._h_analytics)
        self._builtin("wan", "/", "exact", self._h_wan)

    def _h_config(self, _req: dict) -> dict:
        with self.lock:
            if self.config_body is not None:
                spec = {"status": self.config_status, "body": self.config_body, "content_type": "application/json"}
            else:
                spec = {"status": self.config_status, "json": self.config_document()}
            # A held document waits for {"cmd": "release", "name": hold} before its first byte.
            if self.config_hold is not None:
                spec["hold"] = self.config_hold
            return spec

    def _h_lookup(self, req: dict) -> dict:
        fid = req["path"][len(LOOKUP_PREFIX):]
        if fid.endswith(".json"):
            fid = fid[:-5]
        with self.lock:
            entry = copy.deepcopy(self.lookup.get(fid.lower()))
        if entry is None:
            return {"status": 404, "json": {"error": {"code": "404", "description": "unknown finder id"}}}
        spec = self._lookup_reply(entry)
        # A held record waits for {"cmd": "release", "name": hold} before its first byte, whatever its mode.
        if entry.get("hold") is not None:
            spec["hold"] = entry["hold"]
        return spec

    @staticmethod
    def _lookup_reply(entry: dict) -> dict:
        mode = LOOKUP_ALIASES.get(entry.get("mode", "ok"), entry.get("mode", "ok"))
        status = {"reply_404": 404, "reply_405": 405, "fail_404": 404, "fail_405": 405}.get(
            mode, int(entry.get("status") or 500))
        error_reply = {"status": status, "json": {"error": {"code": str(status), "description": mode}}}
        if mode.startswith("reply_"):
            return error_reply
        if mode.startswith("fail_"):
            return dict(error_reply, reset_after_body_bytes=8)
        if mode == "reset":
            return {"action": "reset"}
        if mode == "stall":
            return {"action": "hang", "hang_ms": int(entry.get("delay_ms") or 40000)}
        if mode == "notjson":
            return {"status": 200, "body": "<html>not json</html>", "content_type": "text/html"}
        if mode == "empty":
            return {"status": 200, "body": ""}
        spec = {"status": 200, "json": entry["record"]}
        if mode == "slow":
            spec["delay_ms"] = int(entry.get("delay_ms") or 5000)
        return spec

    def _h_wan(self, _req: dict) -> dict:
        with self.lock:
            w = dict(self.wan)
        spec = {"status": int(w.get("status", 200)), "body": w.get("body", "ok"), "content_type": "text/plain"}
        if w.get("header", True):
            spec["raw_headers"] = ["CLIENT_WAN_IP: %s" % w.get("ip", "")]
        return spec

    def _h_relay_start(self, _req: dict) -> dict:
        with self.lock:
            return copy.deepcopy(self.relay)

    def _h_health(self, req: dict) -> dict:
        fid = req["path"][len(HEALTH_PREFIX):].lower()
        with self.lock:
            entry = copy.deepcopy(self.health.get(fid))
        if entry is None:
            return {"json": {"healthData": []}}
        if "reply" in entry:
            return entry["reply"]
        return {"json": {"healthData": [{"id": fid, "statusCode": entry.get("status_code", "0x9000")}]}}

    def _h_vornex(self, _req: dict) -> dict:
        with self.lock:
            v = copy.deepcopy(self.vornex)
        if isinstance(v, dict) and "reply" in v:
            return v["reply"]
        return {"json": v}

    def _h_analytics(self, _req: dict) -> dict:
        return {"status": 200, "body_b64": base64.b64encode(GIF_1X1).decode(), "content_type": "image/gif"}

    @staticmethod
    def lookup_record(finder_id: str, address: str = LOOPBACK, port: int = 0, lan_address: str = "",
                      modes: Optional[list] = None, **extra: Any) -> dict:
        """A lookup record with the keys the client reads; ``modes`` defaults to one TCP mode."""
        if modes is None:
            modes = [{"id": 1, "name": "TCP", "capability": 3, "priority": 1,
                      "properties": [{"propertyName": "bitrate", "propertyValue": "500"}]}]
        rec = {"finderid": finder_id.lower(), "name": "Test box", "isRegistered": "1", "isConfigured": "1",
               "deviceAddress": address, "deviceLANAddress": lan_address or address, "devicePort": port,
               "numberOfUpdates": "1", "lastUpdated": "Mon, 01 Jan 2024 00:00:00 GMT",
               "isPingEnabled": "true", "pingPeriod": "10", "productSignature": "000200",
               "firmwareVersion": "1.4.10", "hardwareVersion": "1",
               "boxParamsToClient": {"boltVersion": 0, "httpRspSupported": 0},
               "connectionModes": modes}
        rec.update(extra)
        return rec

    # ---- control ----------------------------------------------------------------------------------

    @staticmethod
    def _request_filter(cmd: dict) -> Callable[[dict], bool]:
        """The records a request-log command asks for: "path" (a prefix) and "method", when given."""
        prefix = cmd.get("path")
        method = cmd.get("method")
        return lambda r: ((prefix is None or r["path"].startswith(prefix))
                          and (method is None or r["method"] == method))

    def handle(self, cmd: dict) -> dict:
        name = cmd.get("cmd")
        if name == "ping":
            return {"ok": True}
        if name == "info":
            return dict(self.info, ok=True, base=self.base_url(), connections=self.conn_count)
        if name == "route":
            replies = cmd.get("replies")
            if replies is None:
                replies = [cmd.get("reply", {})]
            if not isinstance(replies, list) or not replies:
                raise ValueError("replies must be a non-empty list")
            rid = self.add_route(cmd["path"], replies, cmd.get("method"), cmd.get("match", "exact"),
                                 cmd.get("times"), cmd.get("name"))
            return {"ok": True, "id": rid}
        if name == "release":
            self._hold(cmd["name"]).set()
            return {"ok": True}
        if name == "unroute":
            with self.lock:
                before = len(self.routes)
                self.routes = [r for r in self.routes if not (
                    ("id" in cmd and r.id == cmd["id"]) or ("path" in cmd and r.path == cmd["path"]))]
                return {"ok": True, "removed": before - len(self.routes)}
        if name == "reset_routes":
            with self.lock:
                self.routes = []
            return {"ok": True}
        if name == "routes":
            with self.lock:
                return {"ok": True, "routes": [{"id": r.id, "path": r.path, "method": r.method,
                                                "match": r.match, "hits": r.hits, "name": r.name,
                                                "left": len(r.replies or [])} for r in self.routes]}
        logged = self.requests.command(cmd, self._request_filter(cmd))
        if logged is not None:
            return logged
        if name == "config_get":
            with self.lock:
                return {"ok": True, "document": self.config_document(), "body": self.config_body,
                        "status": self.config_status}
        if name == "config_set":
            with self.lock:
                if "document" in cmd:
                    self.config_doc = cmd["document"]
                    self.config_body = None
                if "body" in cmd:
                    self.config_body = cmd["body"]
                if "version" in cmd:
                    self.config_document()["config"]["version"] = cmd["version"]
                if "status" in cmd:
                    self.config_status = int(cmd["status"])
                if "hold" in cmd:
                    self.config_hold = None if cmd["hold"] is None else str(cmd["hold"])
                if cmd.get("reset"):
                    self.config_doc, self.config_body, self.config_status = None, None, 200
                    self.config_hold = None
            return {"ok": True}
        if name == "config_resource":
            with self.lock:
                doc = self.config_document()
                sets = doc["config"].setdefault("set", [])
                target = next((s for s in sets if s.get("name") == cmd["set"]), None)
                if target is None:
                    target = {"name": cmd["set"], "r": []}
                    sets.append(target)
                res = {"name": cmd["name"], "content": cmd.get("content", ""), "type": cmd.get("type", "string")}
                res.update(cmd.get("attributes") or {})
                target["r"] = [x for x in target.get("r", []) if x.get("name") != cmd["name"]]
                if not cmd.get("remove"):
                    target["r"].append(res)
            return {"ok": True}
        if name == "lookup_set":
            fid = cmd["finder_id"].lower()
            record = cmd.get("record")
            if record is None:
                record = self.lookup_record(fid, cmd.get("address", LOOPBACK), int(cmd.get("port", 0)),
                                            cmd.get("lan_address", ""), cmd.get("modes"),
                                            **(cmd.get("extra") or {}))
            mode = cmd.get("mode", "ok")
            if LOOKUP_ALIASES.get(mode, mode) not in LOOKUP_MODES:
                return {"ok": False, "error": "unknown lookup mode %r (known: %s)"
                        % (mode, ", ".join(sorted(LOOKUP_MODES)))}
            with self.lock:
                self.lookup[fid] = {"record": record, "mode": mode, "delay_ms": cmd.get("delay_ms"),
                                    "status": cmd.get("status"), "hold": cmd.get("hold")}
            return {"ok": True, "record": record}
        if name == "lookup_clear":
            with self.lock:
                self.lookup = {}
            return {"ok": True}
        if name == "wan_set":
            with self.lock:
                for k in ("ip", "status", "header", "body"):
                    if k in cmd:
                        self.wan[k] = cmd[k]
            return {"ok": True}
        if name == "relay_set":
            if "reply" in cmd:
                spec = cmd["reply"]
            else:
                spec = {"status": int(cmd.get("status", 200)), "json": {
                    "clientId": cmd.get("client_id", "c1"), "serverIp": cmd.get("server_ip", LOOPBACK),
                    "serverName": cmd.get("server_name", "relay1"), "spPort": int(cmd["sp_port"]),
                    "risharedplayerport": int(cmd.get("shared_port", 0)),
                    "errorCode": cmd.get("error_code", "0")}}
            with self.lock:
                self.relay = spec
            return {"ok": True, "reply": spec}
        if name == "health_set":
            fid = cmd["finder_id"].lower()
            with self.lock:
                self.health[fid] = {k: v for k, v in cmd.items() if k in ("status_code", "reply")}
            return {"ok": True}
        if name == "vornex_set":
            with self.lock:
                self.vornex = {"reply": cmd["reply"]} if "reply" in cmd else cmd.get("devices", [])
            return {"ok": True}
        if name == "analytics":
            recs = self.requests.select(int(cmd.get("since", 0)),
                                        self._request_filter({"method": "GET", "path": ANALYTICS_PREFIX}))
            return {"ok": True, "records": [{"seq": r["seq"], "path": r["path"], "query": r["query"],
                                             "fields": r["args"]} for r in recs]}
        return {"ok": False, "error": "unknown command %r" % (name,)}
