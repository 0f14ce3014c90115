"""Relay server stand-in: a TCP forwarder that pipes every accepted connection to a target (the device
simulator), optionally answering the relay-instance request line first.

The relay-instance request the client sends on the relay's shared port:
    "GET /relayinstance/clientid/<id>/connectiontype/<type> HTTP/1.1\r\nAccept: */*\r\n"
    "Host: <relay address>:80\r\nUser-Agent: TavraMediaClient/1.0\r\n\r\n"
The forwarder answers "HTTP/1.1 <status> <reason>\r\nContent-Length: <n>\r\n\r\n<body>"; on 200 it pipes
the connection to the target, on any other status it closes after the reply.

Reply length.  The client reads this reply into a 1024-byte buffer: first at least 32 bytes, then, while
no blank line has arrived, at least 1 more byte at a time (a reading that asked for 32 more bytes each
time would wait forever on a reply whose tail after the first 32 bytes is shorter).  So that the main
path does not depend on that, the default reply is padded (an "X-Relay-Pad:" header, or spaces after
the reason for a few bytes) to a multiple of 32 bytes and at least 64; "short_tail" makes one whose
tail is shorter, for the client's own test of it.

Instance settings ({"cmd": "instance", ...} or the constructor's instance dict):
    answer          true: expect and answer the request line; false: pipe from the first byte
    status          reply status (default 200)
    body            reply body (default empty for 200, "<code>RELAY_REFUSED</code>" otherwise)
    content_length  false: leave the "Content-Length:" header out
    length          the reply's total length in bytes (padded to it; default: a multiple of 32, >= 64)
    short_tail      n in 1..31: a reply of 32 + n bytes sent as 32 bytes, a pause, then the n bytes
                    (chunk 32, chunk_delay_ms 100 unless given)
    chunk           send the reply in pieces of this many bytes ...
    chunk_delay_ms  ... with this pause between them
    hold_body       true: send the reply's head only and hold its body until the client closes
    count           how many connections these settings serve before the default (answer only
                    when answer was set, status 200) comes back; 0 or absent: all of them
"""

import re
import socket
import threading
import time

from .peerio import LoggedPeer, close_socket

INSTANCE_RE = re.compile(
    rb"GET /relayinstance/clientid/([^/\r\n ]+)/connectiontype/([^/\r\n ]+) HTTP/1\.1\r\n"
    rb"Accept: \*/\*\r\nHost: ([^\r\n]+):80\r\nUser-Agent: TavraMediaClient/1\.0\r\n\r\n\Z")
REQUEST_MAX = 1024
REASONS = {200: "OK", 400: "Bad Request", 403: "Forbidden", 404: "Not Found", 503: "Service Unavailable"}


def instance_line(client_id: str, conn_type: str, relay_addr: str) -> bytes:
    """The request line as the client sends it (for tests)."""
    return ("GET /relayinstance/clientid/%s/connectiontype/%s HTTP/1.1\r\nAccept: */*\r\n"
            "Host: %s:80\r\nUser-Agent: TavraMediaClient/1.0\r\n\r\n"
            % (client_id, conn_type, relay_addr)).encode()


PAD_HEADER = "X-Relay-Pad: "
PAD_MIN = len(PAD_HEADER) + 3  # the header with one byte of value and its line end


