"""Tests of the stream connection (tavfake.stream.serve_stream) over real loopback sockets."""

import queue
import socket
import subprocess
import threading
import unittest

from tavfake import asf, stream, tea
from tavfake.fixtures import fixture

KEY = bytes.fromhex("000102030405060708090a0b0c0d0e0f")
WAIT_S = 20.0


class Served:
    """One stream connection on loopback: the client socket, and serve_stream running in a thread."""

    def __init__(self, ctx):
        lst = socket.socket()
        lst.bind(("127.0.0.1", 0))
        lst.listen(1)
        self.client = socket.create_connection(lst.getsockname(), timeout=WAIT_S)
        server, _ = lst.accept()
        lst.close()
        self.ctx = ctx
        self.result = None
        self.thread = threading.Thread(target=self._run, args=(server,), daemon=True)
        self.thread.start()

    def _run(self, server):
        self.result = stream.serve_stream(server, self.ctx)

    def read_exactly(self, n):
        out = bytearray()
        while len(out) < n:
            chunk = self.client.recv(min(65536, n - len(out)))
            if not chunk:
                break
            out += chunk
        return bytes(out)

    def read_to_end(self):
        out = bytearray()
        while True:
            chunk = self.client.recv(65536)
            if not chunk:
                return bytes(out)
            out += chunk

    def finish(self):
        self.thread.join(WAIT_S)
        self.client.close()
        if self.thread.is_alive():
            raise AssertionError("serve_stream did not return")
        return self.result


class Events:
    """A log sink whose events a test can wait for."""

    def __init__(self):
        self.cond = threading.Condition()
        self.items = []

    def __call__(self, event):
        with self.cond:
            self.items.append(event)
            self.cond.notify_all()

    def wait_for(self, name):
        with self.cond:
            ok = self.cond.wait_for(lambda: any(e["event"] == name for e in self.items), WAIT_S)
            if not ok:
                raise AssertionError("no %s event" % name)
            return next(e for e in self.items if e["event"] == name)


def openssl_aes_ecb_decrypt(data: bytes, key: bytes) -> bytes:
    return subprocess.run(["openssl", "enc", "-d", "-aes-128-ecb", "-nopad", "-K", key.hex()], input=data,
                          capture_output=True, check=True, timeout=60).stdout


def split_wire(data: bytes):
    """(header bytes, [packets]) of one header and its packets."""
    f = asf.read_asf(data, strict=False)
    body = data[f.header_size:]
    p = f.packet_size
    return data[:f.header_size], [body[i:i + p] for i in range(0, len(body) - p + 1, p)]


