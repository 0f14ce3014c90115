"""TEA block cipher, written independently of the engine's copy.

Standard TEA: 64-bit block, 128-bit key, 32 rounds, round constant 0x9E3779B9.  A block is two 32-bit
words read little-endian from memory (bytes 0-3 form the first word); the key is four little-endian
32-bit words in stored order.  Buffers are handled as independent 8-byte blocks (no chaining).
"""

import struct

DELTA = 0x9E3779B9
ROUNDS = 32
MASK = 0xFFFFFFFF


def key_words(key: bytes):
    """Splits a 16-byte key into its four little-endian words."""
    if len(key) != 16:
        raise ValueError("TEA key must be 16 bytes, got %d" % len(key))
    return struct.unpack("<4I", key)


def encipher_words(v0: int, v1: int, k) -> tuple:
    """Enciphers one block given as two words under key words k."""
    k0, k1, k2, k3 = k
    s = 0
    for _ in range(ROUNDS):
        s = (s + DELTA) & MASK
        v0 = (v0 + ((((v1 << 4) & MASK) + k0) ^ (v1 + s) ^ ((v1 >> 5) + k1))) & MASK
        v1 = (v1 + ((((v0 << 4) & MASK) + k2) ^ (v0 + s) ^ ((v0 >> 5) + k3))) & MASK
    return v0, v1


def decipher_words(v0: int, v1: int, k) -> tuple:
    """Deciphers one block given as two words under key words k."""
    k0, k1, k2, k3 = k
    s = (DELTA * ROUNDS) & MASK  # 0xC6EF3720
    for _ in range(ROUNDS):
        v1 = (v1 - ((((v0 << 4) & MASK) + k2) ^ (v0 + s) ^ ((v0 >> 5) + k3))) & MASK
        v0 = (v0 - ((((v1 << 4) & MASK) + k0) ^ (v1 + s) ^ ((v1 >> 5) + k1))) & MASK
        s = (s - DELTA) & MASK
    return v0, v1


# Whole buffers are ciphered all blocks at once: the buffer read as one little-endian integer holds block
# i in its bits 64i..64i+63, its first word in the low half of that lane and its second in the high half.
# Each word is taken into a 64-bit lane of its own integer, and every step of a round is one operation on
# the whole integer. A lane holds a 32-bit word, so a sum of a few of them stays inside it; the results
# are masked back to 32 bits per lane, and a right shift's bits that move into the lane below are masked
# off before anything is added to them. The same rounds as encipher_words and decipher_words, which a
# buffer of one block uses (and the tests compare with).
# Buffers are taken 16 KB at a time: each operation makes a new integer as long as the piece, and pieces of
# that size stay in the processor's cache (a whole stream frame at once is several times slower).
_PIECE = 16384
_lane_masks = {}


def _lanes(n: int):
    """(32-bit mask of every lane, 1 in every lane) for n lanes."""
    got = _lane_masks.get(n)
    if got is None:
        ones = int.from_bytes(b"\x01\0\0\0\0\0\0\0" * n, "little")
        got = (ones * MASK, ones)
        if len(_lane_masks) > 64:
            _lane_masks.clear()
        _lane_masks[n] = got
    return got


def _encipher_lanes(v0: int, v1: int, k, m: int, ones: int) -> tuple:
    k0, k1, k2, k3 = (w * ones for w in k)
    for r in range(1, ROUNDS + 1):
        s = ((DELTA * r) & MASK) * ones
        v0 = (v0 + ((((v1 << 4) & m) + k0) ^ (v1 + s) ^ (((v1 >> 5) & m) + k1))) & m
        v1 = (v1 + ((((v0 << 4) & m) + k2) ^ (v0 + s) ^ (((v0 >> 5) & m) + k3))) & m
    return v0, v1


def _decipher_lanes(v0: int, v1: int, k, m: int, ones: int) -> tuple:
    k0, k1, k2, k3 = (w * ones for w in k)
    for r in range(ROUNDS, 0, -1):
        s = ((DELTA * r) & MASK) * ones
        # Subtraction in a lane: add the lane's 2^32 first so no lane goes below zero and borrows.
        v1 = (v1 + (ones << 32) - ((((((v0 << 4) & m) + k2) ^ (v0 + s) ^ (((v0 >> 5) & m) + k3))) & m)) & m
        v0 = (v0 + (ones << 32) - ((((((v1 << 4) & m) + k0) ^ (v1 + s) ^ (((v1 >> 5) & m) + k1))) & m)) & m
    return v0, v1


def _blocks(data: bytes, key: bytes, fn) -> bytes:
    if len(data) % 8:
        raise ValueError("TEA data length %d is not a multiple of 8" % len(data))
    k = key_words(key)
    n = len(data) // 8
    if n == 0:
        return b""
    if n == 1:
        v0, v1 = struct.unpack("<2I", data)
        words = encipher_words(v0, v1, k) if fn is _encipher_lanes else decipher_words(v0, v1, k)
        return struct.pack("<2I", *words)
    out = bytearray()
    for at in range(0, len(data), _PIECE):
        piece = data[at:at + _PIECE]
        m, ones = _lanes(len(piece) // 8)
        whole = int.from_bytes(piece, "little")
        v0, v1 = fn(whole & m, (whole >> 32) & m, k, m, ones)
        out += (v0 | (v1 << 32)).to_bytes(len(piece), "little")
    return bytes(out)


def encrypt(data: bytes, key: bytes) -> bytes:
    """Enciphers every 8-byte block of data (length must be a multiple of 8)."""
    return _blocks(data, key, _encipher_lanes)


def decrypt(data: bytes, key: bytes) -> bytes:
    """Deciphers every 8-byte block of data (length must be a multiple of 8)."""
    return _blocks(data, key, _decipher_lanes)


def encrypt_frame16(frame: bytes, key: bytes) -> bytes:
    """Stream form: every whole 16-byte block of a frame is enciphered as two TEA blocks; the
    trailing length mod 16 bytes stay clear, and so does a frame shorter than 16 bytes."""
    whole = len(frame) - len(frame) % 16
    return encrypt(frame[:whole], key) + frame[whole:]


def decrypt_frame16(frame: bytes, key: bytes) -> bytes:
    """Inverse of encrypt_frame16."""
    whole = len(frame) - len(frame) % 16
    return decrypt(frame[:whole], key) + frame[whole:]
