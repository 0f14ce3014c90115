#!/usr/bin/env python3
"""Remote-definition service fake: lists of matching remotes, key maps and remote-control packages.

    python3 tests/fakes/remotefake.py --client-key HEX [--host 127.0.0.1] [--port 0]

Prints one JSON line {"port": P, "control": C} and runs until SIGTERM or end of file on stdin.  Packages
are enciphered under the client key given on the command line (32 hexadecimal digits).  Every command of
the HTTP fake works here too (tavfake/httpfake_core.py): a "route" on a served path overrides it (faults:
"content_length", "cut", "status", "segments" ...), and "requests" / "wait_requests" read the request log.
Own commands:

    {"cmd": "remote_set", "device_type": T, "manufacturer": M, "code": C, "xml": false,
     "remotes": [{"matchCount": n, "version": v, "keymap": {...}, "package": [entries], "reply": {...}}, ...],
     "default": {"version": v, "keymap": {...}, "package": [entries], "reply": {...}}}
        Serves the list for T, M, C (at the path the client makes: placeholders filled, percent-encoded)
        and every key map and package it names.  A remote without "matchCount" leaves the member out;
        without "keymap" / "package" its URL is left out.  Files are served at /rcs/keymaps/I.json and
        /rcs/packages/I.tpr (the default key map at /rcs/keymaps/I/<device type>.km.json); without "id" a
        fresh one is made.  "reply" adds reply-description keys to the
        file replies of that remote (e.g. "segments" for progress tests).  The default key map's URL holds
        "Global" where the client puts the device type; it is served for T and for "TUNER".
        -> {"ok": true, "list_url": URL template with three %s, "list_path": P,
            "remotes": [{"keymap_path": P, "package_path": P}, ...],
            "default_keymap_path": P (for T), "default_tuner_keymap_path": P, "default_package_path": P}
    {"cmd": "pack", "entries": [...], "out": absolute file path, "field4": .., "field6": .., "count": ..,
     "table_offset": .., "names_offset": .., "data_offset": .., "truncate": .., "tag_hex": ..}
        Writes a package (tavfake/tprpack.py) to the file.  Entries: {"name", "text" | "b64" | "hex" |
        "size" and "seed", "cipher_size" and "seed" (stored bytes as they are), "file_size",
        "stored_size", "offset", "name_units"}.  -> {"ok": true, "size": n}
"""

import base64
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake import tprpack  # noqa: E402
from tavfake.httpfake_core import HttpFake  # noqa: E402
from tavfake.peerio import arm_signals, peer_options, serve_peer  # noqa: E402

LIST_PREFIX = "/raravavivuvod/rest/v1/remotes"
KEPT = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!'()*-./:_~")


def encode(text: str) -> str:
    """Percent-encoding as the client does it: the kept bytes as they are, others %xx (lower case)."""
    return "".join(chr(b) if b in KEPT else "%%%02x" % b for b in text.encode("utf-8"))


