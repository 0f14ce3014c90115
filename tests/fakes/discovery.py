#!/usr/bin/python3
"""LAN discovery responder for tests.

    python3 tests/fakes/discovery.py [--host 127.0.0.1] [--broadcast ADDR ...] [--replies FILE]
                                     [--replies-json TEXT] [--control-host ADDR]

Answers the 32-byte probe on UDP 5004 and the 48-byte probe on UDP 5005 at --host (and at every
--broadcast address, for probes sent to a subnet broadcast or 255.255.255.255 inside a test
namespace).  The replies are a JSON list of reply descriptions (see tavfake/discovery.py); by default one
device answers the 5004 probe in the old form and the 5005 probe in the new form.  Prints one JSON line
{"port": 5004, "ports": [5004, 5005], "control": C, "host": H} and runs until SIGTERM or stdin EOF.
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake import discovery, peerio  # noqa: E402


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--broadcast", action="append", default=[],
                    help="also receive probes sent to this address (repeatable)")
    ap.add_argument("--replies", help="JSON file with the list of reply descriptions")
    ap.add_argument("--replies-json", help="JSON text with the list of reply descriptions")
    ap.add_argument("--control-host", default="127.0.0.1")
    ap.add_argument("--control-port", type=int, default=0)
    peerio.add_lifetime_options(ap)
    ap.add_argument("--quiet", action="store_true")
    args = ap.parse_args(argv)
    peerio.arm_signals()

    replies = None
    if args.replies:
        with open(args.replies) as f:
            replies = json.load(f)
    if args.replies_json:
        replies = json.loads(args.replies_json)
    r = discovery.Responder(host=args.host, broadcast=args.broadcast, replies=replies,
                            control_host=args.control_host, control_port=args.control_port,
                            quiet=args.quiet).start()
    peerio.run_until_stopped({"port": discovery.PORT_OLD, "ports": list(r.ports),
                              "control": r.control_port, "host": args.host},
                             r.stop, watch_stdin=not args.ignore_stdin)


if __name__ == "__main__":
    sys.exit(main())
