"""Tests of the guide search service fake (tests/fakes/guidefake.py) with the standard library as the client."""

import http.client
import json
import socket
import unittest
import urllib.parse

from tavfake.peertest import PeerTestCase

TIMEOUT = 20.0
FL = "tms_channel_no,tms_minor_channel_no,station_id,id,start_date_time,end_date_time,title,description"
FQ = ("({channels})+AND+(start_date_time:[$sdate-720MINUTES+TO+$sdate%2B$durationMINUTES])"
      "+AND+(end_date_time:[$sdate+TO+*])")


def search_target(headend="43327", channels=("702", "5"), sdate="2012-11-05T08:00:00Z", path="/solr/select",
                  cl="title:60+description:100", duration=240):
    clause = "+OR+".join("tms_channel_no:" + c for c in channels)
    return ("%s?q=headend_device_ids:%s&rows=1000&fq=%s&sdate=%s&duration=%d&fl=%s&sort=start_date_time+asc&cl=%s"
            "&wt=json" % (path, headend, FQ.format(channels=clause), sdate, duration, FL, cl))


def doc(no, start, end, ident, minor=0, headend="43327", title="T", description="D"):
    return {"headend": [headend], "tms_channel_no": no, "tms_minor_channel_no": minor, "station_id": 42, "id": ident,
            "start_date_time": start, "end_date_time": end, "title": title, "description": description}


