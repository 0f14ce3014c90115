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


if __name__ == "__main__":
    unittest.main()
