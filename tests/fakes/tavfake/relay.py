"""Relay server stand-in: a TCP forwarder that pipes every accepted connection to a target (the device
simulator), optionally answering the relay-instance request line first.

The relay-instance request the client sends on the relay's shared port:
    "GET /relayinstance/clientid/<id>/connectiontype/<type> HTTP/1.1\r\nAccept: */*\r\n"
    "Host: <relay address>:80\r\nUser-Agent: TavraMediaClient/1.0\r\n\r\n"
The forwarder answers "HTTP/1.1 <status> <reason>\r\nContent-Length: <n>\r\n\r\n<body>"; on 200 it pipes
the connection to the target, on any other status it closes after the reply.

Instance settings ({"cmd": "instance", ...} or the constructor's instance dict):
    answer          true: expect and answer the request line; false: pipe from the first byte
    status          reply status (default 200)
    body            reply body (default empty for 200, "<code>RELAY_REFUSED</code>" otherwise)
    content_length  false: leave the "Content-Length:" header out
    chunk           send the reply in pieces of this many bytes ...
    chunk_delay_ms  ... with this pause between them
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


def instance_reply(status: int, body: str = None, content_length: bool = True) -> bytes:
    if body is None:
        body = "" if status == 200 else "<code>RELAY_REFUSED</code>"
    raw = body.encode()
    head = "HTTP/1.1 %d %s\r\n" % (status, REASONS.get(status, "Status"))
    if content_length:
        head += "Content-Length: %d\r\n" % len(raw)
    return head.encode() + b"\r\n" + raw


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
        self.events.add({"what": "instance", "conn": cid, "client_id": m.group(1).decode(),
                         "connection_type": m.group(2).decode(), "host": m.group(3).decode(),
                         "status": status})
        reply = instance_reply(status, settings.get("body"), settings.get("content_length", True))
        chunk = settings.get("chunk") or len(reply)
        pause = settings.get("chunk_delay_ms", 0) / 1000.0
        for off in range(0, len(reply), chunk):
            client.sendall(reply[off:off + chunk])
            if pause and off + chunk < len(reply):
                time.sleep(min(pause, 5.0))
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
            with self.lock:
                self.instance = body
            return {"ok": True}
        if name == "drop":
            return {"ok": True, "count": self.drop_all()}
        return {"ok": False, "error": "unknown command %r" % name}
