"""Tests of the ASF reader and writer against ffmpeg's own files and ffprobe."""

import concurrent.futures
import json
import struct
import subprocess
import tempfile
import unittest

from tavfake import asf, tea
from tavfake.fixtures import NAMES, fixture

# What ffprobe reports for each fixture: (codec type, codec name) per stream in order.
FIXTURE_STREAMS = {
    "h264_aac": [("video", "h264"), ("audio", "aac")],
    "h264_only": [("video", "h264")],
    "aac_only": [("audio", "aac")],
    "wmv2_wma2": [("video", "wmv2"), ("audio", "wmav2")],
    "wma1": [("audio", "wmav1")],
}


def ffprobe(data: bytes) -> list:
    """[(codec type, codec name, packets read)] per stream, as ffprobe reads the ASF bytes."""
    with tempfile.NamedTemporaryFile(suffix=".asf") as fh:
        fh.write(data)
        fh.flush()
        out = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-show_entries",
                              "stream=codec_type,codec_name,nb_read_packets", "-of", "json", fh.name],
                             check=True, capture_output=True, timeout=60).stdout
    return [(s.get("codec_type"), s.get("codec_name"), int(s.get("nb_read_packets", -1)))
            for s in json.loads(out)["streams"]]


def ffprobe_each(datas: list) -> list:
    """ffprobe(data) of each, in order. The ffprobe programs run a few at a time: each spends most of its
    half second loading its libraries, so one after the other they took most of this file's time."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        return list(pool.map(ffprobe, datas))


def per_stream(f: asf.AsfFile) -> dict:
    return {n: [(fr.pts, fr.key, fr.data) for fr in f.frames_of(n)] for n in f.streams}


def group_sizes(f: asf.AsfFile, stream: int) -> list:
    """Sub-payload counts of the stream's compressed payloads, in order (1 for any other payload that
    starts a frame)."""
    out = []
    for pk in f.parsed:
        for p in pk.payloads:
            if p.stream != stream:
                continue
            if p.compressed:
                out.append(len(asf.split_compressed(p.data)))
            elif p.offset == 0:
                out.append(1)
    return out


def retimed(frames: list, sizes: list) -> list:
    """Frames as the client sees them after compression: each group takes its first frame's time."""
    out, pos = [], 0
    for n in sizes:
        out += [(frames[pos].pts, fr.key, fr.data) for fr in frames[pos:pos + n]]
        pos += n
    return out


def hand_packet(payloads: list, preroll_send: int = 0, size: int = 256) -> bytes:
    """One data packet built by hand: error correction 82 00 00, multiple payloads with word lengths,
    padding length as a word.  payloads: (stream byte, object number, offset or time, replicated, data)."""
    body = bytearray()
    for stream, objnum, offset, rep, data in payloads:
        body += bytes([stream, objnum]) + struct.pack("<I", offset) + bytes([len(rep)]) + rep
        body += struct.pack("<H", len(data)) + data
    head_len = 3 + 2 + 2 + 6 + 1
    padding = size - head_len - len(body)
    out = b"\x82\x00\x00" + bytes([0x11, 0x5D]) + struct.pack("<HIH", padding, preroll_send, 0)
    out += bytes([0x80 | len(payloads)]) + body + bytes(padding)
    assert len(out) == size
    return out


def compressed(*subs: bytes) -> bytes:
    return b"".join(bytes([len(x)]) + x for x in subs)


def read_file(name: str) -> bytes:
    with open(fixture(name), "rb") as fh:
        return fh.read()


