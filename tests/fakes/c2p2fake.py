#!/usr/bin/env python3
"""A media-capable device for the copy-to/play-to client: sessions over HTTP with JSON bodies, and a
fetcher that pulls the listed media from the phone's local HTTP server the way the device does.

    python3 tests/fakes/c2p2fake.py [--host 127.0.0.1] [--port 0] [--poll-hold-ms 3000]

Prints one JSON line {"port": P, "control": C} and runs until SIGTERM or end of file on stdin.  It is the
HTTP fake of tavfake/httpfake_core.py with the device's routes added, so every request is recorded and
the scripted "route" command can override any answer (newest route first).  The device:

    POST /playto | /copyto                  creates session N; the reply names its links:
        {"session": {"link": "/sN", "config": "/sN/config", "events": {"link": "/sN/events"},
                     "player": {"link": "/sN/player", "playlist": {"link": "/sN/player/playlist"}}}}
        ("copier" / "copylist" with "/sN/copier" and "/sN/copier/copylist" for copy-to)
    POST <object>/sN/<list link>            {"playlist"|"copylist": {"modifymethod": append | remove | clear |
                                            insertbefore | insertafter, "baseurl", "items", "fileid",
                                            "fileids"}} -> {"fileids": [...], "numberofitemsadded": n}
    PUT  <object>/sN/player|copier          {"state": playing | copying | paused | resume | stopped, ...}:
                                            queues a status event; starting fetches every listed item
                                            (once whole, then once per range of "fetch_ranges") and then
                                            queues the end-of-list event (and copier progress for copy-to;
                                            the end-of-list event only while "end_of_list" is on)
    GET  <object>/sN/config                 {"config": {...}}
    GET  <object>/sN/player/playlist ...    {"playlist"|"copylist": {"items": [...]}, "state": state}
    GET  <object>/sN/events                 long poll: answers {"events": [...]} as soon as events are
                                            queued, else after poll_hold_ms with an empty list
    DELETE <object>/sN                      closes the session
    GET  /capabilities                      {"capabilities": {"playto": {...}}}

Fetches go only to loopback addresses; each is recorded with its status, headers, length and SHA-256.

Commands (besides those of the HTTP fake: route, requests, wait_requests, ...):
    {"cmd": "c2p2_sessions"}                              -> {"sessions": [...]}
    {"cmd": "c2p2_event", "session": N, "event": {...}}   queue one raw item of the events list
    {"cmd": "c2p2_fail_events", "session": N, "status": 500}   the next events request fails
    {"cmd": "c2p2_fetches", "since": n}                   -> {"fetches": [...], "last": n}
    {"cmd": "c2p2_wait_fetches", "count": n, "since": n, "timeout_ms": t}
    {"cmd": "c2p2_fetch", "url": U, "range": R, "method": M}   one fetch now -> {"fetch": {...}}
    {"cmd": "c2p2_config", "poll_hold_ms": t, "fetch_ranges": ["bytes=0-99", ...], "caps": {...},
     "end_of_list": true|false, "times": true|false, "clock": {...} | null, "create_hold": NAME | null}
                                                          create_hold: the next creation makes its session,
                                                          then holds its reply until {"cmd": "release",
                                                          "name": NAME}
    {"cmd": "c2p2_progress", "session": N, "times": [s, ...], "state": S, "fileid": F}
                                                          one player status per time, queued together (they
                                                          reach the client in one events reply: a burst)
    {"cmd": "c2p2_refuse", "at": "create"|"start", "errorid": E, "status": 409, "count": 1,
     "takeover_passes": true|false}                       the next creations (POST /playto|/copyto) or starts
                                                          (PUT of "playing"/"copying") are refused with
                                                          {"error": {"errorid": E}}; a creation asking for
                                                          "takeover": 1 passes when takeover_passes is on

The player (play-to).  With "times" on, it keeps the current item and its position: a start names the item
and the time to start at ("fileid", "playbacktimeinsecs"), a pause keeps the position, a resume goes on
from it, and every player status says "currentfileid" (the current item, also for pause and resume) and
"playbacktimeinsecs" (whole seconds).  Without it a status names only the file id a request gave.  The
optional clock plays at the device's own pace: {"step_ms": M, "step_s": S, "lengths": {"<fileid>": L},
"default_length": L}: while playing an item with a length, the position moves on by S every M ms and each
step is reported; at the length the last report says playing at the length, then the next item starts at
0 when the start asked for auto-advance, else the player stops there (a stopped report, and the end of the
playlist while "end_of_list" is on).
"""

