#!/usr/bin/env python3
"""HTTP (and with --tls HTTPS) fake with scripted routes and the built-in service routes.

    python3 tests/fakes/httpfake.py [--host 127.0.0.1] [--port 0] [--tls]

Prints one JSON line: {"port": P, "control": C} and, with --tls, "tls_port" (certificate for 127.0.0.1
and localhost by the throwaway CA), "tls_wronghost_port" (certificate for another name, same CA),
"tls_untrusted_port" (certificate by a CA that is not handed out) and "ca_file" (PEM of the CA).
Runs until SIGTERM or end of file on stdin.  The reply description and the commands are described in
tavfake/httpfake_core.py; a short list of commands:

    {"cmd": "route", "path": P, "method": M, "match": "exact"|"prefix"|"full", "reply": {...} |
     "replies": [{...}, ...], "times": N}                       -> {"ok": true, "id": N}
    {"cmd": "unroute", "id": N} | {"cmd": "unroute", "path": P} | {"cmd": "reset_routes"} | {"cmd": "routes"}
    {"cmd": "requests", "path": prefix, "method": M, "since": seq}  -> {"requests": [...], "last": seq}
    {"cmd": "wait_requests", "count": N, "path": prefix, "since": seq, "timeout_ms": T}
    {"cmd": "clear_requests"} | {"cmd": "info"} | {"cmd": "ping"} | {"cmd": "release", "name": N} (a held reply)
    {"cmd": "config_get"} | {"cmd": "config_set", "document"|"body"|"version"|"status"|"hold"|"reset"}
    {"cmd": "config_resource", "set": S, "name": N, "content": C, "type": T, "attributes": {}, "remove": b}
    {"cmd": "lookup_set", "finder_id": F, "record": {...} | "address"/"port"/"modes"/"extra",
     "mode": M, "status": S, "delay_ms": T, "hold": N} | {"cmd": "lookup_clear"}
        modes (by what the client sees, see LOOKUP_MODES): ok, slow, reply_404, reply_405, reply_status,
        notjson, empty, fail_404, fail_405, fail_status, reset, stall ("404" and "405" = reply_404/405);
        "hold" names a hold: the reply waits for {"cmd": "release", "name": N}, whatever the mode
    {"cmd": "wan_set", "ip": A, "status": S, "header": b, "body": B}
    {"cmd": "relay_set", "sp_port": P, "server_ip": A, "client_id": C, ...} | {"cmd": "relay_set", "reply": {...}}
    {"cmd": "health_set", "finder_id": F, "status_code": "0x9000"} | {..., "reply": {...}}
    {"cmd": "vornex_set", "devices": [...]} | {"cmd": "vornex_set", "reply": {...}}
    {"cmd": "analytics", "since": seq}                          -> {"records": [{"path", "query", "fields"}]}
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake.httpfake_core import HttpFake  # noqa: E402
from tavfake.peerio import arm_signals, peer_options, serve_peer  # noqa: E402


def main() -> int:
    ap = peer_options(__doc__.split("\n")[0])
    ap.add_argument("--tls", action="store_true")
    args = ap.parse_args()
    arm_signals()
    fake = HttpFake(args.host, args.port, args.tls)
    serve_peer(args, fake.start(), fake.handle, fake.stop)
    return 0


if __name__ == "__main__":
    sys.exit(main())