class ReadFfmpegFiles(unittest.TestCase):
    def test_every_fixture_reads_like_ffprobe(self):
        datas = [read_file(name) for name in NAMES]
        for name, data, probe in zip(NAMES, datas, ffprobe_each(datas)):
            with self.subTest(name):
                f = asf.read_asf(data)
                self.assertEqual([(t, c) for t, c, _ in probe], FIXTURE_STREAMS[name])
                kinds = [f.streams[n].kind for n in sorted(f.streams)]
                self.assertEqual(kinds, [t for t, _ in FIXTURE_STREAMS[name]])
                counts = [len(f.frames_of(n)) for n in sorted(f.streams)]
                self.assertEqual(counts, [n for _, _, n in probe])
                self.assertEqual(len(f.packets), (len(data) - f.header_size) // f.packet_size)

    def test_stream_records(self):
        f = asf.read_asf(read_file("h264_aac"))
        video, audio = f.stream_of_kind("video"), f.stream_of_kind("audio")
        self.assertEqual((video.width, video.height, video.fourcc), (160, 120, b"h264"))
        self.assertTrue(video.codec_private.startswith(b"\x00\x00\x00\x01\x67"))  # Annex-B SPS first
        self.assertEqual((audio.format_tag, audio.sample_rate, audio.channels), (0xFF, 32000, 1))
        self.assertTrue(f.frames_of(video.number)[0].key)
        self.assertEqual(asf.read_asf(read_file("wmv2_wma2")).stream_of_kind("audio").format_tag, 0x161)
        self.assertEqual(asf.read_asf(read_file("wma1")).stream_of_kind("audio").format_tag, 0x160)

    def test_refuses_what_is_not_asf(self):
        data = read_file("h264_aac")
        cases = {
            "no header": b"\0" * 64,
            "header cut short": data[:200],
            "no data object": data[:asf.read_asf(data).header_size - 50],
        }
        for label, bad in cases.items():
            with self.subTest(label), self.assertRaises(asf.AsfError):
                asf.read_asf(bad)


class WriterAgainstFfprobe(unittest.TestCase):
    """Every layout the writer makes is read by ffprobe with the expected streams and packet counts, and
    by our reader with the same frames."""

    @classmethod
    def setUpClass(cls):
        cls.src = asf.read_asf(read_file("h264_aac"))
        cls.v = cls.src.stream_of_kind("video").number
        cls.a = cls.src.stream_of_kind("audio").number

    def check(self, data: bytes, src: asf.AsfFile, extra_binary: int = 0, probe: list = None):
        """probe: ffprobe(data) when already run."""
        f = asf.read_asf(data)
        if probe is None:
            probe = ffprobe(data)
        expected = [(t, c, len(src.frames_of(n))) for n, (t, c) in
                    zip(sorted(src.streams), FIXTURE_STREAMS["h264_aac"])]
        if extra_binary:
            expected.append(("unknown", "unknown", extra_binary))
        self.assertEqual([(t or "unknown", c or "unknown", n) for t, c, n in probe], expected)
        for n in src.streams:
            want = per_stream(src)[n]
            if any(p.compressed and p.stream == n for pk in f.parsed for p in pk.payloads):
                want = retimed(src.frames_of(n), group_sizes(f, n))
            self.assertEqual(per_stream(f)[n], want)
        self.assertEqual(f.packet_size, len(f.packets[0]))
        self.assertEqual((len(data) - f.header_size) % f.packet_size, 0)
        return f

    def test_layouts(self):
        v, a = self.v, self.a
        table = {
            "multiple payloads": {},
            "single payload": {"payloads": "single"},
            "compressed audio": {"compress": [a]},
            "compressed audio, single": {"compress": [a], "payloads": "single"},
            "packet 1000": {"packet_size": 1000},
            "packet 777, not a multiple of 16": {"packet_size": 777},
            "packet 4099": {"packet_size": 4099},
            "no error correction": {"error_correction": False},
            "padding byte": {"padding_type": 1, "packet_size": 1500},
            "padding dword, packet length field": {"padding_type": 3, "packet_length_type": 2},
            "replicated data of 12 bytes": {"replicated_len": 12},
            "object number gaps": {"gaps": [(v, 3), (a, 10)]},
            "broadcast": {"broadcast": True},
        }
        datas = {label: asf.remux(self.src, **opts) for label, opts in table.items()}
        probes = dict(zip(datas, ffprobe_each(list(datas.values()))))
        for label, opts in table.items():
            with self.subTest(label):
                f = self.check(datas[label], self.src, probe=probes[label])
                if "packet_size" in opts:
                    self.assertEqual(f.packet_size, opts["packet_size"])

    def test_packet_details(self):
        f = asf.read_asf(asf.remux(self.src, payloads="single", error_correction=False))
        self.assertTrue(all(len(p.payloads) == 1 and not p.multiple and not p.error_correction
                            for p in f.parsed))
        f = asf.read_asf(asf.remux(self.src, compress=[self.a]))
        comp = [p for pk in f.parsed for p in pk.payloads if p.compressed]
        self.assertTrue(comp and all(p.stream == self.a for p in comp))
        self.assertTrue(any(len(asf.split_compressed(p.data)) > 1 for p in comp))
        f = asf.read_asf(asf.remux(self.src))
        self.assertEqual(f.packets[0][:3], b"\x82\x00\x00")
        first = f.parsed[0].payloads[0]
        self.assertEqual(first.pres_time - f.preroll, self.src.frames[0].pts)

    def test_compressed_payload_times_follow_the_clients_reading(self):
        # Sub-payloads share their payload's time: presentation time - preroll (at least 0) plus the
        # time step times the payload's index in the packet; the step does not advance per sub-payload.
        preroll = 1000
        video = (0x81, 0, 0, struct.pack("<II", 3, 1500), b"abc")
        cases = [
            ("compressed payload first", [(0x02, 0, 1300, b"\x28", compressed(b"a", b"bb", b"c"))],
             [(2, 300, b"a"), (2, 300, b"bb"), (2, 300, b"c")]),
            ("after one payload", [video, (0x02, 0, 1200, b"\x14", compressed(b"x", b"yy"))],
             [(1, 500, b"abc"), (2, 220, b"x"), (2, 220, b"yy")]),
            ("third, time below the preroll", [video, (0x02, 0, 1200, b"\x14", compressed(b"x")),
                                               (0x02, 1, 900, b"\x1e", compressed(b"z"))],
             [(1, 500, b"abc"), (2, 220, b"x"), (2, 60, b"z")]),
            ("step 0", [video, (0x02, 0, 1100, b"\x00", compressed(b"q", b"r"))],
             [(1, 500, b"abc"), (2, 100, b"q"), (2, 100, b"r")]),
            ("plain payload below the preroll", [(0x81, 0, 0, struct.pack("<II", 2, 400), b"vv")],
             [(1, 0, b"vv")]),
        ]
        for label, payloads, expected in cases:
            with self.subTest(label):
                pkt = asf.parse_packet(hand_packet(payloads))
                got = [(fr.stream, fr.pts, fr.data) for fr in asf.assemble_frames([pkt], preroll)]
                self.assertEqual(got, expected)

    def test_compressed_groups_keep_their_first_time(self):
        for opts in ({}, {"payloads": "single"}, {"packet_size": 1008}):
            with self.subTest(opts):
                data = asf.remux(self.src, compress=[self.a], **opts)
                f = asf.read_asf(data)
                sizes = group_sizes(f, self.a)
                self.assertEqual(sum(sizes), len(self.src.frames_of(self.a)))
                self.assertEqual(per_stream(f)[self.a], retimed(self.src.frames_of(self.a), sizes))
                # The layout exercises the formula: groups of several frames, and payloads after the
                # first of their packet with a non-zero step.
                self.assertTrue(any(n > 1 for n in sizes))
                if opts.get("payloads") != "single":
                    self.assertTrue(any(i and p.compressed and p.time_delta
                                        for pk in f.parsed for i, p in enumerate(pk.payloads)))

    def test_compress_max_one_keeps_every_time(self):
        f = asf.read_asf(asf.remux(self.src, compress=[self.a], compress_max=1))
        self.assertEqual(per_stream(f)[self.a], per_stream(self.src)[self.a])
        self.assertTrue(all(len(asf.split_compressed(p.data)) == 1
                            for pk in f.parsed for p in pk.payloads if p.compressed))

    def test_object_number_gap(self):
        f = asf.read_asf(asf.remux(self.src, gaps=[(self.v, 3)]))
        numbers = []
        for pk in f.parsed:
            for p in pk.payloads:
                if p.stream == self.v and p.offset == 0:
                    numbers.append(p.object_number)
        self.assertEqual(numbers[:5], [0, 1, 2, 4, 5])

    def test_binary_stream(self):
        bstream = asf.binary_stream(3, {"values": (1, 2, 3), "crop": (4, 4, 8, 8)})
        items = [{"pts": 66 * i, "captions": "CC%d" % i} for i in range(10)]
        items.append({"pts": 700, "control": {"byte": 0x02, "aspect": [16, 9]}})
        bframes = asf.binary_frames_from_script(3, items)
        frames = asf.merge_frames(self.src.frames, bframes)
        data = asf.remux(self.src, frames=frames, extra_streams=[bstream])
        f = self.check(data, self.src, extra_binary=len(bframes))
        td = f.streams[3].type_data
        self.assertEqual(f.streams[3].kind, "binary")
        self.assertEqual(struct.unpack_from("<I", td, 60)[0], 11)
        self.assertEqual(td[64:75], bytes([1, 1, 0, 2, 0, 3, 0, 4, 4, 8, 8]))
        self.assertEqual([fr.data for fr in f.frames_of(3)], [b.data for b in bframes])
        no_desc = asf.binary_stream(3, None).type_data
        self.assertEqual(struct.unpack_from("<I", no_desc, 60)[0], 0)

    def test_payloads_without_replicated_data(self):
        # ffprobe's ASF reader does not accept payloads without replicated data; our reader checks them.
        data = asf.remux(self.src, no_replicated=[self.a])
        f = asf.read_asf(data)
        self.assertEqual([fr.data for fr in f.frames_of(self.a)], [fr.data for fr in self.src.frames_of(self.a)])
        self.assertEqual(per_stream(f)[self.v], per_stream(self.src)[self.v])
        for pk in f.parsed:
            for p in pk.payloads:
                if p.stream == self.a:
                    self.assertEqual((p.replicated, p.offset), (b"", 0))
                    self.assertEqual(p.pres_time, pk.send_time)
        with self.assertRaises(ValueError):  # a video key frame does not fit one packet
            asf.remux(self.src, no_replicated=[self.v], packet_size=1000)

    def test_damaged_packets(self):
        for mode in ("multiple", "single"):
            for kind in ("bad_ec", "overrun"):
                with self.subTest(mode=mode, kind=kind):
                    data = asf.remux(self.src, payloads=mode, damage={1: kind, 4: kind})
                    f = asf.read_asf(data, strict=False)
                    self.assertEqual([i for i, p in enumerate(f.parsed) if p is None], [1, 4])
                    with self.assertRaises(asf.AsfError):
                        asf.read_asf(data)

    def test_frame_cipher_tea(self):
        key = bytes(range(16))
        cipher = lambda s, fr: tea.encrypt_frame16(fr.data, key) if s.kind == "audio" or fr.key else fr.data
        f = asf.read_asf(asf.remux(self.src, frame_cipher=cipher))
        for n in self.src.streams:
            for got, orig in zip(f.frames_of(n), self.src.frames_of(n)):
                enciphered = n == self.a or orig.key
                whole = len(orig.data) - len(orig.data) % 16
                if enciphered and whole:
                    self.assertNotEqual(got.data[:whole], orig.data[:whole])
                    self.assertEqual(tea.decrypt_frame16(got.data, key), orig.data)
                else:
                    self.assertEqual(got.data, orig.data)
                self.assertEqual(got.data[whole:], orig.data[whole:])

    def test_all_fixtures_remux(self):
        sources = [asf.read_asf(read_file(name)) for name in NAMES]
        datas = [asf.remux(src, packet_size=999, payloads="single") for src in sources]
        for name, src, probe in zip(NAMES, sources, ffprobe_each(datas)):
            with self.subTest(name):
                self.assertEqual([(t, c) for t, c, _ in probe], FIXTURE_STREAMS[name])
                self.assertEqual([n for _, _, n in probe], [len(src.frames_of(n)) for n in sorted(src.streams)])


class BinaryItems(unittest.TestCase):
    def test_layouts(self):
        table = [
            ({"captions": b"AB"}, b"\x01\x02\x00AB"),
            ({"control": {"byte": 0x02}}, b"\x02\x05\x00\x01\x00\x00\x00\x02"),
            ({"control": {"aspect": [16, 9]}}, b"\x02\x06\x00\x02\x00\x00\x00\x10\x09"),
            ({"captions": b"x", "control": {"byte": 0x13, "aspect": [4, 3], "value": 0x0102}, "value16": 7},
             b"\x07\x01\x00x\x09\x00\x07\x00\x00\x00\x13\x04\x03\x02\x01\x07\x00"),
            ({}, b"\x00"),
        ]
        for args, expected in table:
            with self.subTest(args):
                self.assertEqual(asf.binary_frame(**args), expected)


class HeaderLayout(unittest.TestCase):
    def test_header_fields(self):
        src = asf.read_asf(read_file("h264_aac"))
        w = asf.AsfWriter(src.streams.values(), packet_size=1234, preroll=500)
        head = w.header_bytes(7, 2000)
        self.assertEqual(head[:16], asf.GUID_HEADER)
        size = struct.unpack_from("<Q", head, 16)[0]
        self.assertEqual(len(head), size + 50)
        self.assertEqual(head[size:size + 16], asf.GUID_DATA)
        self.assertEqual(struct.unpack_from("<Q", head, size + 40)[0], 7)
        objs, props, streams, _ = asf.parse_header(head)
        self.assertEqual((props["min_packet"], props["max_packet"], props["preroll"], props["packets"]),
                         (1234, 1234, 500, 7))
        self.assertEqual(sorted(streams), sorted(src.streams))
        self.assertEqual(objs[0][0], asf.GUID_FILE_PROPERTIES)


if __name__ == "__main__":
    unittest.main()
