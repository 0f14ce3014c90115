#!/usr/bin/python3
"""Key-derivation peer: answers DataEncryptionHash128 with the device side's own derivation.

    python3 tests/fakes/keyderive_peer.py [--rotation a1,a0,b1,b0]

Prints {"port": 0, "control": C} and runs until SIGTERM or end of file on stdin.  Control commands:

    {"cmd": "derive", "device": HEX32, "id": N, "seed": HEX32}   -> {"ok": true, "key": HEX32}
    {"cmd": "ping"}                                              -> {"ok": true}

The rotation multiples default to the simulator's; tests pass the engine's setting.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake import devsim_core, keyderive, peerio  # noqa: E402


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rotation", default=",".join(map(str, devsim_core.DEFAULT_ROTATION)))
    ap.add_argument("--control-port", type=int, default=0)
    peerio.add_lifetime_options(ap)
    args = ap.parse_args(argv)
    rotation = keyderive.parse_rotation(args.rotation)

    def handle(cmd):
        name = cmd.get("cmd")
        if name == "ping":
            return {"ok": True}
        if name == "derive":
            key = keyderive.derive(bytes.fromhex(cmd["device"]), int(cmd["id"]), bytes.fromhex(cmd["seed"]),
                                   rotation)
            return {"ok": True, "key": key.hex()}
        return {"ok": False, "error": "unknown command %r" % name}

    control = peerio.ControlServer(handle, port=args.control_port).start()
    peerio.run_until_stopped({"port": 0, "control": control.port}, control.stop,
                             watch_stdin=not args.ignore_stdin)


if __name__ == "__main__":
    sys.exit(main())
