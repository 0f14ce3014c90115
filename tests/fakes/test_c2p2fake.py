"""Tests of the media-capable device fake (tests/fakes/c2p2fake.py) with the standard library as client."""

import hashlib
import http.server
import json
import threading
import time
import unittest
import urllib.request

from tavfake.peerio import PeerClient

TIMEOUT = 20.0
MEDIA = bytes(range(256)) * 40  # 10240 bytes


class _Media(http.server.BaseHTTPRequestHandler):
    """A tiny stand-in for the phone's local server: whole files and single ranges."""

    def do_GET(self):
        rng = self.headers.get("Range")
        data, status = MEDIA, 200
        if rng:
            first = int(rng.split("=")[1].split("-")[0])
            data, status = MEDIA[first:], 206
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *_args):
        pass


def call(port, method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=data, method=method)
    try:
        with urllib.request.urlopen(req, timeout=TIMEOUT) as resp:
            return resp.status, json.loads(resp.read() or b"{}")
    except urllib.error.HTTPError as err:
        return err.code, json.loads(err.read() or b"{}")


class C2P2FakeTest(unittest.TestCase):
    def setUp(self):
        self.peer = PeerClient("c2p2fake.py", "--poll-hold-ms", "300")
        self.port = self.peer.info["port"]
        self.media = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Media)
        threading.Thread(target=self.media.serve_forever, daemon=True).start()

    def tearDown(self):
        self.media.shutdown()
        self.media.server_close()
        self.peer.stop()

    def test_session_links_list_and_fetches(self):
        status, created = call(self.port, "POST", "/playto", {"deviceid": "d", "devicename": "n", "takeover": 0})
        self.assertEqual(status, 200)
        links = created["session"]
        self.assertEqual(links["player"]["playlist"]["link"], "/s1/player/playlist")
        base = "http://127.0.0.1:%d/vivavid/" % self.media.server_address[1]
        status, added = call(self.port, "POST", "/playto/s1/player/playlist",
                             {"playlist": {"modifymethod": "append", "baseurl": base,
                                           "items": [{"fileid": "0", "link": "a.mp4"}]}})
        self.assertEqual((status, added["numberofitemsadded"]), (200, 1))
        self.assertEqual(call(self.port, "PUT", "/playto/s1/player", {"state": "playing"})[0], 200)
        got = self.peer.control({"cmd": "c2p2_wait_fetches", "count": 2, "timeout_ms": 10000})
        self.assertTrue(got["ok"])
        whole, ranged = got["fetches"]
        self.assertEqual((whole["status"], whole["sha256"]), (200, hashlib.sha256(MEDIA).hexdigest()))
        self.assertEqual((ranged["status"], ranged["length"]), (206, len(MEDIA) - 1))
        # The status event and the end of the list come through the long poll.
        kinds = set()
        for _ in range(10):
            _, events = call(self.port, "GET", "/playto/s1/events")
            kinds |= {k for e in events["events"] for k in e}
            if "playliststatus" in kinds:
                break
        self.assertEqual(kinds, {"playerstatus", "playliststatus"})

    def test_end_of_list_held_back(self):
        self.assertTrue(self.peer.control({"cmd": "c2p2_config", "end_of_list": False})["ok"])
        call(self.port, "POST", "/playto", {"deviceid": "d", "devicename": "n", "takeover": 0})
        base = "http://127.0.0.1:%d/vivavid/" % self.media.server_address[1]
        call(self.port, "POST", "/playto/s1/player/playlist",
             {"playlist": {"modifymethod": "append", "baseurl": base, "items": [{"fileid": "0", "link": "a"}]}})
        call(self.port, "PUT", "/playto/s1/player", {"state": "playing"})
        self.assertTrue(self.peer.control({"cmd": "c2p2_wait_fetches", "count": 2, "timeout_ms": 10000})["ok"])
        kinds = set()
        for _ in range(3):  # bounded: each poll is held at most 300 ms
            _, events = call(self.port, "GET", "/playto/s1/events")
            kinds |= {k for e in events["events"] for k in e}
        self.assertEqual(kinds, {"playerstatus"})

    def test_poll_failure_and_close(self):
        call(self.port, "POST", "/copyto", {})
        self.peer.control({"cmd": "c2p2_fail_events", "status": 500})
        self.assertEqual(call(self.port, "GET", "/copyto/s1/events")[0], 500)
        self.assertEqual(call(self.port, "GET", "/copyto/s1/events"), (200, {"events": []}))
        self.assertEqual(call(self.port, "DELETE", "/copyto/s1")[0], 200)
        status, reply = call(self.port, "GET", "/copyto/s1/config")
        self.assertEqual((status, reply["error"]["errorid"]), (404, 404))

    def test_fetches_only_loopback(self):
        got = self.peer.control({"cmd": "c2p2_fetch", "url": "http://192.0.2.1:5000/vivavid/x"})
        self.assertIn("refused", got["fetch"]["error"])

    def _open(self, items):
        call(self.port, "POST", "/playto", {"deviceid": "d", "devicename": "n", "takeover": 0})
        base = "http://127.0.0.1:%d/vivavid/" % self.media.server_address[1]
        call(self.port, "POST", "/playto/s1/player/playlist",
             {"playlist": {"modifymethod": "append", "baseurl": base,
                           "items": [{"fileid": str(i), "link": "v%d" % i} for i in items]}})

    def _statuses(self, until, polls=40):
        """Player statuses and list ends from the long poll until one satisfies until (bounded polls)."""
        seen = []
        for _ in range(polls):
            _, events = call(self.port, "GET", "/playto/s1/events")
            for e in events["events"]:
                if "playerstatus" in e:
                    p = e["playerstatus"]
                    seen.append((p["state"], p["currentfileid"], p.get("playbacktimeinsecs")))
                elif "playliststatus" in e:
                    seen.append(("end",))
            if seen and until(seen):
                break
        return seen

    def test_player_times(self):
        # Start at 3 s, pause, resume, then a burst of progress reports: each status names the current item
        # and its whole seconds.
        self.peer.control({"cmd": "c2p2_config", "times": True, "end_of_list": False})
        self._open([0, 1])
        call(self.port, "PUT", "/playto/s1/player",
             {"fileid": 1, "autoadvance": 0, "playbacktimeinsecs": 3, "state": "playing"})
        call(self.port, "PUT", "/playto/s1/player", {"state": "paused"})
        call(self.port, "PUT", "/playto/s1/player", {"state": "resume"})
        self.assertTrue(self.peer.control({"cmd": "c2p2_progress", "times": [4, 5, 7]})["ok"])
        seen = self._statuses(lambda s: s[-1][2] == 7)
        self.assertEqual(seen, [("playing", "1", 3), ("paused", "1", 3), ("playing", "1", 3),
                                ("playing", "1", 4), ("playing", "1", 5), ("playing", "1", 7)])

    def test_clock_plays_to_the_end(self):
        # At the fastest pace: without auto-advance the item plays to its length and the player stops
        # there; with auto-advance the next item follows and the list ends after it.
        cases = [(0, [0, 1], [("playing", "0", t) for t in (0, 1, 2, 3)] + [("stopped", "0", 3), ("end",)]),
                 (1, [0, 1], [("playing", "0", t) for t in (0, 1, 2, 3)] +
                  [("playing", "1", t) for t in (0, 1, 2)] + [("stopped", "1", 2), ("end",)])]
        for auto, items, expected in cases:
            with self.subTest(auto=auto):
                self.tearDown()
                self.setUp()
                self.peer.control({"cmd": "c2p2_config", "times": True,
                                   "clock": {"step_ms": 1, "step_s": 1, "lengths": {"0": 3, "1": 2}}})
                self._open(items)
                call(self.port, "PUT", "/playto/s1/player",
                     {"fileid": 0, "autoadvance": auto, "playbacktimeinsecs": 0, "state": "playing"})
                self.assertEqual(self._statuses(lambda s: s[-1] == ("end",)), expected)

    def test_refusals(self):
        # A busy device refuses creations with 203 until one asks to take over; a start is refused once.
        self.assertFalse(self.peer.control({"cmd": "c2p2_refuse", "at": "later", "errorid": 1})["ok"])
        self.peer.control({"cmd": "c2p2_refuse", "at": "create", "errorid": 203, "count": -1,
                           "takeover_passes": True})
        self.peer.control({"cmd": "c2p2_refuse", "at": "start", "errorid": 205, "status": 403})
        for _ in range(2):
            status, reply = call(self.port, "POST", "/playto", {"deviceid": "d", "takeover": 0})
            self.assertEqual((status, reply["error"]["errorid"]), (409, 203))
        status, reply = call(self.port, "POST", "/playto", {"deviceid": "d", "takeover": 1})
        self.assertEqual((status, reply["session"]["link"]), (200, "/s1"))
        status, reply = call(self.port, "PUT", "/playto/s1/player", {"fileid": 0, "state": "playing"})
        self.assertEqual((status, reply["error"]["errorid"]), (403, 205))
        self.assertEqual(call(self.port, "PUT", "/playto/s1/player", {"fileid": 0, "state": "playing"})[0], 200)

    def test_create_hold(self):
        # The held creation has made its session before its reply leaves; the next one is not held.
        self.peer.control({"cmd": "c2p2_config", "create_hold": "create"})
        got = {}
        creator = threading.Thread(
            target=lambda: got.update(reply=call(self.port, "POST", "/playto", {"deviceid": "d"})))
        creator.start()
        sessions = []
        for _ in range(500):  # bounded: at most about five seconds
            sessions = self.peer.control({"cmd": "c2p2_sessions"})["sessions"]
            if sessions:
                break
            time.sleep(0.01)
        self.assertEqual([s["id"] for s in sessions], [1])
        self.assertNotIn("reply", got)
        self.peer.control({"cmd": "release", "name": "create"})
        creator.join(10)
        self.assertEqual((got["reply"][0], got["reply"][1]["session"]["link"]), (200, "/s1"))
        self.assertEqual(call(self.port, "POST", "/playto", {"deviceid": "d"})[1]["session"]["link"], "/s2")
        self.assertEqual(call(self.port, "DELETE", "/playto/s1")[0], 200)


if __name__ == "__main__":
    unittest.main()
