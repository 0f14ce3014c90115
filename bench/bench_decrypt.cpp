// Stream decrypter throughput on 1 MiB: TEA on frames (the decrypter's whole-block rule, key frames and
// audio frames of 1500 bytes), AES-128-ECB on whole 3200-byte packets through the decrypter, and beside it
// OpenSSL's EVP AES-128-ECB alone on the same packets (one EVP_DecryptUpdate per packet, as the decrypter
// makes). The goal: the AES decrypter within 1.2x of EVP alone. Bounded: a fixed number of passes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "TBIL/Stream/DecrypterEx.h"

namespace {

// Neither unit divides this evenly: 327 packets leave a tail of 2176 bytes and 699 frames leave
// 76, which the passes do not touch. Both AES sides skip the same tail, so their ratio is
// unaffected.
constexpr size_t kBytes = 1u << 20;
// 200 whole AES blocks of 16 bytes, which unpadded ECB requires.
constexpr size_t kPacket = 3200;
constexpr size_t kFrame = 1500;
const uint8_t kDevice[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kSeed[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
const uint8_t kKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01};

// Returns a decrypter ready for use: the handshake interface of the same object is initialised
// first, then given the session. Callers pass 1 for TEA and 4 for AES.
SE_Ref<ISE_Decrypter> Started(uint32_t scheme) {
  auto d = SE_Ref<ISE_Decrypter>::Adopt(ISE_DecrypterEx::Create(scheme, 0));
  auto hs = SE_QueryInterface<ISE_HandShake>(d.Get(), SE_IID::HandShake);
  hs->Init(nullptr, nullptr);
  hs->StartSession(kDevice, 1, kSeed);
  return d;
}

// Alternates the two frame kinds, starting with a video key frame at offset 0 and an audio frame
// at 1500. Decrypts in place, so later passes work on earlier output.
void TeaPass(ISE_Decrypter* d, std::vector<uint8_t>& buf) {
  for (size_t off = 0; off + kFrame <= buf.size(); off += kFrame)
    d->Decrypt((off / kFrame) % 2 ? ISE_Decrypter::kAudioFrame : ISE_Decrypter::kVideoKeyFrame, buf.data() + off, kFrame);
}

void AesPass(ISE_Decrypter* d, std::vector<uint8_t>& buf) {
  // The bare kPacket is the length in bytes, while ISE_Decrypter::kPacket names the kind of data.
  for (size_t off = 0; off + kPacket <= buf.size(); off += kPacket) d->Decrypt(ISE_Decrypter::kPacket, buf.data() + off, kPacket);
}

void EvpPass(EVP_CIPHER_CTX* ctx, std::vector<uint8_t>& buf) {
  int out = 0;
  for (size_t off = 0; off + kPacket <= buf.size(); off += kPacket)
    EVP_DecryptUpdate(ctx, buf.data() + off, &out, buf.data() + off, static_cast<int>(kPacket));
}

// The caller frees the context. ECB has no IV and chains nothing between blocks, so one context
// serves every packet without being set up again.
EVP_CIPHER_CTX* EvpContext() {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kKey, nullptr);
  // With padding on, EVP would hold back the last block of each update, and output would no longer
  // line up with its packet.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  return ctx;
}

void BM_TeaFrames(benchmark::State& state) {
  auto d = Started(1);
  std::vector<uint8_t> buf(kBytes, 0x5a);
  for (auto _ : state) {
    TeaPass(d.Get(), buf);
    // Makes the compiler treat the buffer's contents as observed, so the writes are kept.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_TeaFrames)->Iterations(50);

void BM_AesDecrypterPackets(benchmark::State& state) {
  auto d = Started(4);
  std::vector<uint8_t> buf(kBytes, 0x5a);
  for (auto _ : state) {
    AesPass(d.Get(), buf);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_AesDecrypterPackets)->Iterations(500);

void BM_EvpAloneSamePackets(benchmark::State& state) {
  EVP_CIPHER_CTX* ctx = EvpContext();
  std::vector<uint8_t> buf(kBytes, 0x5a);
  for (auto _ : state) {
    EvpPass(ctx, buf);
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_EvpAloneSamePackets)->Iterations(500);

// The best of several timed passes, in MiB/s.
template <class F>
double Best(F pass, int rounds) {
  double best = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    // Twenty passes of 1 MiB make one sample, so 20 divided by the seconds is MiB/s: 0.01 s gives
    // 2000.
    for (int i = 0; i < 20; ++i) pass();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::max(best, 20.0 / s);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto d = Started(4);
  EVP_CIPHER_CTX* ctx = EvpContext();
  std::vector<uint8_t> buf(kBytes, 0x5a);
  const double ours = Best([&] { AesPass(d.Get(), buf); }, 15);
  const double evp = Best([&] { EvpPass(ctx, buf); }, 15);
  EVP_CIPHER_CTX_free(ctx);
  auto tea = Started(1);
  const double teaRate = Best([&] { TeaPass(tea.Get(), buf); }, 3);
  // Time is the inverse of rate, so the time ratio is EVP's rate over the decrypter's: 1000
  // against 900 MiB/s prints 1.11.
  std::printf("AES-128-ECB on 3200-byte packets, 1 MiB: decrypter %.0f MiB/s, EVP alone %.0f MiB/s, time ratio decrypter/EVP %.2f (goal <= 1.20)\n",
              ours, evp, evp / ours);
  std::printf("TEA on 1500-byte frames, 1 MiB: decrypter %.1f MiB/s\n", teaRate);
  return 0;
}