import base64
import hashlib
import json
import os
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake.httpfake_core import HttpFake  # noqa: E402
from tavfake.peerio import RequestLog, arm_signals, is_loopback, peer_options, serve_peer  # noqa: E402

MAX_FETCH = 64 * 1024 * 1024
MAX_HOLD_MS = 30000
FETCH_TIMEOUT_S = 20.0


def fetch(url: str, rng: str = "", method: str = "GET") -> dict:
    """One request to the phone's local server; the record of what came back."""
    import http.client  # here, not at the top: it brings the e-mail parser, which every start paid for

    record = {"url": url, "range": rng, "method": method, "time": time.time()}
    parts = urllib.parse.urlsplit(url)
    host = parts.hostname or ""
    if parts.scheme != "http" or not is_loopback(host):
        record["error"] = "refused: only http on loopback is fetched"
        return record
    conn = http.client.HTTPConnection(host, parts.port or 80, timeout=FETCH_TIMEOUT_S)
    try:
        headers = {"Range": rng} if rng else {}
        conn.request(method, parts.path or "/", headers=headers)
        resp = conn.getresponse()
        body = b""
        if method != "HEAD":
            while len(body) <= MAX_FETCH:
                piece = resp.read(65536)
                if not piece:
                    break
                body += piece
        record.update({"status": resp.status, "headers": [[k, v] for k, v in resp.getheaders()],
                       "length": len(body), "sha256": hashlib.sha256(body).hexdigest()})
        if len(body) <= 4096:
            record["body_b64"] = base64.b64encode(body).decode()
    except (OSError, http.client.HTTPException) as exc:
        record["error"] = "%s: %s" % (type(exc).__name__, exc)
    finally:
        conn.close()
    return record


class Session:
    def __init__(self, sid: int, kind: str, create: dict) -> None:
        self.id = sid
        self.kind = kind  # "playto" or "copyto"
        self.create = create
        self.items: list = []  # {"fileid", "link", "baseurl", ...}
        self.state = "stopped"
        self.events: list = []
        self.fail_next_poll = 0
        self.polls_waiting = 0
        self.max_polls_waiting = 0
        self.polls = 0
        self.closed = False
        self.current = ""  # the player's current file id (text)
        self.position = 0.0  # seconds into the current item
        self.autoadvance = 0
        self.clock_gen = 0  # a new clock thread makes the old one stop

    @property
    def player(self) -> str:
        return "player" if self.kind == "playto" else "copier"

    @property
    def listname(self) -> str:
        return "playlist" if self.kind == "playto" else "copylist"

    def links(self) -> dict:
        base = "/s%d" % self.id
        return {"session": {"link": base, "config": base + "/config", "events": {"link": base + "/events"},
                            self.player: {"link": base + "/" + self.player,
                                          self.listname: {"link": base + "/" + self.player + "/" + self.listname}}}}

    def summary(self) -> dict:
        return {"id": self.id, "kind": self.kind, "state": self.state, "closed": self.closed,
                "items": self.items, "create": self.create, "polls": self.polls,
                "polls_waiting": self.polls_waiting, "max_polls_waiting": self.max_polls_waiting,
                "queued_events": len(self.events), "current": self.current, "position": int(self.position)}


