/*
 * Enciphers and deciphers 8-byte blocks in place, one block per call or over a whole buffer. The
 * single-block pair validates its arguments in Load, works on local words and writes back through
 * Store. The buffer pair copies the key once, lets EncryptQuads or DecryptQuads take the groups of
 * four, and finishes the rest one block at a time from the index that call returned. All these
 * paths must produce the same bytes, so a change to the round formula has to be made in the
 * scalar, SSE2 and interleaved versions alike. Nothing is kept between calls.
 */
#include "UAL/Tea.h"


#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;
// The running sum after 32 additions, cut to 32 bits: the full product 0x13C6EF3720 loses its top
// digits. It has to change together with kDelta or the cycle count, since deciphering starts from
// it.
constexpr uint32_t kDecipherSum = 0xC6EF3720u;  // kDelta * 32

// Builds the word byte by byte, so it needs no alignment and gives the same result on any host:
// bytes 01 02 03 04 become 0x04030201.
uint32_t LoadLE(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void StoreLE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Gatekeeper of the single-block functions. The sizes count 32-bit words, not bytes, so 2 and 4
// mean 8 and 16 bytes. On false, v and k are left unset and the caller must return without using
// them.
bool Load(void* block, uint32_t blockWords, const void* key, uint32_t keyWords, uint32_t v[2], uint32_t k[4]) {
  if (!block || !key || blockWords != 2 || keyWords != 4) return false;
  auto* b = static_cast<const uint8_t*>(block);
  auto* kb = static_cast<const uint8_t*>(key);
  v[0] = LoadLE(b);
  v[1] = LoadLE(b + 4);
  for (int i = 0; i < 4; ++i) k[i] = LoadLE(kb + 4 * i);
  return true;
}

void Store(void* block, const uint32_t v[2]) {
  auto* b = static_cast<uint8_t*>(block);
  StoreLE(b, v[0]);
  StoreLE(b + 4, v[1]);
}

}  // namespace

void SE_CYP_TeaEncrypt(void* block, uint32_t blockWords, const void* key, uint32_t keyWords) {
  uint32_t v[2], k[4];
  if (!Load(block, blockWords, key, keyWords, v, k)) return;
  uint32_t sum = 0;
  for (int i = 0; i < 32; ++i) {
    sum += kDelta;
    // Unsigned arithmetic wraps modulo 2^32, and the cipher relies on that. The second line reads
    // the v[0] just updated here, so the two halves cannot be swapped or computed from the same
    // old values.
    v[0] += ((v[1] << 4) + k[0]) ^ (v[1] + sum) ^ ((v[1] >> 5) + k[1]);
    v[1] += ((v[0] << 4) + k[2]) ^ (v[0] + sum) ^ ((v[0] >> 5) + k[3]);
  }
  Store(block, v);
}

void SE_CYP_TeaDecrypt(void* block, uint32_t blockWords, const void* key, uint32_t keyWords) {
  uint32_t v[2], k[4];
  if (!Load(block, blockWords, key, keyWords, v, k)) return;
  uint32_t sum = kDecipherSum;
  for (int i = 0; i < 32; ++i) {
    // Undoes the encrypting cycle backwards: v[1] goes first because it was changed last, while
    // v[0] still holds the value that was mixed into it. The sum is lowered only after use, so the
    // last cycle runs with kDelta, the value of the first encrypting cycle.
    v[1] -= ((v[0] << 4) + k[2]) ^ (v[0] + sum) ^ ((v[0] >> 5) + k[3]);
    v[0] -= ((v[1] << 4) + k[0]) ^ (v[1] + sum) ^ ((v[1] >> 5) + k[1]);
    sum -= kDelta;
  }
  Store(block, v);
}

// ---- whole buffers ---------------------------------------------------------------------------------------
// One block's 32 cycles form a chain of dependent steps; blocks are independent, so four of them run side
// by side: as the four lanes of SSE2 registers where there are any, else interleaved in plain code.

