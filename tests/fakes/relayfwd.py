#!/usr/bin/python3
"""Relay forwarder for tests: pipes every TCP connection to --target (the device simulator).

    python3 tests/fakes/relayfwd.py --target 127.0.0.1:PORT [--host 127.0.0.1] [--answer-instance]
                                    [--instance-status 200] [--instance-body TEXT]
                                    [--instance-length N | --instance-short-tail N]

With --answer-instance each connection must begin with the relay-instance request line, which the
forwarder answers before piping (see tavfake/relay.py).  Prints one JSON line
{"port": P, "control": C, "host": H} and runs until SIGTERM or stdin EOF.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake import peerio, relay  # noqa: E402


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--target", required=True, help="HOST:PORT to pipe to")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--control-host", default="127.0.0.1")
    ap.add_argument("--control-port", type=int, default=0)
    ap.add_argument("--answer-instance", action="store_true")
    ap.add_argument("--instance-status", type=int, default=200)
    ap.add_argument("--instance-body")
    ap.add_argument("--instance-length", type=int, help="total length of the instance reply in bytes")
    ap.add_argument("--instance-short-tail", type=int,
                    help="reply of 32 + N bytes (N 1..31), sent as 32 bytes, a pause, then N bytes")
    peerio.add_lifetime_options(ap)
    ap.add_argument("--quiet", action="store_true")
    args = ap.parse_args(argv)
    peerio.arm_signals()

    host, _, port = args.target.rpartition(":")
    if not host or not port.isdigit():
        ap.error("--target must be HOST:PORT")
    instance = {"answer": args.answer_instance, "status": args.instance_status}
    if args.instance_body is not None:
        instance["body"] = args.instance_body
    if args.instance_length is not None:
        instance["length"] = args.instance_length
    if args.instance_short_tail is not None:
        instance["short_tail"] = args.instance_short_tail
    try:
        relay.reply_settings(instance)
    except ValueError as e:
        ap.error(str(e))
    fwd = relay.Forwarder((host, int(port)), host=args.host, port=args.port,
                          control_host=args.control_host, control_port=args.control_port,
                          instance=instance, quiet=args.quiet).start()
    peerio.run_until_stopped({"port": fwd.port, "control": fwd.control_port, "host": args.host},
                             fwd.stop, watch_stdin=not args.ignore_stdin)


if __name__ == "__main__":
    sys.exit(main())
