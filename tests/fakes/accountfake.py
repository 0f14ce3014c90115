#!/usr/bin/env python3
"""Account service fake: the HTTP fake (tavfake/httpfake_core.py) with the account service's routes.

    python3 tests/fakes/accountfake.py [--host 127.0.0.1] [--state FILE]

Serves the accounts endpoint over HTTPS ("tls_port", certificate by a throwaway CA made at start, "ca_file")
and the services endpoint (master channel lists) over plain HTTP ("port"), both on loopback.  Prints one
JSON line {"port", "control", "tls_port", "ca_file", ...} and runs until SIGTERM or end of stdin.

The fake keeps one member's state and changes it as the client's requests ask: the member's devices, one
favourite list, and the master lists by line-up and by country.  Every change gives the changed list a new
ETag, so a client that asks "If-None-Match" with the old one gets the new list, and 304 otherwise.

With --state FILE the member's state lasts between runs: the fake starts from FILE when it exists (the
account, devices, favourites, master lists, the lists' versions and the next ids) and writes it back after
every change, through a temporary file renamed over it.  A FILE that does not read stops the start.

Account routes (paths under /rozerurururer/rest and /raravavivuvod/rest):
    POST .../identitypoint.json          login: form body context, policy_code, email_address, password;
                                         the member's ticket and identity, or 422 (the service's refusal
                                         of the credentials) for other ones
    GET  .../member/<id>.json            the member profile
    DELETE .../ticket/<ticket>           logout (204)
    GET  .../device/tavraboxes.json      the device list {"membertavraboxes": {"membertavrabox": [...]}},
                                         with an ETag; 404 when the member has no device list
    PUT  .../device/tavraboxes.json      add a device (form body as the client sends it): 201
                                         {"memberTavraBoxId": n}
    POST .../device/tavrabox/binding/<id>    edit the device (form body): 200; 404 for an unknown id
    DELETE .../device/tavrabox/binding/<id>  remove the device: 204; 404 for an unknown id
    GET  .../favorites.json              the favourite list {"favouriteListId", "favouriteListName",
                                         "networkLogosBaseURI", "memberMobileFavouriteChannels":
                                         {"membermobilefavouritechannel": [...]}}, with an ETag; 404 without
    PUT  .../favorite/<list>/stations.json   v2 paths add one channel (form body; positionIndex counts from
                                         1): 200 {"favouriteStationId": n}; 422 when the station is in the
                                         list already.  v3 paths replace the whole list (one line per
                                         channel, "position,stationId,stationNumber" for an EPG list, else
                                         "position,callSign,stationName,stationNumber,networkAffiliateId"):
                                         200, 422 for a line that does not read
    POST .../station/<favourite id>      move: form body positionIndex (from 1): 200
    DELETE .../station/<favourite id>    delete: 200
    (favourite routes answer 404 for another list id or an unknown favourite id)
    GET  .../lineup/<id>/stations.json   master list of a line-up {"epgstations": {"epgstation": [...]}}
    GET  .../country/<c>/shortcut/channels.json   master list of a country
                                         {"shortcutchannels": {"shortcutchannel": [...]}} (services endpoint,
                                         both with an ETag; 404 for an unknown line-up or country)
Every account route but login and logout answers 403 without "Authorization: Basic base64(ticket:)" of the
current ticket.  Routes added through the control channel ("route", as in the HTTP fake) win over these,
e.g. {"status": 403} once, {"continue": true, ...} for an interim 100 block, {"action": "reset"} to drop
the connection, {"action": "hang"} to hold a reply open.

Extra commands:
    {"cmd": "account_set", "email": E, "password": P, "member_id": M, "ticket": T}
    {"cmd": "account_ticket", "ticket": T}       replace the current ticket (old ones get 403)
    {"cmd": "boxes_set", "boxes": [entries] | null}          the device entries as served (null: 404)
    {"cmd": "favs_set", "list": {...} | null}   the favourite list: "favouriteListId", "favouriteListName",
                                                "channels": [channel objects] (null: 404)
    {"cmd": "master_set", "lineup": L | "country": C, "channels": [...] | null, "single": true}
                                                a master list ("single": one object instead of an array)
    {"cmd": "account_state"}                    {"boxes", "favs", "etags"} as they stand
"""

