#!/usr/bin/python3
"""Serves the device simulator's stream connection alone, without the control session, for media tests
and measurements that feed a live chain without opening a device session.

    python3 tests/fakes/streamserve.py --script JSON [--host 127.0.0.1] [--port 0] [--scheme 0|1|4]
            [--key HEX32]

Each accepted connection gets, at once, exactly what the simulator's stream connection sends for the
script (tavfake.stream.serve_stream: ``file`` may name a fixture such as "h264_aac"; ``pace`` "sendtime"
paces the packets by their send times). Ready line: {"port": P}. Runs until SIGTERM or end of stdin.
Loopback (or a test's own namespace) only.
"""

import argparse
import json
import os
import socket
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake import fixtures, peerio, stream  # noqa: E402


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--script", required=True)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--scheme", type=int, default=0)
    ap.add_argument("--key", default=None)
    peerio.add_lifetime_options(ap)
    args = ap.parse_args(argv)
    if not peerio.is_loopback(args.host):
        ap.error("loopback addresses only")
    peerio.arm_signals()
    script = json.loads(args.script)
    if script.get("file") in fixtures.NAMES:
        script["file"] = fixtures.fixture(script["file"])
    stream.prepare(script)  # the file read and the packets counted before the port is announced
    stop = threading.Event()
    lst = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    lst.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    lst.bind((args.host, args.port))
    lst.listen(4)

    def accept_loop():
        while not stop.is_set():
            try:
                conn, _ = lst.accept()
            except OSError:
                return
            ctx = stream.StreamContext(scheme=args.scheme, key=args.key, script=script, stop=stop)
            threading.Thread(target=stream.serve_stream, args=(conn, ctx), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()

    def on_exit():
        stop.set()
        peerio.close_socket(lst)

    peerio.run_until_stopped({"port": lst.getsockname()[1]}, on_exit, watch_stdin=not args.ignore_stdin)


if __name__ == "__main__":
    main()
