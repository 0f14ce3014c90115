"""The session and stream key derivation, against a bit-by-bit reference written here."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake import keyderive  # noqa: E402


def reference(d, ident, s, mult):
    """Straight transcription: 128-bit blocks as lists of bits (bit 0 = bit 0 of byte 0),
    one-bit rotations repeated."""
    def bits(b):
        return [(b[i // 8] >> (i % 8)) & 1 for i in range(128)]

    def to_bytes(v):
        return bytes(sum(v[8 * j + k] << k for k in range(8)) for j in range(16))

    a, b, k = bits(d), bits(s), [0] * 128
    low, high = ident & 0xFF, (ident >> 8) & 0xFF
    for n in range(1, 17):
        bit = (ident >> (n - 1)) & 1
        for _ in range((mult[0] if bit else mult[1]) * n):
            a = [a[-1]] + a[:-1]            # left: every bit one place up, top bit to bit 0
        for _ in range((mult[2] if bit else mult[3]) * n):
            b = b[1:] + [b[0]]              # right: bit 0 to the top
        ab, bb = bytearray(to_bytes(a)), bytearray(to_bytes(b))
        ab[0] ^= low
        ab[1] ^= high
        bb[0] ^= low
        bb[1] ^= high
        a, b = bits(ab), bits(bb)
        kb = bytearray(to_bytes(k))
        for j in range(16):
            kb[j] ^= ab[j] ^ bb[j]
        k = bits(kb)
    return to_bytes(k)


class KeyDeriveTest(unittest.TestCase):
    def test_matches_reference(self):
        cases = [
            (bytes(range(16)), 0x0000, bytes(range(16, 32)), (3, 5, 7, 11)),
            (bytes(range(16)), 0xFFFF, bytes(range(16, 32)), (3, 5, 7, 11)),
            (bytes.fromhex("00112233445566778899aabbccddeeff"), 0x1201, bytes(16), (1, 2, 3, 4)),
            (os.urandom(16), 0xA55A, os.urandom(16), (0, 9, 13, 1)),
            (os.urandom(16), 0x0080, os.urandom(16), (16, 8, 127, 128)),
        ]
        for d, ident, s, mult in cases:
            with self.subTest(ident=ident, mult=mult):
                self.assertEqual(keyderive.derive(d, ident, s, mult), reference(d, ident, s, mult))

    def test_equal_input_gives_equal_output(self):
        d, s = os.urandom(16), os.urandom(16)
        first = keyderive.derive(d, 0x1234, s, (3, 5, 7, 11))
        self.assertEqual(keyderive.derive(bytes(d), 0x1234, bytes(s), (3, 5, 7, 11)), first)
        self.assertNotEqual(keyderive.derive(d, 0x1235, s, (3, 5, 7, 11)), first)
        self.assertNotEqual(keyderive.derive(d, 0x1234, s, (3, 5, 7, 12)), first)

    def test_all_zero_input_gives_zero_key(self):
        self.assertEqual(keyderive.derive(bytes(16), 0, bytes(16), (3, 5, 7, 11)), bytes(16))

    def test_only_the_low_16_bits_of_the_id_count(self):
        d, s = os.urandom(16), os.urandom(16)
        self.assertEqual(keyderive.derive(d, 0x51234, s, (1, 2, 3, 4)),
                         keyderive.derive(d, 0x1234, s, (1, 2, 3, 4)))

    def test_proof_and_rotation_text(self):
        self.assertEqual(keyderive.proof_byte(bytes([1, 2, 4, 8] + [0] * 12)), 15)
        self.assertEqual(keyderive.parse_rotation("3, 5,0x7,11"), (3, 5, 7, 11))
        for bad in ("1,2,3", "1,2,3,-4", "a,b,c,d"):
            with self.assertRaises(ValueError):
                keyderive.parse_rotation(bad)
        with self.assertRaises(ValueError):
            keyderive.derive(bytes(15), 0, bytes(16), (1, 2, 3, 4))


if __name__ == "__main__":
    unittest.main()
