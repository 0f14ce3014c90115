#!/usr/bin/env python3
"""The loopback household: every peer the application meets on its road, started and wired together.

    python3 tests/fakes/household.py --folder DIR [--lan ADDR --broadcast ADDR] [--host 127.0.0.1]
                                     [--media-cache CACHE]
    python3 tests/fakes/household.py --media-cache CACHE --media-only

The peers: the device simulator (devsim.py) streaming an H.264/AAC fixture made by the ffmpeg program; the
configuration service (httpfake.py), which is also the lookup service that finds the simulator by its
finder id and which offers the programme guide in the simulator's country; the account service (accountfake.py) with one member whose devices are the simulator and a
media-capable device, whose favourites are channels of the simulator's line-up and whose line-up has its
master list; the guide search service (guidefake.py) with programmes of the line-up's channels from the
start of today for two days; the remote-definition service (remotefake.py) with the remote of the
simulator's set-top box; an analytics sink (httpfake.py).  The configuration service also serves the help
page its "help-url" names.  With --lan, an address of a network the caller made for the household (a
namespace of its own, see scripts/run), the media-capable device (c2p2fake.py) listens there and the LAN
discovery responder (discovery.py) answers for it on that network.  Every other peer listens on --host
(loopback).

DIR keeps what lasts between runs:
    household.json   the values made up for the household at its first run (mode 0600): the protocol's
                     client key and key rotation, the device's password, the account's name, password,
                     member id and ticket
    account.json     the account service's state (accountfake.py --state): devices, favourites, the
                     lists' versions, as the application left them
    media/           the simulator's stream fixture (tests/data/make_fixtures.sh)
    photos/          the photo library stand-in: <kind>/<album>/<file>, pictures and a short video made by
                     the ffmpeg program
    logs/            each peer's standard error of the last run

With --media-cache CACHE the media the ffmpeg program makes (the stream fixture and the photo library, the
same bytes on every run) are made once into a folder of CACHE named after their recipes and taken from
there by every household that names it (the demo roads, each with a fresh household): the simulator streams
CACHE's fixture, and the photo library is copied from CACHE into DIR.  Households started side by side may
fill CACHE at once: each thing is made in a scratch file or folder and renamed into place, and a maker that
finds it already there keeps that one.  With --media-only the media are made into CACHE (when not there
yet) and the program ends, starting no peer.

Prints one JSON line when every peer is ready and wired: the settings the application needs
("config_server", "ca_file", "guide_host", "analytics_host", "lookup_host", "client_key", "rotation"), what
a person needs by hand ("user", "user_password", "device_password"), "photos" (the library folder),
"device" (the simulator's address), "media_device" (the media-capable device's address, when there is one)
and "peers" (each peer's ready line).  Runs until SIGTERM, SIGINT or the end of its standard input, then
stops every peer.  Exit status 1 when a peer does not start (the reason on standard error).
"""

from __future__ import annotations

import argparse
import concurrent.futures
import copy
import hashlib
import datetime
import json
import os
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from tavfake.devsim_core import default_config  # noqa: E402
from tavfake.peerio import PeerClient, add_lifetime_options, arm_signals, run_until_stopped  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
FIXTURE = "h264_aac_60s"

SIM_FINDER_ID = "00112233445566778899AABBCCDDEEFF"    # the simulator's device id, as the account writes it
MEDIA_FINDER_ID = "00112233445566778899AABBCCDD0018"  # the media-capable device
MEDIA_PRODUCT = 18                                   # its model code
PRODUCT_FLAG = 0x00080000                            # a discovery reply's flag: the product id is given

