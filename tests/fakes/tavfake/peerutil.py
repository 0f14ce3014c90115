"""Plumbing shared by the peers: the event log with waiting, the JSON-line control server, and the
start-up line / lifetime rules (one JSON line on stdout; run until SIGTERM or stdin EOF)."""

import copy
import json
import os
import signal
import socket
import sys
import threading
import time

MAX_LOG = 20000
MAX_WAIT_MS = 120000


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
    """Numbered log entries; readers select by number and subset match, or wait for matches."""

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
        """Answers the log commands every peer shares ("log", "wait", "clear_log"), else None."""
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


class ControlServer:
    """JSON-line control channel: one object per line in, handler(obj) -> object per line out."""

    def __init__(self, host, port, handler):
        self.handler = handler
        self.sock = socket.create_server((host, port))
        self.port = self.sock.getsockname()[1]
        self.stopping = threading.Event()

    def start(self):
        threading.Thread(target=self._loop, daemon=True).start()
        return self

    def stop(self):
        self.stopping.set()
        try:
            self.sock.close()
        except OSError:
            pass

    def _loop(self):
        while not self.stopping.is_set():
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._client, args=(conn,), daemon=True).start()

    def _client(self, conn):
        with conn, conn.makefile("rwb") as f:
            for line in f:
                line = line.strip()
                if not line:
                    continue
                try:
                    reply = self.handler(json.loads(line))
                except Exception as e:  # every failure is an answer, never a dropped channel
                    reply = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
                try:
                    f.write((json.dumps(reply) + "\n").encode())
                    f.flush()
                except OSError:
                    return


class _Stop(Exception):
    pass


def _raise_stop(*_):
    raise _Stop()


def run_until_stopped(info: dict, ignore_stdin=False):
    """Prints the start-up line and blocks until SIGTERM, SIGINT or stdin EOF.

    The main thread itself reads stdin (a signal handler interrupts that read at once), so no
    thread is left holding stdin when the process ends."""
    try:
        signal.signal(signal.SIGTERM, _raise_stop)
        signal.signal(signal.SIGINT, _raise_stop)
        print(json.dumps(info), flush=True)
        if ignore_stdin:
            while True:
                signal.pause()
        else:
            while sys.stdin.buffer.read1(4096):
                pass
    except (_Stop, OSError, ValueError):
        pass
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        signal.signal(signal.SIGINT, signal.SIG_DFL)


def exit_now(code: int = 0):
    """Ends the process without waiting for the daemon threads of open connections."""
    for f in (sys.stdout, sys.stderr):
        try:
            f.flush()
        except (OSError, ValueError):
            pass
    os._exit(code)