class StreamContent(unittest.TestCase):
    def test_clear_stream(self):
        script = {"file": fixture("h264_aac"), "at_end": "close"}
        s = Served(stream.StreamContext(session_id=7, scheme=0, script=script))
        data = s.read_to_end()
        self.assertEqual(s.finish()["reason"], "end")
        self.assertEqual(data, stream.stream_bytes(script))
        self.assertEqual(data[:16], asf.GUID_HEADER)
        src, got = asf.read_asf(fixture("h264_aac")), asf.read_asf(data)
        for n in src.streams:
            self.assertEqual([f.data for f in got.frames_of(n)], [f.data for f in src.frames_of(n)])

    def aes_wire(self, size):
        """(clear packets, wire packets, stream_begin event) of an AES stream of this packet size."""
        events = Events()
        script = {"file": fixture("h264_aac"), "asf": {"packet_size": size}, "at_end": "close"}
        s = Served(stream.StreamContext(scheme=4, key=KEY, script=script, log=events))
        wire = s.read_to_end()
        s.finish()
        clear = stream.stream_bytes(script)
        head, packets = split_wire(clear)
        self.assertEqual(len(wire), len(clear))
        self.assertEqual(wire[:len(head)], head)  # header and preamble in clear
        wire_packets = [wire[len(head) + i * size:len(head) + (i + 1) * size] for i in range(len(packets))]
        self.assertNotEqual(wire_packets[0][:16], packets[0][:16])
        return packets, wire_packets, events.wait_for("stream_begin")

    def test_aes_packets_of_whole_blocks(self):
        # The main path: packet sizes that are multiples of 16.  openssl deciphering the packets as one
        # running stream and the client's packet-by-packet deciphering agree.
        for size in (3200, 1008):
            with self.subTest(packet_size=size):
                packets, wire_packets, begin = self.aes_wire(size)
                self.assertEqual(begin["aes_tail"], 0)
                self.assertEqual(openssl_aes_ecb_decrypt(b"".join(wire_packets), KEY), b"".join(packets))
                decipher = stream.aes_packet_decipher(KEY)
                self.assertEqual([decipher(p) for p in wire_packets], packets)

    def test_aes_packet_size_not_a_multiple_of_16(self):
        # Each packet alone: whole blocks deciphered, the 9-byte tail clear, nothing carried over.
        packets, wire_packets, begin = self.aes_wire(777)
        self.assertEqual(begin["aes_tail"], 9)
        decipher = stream.aes_packet_decipher(KEY)
        self.assertEqual([decipher(p) for p in wire_packets], packets)
        self.assertEqual([p[768:] for p in wire_packets], [p[768:] for p in packets])
        # A running decipher that holds back partial blocks gets only the first packet right.
        running = openssl_aes_ecb_decrypt(b"".join(wire_packets)[:len(wire_packets) * 777 // 16 * 16], KEY)
        self.assertEqual(running[:768], packets[0][:768])
        self.assertNotEqual(running[777:777 + 768], packets[1][:768])

    def test_aes_on_raw_file_packets(self):
        script = {"file": fixture("aac_only"), "raw": True, "at_end": "close"}
        s = Served({"scheme": 4, "key": KEY.hex(), "script": script})
        wire = s.read_to_end()
        s.finish()
        with open(fixture("aac_only"), "rb") as fh:
            original = fh.read()
        head, packets = split_wire(original)
        self.assertEqual(wire[:len(head)], head)
        self.assertEqual(openssl_aes_ecb_decrypt(wire[len(head):], KEY), b"".join(packets))

    def test_tea_on_audio_and_video_key_frames(self):
        script = {"file": fixture("h264_aac"), "at_end": "close"}
        s = Served(stream.StreamContext(scheme=1, key=KEY, script=script))
        wire = s.read_to_end()
        s.finish()
        src, got = asf.read_asf(fixture("h264_aac")), asf.read_asf(wire)
        for n, st in src.streams.items():
            for g, o in zip(got.frames_of(n), src.frames_of(n)):
                if st.kind == "audio" or o.key:
                    self.assertEqual(tea.decrypt_frame16(g.data, KEY), o.data)
                    if len(o.data) >= 16:
                        self.assertNotEqual(g.data[:16], o.data[:16])
                else:
                    self.assertEqual(g.data, o.data)

    def test_bad_scripts_send_nothing(self):
        cases = {
            "no file": {},
            "tea without key": {"file": fixture("aac_only")},
            "tea on raw packets": {"file": fixture("aac_only"), "raw": True},
        }
        for label, script in cases.items():
            with self.subTest(label):
                s = Served({"scheme": 1, "key": None if label != "tea on raw packets" else KEY,
                            "script": script})
                self.assertEqual(s.read_to_end(), b"")
                self.assertTrue(s.finish()["reason"].startswith("error"))

    def test_pacing_by_send_time_keeps_the_bytes(self):
        script = {"file": fixture("aac_only"), "pace": "sendtime", "speed": 40, "at_end": "close"}
        s = Served({"script": script})
        self.assertEqual(s.read_to_end(), stream.stream_bytes(script))
        self.assertEqual(s.finish()["reason"], "end")


class StreamScripts(unittest.TestCase):
    def test_scripted_restart_at_packet_boundary(self):
        script = {"file": fixture("h264_aac"), "restart": {"after_packets": 3, "file": fixture("wmv2_wma2")},
                  "at_end": "close"}
        s = Served({"script": script})
        wire = s.read_to_end()
        self.assertEqual(s.finish()["headers"], 2)
        first = asf.read_asf(wire)  # stops at the second header
        self.assertEqual(len(first.packets), 3)
        second = asf.read_asf(wire[first.header_size + 3 * first.packet_size:])
        self.assertEqual(second.stream_of_kind("video").fourcc, b"WMV2")
        self.assertEqual(len(second.frames_of(second.stream_of_kind("video").number)), 30)

    def test_stall_then_damage_command(self):
        events = Events()
        commands = queue.Queue()
        script = {"file": fixture("h264_aac"), "stall": {"after_packets": 2}, "at_end": "close"}
        s = Served({"script": script, "log": events, "commands": commands})
        stalled = events.wait_for("stream_stall")
        clear = stream.stream_bytes(script)
        head, packets = split_wire(clear)
        self.assertEqual(stalled["bytes"], len(head) + 2 * len(packets[0]))
        commands.put({"action": "damage", "kind": "bad_ec"})  # also ends the stall
        wire = s.read_to_end()
        self.assertEqual(s.finish()["reason"], "end")
        got = asf.read_asf(wire, strict=False)
        self.assertEqual([i for i, p in enumerate(got.parsed) if p is None], [2])
        self.assertEqual(len(got.packets), len(packets))

    def test_live_restart_and_close(self):
        events = Events()
        commands = queue.Queue()
        script = {"file": fixture("aac_only")}  # holds the connection at the end
        s = Served({"script": script, "log": events, "commands": commands})
        first = stream.stream_bytes(script)
        self.assertEqual(s.read_exactly(len(first)), first)
        commands.put({"action": "restart", "file": fixture("wma1")})
        second = stream.stream_bytes({"file": fixture("wma1")})
        self.assertEqual(s.read_exactly(len(second)), second)
        commands.put({"action": "close"})
        self.assertEqual(s.read_to_end(), b"")
        result = s.finish()
        self.assertEqual((result["reason"], result["headers"]), ("closed_by_command", 2))
        self.assertEqual(events.wait_for("stream_restart")["after_packets"], len(asf.read_asf(first).packets))

    def test_close_after_packets(self):
        script = {"file": fixture("h264_aac"), "close_after_packets": 4}
        s = Served({"script": script})
        wire = s.read_to_end()
        self.assertEqual(s.finish()["reason"], "closed_by_script")
        self.assertEqual(len(asf.read_asf(wire).packets), 4)

    def test_client_close_and_stop_end_the_stream(self):
        s = Served({"script": {"file": fixture("aac_only"), "pace": "sendtime", "speed": 0.01}})
        s.read_exactly(16)
        s.client.close()
        self.assertEqual(s.finish()["reason"], "peer_closed")
        stop = threading.Event()
        s = Served({"script": {"file": fixture("aac_only")}, "stop": stop})
        s.read_exactly(16)
        stop.set()
        self.assertEqual(s.finish()["reason"], "stopped")

    def test_binary_stream_and_writer_options(self):
        script = {"file": fixture("h264_aac"), "at_end": "close",
                  "asf": {"packet_size": 1000, "payloads": "single", "compress": ["audio"],
                          "gaps": [["video", 2]]},
                  "binary": {"descriptor": {"values": [1, 2, 3], "crop": [4, 4, 8, 8]},
                             "captions_per_video_frame": "CC",
                             "items": [{"pts": 500, "control": {"byte": 2, "aspect": [16, 9]}}]}}
        s = Served({"script": script})
        got = asf.read_asf(s.read_to_end())
        s.finish()
        self.assertEqual(got.packet_size, 1000)
        binary = got.stream_of_kind("binary")
        self.assertEqual(len(got.frames_of(binary.number)), 31)
        self.assertIn(asf.binary_frame(control={"byte": 2, "aspect": [16, 9]}),
                      [f.data for f in got.frames_of(binary.number)])


class Concurrency(unittest.TestCase):
    def test_streams_served_at_once(self):
        scripts = [({"file": fixture("h264_aac"), "at_end": "close"}, 0),
                   ({"file": fixture("h264_aac"), "at_end": "close"}, 4),
                   ({"file": fixture("wmv2_wma2"), "at_end": "close", "asf": {"packet_size": 1500}}, 1),
                   ({"file": fixture("aac_only"), "at_end": "close", "pace": "sendtime", "speed": 40}, 0)]
        served = [Served({"scheme": sch, "key": KEY, "script": sc}) for sc, sch in scripts]
        results = [None] * len(served)

        def read(i):
            results[i] = served[i].read_to_end()

        readers = [threading.Thread(target=read, args=(i,)) for i in range(len(served))]
        for t in readers:
            t.start()
        for t in readers:
            t.join(WAIT_S)
        for (sc, sch), s, data in zip(scripts, served, results):
            self.assertEqual(s.finish()["reason"], "end")
            if sch == 0:
                self.assertEqual(data, stream.stream_bytes(sc))
            else:
                self.assertEqual(len(data), len(stream.stream_bytes(sc)))
                self.assertEqual(data, stream.stream_bytes(sc, sch, KEY))


class StreamTiming(unittest.TestCase):
    """When the bytes go out: the header before the packets are made, and the pacing options.  Only what a
    loaded machine cannot break is checked: bytes that must come do come (bounded wait), and bytes held
    back for tens of seconds have not come a moment later."""

    def header_then_held_packets(self, scheme, script, head, expected, gate):
        """Serves script under scheme while the making of packets waits on gate: the header and preamble
        come, nothing more for a moment; once the gate opens the rest follows and the stream ends."""
        s = Served(stream.StreamContext(scheme=scheme, key=KEY, script=script))
        self.assertEqual(s.read_exactly(len(head)), head)
        s.client.settimeout(0.3)
        with self.assertRaises(socket.timeout):
            s.client.recv(1)
        s.client.settimeout(WAIT_S)
        gate.set()
        self.assertEqual(head + s.read_to_end(), expected)
        self.assertEqual(s.finish()["reason"], "end")

    def test_header_goes_out_before_the_packets_are_made(self):
        # TEA enciphers every frame while the packets are made (the slow part): the header and the
        # preamble go out with the making held, the packets follow once it goes on.
        script = {"file": fixture("h264_aac"), "at_end": "close"}
        expected = stream.stream_bytes(script, 1, KEY)
        head, _ = split_wire(stream.stream_bytes(script))
        gate = threading.Event()
        real = stream.tea_frame_cipher

        def held(key):
            cipher = real(key)

            def wait_then_cipher(st, frame):
                gate.wait(WAIT_S)
                return cipher(st, frame)
            return wait_then_cipher

        stream.tea_frame_cipher = held
        try:
            self.header_then_held_packets(1, script, head, expected, gate)
        finally:
            gate.set()
            stream.tea_frame_cipher = real

    def test_prepared_script_sends_its_header_with_no_packet_made(self):
        # Once the script has been prepared (the simulator does it when it is given), the header and the
        # preamble go out under every scheme while the making of packets is held, a restart's segment
        # included; the packets, and the restart's header, follow once it goes on.  A file changed on
        # disk is read again.
        restart = {"restart": {"after_packets": 3}}
        cases = [("clear", 0, {}), ("TEA", 1, {}), ("AES", 4, {}), ("clear with a restart", 0, restart)]
        real = asf.AsfWriter.iter_packets
        for label, scheme, more in cases:
            with self.subTest(label):
                script = dict({"file": fixture("h264_aac"), "at_end": "close"}, **more)
                expected = stream.stream_bytes(script, scheme, KEY)
                head, _ = split_wire(stream.stream_bytes({"file": fixture("h264_aac")}))
                stream.prepare(script)
                gate = threading.Event()

                def held(writer, frames):
                    for packet in real(writer, frames):
                        gate.wait(WAIT_S)
                        yield packet

                asf.AsfWriter.iter_packets = held
                try:
                    self.header_then_held_packets(scheme, script, head, expected, gate)
                finally:
                    gate.set()
                    asf.AsfWriter.iter_packets = real

    def test_a_connection_during_the_preparation_waits_for_its_reading(self):
        # The preparation and connections that come while it reads (a burst of them) read the file once.
        import os
        import shutil
        import tempfile
        real = asf.read_asf
        reads = []
        gate = threading.Event()

        def slow_read(path, *a, **k):
            reads.append(path)
            gate.wait(WAIT_S)
            return real(path, *a, **k)

        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "s.asf")
            shutil.copyfile(fixture("h264_aac"), path)
            script = {"file": path, "at_end": "close"}
            asf.read_asf = slow_read
            try:
                preparing = threading.Thread(target=stream.prepare, args=(script,))
                preparing.start()
                served = [Served(stream.StreamContext(scheme=sch, key=KEY, script=script)) for sch in (0, 1, 4, 0)]
                gate.set()
                preparing.join(WAIT_S)
                got = [s.read_to_end() for s in served]
            finally:
                gate.set()
                asf.read_asf = real
            self.assertEqual(reads, [path])
            for sch, data, s in zip((0, 1, 4, 0), got, served):
                self.assertEqual(data, stream.stream_bytes(script, sch, KEY))
                self.assertEqual(s.finish()["reason"], "end")

    def test_a_file_changed_after_it_was_read_is_read_again(self):
        import os
        import shutil
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "s.asf")
            shutil.copyfile(fixture("h264_aac"), path)
            script = {"file": path, "at_end": "close"}
            stream.prepare(script)
            first = stream.stream_bytes(script)
            shutil.copyfile(fixture("h264_only"), path)
            os.utime(path, ns=(1, 1))
            second = stream.stream_bytes(script)
            self.assertNotEqual(first, second)
            self.assertEqual(second, stream.stream_bytes({"file": fixture("h264_only"), "at_end": "close"}))
            s = Served(stream.StreamContext(scheme=0, script=script))
            self.assertEqual(s.read_to_end(), second)
            self.assertEqual(s.finish()["reason"], "end")

    def test_what_goes_out_at_once_then_waits(self):
        # speed 0.0001: every millisecond of stream after what goes at once is ten seconds of waiting.
        src = asf.read_asf(fixture("h264_aac"))
        times = [p.send_time for p in src.parsed]
        first = times[0]
        cases = [
            ("send time, no lead", {"pace": "sendtime", "speed": 0.0001}, 0,
             lambda t: t - first <= 0),
            ("send time, the first 1.5 s at once", {"pace": "sendtime", "speed": 0.0001, "lead_ms": 1500}, 0,
             lambda t: t - first <= 1500),
            ("the same enciphered (TEA)", {"pace": "sendtime", "speed": 0.0001, "lead_ms": 1500}, 1,
             lambda t: t - first <= 1500),
            ("bursts of one second", {"pace": "bursts", "burst_ms": 1000, "pause_ms": 600000}, 4,
             lambda t: t - first < 1000),
        ]
        for label, pacing, scheme, at_once in cases:
            with self.subTest(label):
                script = dict({"file": fixture("h264_aac")}, **pacing)
                wire = stream.stream_bytes(script, scheme, KEY)
                head, packets = split_wire(stream.stream_bytes(script))
                n = sum(1 for t in times if at_once(t))
                self.assertLess(0, n)
                self.assertLess(n, len(packets))
                s = Served(stream.StreamContext(scheme=scheme, key=KEY, script=script))
                got = s.read_exactly(len(head) + n * len(packets[0]))
                self.assertEqual(got, wire[:len(got)])
                s.client.settimeout(0.5)
                with self.assertRaises(socket.timeout):
                    s.client.recv(1)
                s.client.close()
                self.assertEqual(s.finish()["reason"], "peer_closed")


if __name__ == "__main__":
    unittest.main()
