"""Tests of the CONNECT proxy fake (tests/fakes/connectproxy.py): scripted replies, request records and
the tunnel to a loopback target."""

import base64
import socket
import threading
import unittest

from tavfake.peertest import PeerTestCase

TIMEOUT = 20.0


class EchoServer:
    """A loopback target that sends a greeting, then echoes what it receives."""

    def __init__(self, greeting=b""):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.greeting = greeting
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                c, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._echo, args=(c,), daemon=True).start()

    def _echo(self, c):
        with c:
            try:
                if self.greeting:
                    c.sendall(self.greeting)
                while True:
                    d = c.recv(65536)
                    if not d:
                        return
                    c.sendall(d)
            except OSError:
                return

    def close(self):
        self.sock.close()


def read_head(s):
    """Read until the blank line of the proxy's reply; returns (head, bytes after it)."""
    buf = b""
    while b"\r\n\r\n" not in buf:
        chunk = s.recv(4096)
        if not chunk:
            return buf, b""
        buf += chunk
    head, rest = buf.split(b"\r\n\r\n", 1)
    return head + b"\r\n\r\n", rest


def read_n(s, n, have=b""):
    out = have
    while len(out) < n:
        chunk = s.recv(4096)
        if not chunk:
            break
        out += chunk
    return out


class ProxyTest(PeerTestCase):
    peer_script = "connectproxy.py"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.echo = EchoServer()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.echo.close()

    def setUp(self):
        self.ctl({"cmd": "clear_scripts"})
        self.ctl({"cmd": "clear_requests"})

    def connect(self, target=None, auth=None):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT)
        target = target or "127.0.0.1:%d" % self.echo.port
        host = target.rpartition(":")[0]
        req = "CONNECT %s HTTP/1.0\r\nHost: %s\r\n" % (target, host)
        if auth:
            req += "Proxy-authorization: Basic %s\r\n" % base64.b64encode(auth.encode()).decode()
        s.sendall((req + "\r\n").encode())
        return s

    def test_reply_variants(self):
        table = [
            ({"reply": "http10_200"}, b"HTTP/1.0 200 Connection established\r\n\r\n", b"", True),
            ({"reply": "http11_200"}, b"HTTP/1.1 200 Connection established\r\n\r\n", b"", True),
            ({"reply": "http10_200", "headers": ["Proxy-agent: tavfake"]},
             b"HTTP/1.0 200 Connection established\r\nProxy-agent: tavfake\r\n\r\n", b"", True),
            ({"reply": "407"}, b"HTTP/1.0 407 Proxy Authentication Required\r\n"
                               b"Proxy-Authenticate: Basic realm=\"tavfake\"\r\n\r\n", b"", False),
            ({"reply": "http10_200", "segments": [5, 3, 1], "segment_delay_ms": 20},
             b"HTTP/1.0 200 Connection established\r\n\r\n", b"", True),
            ({"reply": "http10_200", "trailing": "EXTRA"}, b"HTTP/1.0 200 Connection established\r\n\r\n",
             b"EXTRA", True),
            ({"reply_text": "HTTP/1.0 200 OK\r\n\r\nXY", "segments": [7]}, b"HTTP/1.0 200 OK\r\n\r\n", b"XY", True),
        ]
        for script, head, trailing, tunnel in table:
            with self.subTest(script):
                self.ctl(dict(script, cmd="script"))
                with self.connect() as s:
                    got_head, rest = read_head(s)
                    self.assertEqual(got_head, head)
                    self.assertEqual(read_n(s, len(trailing), rest), trailing)
                    if tunnel:
                        s.sendall(b"ping through the tunnel")
                        self.assertEqual(read_n(s, 23), b"ping through the tunnel")
                    else:
                        self.assertEqual(s.recv(10), b"")

    def test_request_record(self):
        with self.connect(auth="user:p@ss:word") as s:
            read_head(s)
            s.sendall(b"abc")
            read_n(s, 3)
        got = self.ctl({"cmd": "wait_requests", "count": 1})["requests"][0]
        target = "127.0.0.1:%d" % self.echo.port
        self.assertEqual(got["request_line"], "CONNECT %s HTTP/1.0" % target)
        self.assertEqual((got["host"], got["port"]), ("127.0.0.1", self.echo.port))
        self.assertIn(["Host", "127.0.0.1"], got["headers"])
        self.assertIn("\r\nProxy-authorization: Basic %s\r\n" % base64.b64encode(b"user:p@ss:word").decode(),
                      got["request"])
        self.assertEqual((got["auth"]["user"], got["auth"]["password"]), ("user", "p@ss:word"))
        self.assertEqual(got["result"], "tunnel")

    def test_refuses_targets_outside_loopback(self):
        # The proxy answers 403 before it would connect anywhere; "refused_target" records that.
        for target in ("10.1.2.3:80", "localhost:80", "192.168.0.1:%d" % self.echo.port):
            with self.subTest(target), self.connect(target) as s:
                head, _ = read_head(s)
                self.assertTrue(head.startswith(b"HTTP/1.0 403"))
        results = [r["result"] for r in self.ctl({"cmd": "requests"})["requests"]]
        self.assertEqual(results, ["refused_target"] * 3)

    def test_close_hang_and_unreachable_target(self):
        self.ctl({"cmd": "script", "action": "close"})
        with self.connect() as s:
            self.assertEqual(s.recv(10), b"")
        self.ctl({"cmd": "script", "action": "hang", "hang_ms": 5000})
        with self.connect() as s:
            s.settimeout(0.3)
            with self.assertRaises(socket.timeout):
                s.recv(10)
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        closed.close()  # nothing listens there now
        with self.connect("127.0.0.1:%d" % port) as s:
            self.assertTrue(read_head(s)[0].startswith(b"HTTP/1.0 502"))

    def test_default_script_and_queue(self):
        self.ctl({"cmd": "default", "reply": "http11_200"})
        self.ctl({"cmd": "script", "reply": "407"})
        try:
            with self.connect() as s:
                self.assertTrue(read_head(s)[0].startswith(b"HTTP/1.0 407"))
            with self.connect() as s:
                self.assertTrue(read_head(s)[0].startswith(b"HTTP/1.1 200"))
        finally:
            self.ctl({"cmd": "default"})
        self.assertFalse(self.peer.control({"cmd": "script", "reply": "999"})["ok"])

    def test_concurrent_tunnels(self):
        errors = []

        def client(i):
            try:
                with self.connect() as s:
                    read_head(s)
                    for k in range(20):
                        msg = b"client %d message %d;" % (i, k)
                        s.sendall(msg)
                        if read_n(s, len(msg)) != msg:
                            errors.append(i)
            except OSError as exc:
                errors.append(exc)

        threads = [threading.Thread(target=client, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(TIMEOUT)
        self.assertEqual(errors, [])
        got = self.ctl({"cmd": "wait_requests", "count": 8})["requests"]
        self.assertEqual(len(got), 8)


if __name__ == "__main__":
    unittest.main()
