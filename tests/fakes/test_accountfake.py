"""Tests of the account service fake (tests/fakes/accountfake.py) with the standard library as the client."""

import base64
import http.client
import json
import os
import ssl
import stat
import subprocess
import tempfile
import unittest
import urllib.parse

from tavfake.peerio import PeerClient
from tavfake.peertest import PeerTestCase

TIMEOUT = 20.0
A = "/rozerurururer/rest/"
S = "/raravavivuvod/rest/"
EPG = A + "v2/member/m1001/device/tavrabox/00AB/input/HDMI/lineup/L-1/"


class AccountFakeTest(PeerTestCase):
    peer_script = "accountfake.py"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tls_port = cls.peer.info["tls_port"]
        cls.ctx = ssl.create_default_context(cafile=cls.peer.info["ca_file"])

    def setUp(self):
        # Each test starts from the same member: ticket, devices, favourites and master lists as built in.
        self.ctl({"cmd": "reset_routes"})
        self.ctl({"cmd": "account_set", "email": "ann@example.test", "password": "s3cret&+", "member_id": "m1001",
                  "ticket": "TGT-1-abc"})
        self.ctl({"cmd": "boxes_set", "boxes": [{"memberTavraBoxId": 31, "displayName": "Den", "username": "admin",
                                                 "tavrabox": {"finderId": "00112233445566778899AABBCCDDEEFF"}}]})
        self.ctl({"cmd": "favs_set", "list": {"favouriteListId": 7, "favouriteListName": "Mine", "channels": [
            {"favouriteStationId": 501, "stationId": 4401, "stationNumber": "9.1", "positionIndex": 0},
            {"favouriteStationId": 502, "stationId": 4402, "stationNumber": "4", "positionIndex": 1}]}})

    def call(self, method, path, body=None, auth="TGT-1-abc", headers=None, services=False):
        if services:
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT)
        else:
            conn = http.client.HTTPSConnection("127.0.0.1", self.tls_port, timeout=TIMEOUT, context=self.ctx)
        hdrs = dict(headers or {})
        if auth is not None:
            hdrs["Authorization"] = "Basic " + base64.b64encode((auth + ":").encode()).decode()
        if body is not None:
            hdrs["Content-Type"] = "application/x-www-form-urlencoded"
        try:
            conn.request(method, path, body=body, headers=hdrs)
            r = conn.getresponse()
            data = r.read()
            return r.status, dict(r.getheaders()), json.loads(data) if data else None
        finally:
            conn.close()

    def favs(self):
        status, _, body = self.call("GET", A + "v2/member/m1001/mobile/favorites.json")
        self.assertEqual(status, 200)
        return body["memberMobileFavouriteChannels"]["membermobilefavouritechannel"]


class Login(AccountFakeTest):
    def test_login_form_and_ticket(self):
        cases = [
            ("right credentials", "ann@example.test", "s3cret&+", 200),
            ("wrong password", "ann@example.test", "nope", 422),
            ("other member", "bob@example.test", "s3cret&+", 422),
        ]
        for name, email, password, want in cases:
            with self.subTest(name):
                body = urllib.parse.urlencode({"context": "c&x", "policy_code": "p", "email_address": email,
                                               "password": password})
                status, _, reply = self.call("POST", A + "v1/identitypoint.json", body, auth=None)
                self.assertEqual(status, want)
                if want == 200:
                    self.assertEqual(reply, {"ticket": "TGT-1-abc", "identity": "m1001"})

    def test_ticket_guards_every_account_route(self):
        for auth, want in (("TGT-1-abc", 200), ("stale", 403), (None, 403)):
            with self.subTest(auth=auth):
                status, _, _ = self.call("GET", A + "v1/member/m1001.json", auth=auth)
                self.assertEqual(status, want)
        self.ctl({"cmd": "account_ticket", "ticket": "TGT-2"})
        self.assertEqual(self.call("GET", A + "v1/member/m1001.json")[0], 403)
        self.assertEqual(self.call("GET", A + "v1/member/m1001.json", auth="TGT-2")[0], 200)
        # Logout needs no ticket header: the path names it.
        self.assertEqual(self.call("DELETE", A + "v1/ticket/TGT-2", auth=None)[0], 204)


