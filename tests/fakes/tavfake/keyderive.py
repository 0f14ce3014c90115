"""Session and stream key derivation (DataEncryptionHash128), written independently of the engine.

Inputs: 16 bytes of device data D, a 16-bit id I, a 16-byte seed S.  D and S are taken as 128-bit
numbers whose byte 0 is least significant.  A = D, B = S, K = 0; L and H are the low and high bytes of I.
For round n = 1..16 with b = bit n-1 of I: rotate A left by mult_a(b)*n bits and B right by
mult_b(b)*n bits, then A[0] ^= L, A[1] ^= H, B[0] ^= L, B[1] ^= H, then K[j] ^= A[j] ^ B[j].

The four rotation multiples are not fixed here: they are handed in by whoever starts the peer, in the
order (A when b = 1, A when b = 0, B when b = 1, B when b = 0).
"""

from typing import Sequence

_M128 = (1 << 128) - 1


def parse_rotation(text: str):
    """Parses "a1,a0,b1,b0" into a tuple of four non-negative integers."""
    parts = [p.strip() for p in text.split(",")]
    if len(parts) != 4:
        raise ValueError("rotation needs four comma-separated multiples, got %r" % text)
    values = tuple(int(p, 0) for p in parts)
    if any(v < 0 for v in values):
        raise ValueError("rotation multiples must not be negative")
    return values


def _rotl(x: int, k: int) -> int:
    k %= 128
    return ((x << k) | (x >> (128 - k))) & _M128 if k else x


def _rotr(x: int, k: int) -> int:
    k %= 128
    return ((x >> k) | (x << (128 - k))) & _M128 if k else x


def derive(device_data: bytes, ident: int, seed: bytes, multiples: Sequence[int]) -> bytes:
    """Returns the 16-byte key for (D, I, S) under the given rotation multiples (a1, a0, b1, b0)."""
    if len(device_data) != 16 or len(seed) != 16:
        raise ValueError("device data and seed must be 16 bytes each")
    if len(multiples) != 4:
        raise ValueError("four rotation multiples are needed")
    a1, a0, b1, b0 = multiples
    ident &= 0xFFFF
    low, high = ident & 0xFF, ident >> 8
    a = int.from_bytes(device_data, "little")
    b = int.from_bytes(seed, "little")
    key = bytearray(16)
    mix = low | (high << 8)  # A[0] ^= L, A[1] ^= H as one 16-bit xor on the low end
    for n in range(1, 17):
        bit = (ident >> (n - 1)) & 1
        a = _rotl(a, (a1 if bit else a0) * n)
        b = _rotr(b, (b1 if bit else b0) * n)
        a ^= mix
        b ^= mix
        ab = (a ^ b).to_bytes(16, "little")
        for j in range(16):
            key[j] ^= ab[j]
    return bytes(key)


def proof_byte(key: bytes) -> int:
    """The key-exchange proof: XOR of the 16 key bytes."""
    p = 0
    for x in key:
        p ^= x
    return p
