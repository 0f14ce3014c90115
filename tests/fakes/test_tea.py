"""TEA against published vectors, and the byte and block conventions the device link uses."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavfake import tea  # noqa: E402

# Published TEA test vectors (32 rounds), as 32-bit words: key, plaintext, ciphertext.
VECTORS = [
    ((0, 0, 0, 0), (0x00000000, 0x00000000), (0x41EA3A0A, 0x94BAA940)),
    ((0, 0, 0, 0), (0x01020304, 0x05060708), (0x6A2F9CF3, 0xFCCF3C55)),
    ((0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF), (0x01020304, 0x05060708),
     (0xDEB1C0A2, 0x7E745DB3)),
    ((0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF), (0x01234567, 0x89ABCDEF),
     (0x126C6B92, 0xC0653A3E)),
]


class TeaTest(unittest.TestCase):
    def test_published_vectors(self):
        for key, plain, cipher in VECTORS:
            with self.subTest(key=key, plain=plain):
                self.assertEqual(tea.encipher_words(*plain, key), cipher)
                self.assertEqual(tea.decipher_words(*cipher, key), plain)

    def test_words_are_little_endian_in_memory(self):
        key_words, plain, cipher = VECTORS[3]
        key = struct.pack("<4I", *key_words)
        self.assertEqual(tea.encrypt(struct.pack("<2I", *plain), key), struct.pack("<2I", *cipher))

    def test_blocks_are_independent(self):
        key = os.urandom(16)
        block = os.urandom(8)
        out = tea.encrypt(block * 3, key)
        self.assertEqual(out[0:8], out[8:16])
        self.assertEqual(out[8:16], out[16:24])
        self.assertEqual(tea.decrypt(out, key), block * 3)

    def test_whole_buffers_match_block_by_block(self):
        # Buffers are ciphered all blocks at once, a piece at a time; every block must come out as the
        # one-block rounds give it: sizes about the piece's edge, and words whose sums carry the most.
        def by_block(data, key, fn):
            k = tea.key_words(key)
            out = bytearray()
            for off in range(0, len(data), 8):
                out += struct.pack("<2I", *fn(*struct.unpack_from("<2I", data, off), k))
            return bytes(out)

        piece = tea._PIECE
        sizes = (16, 24, 800, piece - 8, piece, piece + 8, 3 * piece + 24)
        cases = [(n, os.urandom(n), os.urandom(16)) for n in sizes]
        cases += [(64, b"\xff" * 64, b"\xff" * 16), (64, b"\xff" * 64, bytes(16)), (64, bytes(64), b"\xff" * 16)]
        for n, data, key in cases:
            with self.subTest(size=n, first=data[:2].hex(), key=key[:2].hex()):
                enciphered = tea.encrypt(data, key)
                self.assertEqual(enciphered, by_block(data, key, tea.encipher_words))
                self.assertEqual(tea.decrypt(data, key), by_block(data, key, tea.decipher_words))
                self.assertEqual(tea.decrypt(enciphered, key), data)

    def test_length_rules(self):
        key = bytes(16)
        self.assertEqual(tea.encrypt(b"", key), b"")
        with self.assertRaises(ValueError):
            tea.encrypt(b"1234567", key)
        with self.assertRaises(ValueError):
            tea.key_words(bytes(15))

    def test_stream_frames_keep_their_tail(self):
        key = os.urandom(16)
        short = os.urandom(15)
        self.assertEqual(tea.encrypt_frame16(short, key), short)
        frame = os.urandom(37)
        out = tea.encrypt_frame16(frame, key)
        self.assertEqual(out[32:], frame[32:])
        self.assertNotEqual(out[:32], frame[:32])
        self.assertEqual(out[:16], tea.encrypt(frame[:16], key))
        self.assertEqual(tea.decrypt_frame16(out, key), frame)


if __name__ == "__main__":
    unittest.main()
