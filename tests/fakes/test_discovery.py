"""Tests of the discovery responder: reply layouts, answering on loopback, and real broadcast between
two network namespaces (skipped where namespaces cannot be made)."""

import json
import os
import random
import socket
import struct
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from tavfake import discovery as D  # noqa: E402
from tavfake.peerio import PeerClient  # noqa: E402

FID = "0123456789abcdef0123456789abcdef"
TIMEOUT = 5.0


def random_loopback():
    """A loopback address of its own, so parallel tests never share the fixed UDP ports."""
    return "127.%d.%d.%d" % (random.randint(1, 254), random.randint(0, 255), random.randint(1, 254))


class LayoutTest(unittest.TestCase):
    def test_old_form_offsets(self):
        data = D.build_reply({"form": "old", "flags": 0x00480010, "finder_id": FID, "name": "Box",
                              "product_id": 0x123456, "port": 5001, "port2": 5003})
        self.assertEqual(len(data), 124)
        self.assertEqual(struct.unpack_from("<I", data, 32)[0], 0x00480010)
        self.assertEqual(data[36], 0x2)
        self.assertEqual(data[37:40], bytes([0x12, 0x34, 0x56]))  # big-endian product id
        self.assertEqual(data[40:56].hex(), FID)
        self.assertEqual(data[56:62].decode("utf-16-le"), "Box")
        self.assertEqual(struct.unpack_from("<HH", data, 120), (5001, 5003))
        parsed = D.parse_reply(data)
        self.assertEqual((parsed["product_id"], parsed["acceptable"], parsed["name"]),
                         (0x123456, False, "Box"))

    def test_new_form_offsets(self):
        data = D.build_reply({"form": "new", "mask": 0x3D, "validity": 3, "options": 1,
                              "flags": 0x4, "finder_id": FID, "name": "N", "port": 7,
                              "port2": 8, "c2p2_port": 9, "size": 150})
        self.assertEqual(len(data), 150)
        self.assertEqual(struct.unpack_from("<IIB", data, 32), (0x3D, 3, 1))
        self.assertEqual(struct.unpack_from("<I", data, 44)[0], 0x4)
        self.assertEqual(data[52:68].hex(), FID)
        self.assertEqual(struct.unpack_from("<HHH", data, 132), (7, 8, 9))
        parsed = D.parse_reply(data)
        self.assertEqual((parsed["opt240"], parsed["opt241"], parsed["product_id"]), (1, 0, -1))

    def test_new_form_fields_follow_the_mask(self):
        cases = [
            (0x04, {"port": 0, "port2": 0, "c2p2_port": 0, "flags": 0, "finder_id": FID}),
            (0x08, {"port": 11, "finder_id": "00" * 16, "name": ""}),
            (0x30, {"port": 0, "port2": 12, "c2p2_port": 13}),
            (0x01, {"flags": 0x10, "opt240": 1, "opt241": 1}),
        ]
        for mask, want in cases:
            with self.subTest(mask=mask):
                data = D.build_reply({"form": "new", "mask": mask, "validity": 3, "options": 3,
                                      "flags": 0x10, "finder_id": FID, "name": "X", "port": 11,
                                      "port2": 12, "c2p2_port": 13})
                parsed = D.parse_reply(data)
                for k, v in want.items():
                    self.assertEqual(parsed[k], v, k)

    def test_dropped_lengths_and_mask_zero(self):
        for size in (123, 125, 143):
            self.assertIsNone(D.parse_reply(bytes(size)))
        self.assertIsNone(D.parse_reply(D.build_reply({"form": "new", "mask": 0})))
        with self.assertRaises(ValueError):
            D.build_reply({"form": "new", "size": 140})

    def test_name_of_32_units_without_terminator(self):
        name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"
        data = D.build_reply({"form": "old", "name": name + "tail"})
        self.assertEqual(D.parse_reply(data)["name"], name)

    def test_probes(self):
        self.assertEqual(D.probe(5004)[:8], struct.pack("<HHI", 0x0101, 0, 2))
        self.assertEqual(len(D.probe(5004)), 32)
        self.assertEqual(D.probe(5005)[:8], struct.pack("<HHI", 0x0201, 0, 3))
        self.assertEqual(len(D.probe(5005)), 48)
        self.assertIsNone(D.check_probe(5005, D.probe(5005)))
        self.assertIsNotNone(D.check_probe(5004, D.probe(5005)))