def instance_reply(status: int, body: str = None, content_length: bool = True, length: int = None) -> bytes:
    """The reply to the relay-instance request, padded to ``length`` bytes (default: the next multiple
    of 32, at least 64).  Raises ValueError when the reply does not fit ``length``."""
    if body is None:
        body = "" if status == 200 else "<code>RELAY_REFUSED</code>"
    raw = body.encode()
    reason = REASONS.get(status, "Status")

    def build(pad_value: str = "", reason_pad: int = 0) -> bytes:
        head = "HTTP/1.1 %d %s%s\r\n" % (status, reason, " " * reason_pad)
        if content_length:
            head += "Content-Length: %d\r\n" % len(raw)
        if pad_value:
            head += PAD_HEADER + pad_value + "\r\n"
        return head.encode() + b"\r\n" + raw

    natural = build()
    if length is None:
        length = max(64, -(-len(natural) // 32) * 32)
    extra = int(length) - len(natural)
    if extra < 0:
        raise ValueError("a reply of status %d takes %d bytes, more than %d" % (status, len(natural), length))
    if extra >= PAD_MIN:
        return build(pad_value="-" * (extra - PAD_MIN + 1))
    return build(reason_pad=extra)


def reply_settings(settings: dict) -> tuple:
    """(reply bytes, piece size, pause in seconds) for instance settings; ValueError when they do not
    make a reply."""
    status = int(settings.get("status", 200))
    length = settings.get("length")
    chunk = settings.get("chunk")
    delay_ms = settings.get("chunk_delay_ms", 0)
    tail = settings.get("short_tail")
    if tail is not None:
        if not 1 <= int(tail) <= 31:
            raise ValueError("short_tail must be 1..31")
        length = 32 + int(tail)
        chunk = chunk or 32
        delay_ms = settings.get("chunk_delay_ms", 100)
    reply = instance_reply(status, settings.get("body"), settings.get("content_length", True), length)
    return reply, int(chunk or len(reply)), min(float(delay_ms), 5000.0) / 1000.0


class Forwarder(LoggedPeer):
    label = "relayfwd"

    def __init__(self, target, host="127.0.0.1", port=0, control_host="127.0.0.1",
                 control_port=0, instance=None, quiet=False):
        super().__init__(control_host, control_port, quiet)
        self.target = target
        self.host = host
        self.port = port
        self.default_instance = {"answer": bool((instance or {}).get("answer"))}
        self.instance = dict(instance or {})
        reply_settings(self.instance)  # refuses settings that make no reply
        self.pairs = {}
        self.conn_seq = 0
        self.listener = None

    def start(self):
        self.listener = socket.create_server((self.host, self.port))
        self.port = self.listener.getsockname()[1]
        self.start_control()
        threading.Thread(target=self._accept_loop, daemon=True).start()
        return self

    def stop(self):
        self.stop_control()
        try:
            self.listener.close()
        except (OSError, AttributeError):
            pass
        self.drop_all()

    def drop_all(self):
        with self.lock:
            pairs = list(self.pairs.values())
        for socks in pairs:
            for s in socks:
                close_socket(s)
        return len(pairs)

    def _settings(self):
        with self.lock:
            cur = dict(self.instance)
            count = cur.get("count", 0)
            if count:
                if count <= 1:
                    self.instance = dict(self.default_instance)
                else:
                    self.instance["count"] = count - 1
            return cur

    def _accept_loop(self):
        while not self.stopping.is_set():
            try:
                sock, peer = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(sock, peer), daemon=True).start()

    def _serve(self, client, peer):
        with self.lock:
            self.conn_seq += 1
            cid = self.conn_seq
            self.pairs[cid] = [client]
        self.events.add({"what": "connect", "conn": cid, "peer": list(peer)})
        leftover = b""
        try:
            settings = self._settings()
            if settings.get("answer"):
                ok, leftover = self._answer_instance(cid, client, settings)
                if not ok:
                    return
            try:
                upstream = socket.create_connection(self.target, timeout=10)
                upstream.settimeout(None)
            except OSError as e:
                self.error("conn %d: cannot reach target %s:%d: %s" % (cid, self.target[0],
                                                                         self.target[1], e))
                return
            with self.lock:
                self.pairs[cid].append(upstream)
            if leftover:
                upstream.sendall(leftover)
            counts = [len(leftover), 0]
            t = threading.Thread(target=self._pipe, args=(client, upstream, counts, 0), daemon=True)
            t.start()
            self._pipe(upstream, client, counts, 1)
            t.join(30)
            self.events.add({"what": "closed", "conn": cid, "to_target": counts[0],
                             "to_client": counts[1]})
        except OSError as e:
            self.events.add({"what": "closed", "conn": cid, "error": str(e)})
        finally:
            with self.lock:
                socks = self.pairs.pop(cid, [])
            for s in socks:
                close_socket(s)

    def _answer_instance(self, cid, client, settings):
        client.settimeout(10)
        buf = b""
        while b"\r\n\r\n" not in buf:
            if len(buf) >= REQUEST_MAX:
                self.error("conn %d: no blank line within %d bytes of the instance request"
                           % (cid, REQUEST_MAX))
                return False, b""
            try:
                chunk = client.recv(REQUEST_MAX - len(buf))
            except socket.timeout:
                self.error("conn %d: instance request timed out" % cid)
                return False, b""
            if not chunk:
                self.events.add({"what": "closed", "conn": cid, "before_instance": True})
                return False, b""
            buf += chunk
        client.settimeout(None)
        end = buf.index(b"\r\n\r\n") + 4
        request, leftover = buf[:end], buf[end:]
        m = INSTANCE_RE.match(request)
        if not m:
            self.error("conn %d: not a relay-instance request: %r" % (cid, request[:200]))
            return False, b""
        status = settings.get("status", 200)
        reply, chunk, pause = reply_settings(settings)
        self.events.add({"what": "instance", "conn": cid, "client_id": m.group(1).decode(),
                         "connection_type": m.group(2).decode(), "host": m.group(3).decode(),
                         "status": status, "length": len(reply)})
        if settings.get("hold_body"):
            # Only the head goes out; the body is held until the client closes (it never comes), so a
            # client judges the reply at its blank line whatever the pace of the two sides.
            reply = reply[:reply.index(b"\r\n\r\n") + 4]
        for off in range(0, len(reply), chunk):
            client.sendall(reply[off:off + chunk])
            if pause and off + chunk < len(reply):
                time.sleep(pause)
        if settings.get("hold_body"):
            client.settimeout(0.5)
            deadline = time.monotonic() + 60
            while not self.stopping.is_set() and time.monotonic() < deadline:
                try:
                    if not client.recv(1024):
                        break
                except socket.timeout:
                    continue
                except OSError:
                    break
            return False, b""
        return status == 200, leftover

    def _pipe(self, src, dst, counts, slot):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
                counts[slot] += len(data)
        except OSError:
            pass
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def command(self, cmd):
        shared = self.common_command(cmd)
        if shared is not None:
            return shared
        name = cmd.get("cmd")
        if name == "instance":
            body = {k: v for k, v in cmd.items() if k != "cmd"}
            try:
                reply_settings(body)
            except (ValueError, TypeError) as e:
                return {"ok": False, "error": str(e)}
            with self.lock:
                self.instance = body
            return {"ok": True}
        if name == "drop":
            return {"ok": True, "count": self.drop_all()}
        return {"ok": False, "error": "unknown command %r" % name}
