"""Plumbing shared by every test peer.

Ready line: a peer binds its sockets, then prints exactly one JSON object on stdout and flushes.

Control channel (:class:`ControlServer`): a TCP listener (127.0.0.1 by default); every connection sends
one JSON object per line and gets one JSON object per line back ({"ok": true, ...} or {"ok": false,
"error": "..."}).  Several control connections may be open at once.

Lifetime (:func:`run_until_stopped`): the peer runs until SIGTERM, SIGINT, or end of file on its stdin
(the test holds a pipe on it, so a crashed test never leaves a peer behind).  The main thread itself
waits on stdin, so no thread holds stdin when the process ends.

Logs: :class:`EventLog` (numbered entries read by subset match: "log", "wait", "clear_log") for the
device-side peers, :class:`RequestLog` (records numbered from 1: "requests", "wait_requests",
"clear_requests") for the service peers.  :class:`LoggedPeer` is the common ground of the peers that keep
an event log and an error list.

:class:`PeerClient` starts a peer program for the peers' own Python tests and drives it.
"""

from __future__ import annotations

import argparse
import copy
import json
import os
import select
import signal
import socket
import sys
import threading
import time
from typing import Any, Callable, Optional, Sequence

# subprocess (the test side's PeerClient) and traceback (faults only) are imported where they are used:
# every peer's start paid for them.

LOOPBACK = "127.0.0.1"
MAX_CONTROL_LINE = 16 * 1024 * 1024
MAX_LOG = 20000
MAX_WAIT_MS = 60000


def is_loopback(host: str) -> bool:
    """True for a dotted IPv4 address inside 127.0.0.0/8."""
    parts = host.split(".")
    if len(parts) != 4 or not all(p.isdigit() and len(p) <= 3 for p in parts):
        return False
    return int(parts[0]) == 127 and all(int(p) <= 255 for p in parts)


def dumps(value: Any) -> str:
    """The compact JSON text every peer writes (ready line and control replies)."""
    return json.dumps(value, separators=(",", ":"))


def close_socket(sock: Optional[socket.socket]) -> None:
    """Shuts a socket down both ways and closes it, ignoring a peer that is already gone."""
    if sock is None:
        return
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    try:
        sock.close()
    except OSError:
        pass


def hold_open(sock: socket.socket, stop: threading.Event, seconds: Optional[float] = None) -> None:
    """Keeps a connection open without answering: reads and drops what the other side sends until it
    closes, ``stop`` is set, or ``seconds`` (when given) have passed."""
    end = None if seconds is None else time.monotonic() + seconds
    sock.settimeout(0.2)
    while not stop.is_set() and (end is None or time.monotonic() < end):
        try:
            if not sock.recv(65536):
                return
        except socket.timeout:
            continue
        except OSError:
            return


def split_pieces(data: bytes, sizes) -> list:
    """``data`` cut into pieces of the given sizes, in order (for replies written in scripted pieces);
    what the sizes leave over is the last piece."""
    pieces = []
    pos = 0
    for n in sizes:
        if pos >= len(data):
            break
        pieces.append(data[pos:pos + int(n)])
        pos += int(n)
    if pos < len(data):
        pieces.append(data[pos:])
    return pieces


# ---- logs -----------------------------------------------------------------------------------------

def matches(entry, match) -> bool:
    """True when every key of match is in entry with an equal value (dicts compared as subsets)."""
    for k, v in match.items():
        if k not in entry:
            return False
        if isinstance(v, dict) and isinstance(entry[k], dict):
            if not matches(entry[k], v):
                return False
        elif entry[k] != v:
            return False
    return True


