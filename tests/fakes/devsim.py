#!/usr/bin/python3
"""Device simulator for tests.

    python3 tests/fakes/devsim.py [--host 127.0.0.1] [--client-key HEX32] [--rotation a1,a0,b1,b0]
                                  [--password TEXT] [--profile extended|basic]
                                  [--config FILE] [--config-json TEXT]

Binds the device port (control and stream connections) on --host and a JSON-line control channel on
--control-host (127.0.0.1 by default), both on port 0 unless told otherwise, prints one JSON line
{"port": P, "control": C, "host": H} and runs until SIGTERM or until stdin reaches EOF.
The control commands are described in tavfake/devsim_core.py.
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake import devsim_core, keyderive, peerio  # noqa: E402


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--host", default="127.0.0.1", help="address of the device port")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--control-host", default="127.0.0.1", help="address of the control channel")
    ap.add_argument("--control-port", type=int, default=0)
    ap.add_argument("--client-key", default=devsim_core.DEFAULT_CLIENT_KEY,
                    help="fixed client key, 32 hex digits")
    ap.add_argument("--rotation", default=",".join(map(str, devsim_core.DEFAULT_ROTATION)),
                    help="key-derivation rotation multiples: A for bit 1, A for bit 0, B for bit 1, "
                         "B for bit 0")
    ap.add_argument("--password", default=devsim_core.DEFAULT_PASSWORD, help="device password")
    ap.add_argument("--profile", default=devsim_core.DEFAULT_PROFILE, choices=sorted(devsim_core.PROFILES),
                    help="device profile: extended (kind 0x0201, 1003 and 1007 listed) or basic "
                         "(kind 0x0101, 109 and 172)")
    ap.add_argument("--config", help="JSON file merged into the device configuration")
    ap.add_argument("--config-json", help="JSON text merged into the device configuration")
    peerio.add_lifetime_options(ap)
    ap.add_argument("--quiet", action="store_true", help="do not echo errors to stderr")
    args = ap.parse_args(argv)
    peerio.arm_signals()

    config = {}
    if args.config:
        with open(args.config) as f:
            config.update(json.load(f))
    if args.config_json:
        config.update(json.loads(args.config_json))

    sim = devsim_core.Simulator(host=args.host, port=args.port, control_host=args.control_host,
                                control_port=args.control_port, client_key=args.client_key,
                                rotation=keyderive.parse_rotation(args.rotation),
                                password=args.password, config=config, quiet=args.quiet,
                                profile=args.profile)
    sim.start()

    peerio.run_until_stopped({"port": sim.port, "control": sim.control_port, "host": args.host},
                             sim.stop, watch_stdin=not args.ignore_stdin)


if __name__ == "__main__":
    sys.exit(main())