from __future__ import annotations

import base64
import copy
import json
import os
import re
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake.httpfake_core import HttpFake, Route, _header  # noqa: E402
from tavfake.peerio import arm_signals, peer_options, serve_peer  # noqa: E402

ACCOUNTS = "/rozerurururer/rest/"
SERVICES = "/raravavivuvod/rest/"

DEFAULT_BOXES = [
    {"memberTavraBoxId": 31, "displayName": "Den", "username": "admin", "isOwner": "true",
     "lastAccessTime": "2012-03-04 05:06:07.0",
     "tavrabox": {"finderId": "00112233445566778899AABBCCDDEEFF", "productSignature": "12"}},
]
DEFAULT_FAVS = {"favouriteListId": 7, "favouriteListName": "Mine", "networkLogosBaseURI": "http://logos.invalid/",
                "channels": [
                    {"favouriteStationId": 501, "stationId": 4401, "stationNumber": "9.1", "callSign": "KQED",
                     "stationName": "KQED Public", "networkAffiliateId": 12, "positionIndex": 0},
                    {"favouriteStationId": 502, "stationId": 4402, "stationNumber": "4", "callSign": "KRON",
                     "stationName": "KRON 4", "networkAffiliateId": 13, "positionIndex": 1},
                ]}
DEFAULT_MASTER = [
    {"callSign": "KQED", "stationNumber": "9.1", "stationId": 4401, "positionIndex": 0},
    {"callSign": "KRON", "stationNumber": "4", "stationId": 4402, "positionIndex": 1},
    {"callSign": "KTVU", "stationNumber": "2", "stationId": 4403, "positionIndex": 2},
]

BINDING = re.compile(r"/device/tavrabox/binding/(-?\d+)$")
FAV_ADD = re.compile(r"/favorite/([^/]+)/stations\.json$")
FAV_STATION = re.compile(r"/favorite/([^/]+)/station/([^/]+)$")
LINEUP = re.compile(r"/lineup/([^/]+)/stations\.json$")
COUNTRY = re.compile(r"/country/([^/]+)/shortcut/channels\.json$")


def form_of(req: dict) -> dict:
    return dict(urllib.parse.parse_qsl(req.get("body") or "", keep_blank_values=True))


STATE_VERSION = 1