class EventLog:
    """Numbered log entries ("n" from 0, "t" monotonic seconds); readers select by number and subset
    match, or wait for matches."""

    def __init__(self, lock=None, limit=MAX_LOG):
        self.cond = threading.Condition(lock or threading.RLock())
        self.entries = []
        self.base = 0
        self.limit = limit

    def add(self, entry: dict):
        with self.cond:
            entry["n"] = self.base + len(self.entries)
            entry["t"] = round(time.monotonic(), 4)
            self.entries.append(entry)
            if len(self.entries) > self.limit:
                drop = len(self.entries) - self.limit
                del self.entries[:drop]
                self.base += drop
            self.cond.notify_all()

    def next(self) -> int:
        with self.cond:
            return self.base + len(self.entries)

    def select(self, since=0, match=None):
        with self.cond:
            out = self.entries[max(since - self.base, 0):]
            if match:
                out = [e for e in out if matches(e, match)]
            return copy.deepcopy(out)

    def wait(self, match=None, count=1, timeout_ms=5000, since=0) -> dict:
        """Control-command form: {"ok": true, "entries": [...]} once count entries match."""
        deadline = time.monotonic() + min(timeout_ms, MAX_WAIT_MS) / 1000.0
        with self.cond:
            while True:
                found = self.select(since, match)
                if len(found) >= count:
                    return {"ok": True, "entries": found[:count]}
                left = deadline - time.monotonic()
                if left <= 0:
                    return {"ok": False, "error": "timeout", "entries": found}
                self.cond.wait(left)

    def clear(self) -> int:
        with self.cond:
            self.base += len(self.entries)
            self.entries.clear()
            return self.base

    def command(self, cmd: dict):
        """Answers the log commands ("log", "wait", "clear_log"), else None."""
        name = cmd.get("cmd")
        if name == "log":
            return {"ok": True, "entries": self.select(cmd.get("since", 0), cmd.get("match")),
                    "next": self.next()}
        if name == "wait":
            return self.wait(cmd.get("match"), cmd.get("count", 1), cmd.get("timeout_ms", 5000),
                             cmd.get("since", 0))
        if name == "clear_log":
            return {"ok": True, "next": self.clear()}
        return None


class RequestLog:
    """Records of what a service peer received, numbered from 1 ("seq").  Shares the owner's condition,
    so the owner may update a record (under that condition) after adding it; readers get copies."""

    def __init__(self, cond: threading.Condition, stop: Optional[threading.Event] = None) -> None:
        self.cond = cond
        self.stop = stop
        self.records: list = []
        self.seq = 0

    def add(self, record: dict) -> dict:
        with self.cond:
            self.seq += 1
            record["seq"] = self.seq
            self.records.append(record)
            self.cond.notify_all()
        return record

    def select(self, since: int = 0, keep: Optional[Callable[[dict], bool]] = None) -> list:
        with self.cond:
            return [dict(r) for r in self.records if r["seq"] > since and (keep is None or keep(r))]

    def wait(self, since: int, count: int, timeout_ms: float,
             keep: Optional[Callable[[dict], bool]] = None) -> tuple:
        """(records after ``since``, whether there are at least ``count``), once there are that many, after
        ``timeout_ms`` (at most MAX_WAIT_MS), or when the owner stops."""
        end = time.monotonic() + min(float(timeout_ms), MAX_WAIT_MS) / 1000.0
        with self.cond:
            while True:
                got = self.select(since, keep)
                left = end - time.monotonic()
                if len(got) >= count or left <= 0 or (self.stop is not None and self.stop.is_set()):
                    return got, len(got) >= count
                self.cond.wait(min(left, 0.5))

    def command(self, cmd: dict, keep: Optional[Callable[[dict], bool]] = None) -> Optional[dict]:
        """Answers "requests", "wait_requests" (at least "count" records after "since", bounded by
        "timeout_ms") and "clear_requests", else None.  ``keep`` narrows the records the command sees."""
        name = cmd.get("cmd")
        since = int(cmd.get("since", 0))
        if name == "requests":
            with self.cond:
                return {"ok": True, "requests": self.select(since, keep), "last": self.seq}
        if name == "wait_requests":
            with self.cond:
                got, ok = self.wait(since, int(cmd.get("count", 1)), cmd.get("timeout_ms", 10000), keep)
                reply = {"ok": ok, "requests": got, "last": self.seq}
            if not ok:
                reply["error"] = "timed out"
            return reply
        if name == "clear_requests":
            with self.cond:
                self.records = []
            return {"ok": True}
        return None


# ---- control channel --------------------------------------------------------------------------------