namespace {

// Makes no null check; the buffer functions test the pointer before calling.
void LoadKey(const void* key, uint32_t k[4]) {
  auto* kb = static_cast<const uint8_t*>(key);
  for (int i = 0; i < 4; ++i) k[i] = LoadLE(kb + 4 * i);
}

// Same rounds as SE_CYP_TeaEncrypt without the argument checks; b must have 8 writable bytes.
void EncryptOne(uint8_t* b, const uint32_t k[4]) {
  uint32_t v0 = LoadLE(b), v1 = LoadLE(b + 4), sum = 0;
  for (int i = 0; i < 32; ++i) {
    sum += kDelta;
    v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
    v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
  }
  StoreLE(b, v0);
  StoreLE(b + 4, v1);
}

void DecryptOne(uint8_t* b, const uint32_t k[4]) {
  uint32_t v0 = LoadLE(b), v1 = LoadLE(b + 4), sum = kDecipherSum;
  for (int i = 0; i < 32; ++i) {
    v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
    v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
    sum -= kDelta;
  }
  StoreLE(b, v0);
  StoreLE(b + 4, v1);
}

#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Four blocks (32 bytes): lanes of v0 hold the first words, lanes of v1 the second words.
inline void Split(const uint8_t* p, __m128i& v0, __m128i& v1) {
  // Unaligned loads, so the buffer may start at any address. Lanes take the bytes in host order,
  // which equals LoadLE only on a little-endian machine; hence the byte-order test around this
  // branch.
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));       // a0 a1 b0 b1
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));  // c0 c1 d0 d1
  // Moves the middle two words past each other, so that the 64-bit unpacks below can gather the
  // first words in one register and the second words in the other.
  const __m128i as = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));            // a0 b0 a1 b1
  const __m128i bs = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0));            // c0 d0 c1 d1
  v0 = _mm_unpacklo_epi64(as, bs);                                              // a0 b0 c0 d0
  v1 = _mm_unpackhi_epi64(as, bs);                                              // a1 b1 c1 d1
}
inline void Join(uint8_t* p, __m128i v0, __m128i v1) {
  // Exact inverse of Split: interleaving the two registers puts each block's words side by side
  // again, with no shuffle needed.
  const __m128i lo = _mm_unpacklo_epi32(v0, v1);  // a0 a1 b0 b1
  const __m128i hi = _mm_unpackhi_epi32(v0, v1);  // c0 c1 d0 d1
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), hi);
}
// The term added or subtracted in each half cycle, for four blocks at once; ka goes with the left
// shift and kb with the right one. The right shift must be the logical one to match uint32_t:
// 0x80000000 gives 0x04000000, where an arithmetic shift would drag in sign bits.
inline __m128i Mix(__m128i v, __m128i ka, __m128i sum, __m128i kb) {
  return _mm_xor_si128(_mm_xor_si128(_mm_add_epi32(_mm_slli_epi32(v, 4), ka), _mm_add_epi32(v, sum)),
                       _mm_add_epi32(_mm_srli_epi32(v, 5), kb));
}

// Returns how many blocks were handled, a multiple of four; the caller does the remaining zero to
// three. With 15 blocks the first loop takes 8, the second 4, and 12 is returned. Since blocks is
// a byte length divided by 8, done + 8 cannot wrap.
uint32_t EncryptQuads(uint8_t* p, uint32_t blocks, const uint32_t k[4]) {
  const __m128i k0 = _mm_set1_epi32(static_cast<int>(k[0])), k1 = _mm_set1_epi32(static_cast<int>(k[1]));
  const __m128i k2 = _mm_set1_epi32(static_cast<int>(k[2])), k3 = _mm_set1_epi32(static_cast<int>(k[3]));
  const __m128i delta = _mm_set1_epi32(static_cast<int>(kDelta));
  uint32_t done = 0;
  // Two groups of four at a time keep more independent work in flight.
  for (; done + 8 <= blocks; done += 8, p += 64) {
    __m128i a0, a1, b0, b1;
    Split(p, a0, a1);
    Split(p + 32, b0, b1);
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < 32; ++i) {
      sum = _mm_add_epi32(sum, delta);
      // Groups a and b never mix and share only the sum. Both first halves must be updated before
      // the second halves, which read them.
      a0 = _mm_add_epi32(a0, Mix(a1, k0, sum, k1));
      b0 = _mm_add_epi32(b0, Mix(b1, k0, sum, k1));
      a1 = _mm_add_epi32(a1, Mix(a0, k2, sum, k3));
      b1 = _mm_add_epi32(b1, Mix(b0, k2, sum, k3));
    }
    Join(p, a0, a1);
    Join(p + 32, b0, b1);
  }
  for (; done + 4 <= blocks; done += 4, p += 32) {
    __m128i v0, v1;
    Split(p, v0, v1);
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < 32; ++i) {
      sum = _mm_add_epi32(sum, delta);
      v0 = _mm_add_epi32(v0, Mix(v1, k0, sum, k1));
      v1 = _mm_add_epi32(v1, Mix(v0, k2, sum, k3));
    }
    Join(p, v0, v1);
  }
  return done;
}

