"""Tests of the loopback household (tests/fakes/household.py): every request of the application's happy road
is answered by following the household's own configuration, the photo library holds real media, and the
household's folder keeps the member and the made-up values between runs."""

import base64
import concurrent.futures
import datetime
import http.client
import json
import os
import shutil
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

import household
from remotefake import encode
from tavfake.peerio import PeerClient

TIMEOUT = 20.0
START = 240.0  # the first start makes the stream fixture and the photo library with the ffmpeg program
FL = "tms_channel_no,tms_minor_channel_no,station_id,id,start_date_time,end_date_time,title,description"
# The model words of the client's compatibility keys, by product code.
MODEL_WORDS = ["alder", "birch", "rowan", "cedar", "dogwood", "aspen", "tmodem", "linden", "birch-hd", "sequoia",
               "linden-hd", "larch", "etavra", "juniper", "maple", "ginkgo", "pecan", "olive", "hazel", "pecan-913"]


def control(info, cmd):
    """One command to a peer's control port (its ready line's "control")."""
    with socket.create_connection(("127.0.0.1", info["control"]), timeout=TIMEOUT) as s:
        s.sendall((json.dumps(cmd) + "\n").encode())
        return json.loads(s.makefile().readline())


def version(text):
    return tuple(int(p) for p in text.split("."))


class Road:
    """Talks to a running household the way the application does: from its configuration document."""

    def __init__(self, info):
        self.info = info
        self.ctx = ssl.create_default_context(cafile=info["ca_file"])
        url = info["config_server"] + "/configservices/rest/v2/configuration/product/run/version/run.json"
        with urllib.request.urlopen(url, timeout=TIMEOUT) as r:
            doc = json.loads(r.read())
        self.sets = {s["name"]: {r["name"]: r for r in s["r"]} for s in doc["config"]["set"]}

    def resource(self, set_name, name, values=None):
        """The resource's address with its placeholders ({name}) filled from values."""
        text = self.sets[set_name][name]["content"]
        for key, value in (values or {}).items():
            text = text.replace("{%s}" % key, value)
        assert "{" not in text, text
        return text

    def master(self, lineup):
        status, body = self.call("GET", self.resource("channel", "channels-by-lineup", {"lineupId": lineup}))
        assert status == 200, status
        return body["epgstations"]["epgstation"]

    def call(self, method, url, body=None, ticket=None, headers=None):
        parts = urllib.parse.urlsplit(url)
        if parts.scheme == "https":
            conn = http.client.HTTPSConnection(parts.hostname, parts.port, timeout=TIMEOUT, context=self.ctx)
        else:
            conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=TIMEOUT)
        hdrs = dict(headers or {})
        if ticket is not None:
            hdrs["Authorization"] = "Basic " + base64.b64encode((ticket + ":").encode()).decode()
        if body is not None:
            hdrs["Content-Type"] = "application/x-www-form-urlencoded"
        try:
            conn.request(method, parts.path + ("?" + parts.query if parts.query else ""), body=body, headers=hdrs)
            r = conn.getresponse()
            data = r.read()
            return r.status, json.loads(data) if data else None
        finally:
            conn.close()

    def login(self, user, password):
        body = urllib.parse.urlencode({"context": "run", "policy_code": "p", "email_address": user,
                                       "password": password})
        return self.call("POST", self.resource("member", "login"), body)

    def boxes(self, ticket, member):
        status, body = self.call("GET", self.resource("member", "tavraboxes", {"member-id": member}), ticket=ticket)
        assert status == 200, status
        return body["membertavraboxes"]["membertavrabox"]