class Devices(AccountFakeTest):
    def test_list_etag_and_not_modified(self):
        status, headers, body = self.call("GET", A + "v2/member/m1001/device/tavraboxes.json")
        self.assertEqual(status, 200)
        entries = body["membertavraboxes"]["membertavrabox"]
        self.assertEqual([e["memberTavraBoxId"] for e in entries], [31])
        status, _, _ = self.call("GET", A + "v2/member/m1001/device/tavraboxes.json",
                                 headers={"If-None-Match": headers["ETag"]})
        self.assertEqual(status, 304)
        self.ctl({"cmd": "boxes_set", "boxes": None})
        self.assertEqual(self.call("GET", A + "v2/member/m1001/device/tavraboxes.json")[0], 404)

    def test_add_edit_remove_change_the_list_and_its_tag(self):
        path = A + "v2/member/m1001/device/tavraboxes.json"
        _, headers, _ = self.call("GET", path)
        tag = headers["ETag"]
        add = "username=guest&userPassword=E1:00&wanIpAddress=192.0.2.9&lookupByFinderId=false&" \
              "remoteViewingPort=5201&displayName=Kitchen%20TV&lastAccessTime=2012-01-02%2003%3A04%3A05.0"
        status, _, reply = self.call("PUT", A + "v1/member/m1001/device/tavraboxes.json", add)
        self.assertEqual(status, 201)
        new_id = reply["memberTavraBoxId"]
        _, headers, body = self.call("GET", path)
        self.assertNotEqual(headers["ETag"], tag)
        entry = body["membertavraboxes"]["membertavrabox"][-1]
        self.assertEqual((entry["displayName"], entry["userPassword"], entry["tavrabox"]["remoteViewingPort"],
                          entry["lastAccessTime"]), ("Kitchen TV", "E1:00", 5201, "2012-01-02 03:04:05.0"))
        binding = A + "v1/member/m1001/device/tavrabox/binding/%d" % new_id
        self.assertEqual(self.call("POST", binding, "displayName=Attic&lookupByFinderId=true&finderId=ab")[0], 200)
        entry = self.call("GET", path)[2]["membertavraboxes"]["membertavrabox"][-1]
        self.assertEqual((entry["displayName"], entry["tavrabox"]["finderId"]), ("Attic", "ab"))
        self.assertEqual(self.call("DELETE", binding)[0], 204)
        self.assertEqual(self.call("DELETE", binding)[0], 404)
        ids = [e["memberTavraBoxId"] for e in self.call("GET", path)[2]["membertavraboxes"]["membertavrabox"]]
        self.assertEqual(ids, [31])


class Favourites(AccountFakeTest):
    def test_add_move_delete(self):
        status, _, reply = self.call("PUT", EPG + "mobile/favorite/7/stations.json",
                                     "stationId=4403&stationNumber=2&positionIndex=1&networkAffiliateId=14")
        self.assertEqual(status, 200)
        added = reply["favouriteStationId"]
        self.assertEqual([c["stationId"] for c in self.favs()], [4403, 4401, 4402])
        self.assertEqual([c["positionIndex"] for c in self.favs()], [0, 1, 2])
        # The same station again is refused.
        self.assertEqual(self.call("PUT", EPG + "mobile/favorite/7/stations.json",
                                   "stationId=4403&stationNumber=2&positionIndex=1&networkAffiliateId=14")[0], 422)
        self.assertEqual(self.call("POST", EPG + "mobile/favorite/7/station/%d" % added, "positionIndex=3")[0], 200)
        self.assertEqual([c["stationId"] for c in self.favs()], [4401, 4402, 4403])
        self.assertEqual(self.call("DELETE", EPG + "mobile/favorite/7/station/501")[0], 200)
        self.assertEqual([c["stationId"] for c in self.favs()], [4402, 4403])
        for method, path in (("DELETE", EPG + "mobile/favorite/7/station/501"),
                             ("DELETE", EPG + "mobile/favorite/8/station/502"),
                             ("PUT", EPG + "mobile/favorite/8/stations.json")):
            with self.subTest(method=method, path=path):
                self.assertEqual(self.call(method, path, "stationId=1" if method == "PUT" else None)[0], 404)

    def test_replace_whole_list(self):
        v3 = A + "v3/member/m1001/device/tavrabox/00AB/input/HDMI/lineup/L-1/favorite/7/stations.json"
        cases = [
            ("EPG lines", "2,4402,4\n1,4401,9.1\n", 200, [("4401", 0), ("4402", 1)]),
            ("non-EPG lines", "1,KQED,KQED Public,9.1,12\n", 200, [("KQED", 0)]),
            ("a line that does not read", "1,4401\n", 422, None),
        ]
        for name, body, want, result in cases:
            with self.subTest(name):
                self.assertEqual(self.call("PUT", v3, body)[0], want)
                if result:
                    got = [(str(c.get("stationId", c.get("callSign"))), c["positionIndex"]) for c in self.favs()]
                    self.assertEqual(got, result)


class MasterLists(AccountFakeTest):
    def test_lineup_country_single_and_missing(self):
        status, headers, body = self.call("GET", S + "v2/lineup/L-1/stations.json", auth=None, services=True)
        self.assertEqual(status, 200)
        self.assertEqual(len(body["epgstations"]["epgstation"]), 3)
        self.assertEqual(self.call("GET", S + "v2/lineup/L-1/stations.json", auth=None, services=True,
                                   headers={"If-None-Match": headers["ETag"]})[0], 304)
        body = self.call("GET", S + "v2/country/840/shortcut/channels.json", auth=None, services=True)[2]
        self.assertEqual(len(body["shortcutchannels"]["shortcutchannel"]), 2)
        self.ctl({"cmd": "master_set", "lineup": "L-2", "channels": [{"callSign": "ONE"}], "single": True})
        body = self.call("GET", S + "v2/lineup/L-2/stations.json", auth=None, services=True)[2]
        self.assertEqual(body, {"epgstations": {"epgstation": {"callSign": "ONE"}}})
        self.assertEqual(self.call("GET", S + "v2/lineup/L-9/stations.json", auth=None, services=True)[0], 404)


