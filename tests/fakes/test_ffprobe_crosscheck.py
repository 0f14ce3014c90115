"""The ASF reader of the peers against a separate reader: ffprobe's packet list.

Both read the same bytes: the ffmpeg-made fixtures, and what the device simulator sends on a stream
connection (through a real control session on loopback) for several packet layouts and stream schemes.
Per stream they must agree on every frame's time, size and bytes (MD5), and for video on the key-frame
flag.  ffprobe reads compressed payloads the way ASF publishes them (the time step advancing per
sub-payload), the client and our reader the way the client does (one time per payload), so for a
compressed stream only sizes and bytes are compared.
"""

import hashlib
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from tavfake import asf, devsim_core, keyderive  # noqa: E402
from tavfake import control as C  # noqa: E402
from tavfake.fixtures import NAMES, fixture  # noqa: E402
from test_devsim import KEY, PASSWORD, ROT, TIMEOUT, MiniClient  # noqa: E402

DEVICE_ID = bytes.fromhex("00112233445566778899aabbccddeeff")
MAX_STREAM_BYTES = 16 * 1024 * 1024


def ffprobe_packets(data: bytes) -> list:
    """Per stream (ffprobe's index order), the list of (time, size, md5, key flag) of its packets."""
    with tempfile.NamedTemporaryFile(suffix=".asf") as fh:
        fh.write(data)
        fh.flush()
        out = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                              "stream=index:packet=stream_index,pts,dts,size,flags,data_hash",
                              "-show_data_hash", "MD5", "-of", "json", fh.name],
                             check=True, capture_output=True, timeout=60).stdout
    doc = json.loads(out)
    streams = [[] for _ in doc["streams"]]
    for p in doc["packets"]:
        time = p["pts"] if p.get("pts") is not None else p.get("dts")
        streams[p["stream_index"]].append((time, int(p["size"]), p["data_hash"].split(":", 1)[1],
                                           p["flags"].startswith("K")))
    return streams


def reader_frames(data: bytes) -> tuple:
    """(stream numbers in header order, per stream the list of (time, size, md5, key flag), the file)."""
    f = asf.read_asf(data)
    order = [struct.unpack_from("<H", obj, 72)[0] & 0x7F
             for guid, obj in f.header_objects if guid == asf.GUID_STREAM_PROPERTIES]
    frames = [[(fr.pts, len(fr.data), hashlib.md5(fr.data).hexdigest(), fr.key) for fr in f.frames_of(n)]
              for n in order]
    return order, frames, f


class FrameCompare(unittest.TestCase):
    def assertSameFrames(self, data: bytes, times: bool = True):
        order, ours, f = reader_frames(data)
        theirs = ffprobe_packets(data)
        self.assertEqual(len(ours), len(theirs))
        compressed = {p.stream for pk in f.parsed for p in pk.payloads if p.compressed}
        for number, mine, other in zip(order, ours, theirs):
            kind = f.streams[number].kind
            with self.subTest(stream=number, kind=kind):
                self.assertGreater(len(mine), 0)
                self.assertEqual([(size, md5) for _, size, md5, _ in mine],
                                 [(size, md5) for _, size, md5, _ in other])
                if times and number not in compressed:
                    self.assertEqual([t for t, _, _, _ in mine], [t for t, _, _, _ in other])
                if kind == "video":  # ffprobe calls every audio packet a key frame
                    self.assertEqual([k for _, _, _, k in mine], [k for _, _, _, k in other])


class Fixtures(FrameCompare):
    def test_fixtures(self):
        for name in NAMES:
            with self.subTest(name):
                with open(fixture(name), "rb") as fh:
                    self.assertSameFrames(fh.read())


class SimulatorStream(FrameCompare):
    """The stream the simulator sends, read off a real stream connection."""

    def setUp(self):
        self.sim = devsim_core.Simulator(client_key=KEY.hex(), rotation=ROT, password=PASSWORD,
                                         quiet=True).start()
        self.addCleanup(self.sim.stop)

    def receive(self, script: dict, scheme: int) -> bytes:
        """Opens a session, starts the stream with the scheme, reads the whole stream connection and
        returns it deciphered as the client would (AES packets; TEA frames stay enciphered)."""
        self.assertTrue(self.sim.command({"cmd": "stream", "script": script})["ok"])
        c = MiniClient(self.sim.port)
        self.addCleanup(c.close)
        self.assertEqual(c.open().status, 0)
        self.assertEqual(c.key_exchange().status, 0)
        self.assertEqual(c.request(C.MSG_STREAM_CTRL, struct.pack("<II", 1, 0)).status, 0)
        enc = bytearray(160)
        seed = os.urandom(16)
        struct.pack_into("<II", enc, 36, 3 if scheme else 0xC, scheme)
        enc[44:60] = seed
        self.assertEqual(c.request(C.MSG_ENCODE, bytes(enc)).status, 0)
        s = socket.create_connection(("127.0.0.1", self.sim.port), timeout=TIMEOUT)
        self.addCleanup(s.close)
        s.sendall(C.ident_text("stream", c.sid))
        wire = bytearray()
        while len(wire) < MAX_STREAM_BYTES:
            chunk = s.recv(65536)
            if not chunk:
                break
            wire += chunk
        self.assertEqual(c.request(C.MSG_STREAM_CTRL, struct.pack("<II", 3, 0)).status, 0)
        self.assertEqual(self.sim.command({"cmd": "errors"})["errors"], [])
        if scheme != 4:
            return bytes(wire)
        from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
        key = keyderive.derive(DEVICE_ID, c.sid, seed, ROT)
        # Only the header is clear text: the packets are still enciphered, and read as ASF their random
        # bytes may look like anything (a compressed payload running past its end, say).
        _, props, _, hsize = asf.parse_header(bytes(wire))
        size = props["min_packet"]
        header_size = hsize + asf.DATA_PREAMBLE_SIZE
        self.assertEqual(size % 16, 0)  # the main path: whole blocks only
        out = bytearray(wire[:header_size])
        for pos in range(header_size, len(wire), size):
            dec = Cipher(algorithms.AES(key), modes.ECB()).decryptor()
            out += dec.update(bytes(wire[pos:pos + size])) + dec.finalize()
        return bytes(out)

    def test_stream_layouts_and_schemes(self):
        binary = {"descriptor": {"values": [1, 2, 3], "crop": [0, 0, 8, 8]}, "captions_per_video_frame": "CC"}
        cases = [
            ("clear", "h264_aac", {}, None, 0, True),
            # ffprobe re-cuts H.264 it cannot parse, so enciphered frames are checked on WMV.
            ("TEA frames", "wmv2_wma2", {}, None, 1, True),
            ("AES packets", "h264_aac", {}, None, 4, True),
            ("single payloads, packet 1008, AES", "h264_aac", {"payloads": "single", "packet_size": 1008},
             None, 4, True),
            ("no error correction, byte padding", "wmv2_wma2",
             {"error_correction": False, "padding_type": 1, "packet_size": 1504}, None, 0, True),
            ("binary stream", "h264_aac", {}, binary, 0, True),
            ("compressed audio", "h264_aac", {"compress": ["audio"]}, None, 0, False),
        ]
        for label, name, opts, extra, scheme, times in cases:
            with self.subTest(label):
                script = {"file": fixture(name), "asf": opts, "at_end": "close"}
                if extra:
                    script["binary"] = extra
                data = self.receive(script, scheme)
                self.assertEqual(data[:16], asf.GUID_HEADER)
                self.assertSameFrames(data, times=times)


if __name__ == "__main__":
    unittest.main()
