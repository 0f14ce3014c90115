// TEA throughput on 8-byte, 1460-byte and 64 KiB buffers: the whole-buffer entry (what the stream and
// message decrypters call), the per-block entry called once per block, and as the reference a plain TEA
// loop written out here (one block after another, the textbook code inlined).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "UAL/Tea.h"

namespace {

const uint8_t kKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                          0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01};

void Bytes(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * state.range(0)); }

void BM_TeaEncryptBuffer(benchmark::State& state) {
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    SE_CYP_TeaEncryptBuffer(buf.data(), static_cast<uint32_t>(buf.size()), kKey);
    benchmark::ClobberMemory();
  }
  Bytes(state);
}
BENCHMARK(BM_TeaEncryptBuffer)->Arg(8)->Arg(1460)->Arg(65536);

void BM_TeaDecryptBuffer(benchmark::State& state) {
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)), 0xa5);
  for (auto _ : state) {
    SE_CYP_TeaDecryptBuffer(buf.data(), static_cast<uint32_t>(buf.size()), kKey);
    benchmark::ClobberMemory();
  }
  Bytes(state);
}
BENCHMARK(BM_TeaDecryptBuffer)->Arg(8)->Arg(1460)->Arg(65536);

void BM_TeaEncryptPerBlock(benchmark::State& state) {
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    for (size_t off = 0; off + 8 <= buf.size(); off += 8) SE_CYP_TeaEncrypt(buf.data() + off, 2, kKey, 4);
    benchmark::ClobberMemory();
  }
  Bytes(state);
}
BENCHMARK(BM_TeaEncryptPerBlock)->Arg(8)->Arg(1460)->Arg(65536);

void BM_TeaDecryptPerBlock(benchmark::State& state) {
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)), 0xa5);
  for (auto _ : state) {
    for (size_t off = 0; off + 8 <= buf.size(); off += 8) SE_CYP_TeaDecrypt(buf.data() + off, 2, kKey, 4);
    benchmark::ClobberMemory();
  }
  Bytes(state);
}
BENCHMARK(BM_TeaDecryptPerBlock)->Arg(8)->Arg(1460)->Arg(65536);

// The reference: the published routine inlined, block after block.
void BM_PlainTeaEncryptLoop(benchmark::State& state) {
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)), 0x5a);
  uint32_t k[4];
  std::memcpy(k, kKey, sizeof k);
  for (auto _ : state) {
    for (size_t off = 0; off + 8 <= buf.size(); off += 8) {
      uint32_t v[2];
      std::memcpy(v, buf.data() + off, 8);
      uint32_t sum = 0;
      for (int i = 0; i < 32; ++i) {
        sum += 0x9E3779B9u;
        v[0] += ((v[1] << 4) + k[0]) ^ (v[1] + sum) ^ ((v[1] >> 5) + k[1]);
        v[1] += ((v[0] << 4) + k[2]) ^ (v[0] + sum) ^ ((v[0] >> 5) + k[3]);
      }
      std::memcpy(buf.data() + off, v, 8);
    }
    benchmark::ClobberMemory();
  }
  Bytes(state);
}
BENCHMARK(BM_PlainTeaEncryptLoop)->Arg(8)->Arg(1460)->Arg(65536);

}  // namespace
