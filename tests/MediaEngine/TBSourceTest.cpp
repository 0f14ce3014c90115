#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "ComponentHarness.h"
#include "MediaEngine/Components/TBSource.h"
#include "UAL/CircularBuffer.h"

using namespace SE_Test;
using namespace std::chrono_literals;
using SE_UAL::ISE_UAL_CircularBuffer;

namespace {

std::vector<uint8_t> Stream(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

std::vector<uint8_t> HeaderPacket(size_t n) {
  auto v = Stream(n, 99);
  std::memcpy(v.data(), SE_TBSource::m_ucAsfHeader, 16);
  return v;
}

// A network source in a harness, fed from a ring the test writes.
class TBSourceFixture : public ::testing::Test {
 protected:
  void Make(uint32_t ringSize) {
    m_ring.Attach(ISE_UAL_CircularBuffer::SE_CreateCircularBuffer(ringSize));
    ASSERT_TRUE(m_ring);
    ASSERT_TRUE(m_h.Attach(SE_TBSource::CreateComponent(&m_h), -1, 0));
    ASSERT_EQ(m_h.Component()->SetParameter(SE_ME_DATA_BUFFER, 4, m_ring.Get()), 0);
  }
  void Write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      uint32_t n = m_ring->SE_Write(bytes.data() + done, static_cast<uint32_t>(bytes.size() - done));
      ASSERT_GT(n, 0u);
      done += n;
    }
  }
  SE::SE_Result AskSize(uint32_t size) {
    return m_h.ComponentOutPort()->SetParameter(SE_ME_DEMUX_PACKET_SIZE, sizeof(size), &size);
  }
  SE_TBSource* Source() { return static_cast<SE_TBSource*>(m_h.Component()); }
  std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
    return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n));
  }

  SE_Ref<ISE_UAL_CircularBuffer> m_ring;
  ComponentHarness m_h;
};

TEST_F(TBSourceFixture, HeaderLongerThanTheFirstSampleIsReadAgainWhole) {
  Make(65536);
  auto header = HeaderPacket(2000);
  auto packets = Stream(5 * 500, 7);
  // Acts as the demultiplexer: a header sample shorter than the header asks for the whole of it and
  // consumes nothing; the whole header is consumed and sets the packet size; packets are consumed.
  auto consumerScope = m_h.SetConsumer([&](ISE_MediaSample* s) {
    const uint32_t n = s->GetActualDataLength();
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    const bool isHeader = std::memcmp(p, SE_TBSource::m_ucAsfHeader, 16) == 0;
    if (isHeader && n < 2000) {
      EXPECT_EQ(AskSize(2000), 0);
      s->SetActualDataLength(0);
    } else if (isHeader) {
      EXPECT_EQ(AskSize(500), 0);
    }
  });
  Write(header);
  Write(packets);
  ASSERT_TRUE(m_h.Start());
  ASSERT_TRUE(m_h.WaitOutputs(7));
  auto outs = m_h.Outputs();
  EXPECT_EQ(outs[0].data, Slice(header, 0, 1000));  // the first 1000 bytes
  EXPECT_EQ(outs[1].data, header);                  // from the same position, whole
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(outs[2 + i].data, Slice(packets, i * 500, 500)) << i;
  EXPECT_EQ(Source()->PacketSize(), 500u);
}

TEST_F(TBSourceFixture, PacketStraddlingTheEndOfTheRingArrivesAsACopy) {
  Make(2500);
  auto stream = Stream(3500, 3);
  std::vector<uint32_t> heldAtArrival;
  std::mutex m;
  auto consumerScope = m_h.SetConsumer([&](ISE_MediaSample*) {
    std::lock_guard<std::mutex> g(m);
    heldAtArrival.push_back(m_ring->SE_Count());
  });
  Write(Slice(stream, 0, 2500));  // the ring is full
  ASSERT_TRUE(m_h.Start());
  ASSERT_TRUE(m_h.WaitOutputs(2));
  Write(Slice(stream, 2500, 1000));  // wraps to the start of the storage
  ASSERT_TRUE(m_h.WaitOutputs(3));
  auto outs = m_h.Outputs();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(outs[i].data, Slice(stream, i * 1000, 1000)) << i;
  std::lock_guard<std::mutex> g(m);
  // In-ring samples are still held by the ring while the consumer looks at them; the straddling one was
  // copied out, so the ring had already advanced by its length.
  EXPECT_EQ(heldAtArrival, (std::vector<uint32_t>{2500, 1500, 500}));
}

TEST_F(TBSourceFixture, FlushSkipsWholePacketsUpToTheNextHeader) {
  Make(65536);
  m_h.Hold(true);
  auto consumerScope = m_h.SetConsumer([&](ISE_MediaSample* s) {
    if (s->GetActualDataLength() == 1000) {
      EXPECT_EQ(AskSize(500), 0);
    }
  });
  Write(Stream(1000, 1));
  ASSERT_TRUE(m_h.Start());
  ASSERT_TRUE(m_h.WaitOutputs(1));
  auto junk = Stream(3 * 500, 2);
  auto header = HeaderPacket(500);
  auto after = Stream(500, 4);
  Write(junk);
  Write(header);
  Write(after);
  EXPECT_EQ(m_h.Component()->HandleCommand(SE_CMD_FLUSH), 0);
  m_h.Hold(false);
  m_h.ReleaseHeld();  // the first sample goes back; the next step runs the flush
  ASSERT_TRUE(m_h.WaitOutputs(3));
  auto outs = m_h.Outputs();
  EXPECT_EQ(outs[1].data, header);
  EXPECT_EQ(outs[2].data, after);
}

