"""Header layout, encipherment modes and the identification text of the control connection."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake import control as C  # noqa: E402
from tavfake import tea  # noqa: E402

FIXED = bytes(range(16))
SESSION = bytes(range(16, 32))


class HeaderTest(unittest.TestCase):
    def test_field_offsets(self):
        payload = bytes(range(1, 17))
        raw = C.encode(0x01020304, payload, seq=0x0A0B0C0D, status=0x11, session=0x2233,
                       kind=C.KIND_LONG, mode="session", session_key=SESSION)
        self.assertEqual(len(raw), 48)
        kind, sid, mtype, seq, status, word, r1, check, r2 = struct.unpack_from("<HHIIIIIII", raw)
        self.assertEqual((kind, sid, mtype, seq, status), (0x0201, 0x2233, 0x01020304, 0x0A0B0C0D, 0x11))
        self.assertEqual((word, r1, r2), (16 | C.BIT_SESSION, 0, 0))
        self.assertEqual(check, C.xor_bytes(payload))
        self.assertEqual(raw[32:], tea.encrypt(payload, SESSION))

    def test_modes_round_trip(self):
        payload = os.urandom(24)
        cases = [("fixed", C.BIT_FIXED, None), ("session", C.BIT_SESSION, True)]
        for mode, bit, check_ok in cases:
            with self.subTest(mode=mode):
                raw = C.encode(118, payload, seq=1, mode=mode, fixed_key=FIXED, session_key=SESSION)
                self.assertEqual(struct.unpack_from("<I", raw, 16)[0], 24 | bit)
                m = C.decode(raw[:32], raw[32:], FIXED, SESSION)
                self.assertEqual((m.payload, m.mode, m.check_ok, m.problems), (payload, mode, check_ok, []))

    def test_empty_payload_keeps_only_the_mode_bit(self):
        for mode, word in (("fixed", 0x20000000), ("session", 0x80000000)):
            raw = C.encode(102, b"", seq=1, mode=mode, fixed_key=FIXED, session_key=SESSION)
            self.assertEqual(len(raw), 32)
            self.assertEqual(struct.unpack_from("<I", raw, 16)[0], word)
            self.assertEqual(C.decode(raw[:32], b"", FIXED, SESSION).problems, [])

    def test_decode_problems(self):
        good = C.encode(118, bytes(8), seq=1, mode="session", session_key=SESSION)
        cases = [
            ("no mode", C.encode(118, bytes(8), seq=1, mode="none"), FIXED, SESSION, "neither mode bit"),
            ("bad check", C.encode(118, bytes(8), seq=1, mode="session", session_key=SESSION,
                                   bad_check=True), FIXED, SESSION, "check byte"),
            ("no key yet", good, FIXED, None, "before a session key"),
            ("odd length", good[:16] + struct.pack("<I", 7 | C.BIT_FIXED) + good[20:32] + bytes(7),
             FIXED, SESSION, "multiple of 8"),
        ]
        for name, raw, fk, sk, text in cases:
            with self.subTest(name):
                self.assertIn(text, " ".join(C.decode(raw[:32], raw[32:], fk, sk).problems))


class IdentTest(unittest.TestCase):
    def test_forms(self):
        cases = [
            (b"Control, Session-Id=0", {"role": "control", "variant": "", "session_id": 0}),
            (b"Control-ZODU, Session-Id=17", {"role": "control", "variant": "ZODU", "session_id": 17}),
            (b"Control-MTW, Session-Id=5", {"role": "control", "variant": "MTW"}),
            (b"Stream, Session-Id=4609", {"role": "stream", "session_id": 4609}),
            (b"Stream-ZODU, Session-Id=9, ClientSession-Id=abc", {"variant": "ZODU",
                                                                  "client_session_id": "abc"}),
        ]
        for tail, want in cases:
            with self.subTest(tail=tail):
                got = C.parse_ident(C.IDENT_PREFIX + tail + b"\r\n\r\n")
                for k, v in want.items():
                    self.assertEqual(got[k], v)
        self.assertEqual(C.ident_text("stream", 9, "ZODU", "abc"),
                         C.IDENT_PREFIX + cases[4][0] + b"\r\n\r\n")

    def test_refused(self):
        for text in (b"GET /stream.asf HTTP/1.1\r\n\r\n",
                     C.IDENT_PREFIX + b"Video, Session-Id=1\r\n\r\n",
                     C.IDENT_PREFIX + b"Control, Session-Id=x\r\n\r\n",
                     C.IDENT_PREFIX + b"Control\r\n\r\n",
                     C.IDENT_PREFIX + b"Control, Session-Id=1\r\nHost: x\r\n\r\n"):
            with self.subTest(text=text):
                with self.assertRaises(C.ProtocolError):
                    C.parse_ident(text)


class CapabilityRecordTest(unittest.TestCase):
    def test_resolution_record_words(self):
        # Words counted from 1 with the mask first: the bit-rate cap is the third word, the codec bits
        # the fourth.
        cases = [
            ({"mask": 0x10, "bitrate_cap": 3000, "codec_bits": 0x10}, (0x10, 0, 3000, 0x10, 0, 0, 0)),
            ({"mask": 0x1, "values": [9, 8, 7, 6, 5, 4]}, (0x1, 9, 8, 7, 6, 5, 4)),
            ({"mask": 0x1, "values": [9, 8, 7], "codec_bits": 0x80}, (0x1, 9, 8, 0x80, 0, 0, 0)),
        ]
        for record, words in cases:
            with self.subTest(record):
                raw = C.resolution_record(record)
                self.assertEqual(struct.unpack("<7I", raw), words)
                parsed = C.parse_resolution_record(raw)
                self.assertEqual((parsed["bitrate_cap"], parsed["codec_bits"]), words[2:4])

    def test_both_capability_forms_announce_one_stream_encryption(self):
        # (ASF encryption word of the extended form) -> (word A, word B) of the fixed form
        base = {"a": 0x8043, "b": 0x124}
        cases = [
            (0x0, (0x8043, 0x124)),
            (0x1, (0x8043 | 0x100000, 0x124)),
            (0x4, (0x8043 | 0x800000, 0x124)),
            (0x2 | 0x8 | 0x10 | 0x20, (0x8043 | 0x200000, 0x124 | 0x1000 | 0x20000 | 0x8000000)),
        ]
        for asf_word, words in cases:
            with self.subTest(asf_encryption=asf_word):
                caps = dict(base, asf_encryption=asf_word)
                self.assertEqual(C.fixed_form_words(caps), words)
                fixed = C.caps_fixed_reply(caps)
                self.assertEqual(struct.unpack_from("<I", fixed, 16)[0], words[0])
                self.assertEqual(struct.unpack_from("<I", fixed, 40)[0], words[1])
                ext = C.caps_ext_reply(caps)
                self.assertEqual(struct.unpack_from("<I", ext, 12)[0], 0x8043)  # A as configured
                self.assertEqual(struct.unpack_from("<I", ext, 32)[0], asf_word)
        self.assertEqual(C.fixed_form_words(dict(base, asf_encryption=1, fixed_a=7)), (7, 0x124))


if __name__ == "__main__":
    unittest.main()
