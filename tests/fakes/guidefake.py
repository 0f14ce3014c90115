#!/usr/bin/env python3
"""Guide search service fake: the HTTP fake (tavfake/httpfake_core.py) with a search index of programmes.

    python3 tests/fakes/guidefake.py [--host 127.0.0.1]

Serves plain HTTP on loopback ("port") and prints one JSON line {"port", "control"}; runs until SIGTERM or
end of stdin.  Search paths: /solr/select (the configuration's default) and /solr/live/select (the
client's own default); others with "guide_paths".  The HTTP fake's other services stay, and its
configuration document gains the set "epg" (resources "hostname", "port", "urlresource") naming this
fake.

A search is a GET in the select syntax the client speaks, one 4-hour slot at a time:

    <path>?q=headend_device_ids:<headend>&rows=1000
          &fq=(tms_channel_no:<a>+OR+tms_channel_no:<b>...)+AND+(start_date_time:[$sdate-720MINUTES+TO+
              $sdate%2B$durationMINUTES])+AND+(end_date_time:[$sdate+TO+*])
          &sdate=YYYY-MM-DDThh:mm:ssZ&duration=<minutes>&fl=<fields>&sort=start_date_time+asc
          &cl=title:<n>+description:<n>&wt=json

The fake checks every parameter against that shape (a headend term may carry backslash escapes, which
it removes) and records what it found wrong in its error list ("guide_errors"; such a request is
answered 400).  A good search is answered from the fixture table: the documents of the headend whose
"tms_channel_no" is one of the channels, that start between sdate - 720 minutes and sdate + duration and
end at or after sdate (both ends included), sorted by start time, at most rows of them, with only the
fields of fl, and title and description cut to the lengths of cl:

    {"responseHeader": {"status": 0, "QTime": 0}, "response": {"numFound": N, "start": 0, "docs": [...]}}

Control commands (besides those of the HTTP fake):
    {"cmd": "guide_set", "docs": [documents]}   replace the table; a document holds "headend" (the
                                                headend ids it belongs to, a text or a list) and any of
                                                "tms_channel_no", "tms_minor_channel_no", "station_id",
                                                "id", "start_date_time", "end_date_time", "title",
                                                "description"
    {"cmd": "guide_generate", "headend": H, "channels": [{"no": "702", "minor": 0, "station": 42}, ...],
     "start": "2012-11-05T00:00:00Z", "hours": 24, "minutes": 30}
                                                replace the table with back-to-back programmes of the
                                                given length for every channel; ids "<no>.<minor>-<n>",
                                                titles "Show <no>.<minor> #<n>"
    {"cmd": "guide_faults", "faults": [F, ...]}  the next searches, one each, answered with a fault instead:
                                                "404" (a complete 404 reply), "500", "stall" (no reply,
                                                connection held for "stall_ms", default 45000), "reset"
                                                (connection reset before any byte), "notjson" (200 with
                                                an HTML body), "nodocs" (200 with an empty docs array),
                                                "noresponse" (200 with JSON lacking "response"),
                                                "slow" (the right answer after "slow_ms", default 2000);
                                                "replace": true drops the faults still pending first
    {"cmd": "guide_queries", "since": N}        the searches received (good or not), numbered from 1:
                                                {"seq", "path", "headend", "channels", "sdate",
                                                "duration", "rows", "fl", "cl", "status", "returned"}
    {"cmd": "guide_errors"} / {"cmd": "guide_clear"}  the error list / forget queries, errors and faults
    {"cmd": "guide_paths", "paths": [P, ...]}   the search paths served
"""

from __future__ import annotations

import copy
import datetime
import os
import re
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake.httpfake_core import HttpFake, Route, parse_args  # noqa: E402
from tavfake.peerio import arm_signals, peer_options, serve_peer  # noqa: E402

DEFAULT_PATHS = ["/solr/select", "/solr/live/select"]
KNOWN_FIELDS = ["tms_channel_no", "tms_minor_channel_no", "station_id", "id", "start_date_time", "end_date_time",
                "title", "description"]
WANTED_PARAMS = ["q", "rows", "fq", "sdate", "duration", "fl", "sort", "cl", "wt"]

CHANNEL_TERM = re.compile(r"tms_channel_no:(\d{1,10})$")
FQ = re.compile(r"\((?P<channels>[^()]*)\) AND \(start_date_time:\[\$sdate-720MINUTES TO \$sdate\+\$durationMINUTES\]\)"
                r" AND \(end_date_time:\[\$sdate TO \*\]\)$")
SDATE = re.compile(r"(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})Z$")
LIMIT = re.compile(r"(title|description):(\d+)$")


def parse_time(text: str):
    m = SDATE.match(text or "")
    if not m:
        return None
    try:
        return datetime.datetime(*(int(g) for g in m.groups()))
    except ValueError:
        return None


def fmt_time(t: datetime.datetime) -> str:
    return t.strftime("%Y-%m-%dT%H:%M:%SZ")


