// TEA throughput: enciphering and deciphering a buffer block by block, as the stream decrypter does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "UAL/Tea.h"

namespace {

const uint8_t kKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                          0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01};

void BM_TeaEncrypt(benchmark::State& state) {
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    for (size_t off = 0; off + 8 <= buf.size(); off += 8) SE_CYP_TeaEncrypt(buf.data() + off, 2, kKey, 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TeaEncrypt)->Arg(8)->Arg(1460)->Arg(65536);

void BM_TeaDecrypt(benchmark::State& state) {
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)), 0xa5);
  for (auto _ : state) {
    for (size_t off = 0; off + 8 <= buf.size(); off += 8) SE_CYP_TeaDecrypt(buf.data() + off, 2, kKey, 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TeaDecrypt)->Arg(8)->Arg(1460)->Arg(65536);

}  // namespace
