// The packet a decoder keeps from one input to the next (SE_Codecs::SE_RefillPacket): every input is
// copied in whole with zeroed padding behind it, the buffer is used again while it is large enough and
// nobody else holds it, and a replaced buffer has room to grow, so a stream's frames stop costing new
// buffers once the largest of them has come.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MediaEngine/Codecs/LibavSupport.h"

using namespace SE_Codecs;

namespace {

struct PacketHolder {
  AVPacket* packet = nullptr;
  ~PacketHolder() { av_packet_free(&packet); }
};

std::vector<uint8_t> Bytes(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

void ExpectHolds(const AVPacket* pkt, const std::vector<uint8_t>& bytes, int64_t pts) {
  ASSERT_NE(pkt, nullptr);
  ASSERT_EQ(pkt->size, static_cast<int>(bytes.size()));
  if (!bytes.empty()) EXPECT_EQ(std::memcmp(pkt->data, bytes.data(), bytes.size()), 0);
  for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i) ASSERT_EQ(pkt->data[bytes.size() + i], 0) << i;
  EXPECT_EQ(pkt->pts, pts);
  EXPECT_EQ(pkt->dts, AV_NOPTS_VALUE);
}

// Inputs of a stream in order, and whether each one still fits the buffer the one before it left.
TEST(RefillPacket, BuffersAreUsedAgainAndGrowWithRoomToSpare) {
  struct Case {
    uint32_t size;
    bool sameBuffer;
  };
  const Case cases[] = {
      {1000, false},  // the first: made
      {400, true},    // smaller
      {1400, true},   // larger, within the room the first was made with
      {1500, true},   // the whole room
      {1501, false},  // beyond it: replaced, with room again
      {2200, true},
      {0, true},      // an empty input
  };
  PacketHolder h;
  const uint8_t* last = nullptr;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t> bytes = Bytes(cases[i].size, static_cast<uint8_t>(i));
    AVPacket* pkt = SE_RefillPacket(h.packet, bytes.data(), cases[i].size, 40 * static_cast<int64_t>(i));
    ExpectHolds(pkt, bytes, 40 * static_cast<int64_t>(i));
    if (i > 0) EXPECT_EQ(pkt->buf->data == last, cases[i].sameBuffer);
    last = pkt->buf->data;
  }
}

// A decoder that keeps a reference to the previous input's buffer keeps its bytes: the next input goes
// into a new buffer.
TEST(RefillPacket, ABufferSomeoneElseHoldsIsNotOverwritten) {
  PacketHolder h;
  const std::vector<uint8_t> first = Bytes(800, 1), second = Bytes(600, 2);
  ASSERT_NE(SE_RefillPacket(h.packet, first.data(), 800, 0), nullptr);
  AVPacket* held = av_packet_alloc();
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(av_packet_ref(held, h.packet), 0);
  AVPacket* pkt = SE_RefillPacket(h.packet, second.data(), 600, 33);
  ExpectHolds(pkt, second, 33);
  EXPECT_NE(pkt->buf->data, held->buf->data);
  EXPECT_EQ(std::memcmp(held->data, first.data(), first.size()), 0);
  av_packet_free(&held);
}

}  // namespace
