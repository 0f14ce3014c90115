"""Tests of the plumbing every peer shares (tavfake/peerio.py): the lifetime of each entry script and the
JSON-line control channel."""

import json
import os
import random
import signal
import socket
import subprocess
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from tavfake.peerio import ControlServer, PeerClient  # noqa: E402

TIMEOUT = 10.0


def peer_commands():
    """Every entry script with the arguments it needs to come up on its own."""
    host = "127.%d.%d.%d" % (random.randint(1, 254), random.randint(0, 255), random.randint(1, 254))
    return [("devsim.py", ["--quiet"]),
            ("discovery.py", ["--host", host, "--quiet"]),
            ("relayfwd.py", ["--target", "127.0.0.1:9", "--quiet"]),
            ("httpfake.py", []),
            ("connectproxy.py", [])]


class LifetimeTest(unittest.TestCase):
    def start(self, script, args):
        peer = PeerClient(script, *args, stderr=subprocess.PIPE)
        self.addCleanup(peer.stop)
        self.assertEqual(peer.control({"cmd": "ping"}), {"ok": True})
        return peer

    def assertCleanEnd(self, peer, code):
        # A clean end is status 0 with nothing on stderr (no traceback, no interpreter abort at exit).
        self.assertEqual(code, 0)
        self.assertEqual(peer.proc.stderr.read().decode(errors="replace"), "")

    def test_every_peer_ends_cleanly_at_stdin_eof_sigterm_and_sigint(self):
        for script, args in peer_commands():
            for way in ("stdin", "sigterm", "sigint"):
                with self.subTest(peer=script, way=way):
                    peer = self.start(script, args)
                    if way == "stdin":
                        code = peer.end(TIMEOUT)
                    else:
                        peer.proc.send_signal(signal.SIGTERM if way == "sigterm" else signal.SIGINT)
                        code = peer.proc.wait(TIMEOUT)
                    self.assertCleanEnd(peer, code)

    def test_ignore_stdin_keeps_the_peer_until_a_signal(self):
        for script, args, flag in (("devsim.py", ["--quiet"], "--ignore-stdin"),
                                   ("httpfake.py", [], "--no-stdin")):
            with self.subTest(peer=script):
                peer = self.start(script, args + [flag])
                peer.proc.stdin.close()
                # Still answering after its stdin ended (the channel is answered by the live process).
                self.assertEqual(peer.control({"cmd": "ping"}), {"ok": True})
                self.assertIsNone(peer.proc.poll())
                self.assertCleanEnd(peer, peer.terminate(TIMEOUT))


class ControlServerTest(unittest.TestCase):
    def setUp(self):
        def handler(cmd):
            if cmd.get("cmd") == "fail":
                raise KeyError("boom")
            if cmd.get("cmd") == "unwritable":
                return {"ok": True, "value": object()}
            return {"ok": True, "echo": cmd.get("id")}

        self.server = ControlServer(handler).start()
        self.addCleanup(self.server.stop)

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.server.port), timeout=TIMEOUT)
        self.addCleanup(s.close)
        return s, s.makefile("rb")

    def test_faults_are_answered_and_the_channel_stays_open(self):
        s, f = self.connect()
        cases = [(b'{"cmd": "fail"}', "KeyError"),
                 (b'{"cmd": "unwritable"}', "TypeError"),
                 (b"[1, 2]", "a command is a JSON object"),
                 (b"{not json", "JSONDecodeError")]
        for line, error in cases:
            with self.subTest(line=line):
                s.sendall(line + b"\n")
                reply = json.loads(f.readline())
                self.assertFalse(reply["ok"])
                self.assertIn(error, reply["error"])
        s.sendall(b'{"id": 5}\n')
        self.assertEqual(json.loads(f.readline()), {"ok": True, "echo": 5})

    def test_lines_split_and_batched_across_sends(self):
        s, f = self.connect()
        s.sendall(b'{"id"')
        s.sendall(b': 1}\n\n{"id": 2}\n{"id": 3}\n')
        self.assertEqual([json.loads(f.readline())["echo"] for _ in range(3)], [1, 2, 3])

    def test_concurrent_connections(self):
        errors = []

        def client(n):
            try:
                with socket.create_connection(("127.0.0.1", self.server.port), timeout=TIMEOUT) as s:
                    f = s.makefile("rb")
                    for i in range(50):
                        s.sendall(json.dumps({"id": n * 1000 + i}).encode() + b"\n")
                        got = json.loads(f.readline())
                        if got != {"ok": True, "echo": n * 1000 + i}:
                            errors.append(got)
            except Exception as e:  # collected and asserted below
                errors.append(repr(e))

        threads = [threading.Thread(target=client, args=(n,)) for n in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        self.assertEqual(errors, [])


if __name__ == "__main__":
    unittest.main()
