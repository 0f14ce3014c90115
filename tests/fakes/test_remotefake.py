"""Tests of the remote-definition fake (remotefake.py) and the package writer (tavfake/tprpack.py)."""

import json
import os
import struct
import tempfile
import unittest
import urllib.request

from tavfake import tea, tprpack
from tavfake.peertest import PeerTestCase

KEY = bytes.fromhex("00112233445566778899aabbccddeeff")
TIMEOUT = 20.0


class PackerTest(unittest.TestCase):
    def test_round_trip_and_layout(self):
        entries = [{"name": "Remote.json", "text": "{}"}, {"name": "Skin.json", "size": 21, "seed": 4},
                   {"name": "empty.png", "text": ""}]
        blob = tprpack.pack(entries, KEY)
        got = tprpack.unpack(blob, KEY)
        self.assertEqual([n for n, _ in got], ["Remote.json", "Skin.json", "empty.png"])
        self.assertEqual(got[0][1], b"{}")
        self.assertEqual(got[1][1], tprpack.entry_data(entries[1]))
        self.assertEqual(got[2][1], b"")
        f4, f6, n, table, names, _, data = struct.unpack_from("<HHIIIII", blob, 4)
        self.assertEqual((f4, f6, n, table), (24, 1, 3, 28))
        self.assertEqual(names, 28 + 3 * 28)
        self.assertEqual(data % 8, 0)
        # Stored sizes: padded to 8, at least 8; the stored bytes are TEA under the key.
        sizes = [struct.unpack_from("<II", blob, 28 + 28 * i + 12) for i in range(3)]
        self.assertEqual(sizes, [(2, 8), (21, 24), (0, 8)])
        first = blob[data:data + 8]
        self.assertEqual(tea.decrypt(first, KEY), b"{}" + b"\0" * 6)
        self.assertNotEqual(first[:2], b"{}")

    def test_overrides_break_the_layout(self):
        blob = tprpack.pack([{"name": "a", "text": "12345", "stored_size": 7}], KEY, field4=25, count=9,
                            truncate=30)
        self.assertEqual(len(blob), 30)
        self.assertEqual(struct.unpack_from("<HHI", blob, 4), (25, 1, 9))
        with self.assertRaises(ValueError):
            tprpack.unpack(blob, KEY)
        units = tprpack.name_units({"name_units": [0x012F, 0x41]})
        self.assertEqual(units, [0x012F, 0x41])


class RemoteFakeTest(PeerTestCase):
    peer_script = "remotefake.py"
    peer_args = ("--client-key", KEY.hex())

    def get(self, path):
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (self.port, path), timeout=TIMEOUT) as r:
            return r.status, r.headers, r.read()

    def test_list_key_maps_and_packages(self):
        keymap = {"keymap": {"KM": [{"K": 4, "n": "Channel Up"}]}}
        out = self.ctl({"cmd": "remote_set", "device_type": "SATELLITE", "manufacturer": " ", "code": "1 2",
                        "remotes": [{"matchCount": 2, "version": "v2", "keymap": keymap,
                                     "package": [{"name": "Skin.json", "text": "{}"}]},
                                    {"version": "v0"}],
                        "default": {"version": "d1", "keymap": keymap, "package": [{"name": "x", "text": "y"}]}})
        self.assertEqual(out["list_path"], "/raravavivuvod/rest/v1/remotes/deviceType/SATELLITE/"
                                           "manufacturer/%20/irSetupCode/1%202.json")
        self.assertTrue(out["list_url"].endswith("/deviceType/%s/manufacturer/%s/irSetupCode/%s.json"))
        status, headers, body = self.get(out["list_path"])
        self.assertEqual(status, 200)
        self.assertEqual(int(headers["Content-Length"]), len(body))
        doc = json.loads(body)
        first, second = doc["remotes"]["remote"]
        self.assertEqual(first["matchCount"], 2)
        self.assertNotIn("matchCount", second)
        self.assertNotIn("tprUrl", second)
        self.assertIn("/Global.km.json", doc["defaultRemote"]["tptvKeymapUrl"])
        self.assertEqual(json.loads(self.get(out["remotes"][0]["keymap_path"])[2]), keymap)
        self.assertEqual(json.loads(self.get(out["default_keymap_path"])[2]), keymap)
        self.assertEqual(json.loads(self.get(out["default_tuner_keymap_path"])[2]), keymap)
        pkg = self.get(out["remotes"][0]["package_path"])[2]
        self.assertEqual(tprpack.unpack(pkg, KEY), [("Skin.json", b"{}")])
        self.assertEqual(tprpack.unpack(self.get(out["default_package_path"])[2], KEY), [("x", b"y")])

    def test_xml_list_url_and_pack_to_file(self):
        out = self.ctl({"cmd": "remote_set", "device_type": "DVDP", "manufacturer": "M", "code": "7", "xml": True})
        self.assertTrue(out["list_url"].endswith(".xml"))
        self.assertTrue(out["list_path"].endswith("/7.json"))
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "p.tpr")
            size = self.ctl({"cmd": "pack", "out": path, "entries": [{"name": "a", "text": "b"}]})["size"]
            with open(path, "rb") as f:
                blob = f.read()
            self.assertEqual(len(blob), size)
            self.assertEqual(tprpack.unpack(blob, KEY), [("a", b"b")])


if __name__ == "__main__":
    unittest.main()