// Mirror of EncryptQuads with the same grouping and return value; the halves run in reverse order
// and the sum counts down from kDecipherSum.
uint32_t DecryptQuads(uint8_t* p, uint32_t blocks, const uint32_t k[4]) {
  const __m128i k0 = _mm_set1_epi32(static_cast<int>(k[0])), k1 = _mm_set1_epi32(static_cast<int>(k[1]));
  const __m128i k2 = _mm_set1_epi32(static_cast<int>(k[2])), k3 = _mm_set1_epi32(static_cast<int>(k[3]));
  const __m128i delta = _mm_set1_epi32(static_cast<int>(kDelta));
  const __m128i start = _mm_set1_epi32(static_cast<int>(kDecipherSum));
  uint32_t done = 0;
  for (; done + 8 <= blocks; done += 8, p += 64) {
    __m128i a0, a1, b0, b1;
    Split(p, a0, a1);
    Split(p + 32, b0, b1);
    __m128i sum = start;
    for (int i = 0; i < 32; ++i) {
      a1 = _mm_sub_epi32(a1, Mix(a0, k2, sum, k3));
      b1 = _mm_sub_epi32(b1, Mix(b0, k2, sum, k3));
      a0 = _mm_sub_epi32(a0, Mix(a1, k0, sum, k1));
      b0 = _mm_sub_epi32(b0, Mix(b1, k0, sum, k1));
      sum = _mm_sub_epi32(sum, delta);
    }
    Join(p, a0, a1);
    Join(p + 32, b0, b1);
  }
  for (; done + 4 <= blocks; done += 4, p += 32) {
    __m128i v0, v1;
    Split(p, v0, v1);
    __m128i sum = start;
    for (int i = 0; i < 32; ++i) {
      v1 = _mm_sub_epi32(v1, Mix(v0, k2, sum, k3));
      v0 = _mm_sub_epi32(v0, Mix(v1, k0, sum, k1));
      sum = _mm_sub_epi32(sum, delta);
    }
    Join(p, v0, v1);
  }
  return done;
}
#else
// Four blocks interleaved in plain code.
uint32_t EncryptQuads(uint8_t* p, uint32_t blocks, const uint32_t k[4]) {
  uint32_t done = 0;
  for (; done + 4 <= blocks; done += 4, p += 32) {
    uint32_t v0[4], v1[4];
    for (int j = 0; j < 4; ++j) {
      v0[j] = LoadLE(p + 8 * j);
      v1[j] = LoadLE(p + 8 * j + 4);
    }
    uint32_t sum = 0;
    for (int i = 0; i < 32; ++i) {
      sum += kDelta;
      // Finishing this half for all four blocks before the next loop is equivalent to running each
      // block alone, because index j only ever reads its own words and the shared sum.
      for (int j = 0; j < 4; ++j) v0[j] += ((v1[j] << 4) + k[0]) ^ (v1[j] + sum) ^ ((v1[j] >> 5) + k[1]);
      for (int j = 0; j < 4; ++j) v1[j] += ((v0[j] << 4) + k[2]) ^ (v0[j] + sum) ^ ((v0[j] >> 5) + k[3]);
    }
    for (int j = 0; j < 4; ++j) {
      StoreLE(p + 8 * j, v0[j]);
      StoreLE(p + 8 * j + 4, v1[j]);
    }
  }
  return done;
}
uint32_t DecryptQuads(uint8_t* p, uint32_t blocks, const uint32_t k[4]) {
  uint32_t done = 0;
  for (; done + 4 <= blocks; done += 4, p += 32) {
    uint32_t v0[4], v1[4];
    for (int j = 0; j < 4; ++j) {
      v0[j] = LoadLE(p + 8 * j);
      v1[j] = LoadLE(p + 8 * j + 4);
    }
    uint32_t sum = kDecipherSum;
    for (int i = 0; i < 32; ++i) {
      for (int j = 0; j < 4; ++j) v1[j] -= ((v0[j] << 4) + k[2]) ^ (v0[j] + sum) ^ ((v0[j] >> 5) + k[3]);
      for (int j = 0; j < 4; ++j) v0[j] -= ((v1[j] << 4) + k[0]) ^ (v1[j] + sum) ^ ((v1[j] >> 5) + k[1]);
      sum -= kDelta;
    }
    for (int j = 0; j < 4; ++j) {
      StoreLE(p + 8 * j, v0[j]);
      StoreLE(p + 8 * j + 4, v1[j]);
    }
  }
  return done;
}
#endif

}  // namespace

// For a length of 108 there are 13 complete blocks: EncryptQuads does 12, EncryptOne does the
// block at offset 96, and the last 4 bytes stay as they were. A length below 8 changes nothing.
void SE_CYP_TeaEncryptBuffer(void* data, uint32_t length, const void* key) {
  if (!data || !key) return;
  uint32_t k[4];
  LoadKey(key, k);
  auto* p = static_cast<uint8_t*>(data);
  const uint32_t blocks = length / 8;
  // EncryptQuads advances its own copy of p, so offsets here still count from the start of the
  // buffer.
  for (uint32_t i = EncryptQuads(p, blocks, k); i < blocks; ++i) EncryptOne(p + 8 * i, k);
}

void SE_CYP_TeaDecryptBuffer(void* data, uint32_t length, const void* key) {
  if (!data || !key) return;
  uint32_t k[4];
  LoadKey(key, k);
  auto* p = static_cast<uint8_t*>(data);
  const uint32_t blocks = length / 8;
  for (uint32_t i = DecryptQuads(p, blocks, k); i < blocks; ++i) DecryptOne(p + 8 * i, k);
}