class RemoteFake:
    def __init__(self, http: HttpFake, key: bytes) -> None:
        self.http = http
        self.key = key
        self.serial = 0

    def serve(self, path: str, body: bytes, content_type: str, extra: dict) -> None:
        reply = {"status": 200, "body_b64": base64.b64encode(body).decode(), "content_type": content_type}
        reply.update(extra or {})
        self.http.add_route(path, [reply], "GET", "exact", None, "remote:" + path)

    def package(self, entries: list) -> bytes:
        return tprpack.pack(entries, self.key)

    def remote_set(self, cmd: dict) -> dict:
        self.serial += 1
        n = self.serial
        base = self.http.base_url()
        dtype, maker, code = cmd["device_type"], cmd["manufacturer"], cmd["code"]
        out = {"ok": True, "remotes": []}
        remotes = []
        for i, r in enumerate(cmd.get("remotes") or []):
            item = {}
            if "matchCount" in r:
                item["matchCount"] = r["matchCount"]
            if "version" in r:
                item["version"] = r["version"]
            paths = {"keymap_path": None, "package_path": None}
            if r.get("keymap") is not None:
                paths["keymap_path"] = "/rcs/keymaps/%s.json" % r.get("id", "r%d_%d" % (n, i))
                item["tptvKeymapUrl"] = base + paths["keymap_path"]
                self.serve(paths["keymap_path"], json.dumps(r["keymap"]).encode(), "application/json",
                           r.get("reply"))
            if r.get("package") is not None:
                paths["package_path"] = "/rcs/packages/%s.tpr" % r.get("id", "r%d_%d" % (n, i))
                item["tprUrl"] = base + paths["package_path"]
                self.serve(paths["package_path"], self.package(r["package"]), "application/octet-stream",
                           r.get("reply"))
            remotes.append(item)
            out["remotes"].append(paths)
        doc = {"remotes": {"remote": remotes}}
        d = cmd.get("default")
        if d is not None:
            dr = {}
            if "version" in d:
                dr["version"] = d["version"]
            if d.get("keymap") is not None:
                folder = "/rcs/keymaps/%s/" % d.get("id", "d%d" % n)
                dr["tptvKeymapUrl"] = base + folder + "Global.km.json"
                body = json.dumps(d["keymap"]).encode()
                for word, name in ((dtype, "default_keymap_path"), ("TUNER", "default_tuner_keymap_path")):
                    out[name] = folder + encode(word) + ".km.json"
                    self.serve(out[name], body, "application/json", d.get("reply"))
            if d.get("package") is not None:
                out["default_package_path"] = "/rcs/packages/%s.tpr" % d.get("id", "d%d" % n)
                dr["tprUrl"] = base + out["default_package_path"]
                self.serve(out["default_package_path"], self.package(d["package"]), "application/octet-stream",
                           d.get("reply"))
            doc["defaultRemote"] = dr
        ext = ".xml" if cmd.get("xml") else ".json"
        out["list_url"] = base + LIST_PREFIX + "/deviceType/%s/manufacturer/%s/irSetupCode/%s" + ext
        out["list_path"] = "%s/deviceType/%s/manufacturer/%s/irSetupCode/%s.json" % (
            LIST_PREFIX, encode(dtype), encode(maker), encode(code))
        self.serve(out["list_path"], json.dumps(doc).encode(), "application/json", cmd.get("list_reply"))
        return out

    def pack(self, cmd: dict) -> dict:
        path = cmd["out"]
        if not os.path.isabs(path):
            raise ValueError("out must be an absolute path")
        kw = {k: int(cmd[k]) for k in ("field4", "field6", "count", "table_offset", "names_offset", "data_offset",
                                       "truncate") if k in cmd}
        if "tag_hex" in cmd:
            kw["tag"] = bytes.fromhex(cmd["tag_hex"])
        blob = tprpack.pack(cmd.get("entries") or [], self.key, **kw)
        with open(path, "wb") as f:
            f.write(blob)
        return {"ok": True, "size": len(blob)}

    def handle(self, cmd: dict) -> dict:
        name = cmd.get("cmd")
        if name == "remote_set":
            return self.remote_set(cmd)
        if name == "pack":
            return self.pack(cmd)
        return self.http.handle(cmd)


def main() -> int:
    ap = peer_options(__doc__.split("\n")[0])
    ap.add_argument("--client-key", required=True, help="the 16-byte client key as 32 hexadecimal digits")
    args = ap.parse_args()
    key = bytes.fromhex(args.client_key)
    if len(key) != 16:
        ap.error("--client-key must be 32 hexadecimal digits")
    arm_signals()
    http = HttpFake(args.host, args.port, False)
    info = http.start()
    fake = RemoteFake(http, key)
    serve_peer(args, info, fake.handle, http.stop)
    return 0


if __name__ == "__main__":
    sys.exit(main())