class ResponderTest(unittest.TestCase):
    def setUp(self):
        self.host = random_loopback()
        self.r = D.Responder(host=self.host, quiet=True).start()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(TIMEOUT)

    def tearDown(self):
        self.sock.close()
        self.r.stop()

    def ask(self, port, data=None, replies=1):
        self.sock.sendto(data if data is not None else D.probe(port), (self.host, port))
        out = []
        for _ in range(replies):
            data, src = self.sock.recvfrom(2048)
            self.assertEqual(src, (self.host, port))
            out.append(data)
        return out

    def test_default_device_answers_both_probes(self):
        old = D.parse_reply(self.ask(5004)[0])
        new = D.parse_reply(self.ask(5005)[0])
        self.assertEqual((old["form"], old["port"], old["finder_id"]), ("old", 5001, FID))
        self.assertEqual((new["form"], new["c2p2_port"], new["product_id"]), ("new", 5000, 16))
        probes = self.r.command({"cmd": "log", "match": {"what": "probe", "valid": True}})["entries"]
        self.assertEqual([p["port"] for p in probes], [5004, 5005])

    def test_scripted_replies(self):
        specs = [{"probe": 5004, "form": "old", "name": "A", "repeat": 2},
                 {"probe": 5004, "form": "raw", "raw_hex": "00" * 130},
                 {"probe": 5005, "form": "new", "name": "B", "mask": 0x4}]
        self.assertTrue(self.r.command({"cmd": "replies", "set": specs})["ok"])
        got = self.ask(5004, replies=3)
        self.assertEqual(sorted(len(d) for d in got), [124, 124, 130])
        self.assertEqual(D.parse_reply(self.ask(5005)[0])["name"], "B")
        self.assertFalse(self.r.command({"cmd": "replies", "set": [{"form": "new", "size": 1}]})["ok"])

    def test_bad_probe_is_reported_and_not_answered(self):
        self.sock.sendto(D.probe(5005), (self.host, 5004))
        self.ask(5005)  # the next good probe is still answered, and only it
        errors = self.r.command({"cmd": "errors"})["errors"]
        self.assertEqual(len(errors), 1)
        self.assertIn("probe of 48 bytes on port 5004", errors[0])

    def test_second_responder_on_the_same_address_fails(self):
        with self.assertRaises(OSError):
            D.Responder(host=self.host, quiet=True).start()


class ProcessTest(unittest.TestCase):
    def test_entry_script(self):
        host = random_loopback()
        with PeerClient("discovery.py", "--host", host, "--replies-json",
                        json.dumps([{"probe": 5005, "form": "new", "name": "P"}]), "--quiet") as peer:
            self.assertEqual((peer.info["port"], peer.info["ports"]), (5004, [5004, 5005]))
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                s.settimeout(TIMEOUT)
                s.sendto(D.probe(5005), (host, 5005))
                self.assertEqual(D.parse_reply(s.recvfrom(2048)[0])["name"], "P")
            self.assertEqual(peer.end(), 0)


PROBER = r"""
import json, socket, struct, sys, time
src, dests = sys.argv[1], sys.argv[2:]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.bind((src, 0))
for d in dests:
    s.sendto(struct.pack("<HHI", 0x0101, 0, 2) + bytes(24), (d, 5004))
    s.sendto(struct.pack("<HHI", 0x0201, 0, 3) + bytes(40), (d, 5005))
want = 2 * len(dests)
out = []
deadline = time.monotonic() + 5
while len(out) < want and time.monotonic() < deadline:
    s.settimeout(max(deadline - time.monotonic(), 0.01))
    try:
        data, peer = s.recvfrom(2048)
    except socket.timeout:
        break
    out.append([peer[0], data.hex()])
print(json.dumps(out))
"""


@unittest.skipUnless(os.path.exists("/usr/sbin/ip") or os.path.exists("/sbin/ip"), "no iproute2")
class NamespaceBroadcastTest(unittest.TestCase):
    def setUp(self):
        script = os.path.join(HERE, "netns.sh")
        if subprocess.run([script, "check"], capture_output=True).returncode != 0:
            self.skipTest("network namespaces cannot be made here")
        self.name = "tvd%d" % os.getpid()
        self.script = script
        up = subprocess.run([script, "up", self.name, "10.213.9"], capture_output=True, text=True)
        if up.returncode != 0:
            self.skipTest("namespaces not built: " + up.stderr)
        self.addCleanup(subprocess.run, [script, "down", self.name])
        self.net = json.loads(up.stdout)

    def test_broadcast_probes_reach_the_responder(self):
        net = self.net
        with PeerClient("discovery.py", "--host", net["b_addr"], "--broadcast", net["broadcast"],
                        "--broadcast", "255.255.255.255", "--control-host", net["b_addr"], "--quiet",
                        prefix=["ip", "netns", "exec", net["b"]]) as peer:
            self.assertEqual(peer.info["host"], net["b_addr"])
            run = subprocess.run(["ip", "netns", "exec", net["a"], sys.executable, "-c", PROBER,
                                  net["a_addr"], net["broadcast"], "255.255.255.255"],
                                 capture_output=True, text=True, timeout=20)
            self.assertEqual(run.returncode, 0, run.stderr)
            replies = json.loads(run.stdout)
            self.assertEqual(len(replies), 4)
            self.assertTrue(all(peer == net["b_addr"] for peer, _ in replies))
            forms = sorted(D.parse_reply(bytes.fromhex(h))["form"] for _, h in replies)
            self.assertEqual(forms, ["new", "new", "old", "old"])
            self.assertEqual(peer.end(), 0)


if __name__ == "__main__":
    unittest.main()
