#include "UAL/Tea.h"

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr uint32_t kDecipherSum = 0xC6EF3720u;  // kDelta * 32

uint32_t LoadLE(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void StoreLE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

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
    v[1] -= ((v[0] << 4) + k[2]) ^ (v[0] + sum) ^ ((v[0] >> 5) + k[3]);
    v[0] -= ((v[1] << 4) + k[0]) ^ (v[1] + sum) ^ ((v[1] >> 5) + k[1]);
    sum -= kDelta;
  }
  Store(block, v);
}
