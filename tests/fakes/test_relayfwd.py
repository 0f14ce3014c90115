"""Tests of the relay forwarder in front of the device simulator."""

import os
import socket
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from tavfake import control as C  # noqa: E402
from tavfake import devsim_core, relay  # noqa: E402
from tavfake.peerio import PeerClient  # noqa: E402
from test_devsim import KEY, PASSWORD, ROT, TIMEOUT, MiniClient  # noqa: E402


def read_http_reply(sock):
    """Reads an instance reply the way the client does: up to the blank line, then the body."""
    buf = b""
    for _ in range(100):
        if b"\r\n\r\n" in buf:
            break
        chunk = sock.recv(32)
        if not chunk:
            break
        buf += chunk
    head, _, body = buf.partition(b"\r\n\r\n")
    length = None
    for line in head.split(b"\r\n")[1:]:
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    for _ in range(100):
        if length is not None and len(body) >= length:
            break
        chunk = sock.recv(4096 if length is None else length - len(body))
        if not chunk:
            break
        body += chunk
    return head.decode(), body.decode()


def read_reply_in_steps(sock, step):
    """Reads an instance reply into at most 1024 bytes: 32 bytes first, then ``step`` bytes more at a time
    (fewer only at the end of the reply) until the blank line and the body have arrived.  Returns the
    reply and the size of the last step."""
    def more(n):
        got = b""
        while len(got) < n:
            chunk = sock.recv(n - len(got))
            if not chunk:
                break
            got += chunk
        return got

    buf = more(32)
    last = len(buf)
    while b"\r\n\r\n" not in buf and len(buf) < 1024:
        chunk = sock.recv(step)  # at most step bytes; blocks until at least one arrives
        if not chunk:
            break
        buf += chunk
        last = len(chunk)
    head, _, body = buf.partition(b"\r\n\r\n")
    length = int(head.split(b"Content-Length: ")[1].split(b"\r\n")[0]) if b"Content-Length: " in head else 0
    buf += more(length - len(body))
    return buf, last


class RelayCase(unittest.TestCase):
    instance = None

    def setUp(self):
        self.sim = devsim_core.Simulator(client_key=KEY.hex(), rotation=ROT, password=PASSWORD,
                                         quiet=True).start()
        self.fwd = relay.Forwarder(("127.0.0.1", self.sim.port), instance=self.instance,
                                   quiet=True).start()
        self.socks = []

    def tearDown(self):
        for s in self.socks:
            s.close()
        self.fwd.stop()
        self.sim.stop()

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.fwd.port), timeout=TIMEOUT)
        self.socks.append(s)
        return s

    def errors(self):
        return self.fwd.command({"cmd": "errors"})["errors"]


class PipeTest(RelayCase):
    def test_session_through_the_relay(self):
        c = MiniClient(self.fwd.port)
        self.addCleanup(c.close)
        self.assertEqual(c.open().status, 0)
        c.key_exchange()
        self.assertEqual(c.request(C.MSG_PING).status, 0)
        c.close()
        closed = self.fwd.command({"cmd": "wait", "match": {"what": "closed"}})["entries"][0]
        self.assertGreater(closed["to_target"], 200)
        self.assertGreater(closed["to_client"], 32)
        self.assertEqual(self.errors(), [])

    def test_drop_closes_both_sides(self):
        c = MiniClient(self.fwd.port)
        self.addCleanup(c.close)
        c.open()
        self.assertEqual(self.fwd.command({"cmd": "drop"})["count"], 1)
        with self.assertRaises((EOFError, ConnectionError)):
            c.recv()
        self.assertTrue(self.sim.command({"cmd": "wait", "match": {"what": "disconnect"}})["ok"])


