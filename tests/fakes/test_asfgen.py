"""The stream writer (asfgen.py): its control channel writes what its command line writes, byte for byte,
for streams in clear and enciphered, and refuses what it cannot write without ending."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

from tavfake.peerio import PeerClient

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = "00112233445566778899aabbccddeeff"


def read(path):
    with open(path, "rb") as fh:
        return fh.read()


class WriterServes(unittest.TestCase):
    def test_writes_as_the_command_line_does(self):
        rows = [
            ({"file": "h264_aac"}, 0),
            ({"file": "h264_aac", "asf": {"packet_size": 1000}}, 4),
            ({"file": "h264_aac", "repeat": 2}, 1),
            ({"file": "wmv2_wma2", "asf": {"payloads": "single"}}, 1),
        ]
        with tempfile.TemporaryDirectory() as d, PeerClient("asfgen.py", "--serve") as writer:
            for i, (script, scheme) in enumerate(rows):
                with self.subTest(script=script, scheme=scheme):
                    served = os.path.join(d, "served%d.asf" % i)
                    # The script as an object, and as its JSON text (as the command line takes it).
                    given = script if i % 2 == 0 else json.dumps(script)
                    cmd = {"cmd": "write", "script": given, "out": served, "scheme": scheme}
                    if scheme:
                        cmd["key"] = KEY
                    reply = writer.control(cmd)
                    self.assertTrue(reply.get("ok"), reply)
                    ran = os.path.join(d, "ran%d.asf" % i)
                    args = [sys.executable, os.path.join(HERE, "asfgen.py"), "--script", json.dumps(script),
                            "--out", ran]
                    if scheme:
                        args += ["--scheme", str(scheme), "--key", KEY]
                    said = json.loads(subprocess.run(args, check=True, capture_output=True, timeout=120).stdout)
                    self.assertEqual(reply["frames"], said["frames"])
                    self.assertEqual(reply["packets"], said["packets"])
                    for suffix in ("", ".frames", ".data"):
                        self.assertEqual(read(served + suffix), read(ran + suffix), suffix)

    def test_refusals_leave_it_serving(self):
        with tempfile.TemporaryDirectory() as d, PeerClient("asfgen.py", "--serve") as writer:
            for cmd in ({"cmd": "write", "script": {"file": "h264_aac"}, "out": "relative.asf"},
                        {"cmd": "write", "script": {"file": os.path.join(d, "missing.asf")},
                         "out": os.path.join(d, "x.asf")},
                        {"cmd": "write", "script": "{not json", "out": os.path.join(d, "y.asf")},
                        {"cmd": "unknown"}):
                with self.subTest(cmd=cmd):
                    self.assertFalse(writer.control(cmd).get("ok"))
            self.assertFalse(os.path.exists(os.path.join(d, "relative.asf")))
            out = os.path.join(d, "after.asf")
            self.assertTrue(writer.control({"cmd": "write", "script": {"file": "h264_aac"}, "out": out}).get("ok"))
            self.assertGreater(os.path.getsize(out), 0)


if __name__ == "__main__":
    unittest.main()