class AccountFake(HttpFake):
    def __init__(self, host: str, state_path: str = "") -> None:
        super().__init__(host, 0, True)
        self.state_path = state_path
        self.account = {"email": "ann@example.test", "password": "s3cret&+", "member_id": "m1001",
                        "ticket": "TGT-1-abc"}
        self.alock = threading.Lock()
        self.boxes = copy.deepcopy(DEFAULT_BOXES)
        self.favs = copy.deepcopy(DEFAULT_FAVS)
        self.masters = {("lineup", "L-1"): {"channels": copy.deepcopy(DEFAULT_MASTER), "single": False},
                        ("country", "840"): {"channels": copy.deepcopy(DEFAULT_MASTER[:2]), "single": False}}
        self.versions = {"boxes": 1, "favs": 1, "master": 1}
        self.next_box_id = 100
        self.next_fav_id = 900
        if state_path and os.path.exists(state_path):
            self._load(state_path)

    def _install_builtins(self) -> None:
        super()._install_builtins()
        self.builtins.insert(0, Route(0, ACCOUNTS, None, "prefix", None, self._h_accounts, None, "accounts"))
        self.builtins.insert(0, Route(0, SERVICES, None, "prefix", None, self._h_services, None, "services"))

    # ---- helpers ----------------------------------------------------------------------------------

    def _authorised(self, req: dict) -> bool:
        value = _header(req["headers"], "Authorization") or ""
        with self.alock:
            want = "Basic " + base64.b64encode((self.account["ticket"] + ":").encode()).decode()
        return value.strip() == want

    def _tag(self, name: str) -> str:
        return '"%s-%d"' % (name, self.versions[name])

    def _changed(self, name: str) -> None:
        self.versions[name] += 1
        self._save()

    # ---- the state file ---------------------------------------------------------------------------

    def _state(self) -> dict:
        return {"state_version": STATE_VERSION, "account": self.account, "boxes": self.boxes, "favs": self.favs,
                "masters": [{"kind": k, "id": i, "channels": v["channels"], "single": v["single"]}
                            for (k, i), v in sorted(self.masters.items())],
                "versions": self.versions, "next_box_id": self.next_box_id, "next_fav_id": self.next_fav_id}

    def _load(self, path: str) -> None:
        """Takes the state of a file that _save wrote; raises ValueError when it does not read."""
        try:
            with open(path, encoding="utf-8") as f:
                st = json.load(f)
            if st.get("state_version") != STATE_VERSION:
                raise ValueError("unknown state version %r" % st.get("state_version"))
            account = {k: str(st["account"][k]) for k in ("email", "password", "member_id", "ticket")}
            boxes, favs = st["boxes"], st["favs"]
            if not (boxes is None or isinstance(boxes, list)) or not (favs is None or isinstance(favs, dict)):
                raise ValueError("devices or favourites of the wrong kind")
            masters = {(str(m["kind"]), str(m["id"])): {"channels": m["channels"], "single": bool(m["single"])}
                       for m in st["masters"]}
            versions = {k: int(st["versions"][k]) for k in ("boxes", "favs", "master")}
            next_box_id, next_fav_id = int(st["next_box_id"]), int(st["next_fav_id"])
        except (OSError, KeyError, TypeError, AttributeError, json.JSONDecodeError) as e:
            raise ValueError("the state file %s does not read: %s" % (path, e)) from e
        self.account, self.boxes, self.favs, self.masters = account, boxes, favs, masters
        self.versions, self.next_box_id, self.next_fav_id = versions, next_box_id, next_fav_id

    def _save(self) -> None:
        """Writes the state (the caller holds alock): a temporary file in the same folder, flushed to disk,
        then renamed over the old one, so the file is always whole."""
        if not self.state_path:
            return
        tmp = "%s.%d.tmp" % (self.state_path, os.getpid())
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        try:
            with os.fdopen(fd, "w", encoding="utf-8") as f:
                json.dump(self._state(), f, indent=1, sort_keys=True)
                f.flush()
                os.fsync(f.fileno())
            os.replace(tmp, self.state_path)
        except OSError:
            try:
                os.unlink(tmp)
            except OSError:
                pass
            raise

    def _etagged(self, req: dict, name: str, body: dict) -> dict:
        tag = self._tag(name)
        if (_header(req["headers"], "If-None-Match") or "").strip() == tag:
            return {"status": 304, "headers": {"ETag": tag}}
        return {"json": body, "headers": {"ETag": tag}}

    def _fav_list(self) -> dict:
        favs = self.favs
        out = {k: v for k, v in favs.items() if k != "channels"}
        out["memberMobileFavouriteChannels"] = {"membermobilefavouritechannel": favs.get("channels", [])}
        return out

    def _renumber(self) -> None:
        for i, ch in enumerate(self.favs["channels"]):
            ch["positionIndex"] = i

    # ---- devices ----------------------------------------------------------------------------------

    def _box_from_form(self, form: dict, entry: dict) -> None:
        for key in ("username", "displayName", "lastAccessTime"):
            if key in form:
                entry[key] = form[key]
        for key in ("adminPassword", "userPassword"):
            if key in form:
                entry.pop("adminPassword", None)
                entry.pop("userPassword", None)
                entry[key] = form[key]
        box = entry.setdefault("tavrabox", {})
        if form.get("lookupByFinderId") == "true":
            entry["lookupByFinderId"] = "true"
            box["finderId"] = form.get("finderId", "")
        else:
            entry["lookupByFinderId"] = "false"
            box["wanIpAddress"] = form.get("wanIpAddress", "")
            if form.get("remoteViewingPort", "").isdigit():
                box["remoteViewingPort"] = int(form["remoteViewingPort"])

    def _devices(self, req: dict, path: str, method: str) -> dict:
        if path.endswith("/device/tavraboxes.json") and method == "GET":
            with self.alock:
                if self.boxes is None:
                    return {"status": 404, "json": {"error": "no devices"}}
                return self._etagged(req, "boxes", {"membertavraboxes": {"membertavrabox": self.boxes}})
        if path.endswith("/device/tavraboxes.json") and method == "PUT":
            with self.alock:
                entry = {"memberTavraBoxId": self.next_box_id}
                self.next_box_id += 1
                self._box_from_form(form_of(req), entry)
                self.boxes = (self.boxes or []) + [entry]
                self._changed("boxes")
                return {"status": 201, "json": {"memberTavraBoxId": entry["memberTavraBoxId"]}}
        m = BINDING.search(path)
        if m and method in ("POST", "DELETE"):
            box_id = int(m.group(1))
            with self.alock:
                entry = next((b for b in self.boxes or [] if b.get("memberTavraBoxId") == box_id), None)
                if entry is None:
                    return {"status": 404, "json": {"error": "no such device"}}
                if method == "POST":
                    self._box_from_form(form_of(req), entry)
                else:
                    self.boxes.remove(entry)
                self._changed("boxes")
                return {"status": 200 if method == "POST" else 204}
        return None

    # ---- favourites -------------------------------------------------------------------------------

    def _replace(self, body: str) -> dict:
        channels = []
        for line in body.split("\n"):
            if not line:
                continue
            fields = line.split(",")
            if len(fields) == 3 and fields[0].isdigit() and fields[1].isdigit():
                channels.append({"stationId": int(fields[1]), "stationNumber": fields[2],
                                 "position": int(fields[0])})
            elif len(fields) == 5 and fields[0].isdigit():
                channels.append({"callSign": fields[1], "stationName": fields[2], "stationNumber": fields[3],
                                 "networkAffiliateId": urllib.parse.unquote(fields[4]),
                                 "position": int(fields[0])})
            else:
                return {"status": 422, "json": {"error": "line does not read: %r" % line}}
        channels.sort(key=lambda c: c.pop("position"))
        for ch in channels:
            ch["favouriteStationId"] = self.next_fav_id
            self.next_fav_id += 1
        self.favs["channels"] = channels
        self._renumber()
        self._changed("favs")
        return {"status": 200, "json": {}}

    def _favourites(self, req: dict, path: str, method: str) -> dict:
        if path.endswith("/favorites.json") and method == "GET":
            with self.alock:
                if self.favs is None:
                    return {"status": 404, "json": {"error": "no favourites"}}
                return self._etagged(req, "favs", self._fav_list())
        m = FAV_ADD.search(path)
        if m and method == "PUT":
            with self.alock:
                if self.favs is None or m.group(1) != str(self.favs["favouriteListId"]):
                    return {"status": 404, "json": {"error": "no such list"}}
                if path.startswith(ACCOUNTS + "v3/"):
                    return self._replace(req.get("body") or "")
                form = form_of(req)
                station = form.get("stationId") or form.get("callSign")
                chans = self.favs["channels"]
                if any(str(c.get("stationId", c.get("callSign"))) == station for c in chans):
                    return {"status": 422, "json": {"error": "already a favourite"}}
                ch = {k: v for k, v in form.items() if k != "positionIndex"}
                if "stationId" in ch and ch["stationId"].isdigit():
                    ch["stationId"] = int(ch["stationId"])
                if ch.get("networkAffiliateId", "").isdigit():
                    ch["networkAffiliateId"] = int(ch["networkAffiliateId"])
                ch["favouriteStationId"] = self.next_fav_id
                self.next_fav_id += 1
                pos = int(form.get("positionIndex", "0") or 0)
                chans.insert(max(0, min(len(chans), pos - 1)), ch)
                self._renumber()
                self._changed("favs")
                return {"status": 200, "json": {"favouriteStationId": ch["favouriteStationId"]}}
        m = FAV_STATION.search(path)
        if m and method in ("POST", "DELETE"):
            with self.alock:
                if self.favs is None or m.group(1) != str(self.favs["favouriteListId"]):
                    return {"status": 404, "json": {"error": "no such list"}}
                chans = self.favs["channels"]
                ch = next((c for c in chans if str(c.get("favouriteStationId")) == m.group(2)), None)
                if ch is None:
                    return {"status": 404, "json": {"error": "no such favourite"}}
                chans.remove(ch)
                if method == "POST":
                    pos = int(form_of(req).get("positionIndex", "1") or 1)
                    chans.insert(max(0, min(len(chans), pos - 1)), ch)
                self._renumber()
                self._changed("favs")
                return {"status": 200, "json": {}}
        return None

    # ---- routes -----------------------------------------------------------------------------------

    def _h_accounts(self, req: dict) -> dict:
        path, method = req["path"], req["method"]
        if path.endswith("/identitypoint.json") and method == "POST":
            form = form_of(req)
            with self.alock:
                acc = dict(self.account)
            if form.get("email_address") != acc["email"] or form.get("password") != acc["password"]:
                return {"status": 422, "json": {"error": "bad credentials"}}
            return {"json": {"ticket": acc["ticket"], "identity": acc["member_id"]}}
        if "/ticket/" in path and method == "DELETE":
            return {"status": 204}
        if not self._authorised(req):
            return {"status": 403, "json": {"error": "ticket not valid"}}
        for handler in (self._devices, self._favourites):
            reply = handler(req, path, method)
            if reply is not None:
                return reply
        if "/member/" in path and path.endswith(".json") and method == "GET":
            with self.alock:
                return {"json": {"memberId": self.account["member_id"], "emailAddress": self.account["email"],
                                 "firstName": "Ann", "lastName": "Example", "countryCode": "US"}}
        return {"status": 404, "json": {"error": "no such account resource"}}

    def _h_services(self, req: dict) -> dict:
        path = req["path"]
        for kind, rx, key in (("lineup", LINEUP, "epgstations"), ("country", COUNTRY, "shortcutchannels")):
            m = rx.search(path)
            if not m:
                continue
            with self.alock:
                entry = self.masters.get((kind, urllib.parse.unquote(m.group(1))))
                if entry is None or entry["channels"] is None:
                    return {"status": 404, "json": {"error": "no such %s" % kind}}
                chans = entry["channels"]
                inner = chans[0] if entry["single"] and chans else chans
                return self._etagged(req, "master", {key: {key[:-1]: inner}})
        if path.endswith("/statsourcepoint.json"):
            return {"json": {}}
        return {"status": 404, "json": {"error": "no such services resource"}}

    # ---- control ----------------------------------------------------------------------------------

    def handle(self, cmd: dict) -> dict:
        name = cmd.get("cmd")
        if name == "account_set":
            with self.alock:
                for k in ("email", "password", "member_id", "ticket"):
                    if k in cmd:
                        self.account[k] = str(cmd[k])
                self._save()
            return {"ok": True}
        if name == "account_ticket":
            with self.alock:
                self.account["ticket"] = str(cmd["ticket"])
                self._save()
            return {"ok": True}
        if name == "boxes_set":
            with self.alock:
                self.boxes = copy.deepcopy(cmd.get("boxes"))
                self._changed("boxes")
            return {"ok": True}
        if name == "favs_set":
            with self.alock:
                lst = cmd.get("list")
                self.favs = None if lst is None else copy.deepcopy(lst)
                if self.favs is not None:
                    self.favs.setdefault("channels", [])
                self._changed("favs")
            return {"ok": True}
        if name == "master_set":
            key = ("lineup", str(cmd["lineup"])) if "lineup" in cmd else ("country", str(cmd["country"]))
            with self.alock:
                self.masters[key] = {"channels": copy.deepcopy(cmd.get("channels")),
                                     "single": bool(cmd.get("single"))}
                self._changed("master")
            return {"ok": True}
        if name == "account_state":
            with self.alock:
                return {"ok": True, "boxes": copy.deepcopy(self.boxes), "favs": copy.deepcopy(self.favs),
                        "etags": {k: self._tag(k) for k in self.versions}}
        return super().handle(cmd)


def main() -> int:
    ap = peer_options(__doc__.split("\n")[0], port=False)
    ap.add_argument("--state", default="", help="the file the member's state is kept in between runs")
    args = ap.parse_args()
    try:
        fake = AccountFake(args.host, args.state)
    except ValueError as e:
        print("accountfake: %s" % e, file=sys.stderr)
        return 2
    arm_signals()
    serve_peer(args, fake.start(), fake.handle, fake.stop)
    return 0


if __name__ == "__main__":
    sys.exit(main())
