#!/usr/bin/env python3
"""HTTP CONNECT proxy on loopback with scripted replies.

    python3 tests/fakes/connectproxy.py [--host 127.0.0.1] [--port 0]

Prints {"port": P, "control": C}; runs until SIGTERM or end of file on stdin.

Each client connection takes the next queued script (else the default script), reads the request up to
its blank line, records it, and answers as scripted.  A tunnel is made only to a target in 127.0.0.0/8
(the request names the address as dotted text); any other target is refused with "403 Forbidden" and is
never contacted.  After a 200 reply the bytes are piped both ways until either side closes.

Script keys (all optional):
    reply            "http10_200" (default): "HTTP/1.0 200 Connection established"; "http11_200";
                     "407": "HTTP/1.0 407 Proxy Authentication Required" with a Proxy-Authenticate line;
                     "403", "502": those statuses
    reply_text       the reply exactly as given (instead of "reply"); a tunnel follows when it starts with
                     "HTTP/1.x 200"
    headers          extra header lines for the named replies, e.g. ["Proxy-agent: tavfake"]
    segments         [sizes...]: the reply (with the trailing bytes) is written in pieces of these sizes,
                     segment_delay_ms (default 50) apart; the rest goes last
    trailing         text (or trailing_b64: bytes) written right after the reply, as if the target had
                     sent them already
    delay_ms         wait before replying
    action           "close": close without a reply; "hang": never reply (hang_ms, default 60000)
    pipe             false: no tunnel after a 200 reply (the connection closes)

Control commands:
    {"cmd": "script", ...script keys...}       queue a script for the next connection
    {"cmd": "default", ...script keys...}      the script used when the queue is empty
    {"cmd": "clear_scripts"}
    {"cmd": "requests", "since": seq}          -> {"requests": [{"seq", "request" (whole text),
                                                  "request_line", "target", "host", "port", "version",
                                                  "headers", "auth": {"scheme", "user", "password"},
                                                  "result", "bytes_up", "bytes_down"}], "last": seq}
    {"cmd": "wait_requests", "count": N, "since": seq, "timeout_ms": T}
    {"cmd": "clear_requests"} | {"cmd": "ping"}
"""

import base64
import copy
import os
import select
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake.peerio import (LOOPBACK, RequestLog, arm_signals, close_socket, hold_open,  # noqa: E402
                            is_loopback, peer_options, serve_peer, split_pieces)

MAX_REQUEST = 16 * 1024
MAX_WAIT_MS = 60000
NAMED = {
    "http10_200": "HTTP/1.0 200 Connection established",
    "http11_200": "HTTP/1.1 200 Connection established",
    "407": "HTTP/1.0 407 Proxy Authentication Required",
    "403": "HTTP/1.0 403 Forbidden",
    "502": "HTTP/1.0 502 Bad Gateway",
}


