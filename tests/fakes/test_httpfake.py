"""Tests of the HTTP fake (tests/fakes/httpfake.py) with the standard library as the client."""

import base64
import http.client
import json
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import unittest
import unittest.mock
import urllib.error
import urllib.request
import zlib

from tavfake.devsim_core import default_config
from tavfake.peerio import PeerClient
from tavfake.peertest import PeerTestCase

TIMEOUT = 20.0


def raw_exchange(port, request: bytes, timeout=TIMEOUT) -> bytes:
    """Send raw request bytes and read until the server closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request)
        out = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return out
            out += chunk


class HttpFakeTest(PeerTestCase):
    peer_script = "httpfake.py"
    peer_args = ("--tls",)

    def setUp(self):
        self.ctl({"cmd": "reset_routes"})
        self.ctl({"cmd": "clear_requests"})

    def route(self, path, reply=None, **kw):
        cmd = {"cmd": "route", "path": path}
        if reply is not None:
            cmd["reply"] = reply
        cmd.update(kw)
        return self.ctl(cmd)["id"]

    def get(self, path, method="GET", body=None, headers=None, port=None):
        conn = http.client.HTTPConnection("127.0.0.1", port or self.port, timeout=TIMEOUT)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            r = conn.getresponse()
            return r.status, r.getheaders(), r.read()
        finally:
            conn.close()

    def requests(self, path=None):
        cmd = {"cmd": "requests"}
        if path:
            cmd["path"] = path
        return self.ctl(cmd)["requests"]


class Scripting(HttpFakeTest):
    def test_status_headers_body_and_request_log(self):
        self.route("/a", {"status": 201, "headers": [["X-One", "1"], ["X-One", "2"]], "body": "hello"},
                   method="POST")
        status, headers, body = self.get("/a?x=1&y=%20z", "POST", b"payload", {"X-Test": "t"})
        self.assertEqual((status, body), (201, b"hello"))
        self.assertEqual([v for k, v in headers if k == "X-One"], ["1", "2"])
        (req,) = self.requests("/a")
        self.assertEqual((req["method"], req["path"], req["query"], req["body"]),
                         ("POST", "/a", "x=1&y=%20z", "payload"))
        self.assertEqual(req["args"], [["x", "1"], ["y", " z"]])
        self.assertIn(["X-Test", "t"], req["headers"])
        self.assertEqual(base64.b64decode(req["body_b64"]), b"payload")
        self.assertEqual(self.get("/a")[0], 404)  # the route is for POST only

    def test_replies_in_order_and_times(self):
        self.route("/seq", replies=[{"status": 500}, {"status": 503}, {"body": "last"}])
        self.assertEqual([self.get("/seq")[0] for _ in range(4)], [500, 503, 200, 200])
        self.route("/x", {"body": "base"}, match="prefix")
        self.route("/x/once", {"body": "first"}, times=1)
        self.assertEqual([self.get("/x/once")[2] for _ in range(2)], [b"first", b"base"])

    def test_gzip_bodies(self):
        text = b"gzip me " * 1000
        cases = {
            "plain member": {"gzip": True},
            "with file name": {"gzip": True, "gzip_name": "a.txt"},
        }
        for label, extra in cases.items():
            with self.subTest(label):
                self.route("/gz", dict(body=text.decode(), **extra))
                _, headers, body = self.get("/gz")
                self.assertIn(("Content-Encoding", "gzip"), headers)
                self.assertEqual(body[3], 0x08 if "gzip_name" in extra else 0)
                self.assertEqual(zlib.decompress(body, 31), text)
        # Header cut after byte 3 and the trailer alone, each piece in its own write.
        self.route("/gzsplit", {"gzip": True, "body": text.decode(), "split_at": [3, -8], "segment_delay_ms": 5})
        raw = raw_exchange(self.port, b"GET /gzsplit HTTP/1.1\r\nConnection: close\r\n\r\n")
        self.assertEqual(zlib.decompress(raw.partition(b"\r\n\r\n")[2], 31), text)
        self.route("/gzch", {"gzip": True, "body": text.decode(), "chunked": True, "split_at": [1, 10, -8]})
        raw = raw_exchange(self.port, b"GET /gzch HTTP/1.1\r\nConnection: close\r\n\r\n")
        body = raw.partition(b"\r\n\r\n")[2]
        self.assertTrue(body.startswith(b"1\r\n\x1f\r\n9\r\n"))
        self.assertIn(b"\r\n8\r\n", body)
        self.assertEqual(zlib.decompress(self.get("/gzch")[2], 31), text)
        self.route("/gzbad", {"gzip": True, "gzip_corrupt": True, "body": "x" * 100})
        with self.assertRaises(zlib.error):
            zlib.decompress(self.get("/gzbad")[2], 31)

    def test_chunked_with_split_points(self):
        self.route("/ch", {"body": "0123456789abcdef", "chunks": [1, 5, 3], "chunk_delay_ms": 10})
        raw = raw_exchange(self.port, b"GET /ch HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        head, _, body = raw.partition(b"\r\n\r\n")
        self.assertIn(b"Transfer-Encoding: chunked", head)
        self.assertEqual(body, b"1\r\n0\r\n5\r\n12345\r\n3\r\n678\r\n7\r\n9abcdef\r\n0\r\n\r\n")
        self.assertEqual(self.get("/ch")[2], b"0123456789abcdef")
        # The rest after the first chunk waits for its release.
        self.route("/chheld", {"body": "0123456789", "chunks": [4], "rest_hold": "rest"})
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT)
        try:
            sock.sendall(b"GET /chheld HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            got = b""
            while not got.endswith(b"4\r\n0123\r\n"):
                part = sock.recv(4096)
                self.assertTrue(part, got)
                got += part
            sock.settimeout(0.2)
            with self.assertRaises(socket.timeout):
                sock.recv(4096)
            self.assertTrue(self.ctl({"cmd": "release", "name": "rest"})["ok"])
            sock.settimeout(TIMEOUT)
            while not got.endswith(b"0\r\n\r\n"):
                part = sock.recv(4096)
                self.assertTrue(part, got)
                got += part
        finally:
            sock.close()
        self.assertTrue(got.endswith(b"4\r\n0123\r\n6\r\n456789\r\n0\r\n\r\n"), got)

    def test_wrong_content_length(self):
        self.route("/long", {"body": "abc", "content_length": 10})
        with self.assertRaises(http.client.IncompleteRead):
            self.get("/long")
        self.route("/short", {"body": "abcdef", "content_length": 2})
        self.assertEqual(self.get("/short")[2], b"ab")
        self.route("/none", {"body": "abcdef", "content_length": None, "close": True})
        raw = raw_exchange(self.port, b"GET /none HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertNotIn(b"Content-Length", raw)
        self.assertTrue(raw.endswith(b"\r\n\r\nabcdef"))

    def test_interim_blocks_and_raw_lines(self):
        self.route("/i", {"continue": True, "interim": [{"status": 102, "reason": "Processing"}],
                          "raw_headers": ["Content-Encoding:gzip", "NoColonHere"], "body": "b"})
        raw = raw_exchange(self.port, b"GET /i HTTP/1.1\r\nConnection: close\r\n\r\n")
        self.assertTrue(raw.startswith(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"
                                       b"HTTP/1.1 200 OK\r\n"), raw)
        self.assertIn(b"\r\nContent-Encoding:gzip\r\nNoColonHere\r\n", raw)
        self.route("/rh", {"raw_head": "HTTP/1.1 2x0 Broken\r\nX\r\n\r\n", "body": "z", "close": True})
        self.assertEqual(raw_exchange(self.port, b"GET /rh HTTP/1.1\r\n\r\n"), b"HTTP/1.1 2x0 Broken\r\nX\r\n\r\nz")

    def test_expect_100_continue(self):
        self.route("/up", {"body": "got it"}, method="PUT")
        with socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT) as s:
            s.sendall(b"PUT /up HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n")
            self.assertEqual(s.recv(100), b"HTTP/1.1 100 Continue\r\n\r\n")
            s.sendall(b"DATA")
            reply = b""
            while not reply.endswith(b"got it"):
                reply += s.recv(4096)
        self.assertEqual(self.requests("/up")[0]["body"], "DATA")

    def test_chunked_request_body(self):
        self.route("/post", {"body": "ok"}, method="POST")
        raw = raw_exchange(self.port, b"POST /post HTTP/1.1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                                      b"3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n")
        self.assertTrue(raw.endswith(b"ok"))
        self.assertEqual(self.requests("/post")[0]["body"], "abcde")

    def test_redirect(self):
        self.route("/old", {"location": "http://127.0.0.1:%d/new" % self.port})
        self.route("/new", {"body": "moved here"})
        with urllib.request.urlopen("http://127.0.0.1:%d/old" % self.port, timeout=TIMEOUT) as r:
            self.assertEqual(r.read(), b"moved here")
        self.assertEqual([q["path"] for q in self.requests()], ["/old", "/new"])

    def test_close_reset_cut_and_slow(self):
        self.route("/close", {"action": "close"})
        with self.assertRaises(http.client.RemoteDisconnected):
            self.get("/close")
        self.route("/cut", {"body": "0123456789", "cut": 4})
        with self.assertRaises(http.client.IncompleteRead) as ctx:
            self.get("/cut")
        self.assertEqual(ctx.exception.partial, b"0123")
        self.route("/slow", {"delay_ms": 3000, "body": "late"})
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=0.3)
        conn.request("GET", "/slow")
        with self.assertRaises(socket.timeout):
            conn.getresponse()
        conn.close()
        # A held reply waits for its release, whichever comes first.
        self.route("/held", {"hold": "h1", "body": "released"})
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=0.3)
        conn.request("GET", "/held")
        with self.assertRaises(socket.timeout):
            conn.getresponse()
        conn.close()
        self.assertTrue(self.ctl({"cmd": "release", "name": "h1"})["ok"])
        self.assertEqual(self.get("/held")[2], b"released")
        self.ctl({"cmd": "release", "name": "h2"})
        self.route("/early", {"hold": "h2", "body": "at once"})
        self.assertEqual(self.get("/early")[2], b"at once")
        self.route("/hang", {"action": "hang", "hang_ms": 5000})
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=0.3)
        conn.request("GET", "/hang")
        with self.assertRaises(socket.timeout):
            conn.getresponse()
        conn.close()

    def test_trickle_and_segments_keep_the_reply(self):
        self.route("/t", {"body": "abcdefgh", "trickle": {"bytes": 3, "delay_ms": 1}})
        self.assertEqual(self.get("/t")[2], b"abcdefgh")
        self.route("/s", {"body": "abcdefgh", "segments": [1, 1, 2], "segment_delay_ms": 5})
        self.assertEqual(self.get("/s")[2], b"abcdefgh")

    def test_keep_alive_and_bad_requests(self):
        self.route("/k", {"body": "k"})
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT)
        for _ in range(3):
            conn.request("GET", "/k")
            self.assertEqual(conn.getresponse().read(), b"k")
        conn.close()
        self.assertEqual(len({r["conn"] for r in self.requests("/k")}), 1)
        self.assertTrue(raw_exchange(self.port, b"NONSENSE\r\n\r\n").startswith(b"HTTP/1.1 400"))
        self.assertTrue(raw_exchange(self.port, b"GET / HTTP/1.1\r\nNoColon\r\n\r\n").startswith(b"HTTP/1.1 400"))

    def test_wait_requests(self):
        self.route("/w", {"body": "w"})
        t = threading.Thread(target=lambda: [self.get("/w") for _ in range(3)])
        t.start()
        got = self.peer.control({"cmd": "wait_requests", "path": "/w", "count": 3, "timeout_ms": 10000})
        t.join(TIMEOUT)
        self.assertTrue(got["ok"])
        self.assertEqual(len(got["requests"]), 3)
        got = self.peer.control({"cmd": "wait_requests", "path": "/never", "count": 1, "timeout_ms": 100})
        self.assertFalse(got["ok"])

    def test_concurrent_clients(self):
        self.route("/c", {"body": "c", "delay_ms": 20})
        statuses = []
        lock = threading.Lock()

        def client():
            for _ in range(5):
                s = self.get("/c")[0]
                with lock:
                    statuses.append(s)

        threads = [threading.Thread(target=client) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(TIMEOUT)
        self.assertEqual(statuses, [200] * 40)
        self.assertEqual(len(self.requests("/c")), 40)


class Tls(HttpFakeTest):
    def test_https_trust_and_names(self):
        self.route("/secure", {"body": "s"})
        ctx = ssl.create_default_context(cafile=self.peer.info["ca_file"])
        url = "https://%s:%d/secure"
        with urllib.request.urlopen(url % ("127.0.0.1", self.peer.info["tls_port"]), context=ctx,
                                    timeout=TIMEOUT) as r:
            self.assertEqual(r.read(), b"s")
        with urllib.request.urlopen(url % ("localhost", self.peer.info["tls_port"]), context=ctx,
                                    timeout=TIMEOUT) as r:
            self.assertEqual(r.read(), b"s")
        for key in ("tls_untrusted_port", "tls_wronghost_port"):
            with self.subTest(key), self.assertRaises(urllib.error.URLError) as err:
                urllib.request.urlopen(url % ("127.0.0.1", self.peer.info[key]), context=ctx, timeout=TIMEOUT)
            self.assertIsInstance(err.exception.reason, ssl.SSLCertVerificationError)
        (req,) = self.requests("/secure")[:1]
        self.assertTrue(req["tls"])


class SharedPki(unittest.TestCase):
    """TLS peers of one test program (SE_PEER_PKI_DIR names its folder) share one PKI: made once by
    whichever starts first, even when they start together, and copied into a folder of each peer's own that
    goes with the peer."""

    def test_peers_started_together_share_one_ca_in_folders_of_their_own(self):
        base = tempfile.mkdtemp(prefix="se-peer-pki-test-")
        self.addCleanup(shutil.rmtree, base, True)
        peers, lock = [], threading.Lock()

        def start():
            peer = PeerClient("httpfake.py", "--tls")
            with lock:
                peers.append(peer)

        with unittest.mock.patch.dict(os.environ, {"SE_PEER_PKI_DIR": base}):
            threads = [threading.Thread(target=start) for _ in range(4)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(TIMEOUT)
        for peer in peers:
            self.addCleanup(peer.stop)
        self.assertEqual(len(peers), 4)
        # One shared PKI, no half-made one left by the peers that lost the race, a folder for each peer.
        self.assertEqual(sorted(os.listdir(base)), sorted(["peer-%d" % p.proc.pid for p in peers] + ["pki"]))
        with open(os.path.join(base, "pki", "ca.pem"), "rb") as f:
            shared_ca = f.read()
        cafile = peers[0].info["ca_file"]
        ctx = ssl.create_default_context(cafile=cafile)
        for peer in peers:
            with self.subTest(peer=peer.proc.pid):
                self.assertEqual(os.path.dirname(peer.info["ca_file"]),
                                 os.path.join(base, "peer-%d" % peer.proc.pid))
                with open(peer.info["ca_file"], "rb") as f:
                    self.assertEqual(f.read(), shared_ca)
                url = "https://127.0.0.1:%d/" % peer.info["tls_port"]
                with urllib.request.urlopen(url, context=ctx, timeout=TIMEOUT) as r:
                    self.assertEqual(r.status, 200)
                for key in ("tls_untrusted_port", "tls_wronghost_port"):
                    with self.assertRaises(urllib.error.URLError) as err:
                        urllib.request.urlopen("https://127.0.0.1:%d/" % peer.info[key], context=ctx,
                                               timeout=TIMEOUT)
                    self.assertIsInstance(err.exception.reason, ssl.SSLCertVerificationError)
        for peer in peers:
            self.assertEqual(peer.terminate(), 0)
        self.assertFalse(os.path.exists(cafile))  # each copy goes with its peer
        self.assertEqual(os.listdir(base), ["pki"])  # the shared PKI stays for the program's next peers


class Services(HttpFakeTest):
    FID = "0123456789ABCDEF0123456789ABCDEF"

    def test_configuration_document(self):
        path = "/configservices/rest/v2/configuration/product/tpm-iphone/version/2.5/device/abc.json"
        doc = json.loads(self.get(path)[2])
        sets = {s["name"]: {r["name"]: r for r in s["r"]} for s in doc["config"]["set"]}
        base = "http://127.0.0.1:%d" % self.port
        self.assertEqual(sets["connection"]["tavrabox-connection-properties"]["content"],
                         base + "/rest/v1/tavrabox/{finderId}.json")
        self.assertIn("tb-health-check-url", sets["connection"])
        self.assertEqual(sets["streaming-compatibility"]["min-firmware-birch"]["streaming-allowed"], "1")
        # The device simulator's model is listed with a minimum its firmware meets, and no legacy mark.
        ident = default_config("test")["identity"]
        model = sets["streaming-compatibility"]["min-firmware-pecan"]
        self.assertEqual(ident["signature"], [0, 0, 16])
        self.assertEqual(model["streaming-allowed"], "1")
        self.assertNotIn("legacy-box", model)
        self.assertLessEqual(tuple(int(p) for p in model["content"].split(".")), tuple(ident["firmware"]))
        self.ctl({"cmd": "config_set", "version": "2.5"})
        self.ctl({"cmd": "config_resource", "set": "connection", "name": "bolt-enabled", "content": "1"})
        doc = json.loads(self.get(path)[2])
        self.assertEqual(doc["config"]["version"], "2.5")
        conn = next(s for s in doc["config"]["set"] if s["name"] == "connection")
        self.assertIn({"name": "bolt-enabled", "content": "1", "type": "string"}, conn["r"])
        self.ctl({"cmd": "config_set", "body": "{not json", "status": 200})
        self.assertEqual(self.get(path)[2], b"{not json")
        self.ctl({"cmd": "config_set", "reset": True})
        self.assertEqual(json.loads(self.get(path)[2])["config"]["version"], "1.0")
        # A held document waits for its release.
        self.ctl({"cmd": "config_set", "hold": "config"})
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=0.3)
        conn.request("GET", path)
        with self.assertRaises(socket.timeout):
            conn.getresponse()
        conn.close()
        self.assertTrue(self.ctl({"cmd": "release", "name": "config"})["ok"])
        self.assertEqual(json.loads(self.get(path)[2])["config"]["version"], "1.0")
        self.ctl({"cmd": "config_set", "hold": None})

    def test_lookup_modes(self):
        path = "/rest/v1/tavrabox/%s.json" % self.FID.lower()
        self.assertEqual(self.get(path)[0], 404)
        rec = self.ctl({"cmd": "lookup_set", "finder_id": self.FID, "address": "127.0.0.1", "port": 5555})["record"]
        status, _, body = self.get(path)
        got = json.loads(body)
        self.assertEqual((status, got["deviceAddress"], got["devicePort"]), (200, "127.0.0.1", 5555))
        self.assertEqual(got["connectionModes"][0]["id"], 1)
        self.assertEqual(got, rec)
        for mode, expected in (("404", 404), ("405", 405)):
            self.ctl({"cmd": "lookup_set", "finder_id": self.FID, "mode": mode})
            self.assertEqual(self.get(path)[0], expected)
        self.ctl({"cmd": "lookup_set", "finder_id": self.FID, "mode": "notjson"})
        with self.assertRaises(ValueError):
            json.loads(self.get(path)[2])
        self.ctl({"cmd": "lookup_set", "finder_id": self.FID, "mode": "slow", "delay_ms": 3000})
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=0.3)
        conn.request("GET", path)
        with self.assertRaises(socket.timeout):
            conn.getresponse()
        conn.close()
        # A held record (any mode) waits for its release, whichever comes first.
        for mode, status in (("ok", 200), ("reply_404", 404)):
            with self.subTest(mode):
                hold = "lookup-" + mode
                self.ctl({"cmd": "lookup_set", "finder_id": self.FID, "mode": mode, "hold": hold, "port": 5555})
                conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=0.3)
                conn.request("GET", path)
                with self.assertRaises(socket.timeout):
                    conn.getresponse()
                conn.close()
                self.assertTrue(self.ctl({"cmd": "release", "name": hold})["ok"])
                status_got, _, body = self.get(path)
                self.assertEqual(status_got, status)
                if status == 200:
                    self.assertEqual(json.loads(body)["devicePort"], 5555)

    def test_lookup_modes_as_the_clients_http_layer_ends_them(self):
        # curl is the same HTTP library the client uses: its exit code says whether the transfer
        # completed (0), failed on receiving (56) or timed out (28); http_code is the status it got.
        if not shutil.which("curl"):
            self.skipTest("no curl program")
        url = "http://127.0.0.1:%d/rest/v1/tavrabox/%s.json" % (self.port, self.FID.lower())
        cases = [
            ({"mode": "ok"}, 0, "200"),
            ({"mode": "reply_404"}, 0, "404"),
            ({"mode": "404"}, 0, "404"),
            ({"mode": "reply_405"}, 0, "405"),
            ({"mode": "reply_status", "status": 500}, 0, "500"),
            ({"mode": "notjson"}, 0, "200"),
            ({"mode": "empty"}, 0, "200"),
            ({"mode": "fail_404"}, 56, "404"),
            ({"mode": "fail_405"}, 56, "405"),
            ({"mode": "fail_status", "status": 503}, 56, "503"),
            ({"mode": "reset"}, 56, "000"),
            ({"mode": "stall", "delay_ms": 5000}, 28, "000"),
        ]
        for settings, exit_code, http_code in cases:
            with self.subTest(settings):
                self.ctl(dict(settings, cmd="lookup_set", finder_id=self.FID))
                limit = "1.5" if settings["mode"] == "stall" else "20"  # the stall holds 5 s
                r = subprocess.run(["curl", "-s", "-o", "/dev/null", "-m", limit, "-w", "%{http_code}",
                                    "-H", "Connection: close", url], capture_output=True, text=True,
                                   timeout=TIMEOUT + 10)
                self.assertEqual((r.returncode, r.stdout), (exit_code, http_code))
        self.assertFalse(self.peer.control({"cmd": "lookup_set", "finder_id": self.FID, "mode": "x"})["ok"])

    def test_reset_after_the_head(self):
        self.route("/r", {"status": 404, "body": "0123456789", "reset_after_body_bytes": 4})
        with socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT) as s:
            s.sendall(b"GET /r HTTP/1.1\r\n\r\n")
            got = b""
            with self.assertRaises(ConnectionResetError):
                for _ in range(100):
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    got += chunk
        head, _, body = got.partition(b"\r\n\r\n")
        self.assertTrue(head.startswith(b"HTTP/1.1 404 "))
        self.assertIn(b"Content-Length: 10", head)
        self.assertEqual(body, b"0123")

    def test_wan_echo(self):
        self.ctl({"cmd": "wan_set", "ip": "203.0.113.9"})
        status, headers, body = self.get("/")
        self.assertEqual((status, body), (200, b"ok"))
        raw = raw_exchange(self.port, b"GET / HTTP/1.1\r\nConnection: close\r\n\r\n")
        self.assertIn(b"\r\nCLIENT_WAN_IP: 203.0.113.9\r\n", raw)
        self.ctl({"cmd": "wan_set", "header": False})
        self.assertNotIn(b"CLIENT_WAN_IP", raw_exchange(self.port, b"GET / HTTP/1.1\r\nConnection: close\r\n\r\n"))
        self.ctl({"cmd": "wan_set", "header": True})

    def test_relay_start_and_stop(self):
        start = ('/relaymanager/v1/relayrequest/finderid/%s/operation/start/clienttype/2.json'
                 '?productSignature="000200"&session_id="12"' % self.FID.lower())
        status, _, body = self.get(start)
        self.assertEqual(status, 503)
        self.assertEqual(json.loads(body)["error"]["code"], "0x1064")
        self.ctl({"cmd": "relay_set", "sp_port": 6000, "client_id": "c9"})
        got = json.loads(self.get(start)[2])
        self.assertEqual((got["clientId"], got["serverIp"], got["spPort"], got["errorCode"]),
                         ("c9", "127.0.0.1", 6000, "0"))
        req = self.requests("/relaymanager")[-1]
        self.assertEqual(req["args"], [["productSignature", '"000200"'], ["session_id", '"12"']])
        self.assertEqual(self.get("/sms/rest/v1/relayrequest/clientid/c9/operation/stop/rmip/127.0.0.1.json")[0], 200)

    def test_health_and_device_list(self):
        path = "/rest/v1/tavraboxhealth/" + self.FID.lower()
        self.assertEqual(json.loads(self.get(path)[2]), {"healthData": []})
        self.ctl({"cmd": "health_set", "finder_id": self.FID, "status_code": "0x9001"})
        self.assertEqual(json.loads(self.get(path)[2]),
                         {"healthData": [{"id": self.FID.lower(), "statusCode": "0x9001"}]})
        self.ctl({"cmd": "health_set", "finder_id": self.FID, "reply": {"json": {"healthData": {"id": "x"}}}})
        self.assertEqual(json.loads(self.get(path)[2]), {"healthData": {"id": "x"}})
        devices = [{"finderid": self.FID, "name": "Box", "lanIp": "127.0.0.1", "devicePort": 5555,
                    "productSignature": "1a", "lastUpdated": "Mon, 01 Jan 2024 00:00:00 GMT"}]
        self.ctl({"cmd": "vornex_set", "devices": devices})
        self.assertEqual(json.loads(self.get("/rest/v1/tavraboxes/discover.json")[2]), devices)

    def test_analytics_collector(self):
        for q in ("finder_id=abc&outcome=1&", "disconnect_method=4&session_length=12&"):
            status, headers, body = self.get("/analytics.gif?" + q)
            self.assertEqual(status, 200)
            self.assertTrue(body.startswith(b"GIF89a"))
        records = self.ctl({"cmd": "analytics"})["records"]
        self.assertEqual([r["fields"] for r in records],
                         [[["finder_id", "abc"], ["outcome", "1"]],
                          [["disconnect_method", "4"], ["session_length", "12"]]])

    def test_routes_override_builtins(self):
        self.route("/rest/v1/tavraboxes/discover.json", {"status": 500})
        self.assertEqual(self.get("/rest/v1/tavraboxes/discover.json")[0], 500)
        self.ctl({"cmd": "reset_routes"})
        self.assertEqual(self.get("/rest/v1/tavraboxes/discover.json")[0], 200)


if __name__ == "__main__":
    unittest.main()
