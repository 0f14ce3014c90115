"""Plumbing shared by the service peers (HTTP fake, CONNECT proxy): the control channel, the ready line,
the peer's lifetime, and a small client that the peers' own Python tests use to start and drive a peer.

Control channel: a TCP listener on 127.0.0.1; every connection sends one JSON object per line and gets one
JSON object per line back ({"ok": true, ...} or {"ok": false, "error": "..."}).  Commands are handled by
the peer's ``handle(command dict) -> reply dict``; several control connections may be open at once.

Lifetime: the peer runs until SIGTERM, SIGINT, or end of file on its stdin (the test holds a pipe on it).
"""

from __future__ import annotations

import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
from typing import Any, Callable, Optional

LOOPBACK = "127.0.0.1"
MAX_CONTROL_LINE = 16 * 1024 * 1024


def is_loopback(host: str) -> bool:
    """True for a dotted IPv4 address inside 127.0.0.0/8."""
    parts = host.split(".")
    if len(parts) != 4 or not all(p.isdigit() and len(p) <= 3 for p in parts):
        return False
    return int(parts[0]) == 127 and all(int(p) <= 255 for p in parts)


class ControlServer:
    """Line-based JSON control channel on 127.0.0.1."""

    def __init__(self, handler: Callable[[dict], dict], host: str = LOOPBACK, port: int = 0) -> None:
        if not is_loopback(host):
            raise ValueError("the control channel listens on loopback only")
        self.handler = handler
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, port))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self._stop = threading.Event()
        threading.Thread(target=self._accept, name="control-accept", daemon=True).start()

    def close(self) -> None:
        self._stop.set()
        try:
            self.sock.close()
        except OSError:
            pass

    def _accept(self) -> None:
        while not self._stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), name="control", daemon=True).start()

    def _serve(self, conn: socket.socket) -> None:
        buf = b""
        with conn:
            while not self._stop.is_set():
                try:
                    data = conn.recv(65536)
                except OSError:
                    return
                if not data:
                    return
                buf += data
                if len(buf) > MAX_CONTROL_LINE:
                    return
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    if not line.strip():
                        continue
                    try:
                        cmd = json.loads(line)
                        if not isinstance(cmd, dict):
                            raise ValueError("a command is a JSON object")
                        reply = self.handler(cmd)
                    except Exception as exc:  # every fault is answered, never fatal
                        reply = {"ok": False, "error": "%s: %s" % (type(exc).__name__, exc)}
                    try:
                        conn.sendall(json.dumps(reply, separators=(",", ":")).encode() + b"\n")
                    except OSError:
                        return


def announce(values: dict) -> None:
    """Print the one ready line (a JSON object) and flush."""
    sys.stdout.write(json.dumps(values, separators=(",", ":")) + "\n")
    sys.stdout.flush()


_done = threading.Event()


def install_lifetime(watch_stdin: bool = True) -> None:
    """Arm the ways the peer ends (SIGTERM, SIGINT, end of file on stdin).

    Called before the ready line is printed, so that a test that stops the peer right after reading that
    line still gets the peer's clean-up (the default SIGTERM action would skip it).
    """

    def on_signal(_signum: int, _frame: Any) -> None:
        _done.set()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    if watch_stdin:
        def watch() -> None:
            # Raw reads on descriptor 0: a buffered reader would hold its lock at interpreter exit.
            try:
                while os.read(0, 4096):
                    pass
            except OSError:
                pass
            _done.set()

        threading.Thread(target=watch, name="stdin-watch", daemon=True).start()


def run_until_ended(on_exit: Optional[Callable[[], None]] = None) -> None:
    """Block until one of the ways armed by :func:`install_lifetime` fires, run ``on_exit`` and end the
    process (connection threads are daemons that may sit in blocking calls; nothing waits for them)."""
    while not _done.wait(0.5):
        pass
    if on_exit is not None:
        try:
            on_exit()
        except Exception:
            pass
    sys.stdout.flush()
    os._exit(0)


class PeerClient:
    """Starts a peer program for a Python test, reads its ready line and talks to its control channel.

    Usage: ``with PeerClient("httpfake.py", "--tls") as peer: peer.info["port"]; peer.control({...})``.
    """

    def __init__(self, script: str, *args: str, timeout: float = 20.0) -> None:
        here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        self.proc = subprocess.Popen([sys.executable, os.path.join(here, script)] + list(args),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.info = self._ready(timeout)
        self._ctl: Optional[socket.socket] = None
        self._buf = b""

    def _ready(self, timeout: float) -> dict:
        import select

        end = time.monotonic() + timeout
        line = b""
        fd = self.proc.stdout.fileno()
        while not line.endswith(b"\n"):
            left = end - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                self.stop()
                raise RuntimeError("peer did not report ready")
            chunk = os.read(fd, 4096)
            if not chunk:
                self.stop()
                raise RuntimeError("peer ended before reporting ready")
            line += chunk
        return json.loads(line)

    def control(self, cmd: dict, timeout: float = 30.0) -> dict:
        if self._ctl is None:
            self._ctl = socket.create_connection((LOOPBACK, self.info["control"]), timeout=timeout)
        self._ctl.settimeout(timeout)
        self._ctl.sendall(json.dumps(cmd).encode() + b"\n")
        while b"\n" not in self._buf:
            chunk = self._ctl.recv(65536)
            if not chunk:
                raise RuntimeError("control channel closed")
            self._buf += chunk
        line, self._buf = self._buf.split(b"\n", 1)
        return json.loads(line)

    def stop(self) -> None:
        ctl = getattr(self, "_ctl", None)
        if ctl is not None:
            try:
                ctl.close()
            except OSError:
                pass
            self._ctl = None
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        for f in (self.proc.stdin, self.proc.stdout):
            try:
                f.close()
            except OSError:
                pass

    def __enter__(self) -> "PeerClient":
        return self

    def __exit__(self, *_exc: Any) -> None:
        self.stop()