class InstanceTest(RelayCase):
    instance = {"answer": True}

    def test_instance_then_session(self):
        s = self.connect()
        s.sendall(relay.instance_line("c0ffee", "player", "127.0.0.1"))
        head, body = read_http_reply(s)
        self.assertTrue(head.startswith("HTTP/1.1 200 "))
        self.assertIn("Content-Length: 0", head)
        logged = self.fwd.command({"cmd": "log", "match": {"what": "instance"}})["entries"][0]
        self.assertEqual((logged["client_id"], logged["connection_type"], logged["host"]),
                         ("c0ffee", "player", "127.0.0.1"))
        s.sendall(C.ident_text("control", 0))
        s.sendall(C.encode(C.MSG_OPEN, C.open_request("admin", PASSWORD), seq=1, fixed_key=KEY))
        reply = C.Reader(s).read_message(KEY, None)[0]
        self.assertEqual((reply.type, reply.status), (C.MSG_OPEN, 0))

    def test_refusal_and_reply_variants(self):
        cases = [
            ({"status": 403, "body": "<code>0x1064</code>"}, "403", "<code>0x1064</code>"),
            ({"status": 200, "chunk": 32, "chunk_delay_ms": 5}, "200", ""),
            ({"status": 503, "content_length": False}, "503", "<code>RELAY_REFUSED</code>"),
        ]
        for settings, status, body in cases:
            with self.subTest(settings=settings):
                self.assertTrue(self.fwd.command(dict(settings, cmd="instance", answer=True))["ok"])
                s = self.connect()
                s.sendall(relay.instance_line("id", "player", "127.0.0.1"))
                head, got = read_http_reply(s)
                self.assertEqual(head.split(" ")[1], status)
                self.assertEqual(got, body)
                self.assertEqual(("Content-Length" in head), settings.get("content_length", True))
                if status != "200":
                    self.assertEqual(s.recv(10), b"")

    def test_held_body_is_not_sent_with_the_head(self):
        # The head arrives whole (its blank line included), without the body.
        self.assertTrue(self.fwd.command({"cmd": "instance", "answer": True, "status": 403,
                                          "body": "<code>BUSY</code>", "chunk": 7, "hold_body": True})["ok"])
        s = self.connect()
        s.sendall(relay.instance_line("id", "player", "127.0.0.1"))
        head = b""
        while b"\r\n\r\n" not in head:
            piece = s.recv(64)
            self.assertTrue(piece, "closed before the head's end: %r" % head)
            head += piece
        self.assertTrue(head.endswith(b"\r\n\r\n"), head)
        self.assertTrue(head.startswith(b"HTTP/1.1 403 "), head)
        self.assertNotIn(b"BUSY", head)
        s.close()

    def test_reply_lengths(self):
        # Default replies are a multiple of 32 bytes and at least 64, whole or in 32-byte pieces, so a
        # reader asking for 32 bytes at a time never waits for bytes that do not come.
        cases = [
            ({"status": 200}, None),
            ({"status": 200, "chunk": 32, "chunk_delay_ms": 5}, None),
            ({"status": 403, "body": "<code>0x1064</code>"}, None),
            ({"status": 503, "content_length": False}, None),
            ({"status": 200, "length": 200}, 200),
            ({"status": 200, "length": 45}, 45),      # padded after the reason
            ({"status": 403, "length": 100, "body": "<code>X</code>"}, 100),
        ]
        for settings, length in cases:
            with self.subTest(settings=settings):
                self.assertTrue(self.fwd.command(dict(settings, cmd="instance", answer=True))["ok"])
                s = self.connect()
                s.sendall(relay.instance_line("id", "player", "127.0.0.1"))
                reply, _ = read_reply_in_steps(s, 32)
                if length is None:
                    self.assertEqual(len(reply) % 32, 0)
                    self.assertGreaterEqual(len(reply), 64)
                else:
                    self.assertEqual(len(reply), length)
                self.assertEqual(reply.split(b" ")[1], str(settings["status"]).encode())
                logged = self.fwd.command({"cmd": "log", "match": {"what": "instance"}})["entries"][-1]
                self.assertEqual(logged["length"], len(reply))
        self.assertFalse(self.fwd.command({"cmd": "instance", "answer": True, "length": 20})["ok"])
        self.assertFalse(self.fwd.command({"cmd": "instance", "answer": True, "short_tail": 32})["ok"])

    def test_short_tail_after_the_first_32_bytes(self):
        for tail in (6, 17, 31):
            with self.subTest(tail=tail):
                self.assertTrue(self.fwd.command({"cmd": "instance", "answer": True, "short_tail": tail})["ok"])
                s = self.connect()
                s.sendall(relay.instance_line("id", "player", "127.0.0.1"))
                reply, last = read_reply_in_steps(s, 1024)  # at least 1 more byte at a time
                self.assertEqual(len(reply), 32 + tail)
                self.assertTrue(reply.startswith(b"HTTP/1.1 200 "))
                self.assertLessEqual(last, tail)
                # The session goes on behind the reply.
                s.sendall(C.ident_text("control", 0))
                s.sendall(C.encode(C.MSG_OPEN, C.open_request("admin", PASSWORD), seq=1, fixed_key=KEY))
                self.assertEqual(C.Reader(s).read_message(KEY, None)[0].status, 0)

    def test_bad_request_line_is_refused_loudly(self):
        s = self.connect()
        s.sendall(b"GET /relayinstance/clientid/x HTTP/1.1\r\n\r\n")
        self.assertEqual(s.recv(10), b"")
        self.assertIn("not a relay-instance request", self.errors()[0])


class ProcessTest(unittest.TestCase):
    def test_entry_script(self):
        with devsim_core.Simulator(client_key=KEY.hex(), rotation=ROT, password=PASSWORD,
                                   quiet=True) as sim:
            with PeerClient("relayfwd.py", "--target", "127.0.0.1:%d" % sim.port, "--quiet") as peer:
                c = MiniClient(peer.info["port"])
                self.assertEqual(c.open().status, 0)
                c.close()
                self.assertEqual(peer.end(), 0)
            with PeerClient("relayfwd.py", "--target", "127.0.0.1:%d" % sim.port, "--answer-instance",
                            "--instance-short-tail", "9", "--quiet") as peer:
                s = socket.create_connection(("127.0.0.1", peer.info["port"]), timeout=TIMEOUT)
                self.addCleanup(s.close)
                s.sendall(relay.instance_line("id", "player", "127.0.0.1"))
                self.assertEqual(len(read_reply_in_steps(s, 1024)[0]), 41)
                self.assertEqual(peer.end(), 0)


if __name__ == "__main__":
    unittest.main()