# The simulator's inputs get line-ups of numeric ids (the guide keeps only such in its cache) and the
# set-top box input the key codes of its remote.
LINEUPS = {0: "20481", 3: "20482"}
# The channels of the analog tuner (input 0) in the account's master list of its line-up.  They carry no
# network affiliate id: the bundle has no channel logos, so the favourites carousel shows each caption's
# first characters instead of looking for a picture that is not there.
STATIONS = [
    {"stationId": 5002, "stationNumber": "2", "callSign": "KTWO", "stationName": "Two"},
    {"stationId": 5004, "stationNumber": "4", "callSign": "KFOR", "stationName": "Four"},
    {"stationId": 5007, "stationNumber": "7", "callSign": "KSEV", "stationName": "Seven"},
]
FAVOURITES = [5002, 5007]
# The countries the configuration offers the programme guide in: the simulator's (country code 1).
GUIDE_COUNTRIES = "USA"
# The set-top box's keys: code, name, category, shortcut, icon, functions.  The device learns the codes.  Codes
# run from 1 without a gap, so the entry of code K is the K-th of the key map: the application looks a code's
# entry up from that place onwards, and a code it does not find fails the whole key map.
BOX_KEYS = [
    (1, "Power", "General", "", "power", "F_POWER"),
    (2, "Guide", "Menus", "", "guide", "F_PROGUIDE"),
    (3, "Menu", "Menus", "", "menu", "F_MENU"),
    (4, "DVR", "DVR", "", "dvr", "F_DVR"),
    (5, "Last", "General", "", "lastch", "F_LASTCH"),
    (6, "Channel Up", "General", "", "chup", "F_CHUP"),
    (7, "Channel Down", "General", "", "chdown", "F_CHDOWN"),
    (8, "Up", "Navigation", "", "up", "F_CURSOR_UP"),
    (9, "Down", "Navigation", "", "down", "F_CURSOR_DOWN"),
    (10, "Left", "Navigation", "", "left", "F_CURSOR_LEFT"),
    (11, "Right", "Navigation", "", "right", "F_CURSOR_RIGHT"),
    (12, "Select", "Navigation", "", "select", "F_SELECT"),
    (13, "Exit", "Navigation", "", "exit", "F_EXIT"),
    (14, "Info", "General", "", "info", "F_INFO"),
    (15, "Play", "DVR", "", "play", "F_PLAY"),
    (16, "Pause", "DVR", "", "pause", "F_PAUSE"),
    (17, "Rewind", "DVR", "", "rewind", "F_REWIND"),
    (18, "Fast Forward", "DVR", "", "ffwd", "F_FFWD"),
    (19, "Replay", "DVR", "", "instreplay", "F_INSTREPLAY"),
    (20, "Skip", "DVR", "", "quickskip", "F_QUICKSKIP"),
    (21, "Record", "DVR", "", "record", "F_RECORD"),
    (22, "Enter", "Numeric Keypad", "", "", "F_ENTER"),
] + [(23 + d, "Digit %d" % d, "Numeric Keypad", str(d), "", "F_DIGIT_%d" % d) for d in range(10)]


class HouseholdError(Exception):
    pass


# ---- what lasts between runs -----------------------------------------------------------------------------


def write_private(path: str, text: str) -> None:
    """Replaces path with text, readable by the owner only: a temporary file in the same folder, flushed to
    disk, renamed over the old one."""
    fd, tmp = tempfile.mkstemp(prefix=".tmp-", dir=os.path.dirname(path))
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o600)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def make_secrets() -> dict:
    return {
        "client_key": secrets.token_hex(16),
        "rotation": ",".join(str(2 + secrets.randbelow(13)) for _ in range(4)),
        "device_password": secrets.token_hex(6),
        "user": "viewer@example.invalid",
        "user_password": secrets.token_hex(6),
        "member_id": "m1",
        "ticket": "TGT-" + secrets.token_hex(8),
    }


def household_secrets(folder: str) -> dict:
    """The household's made-up values: read from household.json, made and written at the first run."""
    path = os.path.join(folder, "household.json")
    if os.path.exists(path):
        try:
            with open(path, encoding="utf-8") as f:
                values = json.load(f)
            if all(isinstance(values.get(k), str) and values[k] for k in make_secrets()):
                return values
        except (OSError, ValueError):
            pass
        raise HouseholdError("%s does not read; start the household afresh" % path)
    values = make_secrets()
    write_private(path, json.dumps(values, indent=1, sort_keys=True) + "\n")
    return values


def run(argv: list, what: str) -> None:
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise HouseholdError("%s failed: %s" % (what, done.stdout.decode(errors="replace").strip()))


def ffmpeg(*args: str) -> None:
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"] + list(args), "the ffmpeg program")