class ControlServer:
    """JSON-line control channel: one object per line in, ``handler(obj) -> obj`` per line out.

    The listener is bound by the constructor (``port`` is then known) and served from :meth:`start`.
    A fault in the handler or a line that is not a JSON object is answered with {"ok": false, ...};
    the channel stays open."""

    def __init__(self, handler: Callable[[dict], dict], host: str = LOOPBACK, port: int = 0) -> None:
        self.handler = handler
        self.sock = socket.create_server((host, port))
        self.port = self.sock.getsockname()[1]
        self.stopping = threading.Event()

    def start(self) -> "ControlServer":
        threading.Thread(target=self._accept, name="control-accept", daemon=True).start()
        return self

    def stop(self) -> None:
        self.stopping.set()
        try:
            self.sock.close()
        except OSError:
            pass

    def _accept(self) -> None:
        while not self.stopping.is_set():
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), name="control", daemon=True).start()

    def _answer(self, line: bytes) -> bytes:
        try:
            cmd = json.loads(line)
            if not isinstance(cmd, dict):
                raise ValueError("a command is a JSON object")
            text = dumps(self.handler(cmd))
        except Exception as exc:  # every fault is answered, never fatal
            text = dumps({"ok": False, "error": "%s: %s" % (type(exc).__name__, exc)})
        return text.encode() + b"\n"

    def _serve(self, conn: socket.socket) -> None:
        buf = b""
        with conn:
            while not self.stopping.is_set():
                try:
                    data = conn.recv(65536)
                except OSError:
                    return
                if not data:
                    return
                buf += data
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    if not line.strip():
                        continue
                    try:
                        conn.sendall(self._answer(line))
                    except OSError:
                        return
                if len(buf) > MAX_CONTROL_LINE:
                    return


class LoggedPeer:
    """Common ground of the peers that keep an event log and an error list (device simulator, discovery
    responder, relay forwarder): the lock guarding their state, the control channel, error reporting
    and the commands they share ("ping", "log", "wait", "clear_log", "errors", "clear_errors").

    A subclass sets ``label`` (the prefix of errors echoed to stderr), defines ``command(cmd)`` (which
    starts with :meth:`common_command`), and calls :meth:`start_control` / :meth:`stop_control` from its
    own ``start()`` / ``stop()``."""

    label = "peer"

    def __init__(self, control_host: str = LOOPBACK, control_port: int = 0, quiet: bool = False) -> None:
        self.control_host = control_host
        self.control_port = control_port
        self.quiet = quiet
        self.lock = threading.RLock()
        self.events = EventLog(self.lock)
        self.errors: list = []
        self.stopping = threading.Event()
        self.control: Optional[ControlServer] = None

    def start_control(self) -> None:
        self.control = ControlServer(self.command, self.control_host, self.control_port).start()
        self.control_port = self.control.port

    def stop_control(self) -> None:
        """Marks the peer as stopping and closes the control channel."""
        self.stopping.set()
        if self.control:
            self.control.stop()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    def error(self, text: str) -> None:
        with self.lock:
            self.errors.append(text)
        self.events.add({"what": "error", "text": text})
        if not self.quiet:
            print("%s: %s" % (self.label, text), file=sys.stderr, flush=True)

    def common_command(self, cmd: dict) -> Optional[dict]:
        """Answers the shared commands, else None."""
        name = cmd.get("cmd")
        if name == "ping":
            return {"ok": True}
        if name == "errors":
            with self.lock:
                return {"ok": True, "errors": list(self.errors)}
        if name == "clear_errors":
            with self.lock:
                self.errors.clear()
            return {"ok": True}
        return self.events.command(cmd)


# ---- lifetime -----------------------------------------------------------------------------------------

def add_lifetime_options(ap) -> None:
    """The entry scripts' option for use by hand: keep running when stdin ends."""
    ap.add_argument("--ignore-stdin", "--no-stdin", dest="ignore_stdin", action="store_true",
                    help="do not stop at end of file on stdin (for use by hand)")


def peer_options(description: str, port: bool = True) -> argparse.ArgumentParser:
    """The options of a service peer's entry script: --host, --port (for a peer whose listening port may
    be chosen), --control-port and the lifetime option.  The script adds its own and parses."""
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("--host", default=LOOPBACK)
    if port:
        ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--control-port", type=int, default=0)
    add_lifetime_options(ap)
    return ap


def serve_peer(args, info: dict, handler: Callable[[dict], dict], stop: Callable[[], None]) -> None:
    """The end of a service peer's entry script, once its listeners run: opens the control channel on
    ``args.control_port`` with ``handler``, prints the ready line (``info`` with "control") and runs until
    stopped (:func:`run_until_stopped`); then closes the control channel and calls ``stop``.  Does not
    return."""
    control = ControlServer(handler, port=args.control_port).start()

    def finish() -> None:
        control.stop()
        stop()

    run_until_stopped(dict(info, control=control.port), finish, watch_stdin=not args.ignore_stdin)