TEST_F(TBSourceFixture, FlushWithLessThanOnePacketSkipsNothing) {
  Make(65536);
  auto consumerScope = m_h.SetConsumer([&](ISE_MediaSample* s) {
    if (s->GetActualDataLength() == 1000) {
      EXPECT_EQ(AskSize(500), 0);
    }
  });
  // Keep the first sample until the test hands it back, so the ring holds only what the test writes next
  // when the flush is asked for.
  m_h.Hold(true);
  Write(Stream(1000, 1));
  ASSERT_TRUE(m_h.Start());
  ASSERT_TRUE(m_h.WaitOutputs(1));
  m_h.Hold(false);
  m_h.ReleaseHeld();
  auto packet = Stream(500, 5);
  Write(Slice(packet, 0, 300));
  EXPECT_EQ(m_h.Component()->HandleCommand(SE_CMD_FLUSH), 0);
  Write(Slice(packet, 300, 200));
  ASSERT_TRUE(m_h.WaitOutputs(2));
  EXPECT_EQ(m_h.Outputs()[1].data, packet);
}

TEST_F(TBSourceFixture, StopWhileWaitingForDataReturnsWithoutASample) {
  Make(4096);
  ASSERT_TRUE(m_h.Start());
  Write(Stream(10, 1));  // less than the 1000 the first sample needs: the thread waits in the ring
  auto stopped = std::async(std::launch::async, [&] { m_h.Stop(); });
  ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(m_h.OutputCount(), 0u);
  EXPECT_EQ(m_h.Component()->GetState(), SE_STATE_STOPPED);
  // Stopping released the ring: a new run needs it again.
  ASSERT_EQ(m_h.Component()->SetParameter(SE_ME_DATA_BUFFER, 4, m_ring.Get()), 0);
  Write(Stream(990, 2));
  m_h.Component()->HandleCommand(SE_CMD_PREPARE);
  m_h.Component()->HandleCommand(SE_CMD_RUN);
  ASSERT_TRUE(m_h.WaitOutputs(1));
  EXPECT_EQ(m_h.Outputs()[0].data.size(), 1000u);
}

TEST_F(TBSourceFixture, BadPacketSizesAreRefused) {
  Make(4096);
  struct Case {
    uint32_t size;
    SE::SE_Result result;
    uint32_t after;
  };
  const Case cases[] = {{0, SE::SE_ME_FAIL, 1000}, {4097, SE::SE_ME_FAIL, 1000}, {4096, 0, 4096}, {1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(AskSize(c.size), c.result);
    EXPECT_EQ(Source()->PacketSize(), c.after);
  }
}

TEST_F(TBSourceFixture, ReturnedLengthBeyondTheSampleConsumesNothing) {
  Make(65536);
  std::atomic<int> seen{0};
  auto consumerScope = m_h.SetConsumer([&](ISE_MediaSample* s) {
    // The first return claims more than the sample carried; later ones are honest.
    if (seen++ == 0) s->SetActualDataLength(5000);
  });
  auto stream = Stream(3000, 8);
  Write(stream);
  ASSERT_TRUE(m_h.Start());
  ASSERT_TRUE(m_h.WaitOutputs(3));
  auto outs = m_h.Outputs();
  EXPECT_EQ(outs[0].data, Slice(stream, 0, 1000));
  EXPECT_EQ(outs[1].data, Slice(stream, 0, 1000));  // offered again: nothing was consumed
  EXPECT_EQ(outs[2].data, Slice(stream, 1000, 1000));
}

TEST_F(TBSourceFixture, PortsAndParameters) {
  Make(4096);
  ISE_Port* p = reinterpret_cast<ISE_Port*>(1);
  EXPECT_EQ(m_h.Component()->GetPort(1, &p), SE::SE_ME_NO_PORT);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m_h.Component()->GetPort(0, &p), 0);
  EXPECT_EQ(p, m_h.ComponentOutPort());
  // The link's samples have no payload of their own.
  ASSERT_TRUE(m_h.Negotiate());
  SE_ME_LinkBuffer link;
  p->GetParameter(SE_ME_LINK_BUFFER, sizeof(link), &link);
  EXPECT_EQ(link.createdByOutput, 1);
  static_cast<SE_BaseOutputPort*>(p)->Start();
  ISE_MediaSample* s = static_cast<SE_BaseOutputPort*>(p)->GetFreeBufferWithin(1000);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetSize(), 0u);
  static_cast<SE_BaseOutputPort*>(p)->FillThisBuffer(s);
}

// A producer thread fills a small ring while the source hands fixed-size packets on; every byte arrives
// once, in order, whether a packet lay in one piece or straddled the end of the storage.
TEST_F(TBSourceFixture, ProducerThreadAndSourceAgreeOnEveryByte) {
  constexpr size_t kTotal = 300 * 1000;
  Make(8192 + 300);  // not a multiple of the packet size, so packets straddle the end regularly
  auto stream = Stream(kTotal, 11);
  ASSERT_TRUE(m_h.Start());
  std::thread producer([&] {
    size_t done = 0, chunk = 1;
    for (int guard = 0; done < kTotal && guard < 10000000; ++guard) {
      chunk = chunk % 2999 + 97;
      const uint32_t n = m_ring->SE_Write(stream.data() + done, static_cast<uint32_t>(std::min(chunk, kTotal - done)));
      done += n;
    }
  });
  const bool all = m_h.WaitOutputs(kTotal / 1000, 60s);
  producer.join();
  ASSERT_TRUE(all);
  EXPECT_EQ(m_h.OutputBytes(), stream);
}

}  // namespace
