// Fuzzes the network stream source with stream bytes and a consumer whose answers come from the input:
// the consumed length it leaves in each sample (including lengths beyond the sample), the packet sizes it
// asks for (including 0 and sizes beyond the ring), flushes, and where the ASF header GUID lands. Every
// run is bounded in samples and time and ends with a stop, which must always return.
//
// Input: byte 0 and 1 pick the ring size; the next 64 bytes are the consumer's script (one byte per
// sample, used in turn); the rest is the stream written into the ring.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "MediaEngine/BasePorts.h"
#include "MediaEngine/Components/TBSource.h"
#include "UAL/CircularBuffer.h"

namespace {

class ScriptedConsumer final : public SE_BaseInputPort {
 public:
  ScriptedConsumer(const uint8_t* script, size_t n) : SE_BaseInputPort(nullptr), m_script(script), m_n(n) {}

  SE::SE_Result EmptyThisBuffer(ISE_MediaSample* s) override {
    const uint8_t op = m_n ? m_script[m_step++ % m_n] : 0;
    const uint32_t len = s->GetActualDataLength();
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    uint8_t x = 0;
    for (uint32_t i = 0; p && i < len; ++i) x ^= p[i];  // every byte handed out must be readable
    m_xor.store(x);
    switch (op & 7) {
      case 0: s->SetActualDataLength(0); break;                            // wants more
      case 1: s->SetActualDataLength(static_cast<int32_t>(len + op)); break;  // claims too much
      case 2: Ask(op * 37u); break;
      case 3: Ask(0); break;
      case 4: Ask(0x7fffffffu); break;
      case 5: s->SetActualDataLength(static_cast<int32_t>(len / 2)); break;
      default: break;  // consumed all
    }
    ++m_samples;
    return PassEmptyBuffer(s);
  }
  uint32_t Samples() const { return m_samples.load(); }

 private:
  void Ask(uint32_t size) {
    if (ISE_Port* peer = Peer()) peer->SetParameter(SE_ME_DEMUX_PACKET_SIZE, sizeof(size), &size);
  }
  const uint8_t* m_script;
  size_t m_n;
  size_t m_step = 0;
  std::atomic<uint32_t> m_samples{0};
  std::atomic<uint8_t> m_xor{0};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t ringSize = 1 + ((uint32_t(data[0]) << 8 | data[1]) % 65536);
  data += 2;
  size -= 2;
  const size_t scriptLen = size < 64 ? size : 64;
  ScriptedConsumer consumer(data, scriptLen);
  data += scriptLen;
  size -= scriptLen;

  auto ring = SE_Ref<SE_UAL::ISE_UAL_CircularBuffer>::Adopt(SE_UAL::ISE_UAL_CircularBuffer::SE_CreateCircularBuffer(ringSize));
  auto source = SE_Ref<ISE_Component>::Adopt(SE_TBSource::CreateComponent(nullptr));
  if (!ring || !source) return 0;
  ISE_Port* out = nullptr;
  source->GetPort(0, &out);
  out->Connect(&consumer);
  consumer.Connect(out);
  source->SetParameter(SE_ME_DATA_BUFFER, 4, ring.Get());
  out->AllocateBuffer();
  consumer.Start();
  source->HandleCommand(SE_CMD_PREPARE);
  source->HandleCommand(SE_CMD_RUN);

  // Write what fits without waiting; flush now and then; stop after a bounded number of samples or time.
  ring->SE_RegisterWriteReadyCB([](uint32_t const&, void*) {}, nullptr);
  size_t written = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  for (int round = 0; round < 200 && std::chrono::steady_clock::now() < deadline; ++round) {
    if (written < size) written += ring->SE_Write(data + written, static_cast<uint32_t>(size - written));
    if (round % 17 == 5) source->HandleCommand(SE_CMD_FLUSH);
    if (consumer.Samples() > 500) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  source->HandleCommand(SE_CMD_STOP);
  out->Disconnect();
  source.Reset();
  return 0;
}