def _ignore_signal(_signum: int, _frame: Any) -> None:
    # Only the wake-up byte matters (see run_until_stopped); a signal during the clean-up changes nothing.
    pass


_wake_fd: Optional[int] = None


def arm_signals() -> None:
    """Arms SIGTERM and SIGINT as the peer's end.  An entry script calls this before it makes anything
    that needs clean-up, so that a signal at any time after (even before the ready line) leads to that
    clean-up in :func:`run_until_stopped`.  Idempotent."""
    global _wake_fd
    if _wake_fd is not None:
        return
    wake_r, wake_w = os.pipe()
    os.set_blocking(wake_w, False)
    signal.set_wakeup_fd(wake_w, warn_on_full_buffer=False)
    signal.signal(signal.SIGTERM, _ignore_signal)
    signal.signal(signal.SIGINT, _ignore_signal)
    _wake_fd = wake_r


def run_until_stopped(info: dict, on_exit: Optional[Callable[[], None]] = None,
                      watch_stdin: bool = True) -> None:
    """Prints the ready line, blocks until SIGTERM, SIGINT or end of file on stdin (only the signals when
    ``watch_stdin`` is false), runs ``on_exit`` and ends the process.

    The main thread itself waits, on stdin and on the signal wake-up pipe together: no thread is left
    holding stdin when the process ends, and a signal ends the wait at once however early it came (the
    signals are armed here at the latest, before the ready line, so a test that stops the peer right
    after reading that line still gets the clean-up).  The process ends with os._exit: connection
    threads are daemons that may sit in blocking calls, and nothing waits for them.  Exit status 0, or 1
    when ``on_exit`` failed."""
    arm_signals()
    wake_r = _wake_fd
    sys.stdout.write(dumps(info) + "\n")
    sys.stdout.flush()
    watched = [wake_r, 0] if watch_stdin else [wake_r]
    try:
        while True:
            ready = select.select(watched, [], [])[0]
            if wake_r in ready or (0 in ready and not os.read(0, 4096)):
                break
    except (OSError, ValueError):
        pass  # stdin unusable: the same as its end
    code = 0
    if on_exit is not None:
        try:
            on_exit()
        except Exception:
            import traceback
            traceback.print_exc()
            code = 1
    exit_now(code)


def exit_now(code: int = 0) -> None:
    """Ends the process without waiting for the daemon threads of open connections."""
    for f in (sys.stdout, sys.stderr):
        try:
            f.flush()
        except (OSError, ValueError):
            pass
    os._exit(code)


# ---- test side ----------------------------------------------------------------------------------------

class PeerClient:
    """Starts a peer program for a Python test, reads its ready line and talks to its control channel.

    Usage: ``with PeerClient("httpfake.py", "--tls") as peer: peer.info["port"]; peer.control({...})``.
    ``prefix`` goes before the interpreter (e.g. ["ip", "netns", "exec", NAME]); ``stderr`` is handed to
    subprocess.Popen (None: inherited)."""

    def __init__(self, script: str, *args: str, timeout: float = 20.0, prefix: Sequence[str] = (),
                 stderr: Any = None) -> None:
        import subprocess

        here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        self.proc = subprocess.Popen(list(prefix) + [sys.executable, os.path.join(here, script)] + list(args),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr)
        self._ctl: Optional[socket.socket] = None
        self._buf = b""
        self.info = self._ready(timeout)

    def _ready(self, timeout: float) -> dict:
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

    def _close_control(self) -> None:
        if self._ctl is not None:
            try:
                self._ctl.close()
            except OSError:
                pass
            self._ctl = None

    def end(self, timeout: float = 10.0) -> int:
        """Closes the peer's stdin (its cue to end) and returns its exit status; stops it the hard way
        and raises subprocess.TimeoutExpired when it is still running after ``timeout`` seconds."""
        import subprocess

        self._close_control()
        self.proc.stdin.close()
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise

    def terminate(self, timeout: float = 10.0) -> int:
        """Sends SIGTERM and returns the exit status (as :meth:`end` on a timeout)."""
        import subprocess

        self._close_control()
        self.proc.terminate()
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise

    def stop(self) -> None:
        import subprocess

        self._close_control()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                if f is not None:
                    f.close()
            except OSError:
                pass

    def __enter__(self) -> "PeerClient":
        return self

    def __exit__(self, *_exc: Any) -> None:
        self.stop()