def stream_fixture(folder: str, cache: str = "") -> str:
    # The script writes a new fixture under a name of its own then renames it; one that exists is taken without
    # starting it (every household sharing a cache asks).
    media = os.path.join(cache or folder, "media")
    path = os.path.join(media, FIXTURE + ".asf")
    if not (os.path.isfile(path) and os.path.getsize(path) > 0):
        run(["sh", os.path.join(SOURCE, "tests", "data", "make_fixtures.sh"), media, FIXTURE], "the stream fixture")
    return path


def photo_library(folder: str, cache: str = "") -> str:
    """The photo library stand-in: two albums of pictures and a short video, made once by the ffmpeg
    program in a scratch folder that is renamed into place when whole; with a cache, made there once and
    copied from it (the same way)."""
    root = os.path.join(folder, "photos")
    if os.path.isdir(root):
        return root
    if cache:
        made = photo_library(cache)
        scratch = tempfile.mkdtemp(prefix=".photos-", dir=folder)
        try:
            shutil.copytree(made, scratch, dirs_exist_ok=True)
            os.replace(scratch, root)
        except BaseException:
            shutil.rmtree(scratch, ignore_errors=True)
            raise
        return root
    scratch = tempfile.mkdtemp(prefix=".photos-", dir=folder)
    try:
        roll = os.path.join(scratch, "saved", "Camera Roll")
        trip = os.path.join(scratch, "albums", "Holiday")
        os.makedirs(roll)
        os.makedirs(trip)
        pictures = [(roll, "IMG_0001.jpg", "testsrc2=size=1024x768"), (roll, "IMG_0002.jpg", "smptehdbars=size=1024x576"),
                    (roll, "IMG_0003.png", "mandelbrot=size=800x600"), (trip, "IMG_0101.jpg", "rgbtestsrc=size=640x480"),
                    (trip, "IMG_0102.jpg", "yuvtestsrc=size=640x480")]
        jobs = [("-f", "lavfi", "-i", source + ":rate=1", "-frames:v", "1", os.path.join(album, name))
                for album, name, source in pictures]
        # Five seconds of moving picture with a tone.
        jobs.append(("-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=frequency=440",
                     "-t", "5", "-c:v", "mpeg4", "-q:v", "4", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k",
                     "-shortest", os.path.join(roll, "VID_0004.mp4")))
        # Made side by side (each an ffmpeg program of its own); the first failure is raised once all ended.
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(jobs)) as pool:
            for made in [pool.submit(ffmpeg, *job) for job in jobs]:
                made.result()
        try:
            os.replace(scratch, root)
        except OSError:
            # Another household sharing the cache renamed its own library into place first: that one is kept.
            if not os.path.isdir(root):
                raise
            shutil.rmtree(scratch, ignore_errors=True)
    except BaseException:
        shutil.rmtree(scratch, ignore_errors=True)
        raise
    return root


# ---- the peers -------------------------------------------------------------------------------------------