def unescape_term(text: str):
    """A term of the search syntax without its backslash escapes; None when it has an unescaped special
    character or ends in a lone backslash."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            if i + 1 >= len(text):
                return None
            out.append(text[i + 1])
            i += 2
            continue
        if not c.isalnum():
            return None
        out.append(c)
        i += 1
    return "".join(out)


class GuideFake(HttpFake):
    def __init__(self, host: str) -> None:
        super().__init__(host, 0, False)
        self.glock = threading.Lock()
        self.docs: list = []
        self.faults: list = []
        self.queries: list = []
        self.errors: list = []
        self.paths = list(DEFAULT_PATHS)

    def _install_builtins(self) -> None:
        super()._install_builtins()
        self._install_search_routes()

    def _install_search_routes(self) -> None:
        with self.lock:
            self.builtins = [r for r in self.builtins if r.name != "guide"]
            for p in self.paths:
                self.builtins.insert(0, Route(0, p, "GET", "exact", None, self._h_search, None, "guide"))

    def default_config_document(self) -> dict:
        """The HTTP fake's configuration document with the set "epg" naming this fake's search service."""
        doc = super().default_config_document()
        doc["config"]["set"].append({"name": "epg", "r": [
            {"name": "hostname", "content": self.host, "type": "string"},
            {"name": "port", "content": str(self.port), "type": "string"},
            {"name": "urlresource", "content": "solr/select", "type": "string"}]})
        return doc

    # ---- searches ---------------------------------------------------------------------------------

    def _error(self, query: dict, text: str) -> None:
        with self.glock:
            self.errors.append({"seq": query.get("seq"), "error": text, "target": query.get("target")})

    def _parse(self, req: dict, query: dict) -> bool:
        """Fills query from the request; False (errors recorded) when it does not have the client's shape."""
        args = parse_args(req["query"])
        names = [k for k, _ in args]
        ok = True
        if names != WANTED_PARAMS:
            self._error(query, "parameters %r, wanted %r" % (names, WANTED_PARAMS))
            ok = False
        a = dict(args)
        q = a.get("q", "")
        if not q.startswith("headend_device_ids:"):
            self._error(query, "q %r" % q)
            ok = False
        else:
            headend = unescape_term(q[len("headend_device_ids:"):])
            if not headend:
                self._error(query, "headend term %r is not escaped for the search syntax" % q)
                ok = False
            query["headend"] = headend
        if a.get("rows") != "1000":
            self._error(query, "rows %r" % a.get("rows"))
            ok = False
        m = FQ.match(a.get("fq", ""))
        channels = []
        if not m:
            self._error(query, "fq %r" % a.get("fq"))
            ok = False
        else:
            for term in m.group("channels").split(" OR "):
                cm = CHANNEL_TERM.match(term)
                if not cm:
                    self._error(query, "channel term %r" % term)
                    ok = False
                    continue
                if cm.group(1) in channels:
                    self._error(query, "channel %s named twice" % cm.group(1))
                    ok = False
                channels.append(cm.group(1))
        query["channels"] = channels
        sdate = parse_time(a.get("sdate", ""))
        if sdate is None:
            self._error(query, "sdate %r" % a.get("sdate"))
            ok = False
        query["sdate"] = a.get("sdate")
        try:
            query["duration"] = int(a.get("duration", ""))
        except ValueError:
            self._error(query, "duration %r" % a.get("duration"))
            ok = False
        query["rows"] = a.get("rows")
        fl = (a.get("fl") or "").split(",")
        if any(f not in KNOWN_FIELDS for f in fl) or len(set(fl)) != len(fl):
            self._error(query, "fl %r" % a.get("fl"))
            ok = False
        query["fl"] = fl
        limits = {}
        cl = a.get("cl", "")
        for part in cl.split(" ") if cl else []:
            lm = LIMIT.match(part)
            if not lm:
                self._error(query, "cl part %r" % part)
                ok = False
                continue
            limits[lm.group(1)] = int(lm.group(2))
        query["cl"] = limits
        if a.get("sort") != "start_date_time asc":
            self._error(query, "sort %r" % a.get("sort"))
            ok = False
        if a.get("wt") != "json":
            self._error(query, "wt %r" % a.get("wt"))
            ok = False
        return ok

    def _answer(self, query: dict) -> dict:
        sdate = parse_time(query["sdate"])
        lo = sdate - datetime.timedelta(minutes=720)
        hi = sdate + datetime.timedelta(minutes=query["duration"])
        wanted = set(query["channels"])
        with self.glock:
            table = copy.deepcopy(self.docs)
        found = []
        for doc in table:
            heads = doc.get("headend", [])
            heads = [heads] if isinstance(heads, str) else heads
            if query["headend"] not in [str(h) for h in heads]:
                continue
            if str(doc.get("tms_channel_no")) not in wanted:
                continue
            start, end = parse_time(doc.get("start_date_time")), parse_time(doc.get("end_date_time"))
            if start is None or end is None or not (lo <= start <= hi) or end < sdate:
                continue
            found.append(doc)
        found.sort(key=lambda d: parse_time(d["start_date_time"]))
        found = found[:1000]
        docs = []
        for doc in found:
            out = {f: doc[f] for f in query["fl"] if f in doc}
            for name, limit in query["cl"].items():
                if isinstance(out.get(name), str):
                    out[name] = out[name][:limit]
            docs.append(out)
        query["returned"] = len(docs)
        return {"json": {"responseHeader": {"status": 0, "QTime": 0},
                         "response": {"numFound": len(docs), "start": 0, "docs": docs}}}

    def _h_search(self, req: dict) -> dict:
        with self.glock:
            query = {"seq": len(self.queries) + 1, "path": req["path"], "target": req["target"], "headend": None,
                     "channels": [], "sdate": None, "duration": None, "status": 200, "returned": 0}
            self.queries.append(query)
            fault = self.faults.pop(0) if self.faults else None
        if not self._parse(req, query):
            query["status"] = 400
            return {"status": 400, "json": {"error": "malformed search"}}
        if fault is not None:
            kind = fault.get("kind")
            query["status"] = {"404": 404, "500": 500}.get(kind, 200)
            if kind in ("404", "500"):
                return {"status": int(kind), "json": {"error": "fault %s" % kind}}
            if kind == "stall":
                query["status"] = 0
                return {"action": "hang", "hang_ms": int(fault.get("stall_ms") or 45000)}
            if kind == "reset":
                query["status"] = 0
                return {"action": "reset"}
            if kind == "notjson":
                return {"status": 200, "body": "<html>search service busy</html>", "content_type": "text/html"}
            if kind == "nodocs":
                return {"json": {"response": {"numFound": 0, "start": 0, "docs": []}}}
            if kind == "noresponse":
                return {"json": {"responseHeader": {"status": 0}}}
            if kind == "slow":
                spec = self._answer(query)
                spec["delay_ms"] = int(fault.get("slow_ms", 2000))
                return spec
        return self._answer(query)

    # ---- table ------------------------------------------------------------------------------------

    @staticmethod
    def generate(headend: str, channels: list, start: str, hours: int, minutes: int) -> list:
        t0 = parse_time(start)
        if t0 is None or minutes <= 0:
            raise ValueError("bad start or length")
        docs = []
        for ch in channels:
            no, minor, station = str(ch["no"]), int(ch.get("minor", 0)), ch.get("station", 0)
            label = "%s.%d" % (no, minor) if minor else no
            t, n = t0, 0
            while t < t0 + datetime.timedelta(hours=hours):
                end = t + datetime.timedelta(minutes=minutes)
                docs.append({"headend": [headend], "tms_channel_no": no, "tms_minor_channel_no": minor,
                             "station_id": station, "id": "%s-%d" % (label, n),
                             "start_date_time": fmt_time(t), "end_date_time": fmt_time(end),
                             "title": "Show %s #%d" % (label, n), "description": "About show %s #%d" % (label, n)})
                t, n = end, n + 1
        return docs

    # ---- control ----------------------------------------------------------------------------------

    def handle(self, cmd: dict) -> dict:
        name = cmd.get("cmd")
        if name == "guide_set":
            with self.glock:
                self.docs = copy.deepcopy(cmd.get("docs") or [])
            return {"ok": True, "count": len(self.docs)}
        if name == "guide_generate":
            docs = self.generate(str(cmd["headend"]), cmd["channels"], cmd["start"], int(cmd.get("hours", 24)),
                                 int(cmd.get("minutes", 30)))
            with self.glock:
                self.docs = docs
            return {"ok": True, "count": len(docs)}
        if name == "guide_faults":
            faults = []
            for f in cmd.get("faults") or []:
                f = {"kind": f} if isinstance(f, str) else dict(f)
                if f.get("kind") not in ("404", "500", "stall", "reset", "notjson", "nodocs", "noresponse", "slow"):
                    return {"ok": False, "error": "unknown fault %r" % f.get("kind")}
                faults.append(f)
            with self.glock:
                if cmd.get("replace"):
                    self.faults = []
                self.faults.extend(faults)
            return {"ok": True}
        if name == "guide_queries":
            since = int(cmd.get("since", 0))
            with self.glock:
                return {"ok": True, "queries": [dict((k, v) for k, v in q.items() if k != "target")
                                                for q in self.queries if q["seq"] > since]}
        if name == "guide_errors":
            with self.glock:
                return {"ok": True, "errors": list(self.errors)}
        if name == "guide_clear":
            with self.glock:
                self.queries, self.errors, self.faults = [], [], []
            return {"ok": True}
        if name == "guide_paths":
            with self.glock:
                self.paths = [str(p) for p in cmd.get("paths") or []]
            self._install_search_routes()
            return {"ok": True}
        return super().handle(cmd)


def main() -> int:
    args = peer_options(__doc__.split("\n")[0], port=False).parse_args()
    arm_signals()
    fake = GuideFake(args.host)
    serve_peer(args, fake.start(), fake.handle, fake.stop)
    return 0


if __name__ == "__main__":
    sys.exit(main())
