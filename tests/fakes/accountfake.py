#!/usr/bin/env python3
"""Account service fake: the HTTP fake (tavfake/httpfake_core.py) with the account service's routes.

    python3 tests/fakes/accountfake.py [--host 127.0.0.1]

Serves the accounts endpoint over HTTPS ("tls_port", certificate by a throwaway CA made at start, "ca_file")
and the services endpoint (master channel lists) over plain HTTP ("port"), both on loopback.  Prints one
JSON line {"port", "control", "tls_port", "ca_file", ...} and runs until SIGTERM or end of stdin.

Account routes (paths under /rozerurururer/rest and /raravavivuvod/rest):
    POST .../identitypoint.json          login: form body context, policy_code, email_address, password;
                                         the member's ticket and identity, or 401 for other credentials
    GET  .../member/<id>.json            the member profile (needs "Authorization: Basic base64(ticket:)")
    DELETE .../ticket/<ticket>           logout
    GET  .../device/tavraboxes.json      the device list, with an ETag; 304 for a matching If-None-Match
    PUT/POST/DELETE device paths         add, edit, remove (201 / 200 / 204)
    GET  .../favorites.json              favourite lists, with an ETag
    PUT/POST/DELETE favourite paths      favourite updates
    GET  .../stations.json, .../shortcut/channels.json   master lists (services endpoint), with an ETag
Every account route but login and the master lists answers 403 without the current ticket.  Routes added
through the control channel ("route", as in the HTTP fake) win over these, e.g. {"action": "hang"} to hold
a reply open.

Extra commands:
    {"cmd": "account_set", "email": E, "password": P, "member_id": M, "ticket": T}
    {"cmd": "account_ticket", "ticket": T}       replace the current ticket (old ones get 403)
"""

from __future__ import annotations

import argparse
import base64
import os
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake.httpfake_core import HttpFake, Route, _header  # noqa: E402
from tavfake.peerio import ControlServer, add_lifetime_options, arm_signals, run_until_stopped  # noqa: E402

ACCOUNTS = "/rozerurururer/rest/"
SERVICES = "/raravavivuvod/rest/"


class AccountFake(HttpFake):
    def __init__(self, host: str) -> None:
        super().__init__(host, 0, True)
        self.account = {"email": "ann@example.test", "password": "s3cret&+", "member_id": "m1001",
                        "ticket": "TGT-1-abc"}
        self.alock = threading.Lock()
        self.etags = {"boxes": '"box-1"', "favs": '"fav-1"', "master": '"mst-1"'}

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

    @staticmethod
    def _etagged(req: dict, tag: str, body: dict) -> dict:
        if (_header(req["headers"], "If-None-Match") or "").strip() == tag:
            return {"status": 304, "headers": {"ETag": tag}}
        return {"json": body, "headers": {"ETag": tag}}

    # ---- routes -----------------------------------------------------------------------------------

    def _h_accounts(self, req: dict) -> dict:
        path, method = req["path"], req["method"]
        if path.endswith("/identitypoint.json") and method == "POST":
            form = dict(urllib.parse.parse_qsl(req.get("body") or "", keep_blank_values=True))
            with self.alock:
                acc = dict(self.account)
            if form.get("email_address") != acc["email"] or form.get("password") != acc["password"]:
                return {"status": 401, "json": {"error": "bad credentials"}}
            return {"json": {"ticket": acc["ticket"], "identity": acc["member_id"]}}
        if "/ticket/" in path and method == "DELETE":
            return {"status": 204}
        if not self._authorised(req):
            return {"status": 403, "json": {"error": "ticket not valid"}}
        if path.endswith("/device/tavraboxes.json") and method == "GET":
            return self._etagged(req, self.etags["boxes"], {"membertavraboxes": {"membertavrabox": [
                {"memberTavraBoxId": 31, "displayName": "Den", "username": "admin",
                 "tavrabox": {"finderId": "00112233445566778899AABBCCDDEEFF"}}]}})
        if path.endswith("/device/tavraboxes.json") and method == "PUT":
            return {"status": 201, "json": {"memberTavraBoxId": 32}}
        if "/device/tavrabox/binding/" in path:
            return {"status": 200 if method == "POST" else 204}
        if path.endswith("/favorites.json") and method == "GET":
            return self._etagged(req, self.etags["favs"], {"favouriteListId": 7, "favouriteListName": "Mine"})
        if "/favorite/" in path:
            return {"status": 200, "json": {"favouriteStationId": 900}} if method == "PUT" else {"status": 200}
        if "/member/" in path and path.endswith(".json") and method == "GET":
            with self.alock:
                return {"json": {"memberId": self.account["member_id"], "emailAddress": self.account["email"]}}
        return {"status": 404, "json": {"error": "no such account resource"}}

    def _h_services(self, req: dict) -> dict:
        path = req["path"]
        if path.endswith("/stations.json") or path.endswith("/shortcut/channels.json"):
            return self._etagged(req, self.etags["master"], {"epgstations": {"epgstation": [
                {"callSign": "KQED", "stationNumber": "9.1", "positionIndex": 0}]}})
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
            return {"ok": True}
        if name == "account_ticket":
            with self.alock:
                self.account["ticket"] = str(cmd["ticket"])
            return {"ok": True}
        return super().handle(cmd)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--control-port", type=int, default=0)
    add_lifetime_options(ap)
    args = ap.parse_args()
    arm_signals()
    fake = AccountFake(args.host)
    info = fake.start()
    control = ControlServer(fake.handle, port=args.control_port).start()

    def finish() -> None:
        control.stop()
        fake.stop()

    run_until_stopped(dict(info, control=control.port), finish, watch_stdin=not args.ignore_stdin)
    return 0


if __name__ == "__main__":
    sys.exit(main())