class Household:
    def __init__(self, folder: str, host: str, lan: str, broadcast: list, media_cache: str = "") -> None:
        self.folder = folder
        self.media_cache = media_cache
        self.host = host
        self.lan = lan
        self.broadcast = broadcast
        self.peers: dict = {}
        self.logs: list = []

    def start(self, label: str, script: str, *args: str) -> PeerClient:
        return self.start_all([(label, script) + args])[0]

    def start_all(self, specs: list) -> list:
        """Starts the peers (label, script, args...) side by side (each start is an interpreter's) and
        answers them in that order; they are kept in that order (stop() ends them in reverse), also those
        that started when another did not."""
        logs = []
        for label, *_ in specs:
            logs.append(open(os.path.join(self.folder, "logs", label + ".err"), "wb"))
            self.logs.append(logs[-1])
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(specs)) as pool:
            starts = [pool.submit(PeerClient, script, *args, stderr=log, timeout=60.0)
                      for (_, script, *args), log in zip(specs, logs)]
        failure = None
        for (label, script, *_), log, started in zip(specs, logs, starts):
            try:
                self.peers[label] = started.result()
            except RuntimeError as e:
                if failure is None:
                    log.flush()
                    with open(log.name, encoding="utf-8", errors="replace") as f:
                        failure = HouseholdError("%s (%s) did not start: %s %s" % (label, script, e, f.read().strip()))
        if failure is not None:
            raise failure
        return [self.peers[label] for label, *_ in specs]

    @staticmethod
    def control(peer: PeerClient, cmd: dict) -> dict:
        reply = peer.control(cmd)
        if not reply.get("ok"):
            raise HouseholdError("a peer refused %s: %s" % (json.dumps(cmd)[:200], reply))
        return reply

    def stop(self) -> None:
        for peer in reversed(list(self.peers.values())):
            try:
                peer.end(10.0)
            except Exception:  # noqa: BLE001 - ending the rest matters more
                peer.stop()
        for log in self.logs:
            log.close()

    def build(self) -> dict:
        os.makedirs(os.path.join(self.folder, "logs"), exist_ok=True)
        values = household_secrets(self.folder)
        account_state = os.path.join(self.folder, "account.json")
        first_run = not os.path.exists(account_state)

        # The stream fixture, the photo library and the peers are made side by side.
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            fixture_made = pool.submit(stream_fixture, self.folder, self.media_cache)
            photos_made = pool.submit(photo_library, self.folder, self.media_cache)
            specs = [("device", "devsim.py", "--quiet", "--host", self.host, "--control-host", self.host,
                      "--client-key", values["client_key"], "--rotation", values["rotation"],
                      "--password", values["device_password"]),
                     ("configuration", "httpfake.py", "--host", self.host),
                     ("account", "accountfake.py", "--host", self.host, "--state", account_state),
                     ("guide", "guidefake.py", "--host", self.host),
                     ("remote", "remotefake.py", "--host", self.host, "--client-key", values["client_key"]),
                     ("analytics", "httpfake.py", "--host", self.host)]
            if self.lan:
                specs.append(("media", "c2p2fake.py", "--host", self.lan))
            try:
                started = self.start_all(specs)
            finally:
                fixture = fixture_made.result()
                photos = photos_made.result()
        sim, config, account, guide, remote, analytics = started[:6]
        media = started[6] if self.lan else None

        inputs = self.device(sim, fixture)
        self.configuration(config, account, remote, sim)
        self.account(account, values, first_run, media is not None)
        self.guide(guide)
        self.remotes(remote, inputs)
        if media is not None:
            # A device that shows a picture until it is told otherwise and keeps its place in a video: it
            # reports the current item and time, and ends its playlist only when its own clock reaches an
            # item's end (not as soon as it has fetched the items).
            self.control(media, {"cmd": "c2p2_config", "times": True, "clock": {"step_ms": 1000, "step_s": 1}})
            self.discovery(media)

        return {
            "config_server": "http://%s:%d" % (self.host, config.info["port"]),
            "lookup_host": "%s:%d" % (self.host, config.info["port"]),
            "ca_file": account.info["ca_file"],
            "guide_host": "%s:%d" % (self.host, guide.info["port"]),
            "analytics_host": "%s:%d" % (self.host, analytics.info["port"]),
            "client_key": values["client_key"],
            "rotation": values["rotation"],
            "user": values["user"],
            "user_password": values["user_password"],
            "device_password": values["device_password"],
            "photos": photos,
            "device": "%s:%d" % (self.host, sim.info["port"]),
            "media_device": "%s:%d" % (self.lan, media.info["port"]) if media is not None else "",
            "peers": {label: peer.info for label, peer in self.peers.items()},
        }

    # The simulator: the household's line-ups and set-top box keys, and the stream of every connection.
    def device(self, sim: PeerClient, fixture: str) -> list:
        inputs = copy.deepcopy(self.control(sim, {"cmd": "config"})["config"]["inputs"])
        for index, lineup in LINEUPS.items():
            inputs[index]["lineup"] = lineup
        for inp in inputs:
            if inp.get("type_name") == "CABLEBOX":
                inp["keymap"] = [k[0] for k in BOX_KEYS]
        self.control(sim, {"cmd": "config", "set": {"inputs": inputs}})
        self.control(sim, {"cmd": "stream", "script": {"file": fixture, "pace": "sendtime", "repeat": 60,
                                                       "at_end": "hold"}})
        return inputs

    # The configuration names this run's services: the account's resources, the remote definitions, the
    # lookup of the simulator by its finder id.
    def configuration(self, config: PeerClient, account: PeerClient, remote: PeerClient, sim: PeerClient) -> None:
        accounts = "https://%s:%d/rozerurururer/rest/" % (self.host, account.info["tls_port"])
        services = "http://%s:%d/raravavivuvod/rest/" % (self.host, account.info["port"])
        epg = "v2/member/{member-id}/device/tavrabox/{finder-id}/input/{input-id}/lineup/{lineup-id}/"
        epg3 = "v3/member/{member-id}/device/tavrabox/{finder-id}/input/{input-id}/lineup/{lineup-id}/"
        nonepg = "v2/member/{member-id}/"
        resources = [
            ("member", "login", accounts + "v1/identitypoint.json", "post"),
            ("member", "logout", accounts + "v1/ticket/{ticket-id}", "delete"),
            ("member", "profile", accounts + "v1/member/{member-id}.json", "get"),
            ("member", "tavraboxes", accounts + "v2/member/{member-id}/device/tavraboxes.json", "get"),
            ("member", "add-tavrabox", accounts + "v1/member/{member-id}/device/tavraboxes.json", "put"),
            ("member", "set-tavrabox-by-pk",
             accounts + "v1/member/{member-id}/device/tavrabox/binding/{member-tavrabox-id}", "post"),
            ("member", "delete-tavrabox-by-pk",
             accounts + "v1/member/{member-id}/device/tavrabox/binding/{member-tavrabox-id}", "delete"),
            ("channel", "channels-by-lineup", services + "v2/lineup/{lineupId}/stations.json", "get"),
            ("channel", "channels-by-country", services + "v2/country/{country-code}/shortcut/channels.json", "get"),
            ("channel", "mobile-epg-member-fav-collection", accounts + epg + "mobile/favorites.json", "get"),
            ("channel", "add-mobile-epg-member-fav-channel",
             accounts + epg + "mobile/favorite/{favorite-id}/stations.json", "put"),
            ("channel", "update-mobile-epg-member-fav-channel-list",
             accounts + epg3 + "favorite/{favorite-id}/stations.json", "put"),
            ("channel", "set-mobile-epg-member-fav-channel",
             accounts + epg + "mobile/favorite/{favorite-id}/station/{favorite-station-id}", "post"),
            ("channel", "delete-mobile-epg-member-fav-channel",
             accounts + epg + "mobile/favorite/{favorite-id}/station/{favorite-station-id}", "delete"),
            ("channel", "mobile-nonepg-member-fav-collection", accounts + nonepg + "mobile/favorites.json", "get"),
            ("channel", "add-mobile-nonepg-member-fav-channel",
             accounts + nonepg + "mobile/favorite/{favorite-id}/stations.json", "put"),
            ("channel", "update-mobile-nonepg-member-fav-channel-list",
             accounts + "v3/member/{member-id}/favorite/{favorite-id}/stations.json", "put"),
            ("channel", "set-mobile-nonepg-member-fav-channel",
             accounts + nonepg + "mobile/favorite/{favorite-id}/station/{favorite-station-id}", "post"),
            ("channel", "delete-mobile-nonepg-member-fav-channel",
             accounts + nonepg + "mobile/favorite/{favorite-id}/station/{favorite-station-id}", "delete"),
            ("analytics", "source-guid", services + "v1/statsourcepoint.json", "get"),
            ("remote-controls", "remote-control-download",
             "http://%s:%d/raravavivuvod/rest/v1/remotes/deviceType/%%s/manufacturer/%%s/irSetupCode/%%s.json"
             % (self.host, remote.info["port"]), "string"),
        ]
        for set_name, name, content, kind in resources:
            self.control(config, {"cmd": "config_resource", "set": set_name, "name": name, "content": content,
                                  "type": kind})
        # The programme guide is offered in the simulator's country (its country code 1).
        self.control(config, {"cmd": "config_resource", "set": "channel", "name": "epg-country-list",
                              "content": GUIDE_COUNTRIES, "type": "string"})
        # The help page: the application asks for the help address with its first language appended.
        self.control(config, {"cmd": "config_resource", "set": "support", "name": "help-url",
                              "content": "http://%s:%d%s" % (self.host, config.info["port"], HELP_PATH),
                              "type": "string"})
        # Videos, like pictures, may be played to the media-capable device.
        self.control(config, {"cmd": "config_resource", "set": "support", "name": "enable-video-tavra-projector",
                              "content": "1"})
        self.control(config, {"cmd": "route", "path": HELP_PATH, "method": "GET", "match": "prefix",
                              "reply": {"body": HELP_PAGE, "content_type": "text/html; charset=utf-8"}})
        self.control(config, {"cmd": "lookup_set", "finder_id": SIM_FINDER_ID, "address": self.host,
                              "port": sim.info["port"]})

    # The member: the account's name and password every run; its devices, favourites and master lists at
    # the first run only (later runs keep what the application changed).
    def account(self, account: PeerClient, values: dict, first_run: bool, media: bool) -> None:
        self.control(account, {"cmd": "account_set", "email": values["user"], "password": values["user_password"],
                               "member_id": values["member_id"], "ticket": values["ticket"]})
        if not first_run:
            return
        boxes = [{"memberTavraBoxId": 1, "displayName": "Living room", "username": "admin", "isOwner": "true",
                  "lookupByFinderId": "true", "lastAccessTime": "2024-01-01 18:00:00.0",
                  "tavrabox": {"finderId": SIM_FINDER_ID, "productSignature": "%x" % 16}}]
        if media:
            boxes.append({"memberTavraBoxId": 2, "displayName": "Media player", "username": "admin",
                          "isOwner": "true", "lookupByFinderId": "true", "lastAccessTime": "2024-01-01 18:00:00.0",
                          "tavrabox": {"finderId": MEDIA_FINDER_ID, "productSignature": "%x" % MEDIA_PRODUCT}})
        self.control(account, {"cmd": "boxes_set", "boxes": boxes})
        favourites = []
        for position, station in enumerate(s for s in STATIONS if s["stationId"] in FAVOURITES):
            favourites.append(dict(station, favouriteStationId=700 + position, positionIndex=position))
        self.control(account, {"cmd": "favs_set", "list": {"favouriteListId": 1, "favouriteListName": "Favorites",
                                                           "networkLogosBaseURI": "http://logos.invalid/",
                                                           "channels": favourites}})
        master = [dict(s, positionIndex=i) for i, s in enumerate(STATIONS)]
        self.control(account, {"cmd": "master_set", "lineup": LINEUPS[0], "channels": master})
        self.control(account, {"cmd": "master_set", "country": "1", "channels": master})

    # Programmes of the line-up's channels, half an hour each, from the start of yesterday (local time) for four
    # days: today and tomorrow are covered also for a run that passes midnight after the household started (the
    # application's "today" is then the household's tomorrow).
    def guide(self, guide: PeerClient) -> None:
        today = datetime.datetime.now().astimezone().replace(hour=0, minute=0, second=0, microsecond=0)
        yesterday = today - datetime.timedelta(days=1)
        start = yesterday.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        channels = [{"no": s["stationNumber"], "minor": 0, "station": s["stationId"]} for s in STATIONS]
        self.control(guide, {"cmd": "guide_generate", "headend": LINEUPS[0], "channels": channels, "start": start,
                             "hours": 96, "minutes": 30})

    # The remote of every input with something attached, served under the device type, maker and set-up
    # code the input reports: the set-top box's keys, and for a tuner the key map of its kind that the
    # application's bundle holds. Version 2: the set-top box's codes of version 1 left gaps.
    def remotes(self, remote: PeerClient, inputs: list) -> None:
        box = {"keymap": {"KM": [dict(K=code, n=name, c=cat, **({"s": s} if s else {}), **({"i": i} if i else {}),
                                      F=f) for code, name, cat, s, i, f in BOX_KEYS]}}
        for inp in inputs:
            code = setup_code(inp)
            if not code or not inp.get("type_name") or not inp.get("manufacturer"):
                continue
            keymap = box
            if inp["type_name"] != "CABLEBOX":
                with open(os.path.join(SOURCE, "resources", "Default.%s.json" % inp["type_name"]), encoding="utf-8") as f:
                    keymap = json.load(f)
            self.control(remote, {"cmd": "remote_set", "device_type": inp["type_name"],
                                  "manufacturer": inp["manufacturer"], "code": code,
                                  "remotes": [{"matchCount": 1, "version": "2", "keymap": keymap}]})

    # The media-capable device on the household's network: the LAN discovery responder answers for it with
    # its copy-to/play-to port.
    def discovery(self, media: PeerClient) -> None:
        reply = {"probe": 5005, "form": "new", "finder_id": MEDIA_FINDER_ID.lower(), "name": "Media player",
                 "product_id": MEDIA_PRODUCT, "flags": PRODUCT_FLAG, "port": 5001, "c2p2_port": media.info["port"]}
        args = ["--host", self.lan, "--control-host", self.host, "--quiet", "--replies-json", json.dumps([reply])]
        for b in self.broadcast:
            args += ["--broadcast", b]
        self.start("discovery", "discovery.py", *args)