class Device:
    def __init__(self, fake: HttpFake, poll_hold_ms: int) -> None:
        self.fake = fake
        self.cond = threading.Condition()
        self.sessions: dict = {}
        self.next_id = 1
        self.poll_hold_ms = poll_hold_ms
        self.fetch_ranges = ["bytes=1-"]
        self.end_of_list = True
        self.times = False
        self.clock = None  # {"step_ms", "step_s", "lengths", "default_length"} or None
        self.refusals: list = []  # {"at", "errorid", "status", "count", "takeover_passes"}
        self.create_hold = None  # a hold name for the next creation's reply, or None
        self.fetches = RequestLog(self.cond, fake.stop_event)
        self.caps = {"capabilities": "photo,video", "maxsizeinmb": 512, "maxcopylistsize": 100}
        for word in ("playto", "copyto"):
            fake.add_route("/" + word, match="prefix", name=word,
                           handler=lambda req, w=word: self.handle_request(w, req))
        fake.add_route("/capabilities", method="GET", name="capabilities",
                       handler=lambda _req: {"json": {"capabilities": {"playto": dict(self.caps)}}})

    # ---- requests ---------------------------------------------------------------------------------

    @staticmethod
    def _error(status: int, errorid: int, text: str) -> dict:
        return {"status": status, "json": {"error": {"errorid": errorid, "errorstring": text,
                                                     "description": text}}}

    def handle_request(self, word: str, req: dict) -> dict:
        path = req["path"][len(word) + 1:]
        method = req["method"]
        body: dict = {}
        if req.get("body"):
            try:
                body = json.loads(req["body"])
            except ValueError:
                return self._error(400, 100, "body is not JSON")
        if not isinstance(body, dict):
            return self._error(400, 100, "body is not an object")
        if path == "" and method == "POST":
            refused = self._refusal("create", body)
            if refused is not None:
                return refused
            with self.cond:
                s = Session(self.next_id, word, body)
                self.next_id += 1
                self.sessions[s.id] = s
                hold, self.create_hold = self.create_hold, None
            reply = {"json": s.links()}
            if hold is not None:
                reply["hold"] = hold
            return reply
        parts = path.strip("/").split("/")
        if not parts[0].startswith("s") or not parts[0][1:].isdigit():
            return self._error(404, 404, "no such object")
        with self.cond:
            s = self.sessions.get(int(parts[0][1:]))
        if s is None or s.kind != word or s.closed:
            return self._error(404, 404, "no such session")
        rest = parts[1:]
        if rest == [] and method == "DELETE":
            with self.cond:
                s.closed = True
                self.cond.notify_all()
            return {"json": {}}
        if rest == ["events"] and method == "GET":
            return self._poll(s)
        if rest == ["config"] and method == "GET":
            return {"json": {"config": {"slideshowinterval": 5, "showprogressbarwhileplayback": 1,
                                        "sessiontimeout": 300, "eventtimeout": 15,
                                        "nbitemsperplaylistpage": 20}}}
        if rest == [s.player] and method == "PUT":
            return self._set_state(s, body)
        if rest == [s.player, s.listname]:
            if method == "GET":
                with self.cond:
                    return {"json": {s.listname: {"items": list(s.items)}, "state": s.state}}
            if method == "POST":
                return self._modify(s, body.get(s.listname))
        return self._error(405, 405, "not allowed")

    def _poll(self, s: Session) -> dict:
        end = time.monotonic() + min(self.poll_hold_ms, MAX_HOLD_MS) / 1000.0
        with self.cond:
            s.polls += 1
            if s.fail_next_poll:
                status, s.fail_next_poll = s.fail_next_poll, 0
                return self._error(status, 500, "events failed")
            s.polls_waiting += 1
            s.max_polls_waiting = max(s.max_polls_waiting, s.polls_waiting)
            try:
                while not s.events and not s.closed and not self.fake.stop_event.is_set():
                    left = end - time.monotonic()
                    if left <= 0:
                        break
                    self.cond.wait(min(left, 0.2))
                events, s.events = s.events, []
            finally:
                s.polls_waiting -= 1
        return {"json": {"events": events}}

    def queue_event(self, s: Session, event: dict) -> None:
        with self.cond:
            s.events.append(event)
            self.cond.notify_all()

    def _modify(self, s: Session, spec) -> dict:
        if not isinstance(spec, dict):
            return self._error(400, 101, "no list object")
        how = spec.get("modifymethod")
        with self.cond:
            ids = [str(i["fileid"]) for i in s.items]
            if how in ("append", "insertbefore", "insertafter"):
                new = [dict(item, baseurl=spec.get("baseurl", "")) for item in spec.get("items") or []]
                if how == "append":
                    at = len(s.items)
                else:
                    anchor = str(spec.get("fileid"))
                    if anchor not in ids:
                        return self._error(400, 102, "no such anchor")
                    at = ids.index(anchor) + (1 if how == "insertafter" else 0)
                s.items[at:at] = new
                return {"json": {"fileids": [str(i.get("fileid")) for i in new], "numberofitemsadded": len(new)}}
            if how == "remove":
                gone = [str(x) for x in spec.get("fileids") or []]
                s.items = [i for i in s.items if str(i["fileid"]) not in gone]
                return {"json": {"fileids": gone}}
            if how == "clear":
                s.items = []
                return {"json": {}}
        return self._error(400, 103, "unknown modify method")

    def _refusal(self, at: str, body: dict):
        """The scripted refusal of a creation or start, if one is due (it is used up)."""
        with self.cond:
            for r in self.refusals:
                if r["at"] != at or r["count"] == 0:
                    continue
                if at == "create" and r.get("takeover_passes") and body.get("takeover") in (1, "1", True):
                    continue
                if r["count"] > 0:
                    r["count"] -= 1
                return self._error(int(r.get("status", 409)), int(r["errorid"]), "refused by script")
        return None

    def _status(self, s: Session, body: dict) -> dict:
        """The player or copier status a request leads to."""
        if not self.times or s.kind != "playto":
            return {"state": s.state, "currentfileid": str(body.get("fileid", ""))}
        return {"state": s.state, "currentfileid": s.current, "playbacktimeinsecs": int(s.position)}

    def _set_state(self, s: Session, body: dict) -> dict:
        state = body.get("state")
        if state not in ("playing", "copying", "paused", "resume", "stopped"):
            return self._error(400, 201, "bad state")
        if state in ("playing", "copying"):
            refused = self._refusal("start", body)
            if refused is not None:
                return refused
        with self.cond:
            s.state = "playing" if state == "resume" and s.kind == "playto" else state
            if state == "resume" and s.kind == "copyto":
                s.state = "copying"
            if state == "playing" and "fileid" in body:
                fid = str(body["fileid"])
                if "playbacktimeinsecs" in body or fid != s.current:
                    s.position = float(body.get("playbacktimeinsecs") or 0)
                s.current = fid
                if "autoadvance" in body:
                    s.autoadvance = int(body.get("autoadvance") or 0)
            items = list(s.items)
            # Queued with the change, so a client that sees the new state in the summary has its status
            # report before anything queued later.
            self.queue_event(s, {"playerstatus" if s.kind == "playto" else "copierstatus": self._status(s, body)})
        if state in ("playing", "copying"):
            threading.Thread(target=self._fetch_all, args=(s, items), name="c2p2-fetch", daemon=True).start()
        if s.kind == "playto":
            self._restart_clock(s)
        return {"json": {}}

    # ---- the player's clock -----------------------------------------------------------------------

    def _length(self, fid: str):
        clock = self.clock or {}
        lengths = clock.get("lengths") or {}
        if fid in lengths:
            return float(lengths[fid])
        if clock.get("default_length") is not None:
            return float(clock["default_length"])
        return None

    def _restart_clock(self, s: Session) -> None:
        with self.cond:
            s.clock_gen += 1
            gen = s.clock_gen
            run = self.clock is not None and s.state == "playing" and self._length(s.current) is not None
        if run:
            threading.Thread(target=self._run_clock, args=(s, gen), name="c2p2-clock", daemon=True).start()

    def _run_clock(self, s: Session, gen: int) -> None:
        """Plays at the device's pace until the item (or, with auto-advance, the list) ends; bounded by the
        lengths, and stops at once when the session changes state, closes or the fake stops."""
        for _ in range(100000):
            with self.cond:
                clock = self.clock
                if clock is None or s.clock_gen != gen or s.closed or s.state != "playing":
                    return
                step_ms = max(0, int(clock.get("step_ms", 1000)))
            if self.fake.stop_event.wait(step_ms / 1000.0):
                return
            with self.cond:
                if self.clock is None or s.clock_gen != gen or s.closed or s.state != "playing":
                    return
                length = self._length(s.current)
                if length is None:
                    return
                s.position = min(length, s.position + float(clock.get("step_s", 1)))
                events = [{"playerstatus": {"state": "playing", "currentfileid": s.current,
                                            "playbacktimeinsecs": int(s.position)}}]
                done = s.position >= length
                if done:
                    ids = [str(i["fileid"]) for i in s.items]
                    nxt = ids.index(s.current) + 1 if s.current in ids else len(ids)
                    if s.autoadvance and nxt < len(ids):
                        s.current, s.position = ids[nxt], 0.0
                        events.append({"playerstatus": {"state": "playing", "currentfileid": s.current,
                                                        "playbacktimeinsecs": 0}})
                        done = self._length(s.current) is None
                    else:
                        s.state = "stopped"
                        events.append({"playerstatus": {"state": "stopped", "currentfileid": s.current,
                                                        "playbacktimeinsecs": int(s.position)}})
                        if self.end_of_list:
                            events.append({"playliststatus": {"endofplaylist": 1}})
                s.events.extend(events)
                self.cond.notify_all()
            if done:
                return

    # ---- fetching ---------------------------------------------------------------------------------

    def _fetch_all(self, s: Session, items: list) -> None:
        for n, item in enumerate(items):
            url = str(item.get("baseurl", "")) + str(item.get("link", ""))
            for rng in [""] + list(self.fetch_ranges):
                if self.fake.stop_event.is_set():
                    return
                record = fetch(url, rng)
                record.update({"session": s.id, "fileid": item.get("fileid"), "link": item.get("link")})
                self.fetches.add(record)
            if s.kind == "copyto":
                self.queue_event(s, {"copierstatus": {"state": "copying", "currentfileid": str(item.get("fileid")),
                                                      "copypercentage": (n + 1) * 100 // len(items)}})
        if not self.end_of_list or (s.kind == "playto" and self.clock is not None):
            return
        self.queue_event(s, {"playliststatus": {"endofplaylist": 1}} if s.kind == "playto"
                         else {"copyliststatus": {"endofcopylist": 1}})

    # ---- control ----------------------------------------------------------------------------------

    def _session(self, cmd: dict) -> Session:
        with self.cond:
            if "session" in cmd:
                return self.sessions[int(cmd["session"])]
            return self.sessions[max(self.sessions)]

    def handle(self, cmd: dict) -> dict:
        name = cmd.get("cmd")
        if name == "c2p2_sessions":
            with self.cond:
                return {"ok": True, "sessions": [s.summary() for s in self.sessions.values()]}
        if name == "c2p2_event":
            self.queue_event(self._session(cmd), cmd["event"])
            return {"ok": True}
        if name == "c2p2_fail_events":
            s = self._session(cmd)
            with self.cond:
                s.fail_next_poll = int(cmd.get("status", 500))
            return {"ok": True}
        if name == "c2p2_fetches":
            with self.cond:
                return {"ok": True, "fetches": self.fetches.select(int(cmd.get("since", 0))),
                        "last": self.fetches.seq}
        if name == "c2p2_wait_fetches":
            with self.cond:
                got, ok = self.fetches.wait(int(cmd.get("since", 0)), int(cmd.get("count", 1)),
                                            cmd.get("timeout_ms", 10000))
                return {"ok": ok, "fetches": got, "last": self.fetches.seq}
        if name == "c2p2_progress":
            s = self._session(cmd)
            with self.cond:
                fid = str(cmd.get("fileid", s.current))
                state = cmd.get("state", "playing")
                for t in cmd.get("times") or []:
                    s.current, s.position = fid, float(t)
                    s.events.append({"playerstatus": {"state": state, "currentfileid": fid,
                                                      "playbacktimeinsecs": int(t)}})
                self.cond.notify_all()
            return {"ok": True}
        if name == "c2p2_refuse":
            if cmd.get("at") not in ("create", "start") or "errorid" not in cmd:
                return {"ok": False, "error": "at (create|start) and errorid are needed"}
            with self.cond:
                self.refusals.append({"at": cmd["at"], "errorid": int(cmd["errorid"]),
                                      "status": int(cmd.get("status", 409)), "count": int(cmd.get("count", 1)),
                                      "takeover_passes": bool(cmd.get("takeover_passes", False))})
            return {"ok": True}
        if name == "c2p2_fetch":
            return {"ok": True, "fetch": fetch(cmd["url"], cmd.get("range", ""), cmd.get("method", "GET"))}
        if name == "c2p2_config":
            with self.cond:
                if "poll_hold_ms" in cmd:
                    self.poll_hold_ms = int(cmd["poll_hold_ms"])
                if "fetch_ranges" in cmd:
                    self.fetch_ranges = list(cmd["fetch_ranges"])
                if "caps" in cmd:
                    self.caps = dict(cmd["caps"])
                if "end_of_list" in cmd:
                    self.end_of_list = bool(cmd["end_of_list"])
                if "times" in cmd:
                    self.times = bool(cmd["times"])
                if "clock" in cmd:
                    self.clock = dict(cmd["clock"]) if cmd["clock"] else None
                if "create_hold" in cmd:
                    self.create_hold = None if cmd["create_hold"] is None else str(cmd["create_hold"])
            return {"ok": True}
        return self.fake.handle(cmd)


def main() -> int:
    ap = peer_options(__doc__.split("\n")[0])
    ap.add_argument("--poll-hold-ms", type=int, default=3000)
    args = ap.parse_args()
    arm_signals()
    fake = HttpFake(args.host, args.port)
    info = fake.start()
    device = Device(fake, args.poll_hold_ms)
    serve_peer(args, info, device.handle, fake.stop)
    return 0


if __name__ == "__main__":
    sys.exit(main())