class ConnectProxy:
    def __init__(self, host: str = LOOPBACK, port: int = 0) -> None:
        if not is_loopback(host):
            raise ValueError("the proxy listens on loopback only")
        self.lock = threading.Condition()
        self.stop_event = threading.Event()
        self.scripts: list = []
        self.default: dict = {}
        self.requests = RequestLog(self.lock, self.stop_event)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, port))
        self.sock.listen(32)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._accept, name="proxy-accept", daemon=True).start()

    def stop(self) -> None:
        self.stop_event.set()
        try:
            self.sock.close()
        except OSError:
            pass

    # ---- connections ------------------------------------------------------------------------------

    def _accept(self) -> None:
        while not self.stop_event.is_set():
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with self.lock:
                script = copy.deepcopy(self.scripts.pop(0) if self.scripts else self.default)
            threading.Thread(target=self._serve, args=(conn, script), name="proxy-conn", daemon=True).start()

    def _wait(self, ms) -> None:
        if ms:
            self.stop_event.wait(min(float(ms), 10 * MAX_WAIT_MS) / 1000.0)

    def _serve(self, conn: socket.socket, script: dict) -> None:
        target = None
        try:
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn.settimeout(30.0)
            buf = b""
            while b"\r\n\r\n" not in buf:
                data = conn.recv(4096)
                if not data or len(buf) > MAX_REQUEST:
                    return
                buf += data
            head, early = buf.split(b"\r\n\r\n", 1)
            rec = self._record(head.decode("latin-1") + "\r\n\r\n")
            if rec["method"] != "CONNECT" or not rec["port"]:
                self._finish(rec, "bad_request")
                conn.sendall(b"HTTP/1.0 400 Bad Request\r\n\r\n")
                return
            if not is_loopback(rec["host"]):
                self._finish(rec, "refused_target")
                conn.sendall(b"HTTP/1.0 403 Forbidden\r\n\r\n")
                return
            self._wait(script.get("delay_ms"))
            action = script.get("action")
            if action == "close":
                self._finish(rec, "closed")
                return
            if action == "hang":
                self._finish(rec, "hang")
                hold_open(conn, self.stop_event, float(script.get("hang_ms", MAX_WAIT_MS)) / 1000.0)
                return
            if "reply_text" in script:
                reply = script["reply_text"].encode("latin-1")
            else:
                line = NAMED.get(str(script.get("reply", "http10_200")))
                if line is None:
                    raise ValueError("unknown reply %r" % script.get("reply"))
                lines = [line] + list(script.get("headers") or [])
                if str(script.get("reply")) == "407":
                    lines.append('Proxy-Authenticate: Basic realm="tavfake"')
                reply = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
            tunnel = reply.startswith((b"HTTP/1.0 200", b"HTTP/1.1 200")) and script.get("pipe", True)
            if tunnel:
                try:
                    target = socket.create_connection((rec["host"], rec["port"]), timeout=5.0)
                except OSError:
                    self._finish(rec, "target_unreachable")
                    conn.sendall(b"HTTP/1.0 502 Bad Gateway\r\n\r\n")
                    return
            trailing = script.get("trailing", "").encode("latin-1")
            if "trailing_b64" in script:
                trailing = base64.b64decode(script["trailing_b64"])
            pieces = split_pieces(reply + trailing, script.get("segments") or [])
            for i, piece in enumerate(pieces):
                if i:
                    self._wait(script.get("segment_delay_ms", 50))
                conn.sendall(piece)
            if not tunnel:
                self._finish(rec, "replied")
                return
            self._finish(rec, "tunnel")
            if early:
                target.sendall(early)
                rec["bytes_up"] += len(early)
            self._pipe(conn, target, rec)
        except (OSError, ValueError):
            return
        finally:
            close_socket(conn)
            close_socket(target)

    def _pipe(self, a: socket.socket, b: socket.socket, rec: dict) -> None:
        a.setblocking(True)
        b.setblocking(True)
        while not self.stop_event.is_set():
            r, _, _ = select.select([a, b], [], [], 0.2)
            for s in r:
                try:
                    data = s.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    return
                other = b if s is a else a
                try:
                    other.sendall(data)
                except OSError:
                    return
                with self.lock:
                    rec["bytes_up" if s is a else "bytes_down"] += len(data)

    def _record(self, text: str) -> dict:
        lines = text.split("\r\n")
        parts = lines[0].split(" ")
        method = parts[0] if parts else ""
        target = parts[1] if len(parts) > 1 else ""
        version = parts[2] if len(parts) > 2 else ""
        host, _, port = target.rpartition(":")
        headers = []
        auth = None
        for line in lines[1:]:
            if not line:
                continue
            k, _, v = line.partition(":")
            headers.append([k, v.strip()])
            if k.lower() == "proxy-authorization":
                scheme, _, cred = v.strip().partition(" ")
                auth = {"scheme": scheme, "credentials": cred}
                try:
                    user, _, pw = base64.b64decode(cred, validate=True).decode("latin-1").partition(":")
                    auth.update(user=user, password=pw)
                except (ValueError, UnicodeDecodeError):
                    pass
        rec = {"request": text, "request_line": lines[0], "method": method, "target": target, "host": host,
               "port": int(port) if port.isdigit() else 0, "version": version, "headers": headers,
               "auth": auth, "result": None, "bytes_up": 0, "bytes_down": 0, "time": time.time()}
        return self.requests.add(rec)

    def _finish(self, rec: dict, result: str) -> None:
        with self.lock:
            rec["result"] = result
            self.lock.notify_all()

    # ---- control ----------------------------------------------------------------------------------

    def handle(self, cmd: dict) -> dict:
        name = cmd.get("cmd")
        body = {k: v for k, v in cmd.items() if k != "cmd"}
        if name == "ping":
            return {"ok": True}
        if name == "script":
            if "reply" in body and str(body["reply"]) not in NAMED:
                raise ValueError("unknown reply %r" % body["reply"])
            with self.lock:
                self.scripts.append(body)
                return {"ok": True, "queued": len(self.scripts)}
        if name == "default":
            with self.lock:
                self.default = body
            return {"ok": True}
        if name == "clear_scripts":
            with self.lock:
                self.scripts = []
            return {"ok": True}
        logged = self.requests.command(cmd)
        if logged is not None:
            return logged
        return {"ok": False, "error": "unknown command %r" % (name,)}


def main() -> int:
    args = peer_options("HTTP CONNECT proxy fake on loopback").parse_args()
    arm_signals()
    proxy = ConnectProxy(args.host, args.port)
    serve_peer(args, {"port": proxy.port}, proxy.handle, proxy.stop)
    return 0


if __name__ == "__main__":
    sys.exit(main())