# The help pages, one page whatever the language.
HELP_PATH = "/support/help/"
HELP_PAGE = ("<!DOCTYPE html><html><head><title>Help</title></head><body><h1>Help</h1>"
             "<p>Choose your device in the directory to watch it. Tap the picture for the control bar.</p>"
             "</body></html>")


# The letter of an infrared code type in the set-up code an input reports.
CODE_LETTERS = {1: "C", 2: "*", 3: "S", 4: "V", 6: "Y", 9: "D", 11: "R", 32: "#", 33: "@", 34: "#", 35: "@", 36: "#",
                37: "@"}


def box_keys_not_received(device_control: dict, functions: list) -> list:
    """Of the set-top box's key functions given, those whose codes the simulator (its ready line's host and
    control port) has not received in an infrared key message."""
    with socket.create_connection((device_control["host"], device_control["control"]), timeout=10) as s:
        s.sendall((json.dumps({"cmd": "log", "match": {"dir": "in", "what": "message", "type": 135}}) + "\n").encode())
        reply = json.loads(s.makefile(encoding="utf-8").readline())
    received = {key[0] for entry in reply.get("entries", []) for key in entry.get("fields", {}).get("keys", [])}
    codes = {f: code for code, _, _, _, _, f in BOX_KEYS}
    return [f for f in functions if codes.get(f) not in received]