class HouseholdOnItsRoad(unittest.TestCase):
    """One household, as scripts/run starts it, asked what the application asks on its happy road."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.folder = os.path.join(cls.dir, "household")
        cls.peer = PeerClient("household.py", "--folder", cls.folder, "--host", "127.0.0.1", timeout=START)
        cls.info = cls.peer.info
        cls.road = Road(cls.info)
        with open(os.path.join(cls.folder, "household.json"), encoding="utf-8") as f:
            cls.values = json.load(f)
        status, reply = cls.road.login(cls.info["user"], cls.info["user_password"])
        assert status == 200, (status, reply)
        cls.ticket, cls.member = reply["ticket"], reply["identity"]
        cls.device = control(cls.info["peers"]["device"], {"cmd": "config"})["config"]

    @classmethod
    def tearDownClass(cls):
        cls.peer.end(30.0)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def sim_box(self):
        (box,) = [b for b in self.road.boxes(self.ticket, self.member)
                  if b["tavrabox"]["finderId"].lower() == self.device["identity"]["device_id"].lower()]
        return box

    def test_what_a_person_needs_is_in_the_ready_line_and_kept_private(self):
        for key in ("user", "user_password", "device_password", "client_key", "rotation"):
            with self.subTest(key):
                self.assertTrue(self.info[key])
                self.assertEqual(self.info[key], self.values[key])
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.folder, "household.json")).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.folder, "account.json")).st_mode), 0o600)
        for key in ("config_server", "guide_host", "analytics_host", "lookup_host", "device"):
            with self.subTest(key):
                host = urllib.parse.urlsplit("//" + self.info[key].split("//")[-1]).hostname
                self.assertTrue(host.startswith("127."), self.info[key])
        self.assertEqual(self.road.login(self.info["user"], "not-" + self.info["user_password"])[0], 422)

    def test_the_simulators_model_and_firmware_are_supported(self):
        ident = self.device["identity"]
        product = ident["signature"][2]
        # The account lists the simulator under the same model.
        self.assertEqual(int(self.sim_box()["tavrabox"]["productSignature"], 16), product)
        model = self.road.sets["streaming-compatibility"]["min-firmware-" + MODEL_WORDS[product]]
        self.assertEqual(model.get("streaming-allowed", "1"), "1")
        self.assertEqual(model.get("legacy-box", "0"), "0")
        self.assertLessEqual(version(model["content"]), tuple(ident["firmware"]))

    def test_the_lookup_finds_the_simulator(self):
        finder = self.sim_box()["tavrabox"]["finderId"]
        url = self.road.resource("connection", "tavrabox-connection-properties", {"finderId": finder})
        status, body = self.road.call("GET", url)
        self.assertEqual(status, 200)
        self.assertIn(str(self.info["peers"]["device"]["port"]), json.dumps(body))

    def test_favourites_of_the_lineup_in_the_shape_the_client_reads(self):
        finder = self.sim_box()["tavrabox"]["finderId"]
        for index, inp in enumerate(self.device["inputs"]):
            if not inp.get("lineup"):
                continue
            with self.subTest(input=index):
                url = self.road.resource("channel", "mobile-epg-member-fav-collection", {
                    "member-id": self.member, "finder-id": finder, "input-id": inp["type_name"],
                    "lineup-id": inp["lineup"]})
                status, favs = self.road.call("GET", url, ticket=self.ticket)
                self.assertEqual(status, 200)
                for key in ("favouriteListName", "favouriteListId", "networkLogosBaseURI"):
                    self.assertIn(key, favs)
                channels = favs["memberMobileFavouriteChannels"]["membermobilefavouritechannel"]
                self.assertIsInstance(channels, list)
                self.assertTrue(channels)
                for channel in channels:
                    self.assertIn("favouriteStationId", channel)
        # The favourites are channels of the line-up of the input the simulator shows first.
        current = self.device["inputs"][self.device.get("current_input", 0)]
        stations = {s["stationId"] for s in self.road.master(current["lineup"])}
        for channel in channels:
            self.assertIn(channel["stationId"], stations)

    def test_the_guide_has_programmes_today_and_tomorrow(self):
        lineup = self.device["inputs"][self.device.get("current_input", 0)]["lineup"]
        numbers = [s["stationNumber"] for s in self.road.master(lineup)]
        today = datetime.datetime.now().astimezone().replace(hour=0, minute=0, second=0, microsecond=0)
        for day in (0, 1):
            for hour in (1, 12, 20):
                when = (today + datetime.timedelta(days=day, hours=hour)).astimezone(datetime.timezone.utc)
                with self.subTest(day=day, hour=hour):
                    fq = ("(%s)+AND+(start_date_time:[$sdate-720MINUTES+TO+$sdate%%2B$durationMINUTES])"
                          "+AND+(end_date_time:[$sdate+TO+*])" % "+OR+".join("tms_channel_no:" + n for n in numbers))
                    target = ("/solr/select?q=headend_device_ids:%s&rows=1000&fq=%s&sdate=%s&duration=240&fl=%s"
                              "&sort=start_date_time+asc&cl=title:60+description:100&wt=json"
                              % (lineup, fq, when.strftime("%Y-%m-%dT%H:%M:%SZ"), FL))
                    status, body = self.road.call("GET", "http://%s%s" % (self.info["guide_host"], target))
                    self.assertEqual(status, 200)
                    docs = body["response"]["docs"]
                    self.assertEqual({d["tms_channel_no"] for d in docs}, set(numbers))
                    # A programme is on at that time on every channel.
                    stamp = when.strftime("%Y-%m-%dT%H:%M:%SZ")
                    on = {d["tms_channel_no"] for d in docs if d["start_date_time"] <= stamp < d["end_date_time"]}
                    self.assertEqual(on, set(numbers))

    def test_the_guide_is_offered_for_the_input_the_simulator_shows_first(self):
        # The configuration's guide countries hold the simulator's (the client names country code 1 "USA");
        # the input has a line-up and the device answers the input's guide data (message 1005).
        self.assertEqual(self.device["country"], 1)
        self.assertIn("USA", self.road.sets["channel"]["epg-country-list"]["content"].split(","))
        current = self.device["inputs"][self.device.get("current_input", 0)]
        self.assertTrue(current["lineup"])
        self.assertIn(1005, self.device["supported"])

    def test_a_remote_for_every_input_with_something_attached(self):
        template = self.road.resource("remote-controls", "remote-control-download")
        codes = {1: "C", 32: "#", 34: "#"}
        served = 0
        for index, inp in enumerate(self.device["inputs"]):
            letter = codes.get(inp.get("ir_code_type"))
            if not letter or not inp.get("manufacturer"):
                continue
            with self.subTest(input=index):
                code = "%s%04d" % (letter, inp.get("ir_code_number", 0))
                url = template % (encode(inp["type_name"]), encode(inp["manufacturer"]), encode(code))
                status, body = self.road.call("GET", url)
                self.assertEqual(status, 200)
                self.assertIn("tptvKeymapUrl", json.dumps(body))
                served += 1
        self.assertGreaterEqual(served, 2)

    def test_the_set_top_boxs_key_map_has_every_key_of_the_input_in_its_place(self):
        # The application looks the entry of code K up from the K-th entry of the key map onwards, and a key
        # it does not find fails the whole key map (the remote bar then keeps the bundle's default keys).
        template = self.road.resource("remote-controls", "remote-control-download")
        boxes = [inp for inp in self.device["inputs"] if inp.get("type_name") == "CABLEBOX"]
        self.assertTrue(boxes)
        for inp in boxes:
            code = "C%04d" % inp.get("ir_code_number", 0)
            status, body = self.road.call("GET", template % (encode(inp["type_name"]), encode(inp["manufacturer"]),
                                                             encode(code)))
            self.assertEqual(status, 200)
            (remote,) = body["remotes"]["remote"]
            status, keymap = self.road.call("GET", remote["tptvKeymapUrl"])
            self.assertEqual(status, 200)
            entries = keymap["keymap"]["KM"]
            self.assertEqual(sorted(inp["keymap"]), [e["K"] for e in entries])
            for key in inp["keymap"]:
                with self.subTest(code=key):
                    self.assertEqual(entries[key - 1]["K"], key)
            functions = {e["F"] for e in entries}
            for f in ("F_CURSOR_UP", "F_CURSOR_DOWN", "F_CURSOR_LEFT", "F_CURSOR_RIGHT", "F_SELECT", "F_PROGUIDE",
                      "F_DVR"):
                self.assertIn(f, functions)
        # Nothing has sent the box a key yet.
        wanted = ["F_CURSOR_UP", "F_SELECT"]
        self.assertEqual(household.box_keys_not_received(self.info["peers"]["device"], wanted), wanted)

    def test_videos_may_be_played_to_the_media_device(self):
        # Without it the application's video list only says that videos cannot be played to a device.
        self.assertEqual(self.road.sets["support"]["enable-video-tavra-projector"]["content"], "1")

    def test_the_photo_library_holds_real_pictures_and_a_video(self):
        kinds = {"image": 0, "video": 0}
        paths = [os.path.join(top, name) for top, _, files in os.walk(self.info["photos"]) for name in files]

        def probe_of(path):
            return subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,width,height:"
                                   "format=duration", "-of", "json", path], capture_output=True, timeout=60)

        # The ffprobe programs run side by side: each spends most of its time loading its libraries.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            probes = list(pool.map(probe_of, paths))
        for path, probe in zip(paths, probes):
            name = os.path.basename(path)
            with self.subTest(name):
                self.assertEqual(probe.returncode, 0, path)
                streams = json.loads(probe.stdout)["streams"]
                self.assertGreater(streams[0]["width"], 0, path)
                if name.endswith(".mp4"):
                    self.assertEqual(sorted(s["codec_type"] for s in streams), ["audio", "video"])
                    duration = float(json.loads(probe.stdout)["format"]["duration"])
                    self.assertTrue(1.0 < duration < 30.0, duration)
                    kinds["video"] += 1
                else:
                    kinds["image"] += 1
        self.assertGreaterEqual(kinds["image"], 3)
        self.assertGreaterEqual(kinds["video"], 1)


def build_media_cache(scratch: str) -> str:
    """The media cache of the build (the one the demo roads' households take their media from, made once per
    build), else a folder under scratch: for households whose media this file checks no further (the media a
    household makes itself are checked by HouseholdOnItsRoad, the cache's by MediaMadeOnce)."""
    build = os.environ.get("SE_BUILD_DIR")
    if build and os.path.isdir(build):
        return os.path.join(build, "tests", "household-media")
    return os.path.join(scratch, "media-cache")


class KeptBetweenRuns(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.folder = os.path.join(self.dir, "household")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_a_second_run_keeps_the_member_and_names_its_own_ports(self):
        # The media come from a cache: what is kept between runs here is the household's values and state.
        cache = build_media_cache(self.dir)
        with PeerClient("household.py", "--folder", self.folder, "--media-cache", cache, timeout=START) as first:
            road = Road(first.info)
            _, reply = road.login(first.info["user"], first.info["user_password"])
            ticket, member = reply["ticket"], reply["identity"]
            # What the application changes lasts: a device added by the member.
            status, _ = road.call("PUT", road.resource("member", "add-tavrabox", {"member-id": member}),
                                  "displayName=Den&username=admin", ticket=ticket)
            self.assertEqual(status, 201)
            names = [b["displayName"] for b in road.boxes(ticket, member)]
            one = first.info
        with PeerClient("household.py", "--folder", self.folder, "--media-cache", cache, timeout=START) as second:
            for key in ("user", "user_password", "device_password", "client_key", "rotation"):
                self.assertEqual(second.info[key], one[key])
            road = Road(second.info)
            # The configuration names this run's account service, and the kept ticket is still good.
            self.assertIn(":%d/" % second.info["peers"]["account"]["tls_port"], road.resource("member", "login"))
            status, reply = road.login(second.info["user"], second.info["user_password"])
            self.assertEqual((status, reply["ticket"]), (200, ticket))
            self.assertEqual([b["displayName"] for b in road.boxes(ticket, member)], names)
            self.assertIn("Den", names)

    def test_a_household_file_that_does_not_read_stops_the_start(self):
        os.makedirs(self.folder)
        path = os.path.join(self.folder, "household.json")
        for name, text in (("not JSON", "{"), ("no device password", json.dumps({"user": "u"}))):
            with self.subTest(name):
                with open(path, "w") as f:
                    f.write(text)
                done = subprocess.run([sys.executable, "household.py", "--folder", self.folder], stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=120, cwd=os.path.dirname(os.path.abspath(__file__)))
                self.assertEqual(done.returncode, 1)
                self.assertIn(b"afresh", done.stderr)
                with open(path) as f:
                    self.assertEqual(f.read(), text)


def files_of(root):
    """Every file under root: its path from root, and its bytes."""
    out = {}
    for top, _, files in os.walk(root):
        for name in files:
            with open(os.path.join(top, name), "rb") as f:
                out[os.path.relpath(os.path.join(top, name), root)] = f.read()
    return out


def inodes_of(root):
    """Every file under root: its path from root, and its inode (a file made again has another)."""
    return {os.path.relpath(os.path.join(top, name), root): os.stat(os.path.join(top, name)).st_ino
            for top, _, files in os.walk(root) for name in files}


class MediaMadeOnce(unittest.TestCase):
    """Households that name one media cache (the demo roads, run side by side) take the media made once."""

    def test_media_made_at_once_into_an_empty_cache_then_taken_whole(self):
        with tempfile.TemporaryDirectory() as d:
            cache = os.path.join(d, "cache")
            here = os.path.dirname(os.path.abspath(__file__))
            # Two makers fill the empty cache at once: each makes the media and renames them into place.
            makers = [subprocess.Popen([sys.executable, "household.py", "--media-cache", cache, "--media-only"],
                                       stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=here) for _ in range(2)]
            for maker in makers:
                _, err = maker.communicate(timeout=START)
                self.assertEqual(maker.returncode, 0, err)
            (made,) = os.listdir(cache)  # one folder for this version of the recipes
            media = os.path.join(cache, made)
            self.assertEqual(sorted(n for n in os.listdir(media)), ["media", "photos"])  # no scratch left
            self.assertEqual(os.listdir(os.path.join(media, "media")), [household.FIXTURE + ".asf"])
            library = files_of(os.path.join(media, "photos"))
            self.assertEqual(len(library), 6)
            before = inodes_of(media)
            folder = os.path.join(d, "household")
            with PeerClient("household.py", "--folder", folder, "--media-cache", cache, timeout=START) as peer:
                # The household's own copy of the library, whole.
                self.assertEqual(peer.info["photos"], os.path.join(folder, "photos"))
                self.assertEqual(files_of(peer.info["photos"]), library)
            # Nothing made again: the cache's files as they were, and no media made in the household's folder.
            self.assertEqual(inodes_of(media), before)
            self.assertEqual(sorted(n for n in os.listdir(folder) if n in ("media", "photos") or n.startswith(".")),
                             ["photos"])

if __name__ == "__main__":
    unittest.main()