class GuideFakeTest(PeerTestCase):
    peer_script = "guidefake.py"

    def setUp(self):
        self.ctl({"cmd": "guide_clear"})
        self.ctl({"cmd": "guide_paths", "paths": ["/solr/select", "/solr/live/select"]})
        self.ctl({"cmd": "guide_set", "docs": [
            doc("702", "2012-11-05T07:30:00Z", "2012-11-05T08:30:00Z", "a"),
            doc("702", "2012-11-05T08:30:00Z", "2012-11-05T09:00:00Z", "b", title="x" * 80),
            doc("5", "2012-11-05T11:00:00Z", "2012-11-05T12:30:00Z", "c", minor=2),
            doc("5", "2012-11-05T12:01:00Z", "2012-11-05T13:00:00Z", "d"),          # after the slot's end
            doc("5", "2012-11-05T06:00:00Z", "2012-11-05T07:59:00Z", "e"),          # ends before sdate
            doc("70", "2012-11-05T08:00:00Z", "2012-11-05T09:00:00Z", "f"),         # not asked for
            doc("702", "2012-11-05T08:00:00Z", "2012-11-05T09:00:00Z", "g", headend="99"),  # other headend
        ]})

    def get(self, target):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT)
        try:
            conn.request("GET", target)
            r = conn.getresponse()
            body = r.read()
            return r.status, body
        finally:
            conn.close()

    def test_search_filters_sorts_and_cuts(self):
        status, body = self.get(search_target())
        self.assertEqual(status, 200)
        docs = json.loads(body)["response"]["docs"]
        self.assertEqual([d["id"] for d in docs], ["a", "b", "c"])
        self.assertEqual(len(docs[1]["title"]), 60)
        self.assertNotIn("headend", docs[0])
        self.assertEqual(self.ctl({"cmd": "guide_errors"})["errors"], [])
        q = self.ctl({"cmd": "guide_queries"})["queries"]
        self.assertEqual([(x["headend"], x["channels"], x["sdate"], x["returned"]) for x in q],
                         [("43327", ["702", "5"], "2012-11-05T08:00:00Z", 3)])

    def test_fields_and_limits_follow_the_query(self):
        target = search_target(cl="title:3").replace("title,description", "title")
        status, body = self.get(target)
        self.assertEqual(status, 200)
        docs = json.loads(body)["response"]["docs"]
        self.assertTrue(all("description" not in d and len(d["title"]) <= 3 for d in docs), docs)

    def test_escaped_headend_term(self):
        self.ctl({"cmd": "guide_set", "docs": [doc("7", "2012-11-05T08:00:00Z", "2012-11-05T09:00:00Z", "z",
                                                     headend="CA-04:X")]})
        escaped = urllib.parse.quote("CA\\-04\\:X", safe="")
        status, body = self.get(search_target(headend=escaped, channels=("7",)))
        self.assertEqual(status, 200)
        self.assertEqual([d["id"] for d in json.loads(body)["response"]["docs"]], ["z"])
        # Unescaped, the same characters are refused as a malformed search.
        status, _ = self.get(search_target(headend="CA-04", channels=("7",)))
        self.assertEqual(status, 400)

    def test_malformed_searches_are_recorded(self):
        cases = [
            ("rows changed", search_target().replace("rows=1000", "rows=10")),
            ("channel twice", search_target(channels=("7", "7"))),
            ("channel not digits", search_target(channels=("7a",))),
            ("bad sdate", search_target(sdate="2012-11-05T08:00")),
            ("unknown field", search_target().replace("fl=tms_channel_no", "fl=secret,tms_channel_no")),
            ("no wt", search_target().replace("&wt=json", "")),
            ("fq shape", search_target().replace("720MINUTES", "600MINUTES")),
        ]
        for name, target in cases:
            with self.subTest(name):
                self.ctl({"cmd": "guide_clear"})
                status, _ = self.get(target)
                self.assertEqual(status, 400)
                self.assertTrue(self.ctl({"cmd": "guide_errors"})["errors"])

    def test_faults_in_order(self):
        self.ctl({"cmd": "guide_faults", "faults": ["404", "notjson", "nodocs", "noresponse"]})
        cases = [
            (404, lambda b: json.loads(b)["error"]),
            (200, lambda b: b.startswith(b"<html>")),
            (200, lambda b: json.loads(b)["response"]["docs"] == []),
            (200, lambda b: "response" not in json.loads(b)),
            (200, lambda b: len(json.loads(b)["response"]["docs"]) == 3),
        ]
        for i, (want, check) in enumerate(cases):
            with self.subTest(i):
                status, body = self.get(search_target())
                self.assertEqual(status, want)
                self.assertTrue(check(body))

    def test_reset_and_stall(self):
        self.ctl({"cmd": "guide_faults", "faults": ["reset", {"kind": "stall", "stall_ms": 3000}]})
        with self.assertRaises((ConnectionError, http.client.HTTPException, socket.timeout, OSError)):
            self.get(search_target())
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=1.0)
        try:
            conn.request("GET", search_target())
            with self.assertRaises((socket.timeout, TimeoutError)):
                conn.getresponse()
        finally:
            conn.close()

    def test_generated_table_and_other_paths(self):
        reply = self.ctl({"cmd": "guide_generate", "headend": "43327", "channels": [{"no": "7", "minor": 1}],
                          "start": "2012-11-05T00:00:00Z", "hours": 24, "minutes": 30})
        self.assertEqual(reply["count"], 48)
        status, body = self.get(search_target(channels=("7",), sdate="2012-11-05T12:00:00Z",
                                              path="/solr/live/select"))
        self.assertEqual(status, 200)
        docs = json.loads(body)["response"]["docs"]
        # 00:00 (sdate - 720 minutes) up to 16:00 (sdate + 240), both ends included; ended at or after 12:00.
        self.assertEqual(docs[0]["start_date_time"], "2012-11-05T11:30:00Z")
        self.assertEqual(docs[-1]["start_date_time"], "2012-11-05T16:00:00Z")
        self.ctl({"cmd": "guide_paths", "paths": ["/other/select"]})
        self.assertEqual(self.get(search_target(path="/solr/select"))[0], 404)
        self.assertEqual(self.get(search_target(path="/other/select"))[0], 200)

    def test_configuration_names_the_fake(self):
        status, body = self.get("/configservices/rest/v2/configuration/x")
        self.assertEqual(status, 200)
        sets = {s["name"]: s for s in json.loads(body)["config"]["set"]}
        res = {r["name"]: r["content"] for r in sets["epg"]["r"]}
        self.assertEqual(res, {"hostname": "127.0.0.1", "port": str(self.port), "urlresource": "solr/select"})


if __name__ == "__main__":
    unittest.main()