def setup_code(inp: dict) -> str:
    """The set-up code an input reports for its remote: its code type's letter and four digits; empty for an
    input with nothing attached."""
    letter = CODE_LETTERS.get(inp.get("ir_code_type"))
    return "%s%04d" % (letter, inp.get("ir_code_number", 0)) if letter else ""


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--folder", help="the folder that keeps the household between runs")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--lan", default="", help="an address of the household's own network for the media device")
    ap.add_argument("--broadcast", action="append", default=[], help="a broadcast address of that network")
    ap.add_argument("--media-cache", default="", help="a folder where the media made by the ffmpeg program are kept")
    ap.add_argument("--media-only", action="store_true", help="make the media into --media-cache, then end")
    add_lifetime_options(ap)
    args = ap.parse_args(argv)
    if not args.folder and not args.media_only:
        ap.error("--folder is needed")
    if args.media_only and not args.media_cache:
        ap.error("--media-only needs --media-cache")
    arm_signals()
    cache = ""
    if args.media_cache:
        # A folder per version of the recipes, so that changed recipes never meet media made by older ones.
        recipes = hashlib.sha256()
        for recipe in (os.path.abspath(__file__), os.path.join(SOURCE, "tests", "data", "make_fixtures.sh")):
            with open(recipe, "rb") as f:
                recipes.update(f.read())
        cache = os.path.join(os.path.abspath(args.media_cache), recipes.hexdigest()[:16])
        os.makedirs(cache, exist_ok=True)
    if args.media_only:
        try:
            with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
                for made in [pool.submit(stream_fixture, "", cache), pool.submit(photo_library, cache)]:
                    made.result()
        except (HouseholdError, OSError) as e:
            print("household: %s" % e, file=sys.stderr)
            return 1
        return 0
    os.makedirs(args.folder, mode=0o700, exist_ok=True)
    house = Household(os.path.abspath(args.folder), args.host, args.lan, args.broadcast, cache)
    try:
        info = house.build()
    except (HouseholdError, OSError) as e:
        house.stop()
        print("household: %s" % e, file=sys.stderr)
        return 1
    run_until_stopped(info, house.stop, watch_stdin=not args.ignore_stdin)
    return 0


if __name__ == "__main__":
    sys.exit(main())
