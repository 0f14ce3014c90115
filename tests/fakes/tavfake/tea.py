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


def _blocks(data: bytes, key: bytes, fn) -> bytes:
    if len(data) % 8:
        raise ValueError("TEA data length %d is not a multiple of 8" % len(data))
    k = key_words(key)
    out = bytearray(len(data))
    for off in range(0, len(data), 8):
        v0, v1 = struct.unpack_from("<2I", data, off)
        struct.pack_into("<2I", out, off, *fn(v0, v1, k))
    return bytes(out)


def encrypt(data: bytes, key: bytes) -> bytes:
    """Enciphers every 8-byte block of data (length must be a multiple of 8)."""
    return _blocks(data, key, encipher_words)


def decrypt(data: bytes, key: bytes) -> bytes:
    """Deciphers every 8-byte block of data (length must be a multiple of 8)."""
    return _blocks(data, key, decipher_words)


def encrypt_frame16(frame: bytes, key: bytes) -> bytes:
    """Stream form: every whole 16-byte block of a frame is enciphered as two TEA blocks; the
    trailing length mod 16 bytes stay clear, and so does a frame shorter than 16 bytes."""
    whole = len(frame) - len(frame) % 16
    return encrypt(frame[:whole], key) + frame[whole:]


def decrypt_frame16(frame: bytes, key: bytes) -> bytes:
    """Inverse of encrypt_frame16."""
    whole = len(frame) - len(frame) % 16
    return decrypt(frame[:whole], key) + frame[whole:]