class ScriptedReplies(AccountFakeTest):
    def test_a_route_wins_once(self):
        path = A + "v2/member/m1001/device/tavraboxes.json"
        self.ctl({"cmd": "route", "path": path, "reply": {"status": 403}, "times": 1})
        self.assertEqual(self.call("GET", path)[0], 403)
        self.assertEqual(self.call("GET", path)[0], 200)


class StateFile(unittest.TestCase):
    """With --state the member's state outlives the fake: a second fake on the same file serves what the
    first one left, the lists keep counting their versions (no ETag comes back for other contents), and a
    file that does not read stops the start."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "account.json")

    def tearDown(self):
        self.dir.cleanup()

    def get(self, peer, path, ticket, headers=None):
        ctx = ssl.create_default_context(cafile=peer.info["ca_file"])
        conn = http.client.HTTPSConnection("127.0.0.1", peer.info["tls_port"], timeout=TIMEOUT, context=ctx)
        hdrs = {"Authorization": "Basic " + base64.b64encode((ticket + ":").encode()).decode()}
        hdrs.update(headers or {})
        try:
            conn.request("GET", path, headers=hdrs)
            r = conn.getresponse()
            data = r.read()
            return r.status, r.getheader("ETag"), json.loads(data) if data else None
        finally:
            conn.close()

    def control(self, peer, cmd):
        reply = peer.control(cmd)
        self.assertTrue(reply.get("ok"), reply)
        return reply

    def test_state_lasts_between_runs(self):
        boxes = A + "v2/member/m7/device/tavraboxes.json"
        with PeerClient("accountfake.py", "--state", self.path) as first:
            self.control(first, {"cmd": "account_set", "email": "eve@example.test", "password": "pw",
                                 "member_id": "m7", "ticket": "TGT-7"})
            self.control(first, {"cmd": "boxes_set", "boxes": [{"memberTavraBoxId": 5, "displayName": "One"}]})
            self.control(first, {"cmd": "master_set", "lineup": "20481", "channels": [{"callSign": "TWO"}]})
            status, tag, body = self.get(first, boxes, "TGT-7")
            self.assertEqual(status, 200)
            # A change made by a client is kept too: the device list gets a second device.
            ctx = ssl.create_default_context(cafile=first.info["ca_file"])
            conn = http.client.HTTPSConnection("127.0.0.1", first.info["tls_port"], timeout=TIMEOUT, context=ctx)
            conn.request("PUT", A + "v1/member/m7/device/tavraboxes.json", body="displayName=Two&username=admin",
                         headers={"Authorization": "Basic " + base64.b64encode(b"TGT-7:").decode(),
                                  "Content-Type": "application/x-www-form-urlencoded"})
            self.assertEqual(conn.getresponse().status, 201)
            conn.close()
            status, newest, body = self.get(first, boxes, "TGT-7")
            self.assertNotEqual(newest, tag)
        self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), 0o600)
        self.assertEqual([n for n in os.listdir(self.dir.name)], ["account.json"])  # no temporary file left

        with PeerClient("accountfake.py", "--state", self.path) as second:
            status, tag, again = self.get(second, boxes, "TGT-7")
            self.assertEqual((status, tag), (200, newest))
            self.assertEqual([e["displayName"] for e in again["membertavraboxes"]["membertavrabox"]], ["One", "Two"])
            self.assertEqual(self.get(second, boxes, "TGT-7", {"If-None-Match": newest})[0], 304)
            # The same ticket logs in, and the next device gets the next id.
            self.assertEqual(self.get(second, A + "v1/member/m7.json", "TGT-7")[0], 200)
            self.control(second, {"cmd": "boxes_set", "boxes": []})
            self.assertNotEqual(self.get(second, boxes, "TGT-7")[1], newest)

    def test_a_state_file_that_does_not_read_stops_the_start(self):
        cases = [
            ("not JSON", "{"),
            ("another version", json.dumps({"state_version": 99})),
            ("a member without a ticket", json.dumps({"state_version": 1, "account": {"email": "e"}})),
        ]
        for name, text in cases:
            with self.subTest(name):
                with open(self.path, "w") as f:
                    f.write(text)
                with self.assertRaises(RuntimeError):
                    PeerClient("accountfake.py", "--state", self.path, stderr=subprocess.DEVNULL)
                with open(self.path) as f:
                    self.assertEqual(f.read(), text)  # left as it was


if __name__ == "__main__":
    unittest.main()
