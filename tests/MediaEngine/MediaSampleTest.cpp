/*
 * Checks the contract of media samples: the plain kind, whose payload is its own or lent by the
 * caller, and the kind that takes its blocks from an arena allocator. Tests create a sample, give
 * it data through the two helpers below, change it, and read the state back through the getters.
 * The same Reset call is tested on both kinds and differs: a plain sample keeps its offset, header
 * and captions, while an arena sample hands back its block. The arena tests watch the largest free
 * run to see blocks leave and return.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MediaEngine/MediaResults.h"
#include "MediaEngine/MediaSample.h"
#include "UAL/MemAllocator.h"

namespace {

// Adopt takes over the reference the two-argument constructor already holds, so the count stays at
// 1 and the last SE_Ref to go releases the sample.
SE_Ref<CMediaSample> NewSample(uint32_t size, uint32_t header) {
  return SE_Ref<CMediaSample>::Adopt(new CMediaSample(size, header));
}

// Writes through the sample's own pointer, so n must not exceed the payload size. The values count
// up from first and wrap at 8 bits; with first 40 and n 10 the bytes are 40 to 49.
void Fill(ISE_MediaSample* s, uint8_t first, uint32_t n) {
  uint8_t* p = nullptr;
  s->GetPointer(&p);
  for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(first + i);
  s->SetActualDataLength(static_cast<int32_t>(n));
}

TEST(MediaSample, ConstructorsStartCleanAndPortConstructorHoldsOneReference) {
  auto s = NewSample(64, 8);
  EXPECT_EQ(s->SE_RefCount(), 1);
  EXPECT_EQ(s->GetSize(), 64u);
  EXPECT_EQ(s->IsBufferProcessed(), 1);
  EXPECT_EQ(s->GetActualDataLength(), 0u);
  EXPECT_EQ(s->IsBorrowed(), 0);
  // Non-zero start values show that GetTime really writes both zeros.
  uint32_t start = 9, stop = 9;
  s->GetTime(&start, &stop);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(stop, 0u);

  // Unlike the constructor with a header size, this one starts at zero references. The pair of
  // calls below takes the count to 1 and back, after which plain must not be used.
  auto* plain = new CMediaSample(16u);
  EXPECT_EQ(plain->SE_RefCount(), 0);
  plain->AddRef();
  plain->ReleaseRef();

  // Size 0 through the port constructor: no payload, borrowed.
  auto empty = NewSample(0, 0);
  // A non-null marker, so that the null expected below can come only from GetPointer.
  uint8_t* p = reinterpret_cast<uint8_t*>(1);
  empty->GetPointer(&p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(empty->IsBorrowed(), 1);
}

TEST(MediaSample, ResetKeepsProcessedOffsetReservedHeaderAndCaptions) {
  auto s = NewSample(32, 4);
  Fill(s.Get(), 1, 10);
  const uint32_t t1 = 5, t2 = 6;
  s->SetTime(&t1, &t2);
  s->SetSyncPoint(1);
  s->SetDiscontinuity(1);
  s->SetEndOfStream();
  s->SetHeaderChanged();
  s->SetBufferProcessed(0);
  ASSERT_EQ(s->SetOffset(3), 1);
  s->SetReservedDataSize(7);
  const uint8_t hdr[4] = {9, 8, 7, 6};
  ASSERT_EQ(s->SetHeader(hdr, 4), SE::SE_ME_OK);
  const uint8_t cc[3] = {1, 2, 3};
  ASSERT_EQ(s->SetCCData(cc, 3), SE::SE_ME_OK);

  s->Reset();
  EXPECT_EQ(s->GetActualDataLength(), 0u);
  EXPECT_EQ(s->IsSyncPoint(), 0);
  EXPECT_EQ(s->IsDiscontinuity(), 0);
  EXPECT_EQ(s->IsEndOfStream(), 0);
  EXPECT_EQ(s->HasHeaderChanged(), 0);
  uint32_t a = 1, b = 1;
  s->GetTime(&a, &b);
  EXPECT_EQ(a + b, 0u);
  // Kept.
  EXPECT_EQ(s->IsBufferProcessed(), 0);
  EXPECT_EQ(s->GetOffset(), 3u);
  uint32_t reserved = 0;
  s->GetReservedDataSize(&reserved);
  EXPECT_EQ(reserved, 7u);
  uint8_t got[4] = {};
  uint32_t len = 0;
  s->GetHeader(got, &len);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(std::memcmp(got, hdr, 4), 0);
  EXPECT_TRUE(s->IsCCDataAvailable());
}

TEST(MediaSample, OffsetMustStayBelowTheSize) {
  struct Case {
    uint32_t offset;
    int32_t accepted;
    uint32_t after;
  };
  // The rows share one sample, so their order matters: the refused 16 and 100 must leave the 15
  // set by the second row.
  const Case cases[] = {{0, 1, 0}, {15, 1, 15}, {16, 0, 15}, {100, 0, 15}};
  auto s = NewSample(16, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(s->SetOffset(c.offset), c.accepted);
    EXPECT_EQ(s->GetOffset(), c.after);
  }
}

TEST(MediaSample, ReallocateKeepsDataOnlyWhenItFits) {
  struct Case {
    uint32_t length;
    uint32_t newSize;
    bool kept;
  };
  // The boundary is the data length, not the old size of 32. Ten bytes fit in 10 but not in 9,
  // where the call still succeeds with the new size and the length drops to 0.
  const Case cases[] = {{10, 64, true}, {10, 10, true}, {10, 9, false}, {0, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " -> " << c.newSize);
    auto s = NewSample(32, 0);
    Fill(s.Get(), 40, c.length);
    ASSERT_EQ(s->ReallocateBuffer(c.newSize), 1);
    EXPECT_EQ(s->GetSize(), c.newSize);
    if (c.kept) {
      ASSERT_EQ(s->GetActualDataLength(), c.length);
      uint8_t* p = nullptr;
      s->GetPointer(&p);
      for (uint32_t i = 0; i < c.length; ++i) EXPECT_EQ(p[i], 40 + i);
    } else {
      EXPECT_EQ(s->GetActualDataLength(), 0u);
    }
  }
}

TEST(MediaSample, BorrowedPayloadIsNeverFreedAndReallocateMakesItOwned) {
  std::vector<uint8_t> lender(8, 0x5a);
  auto s = SE_Ref<CMediaSample>::Adopt(new CMediaSample(lender.data(), 8, 0));
  EXPECT_EQ(s->IsBorrowed(), 1);
  // The length has to be set before reallocating, because it tells how many lent bytes count as
  // data to carry over.
  s->SetActualDataLength(8);
  ASSERT_EQ(s->ReallocateBuffer(16), 1);  // copies the lent bytes, frees nothing of the lender's
  EXPECT_EQ(s->IsBorrowed(), 0);
  uint8_t* p = nullptr;
  s->GetPointer(&p);
  EXPECT_NE(p, lender.data());
  EXPECT_EQ(p[7], 0x5a);
  // This is the smart pointer's Reset, which drops the reference, not the sample's own Reset
  // called through the arrow.
  s.Reset();
  EXPECT_EQ(lender[0], 0x5a);  // still ours (AddressSanitizer reports a wrong free)
}

TEST(MediaSample, CaptionStoreGrowsAndIsReused) {
  auto s = NewSample(0, 0);
  std::vector<uint8_t> big(300);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(s->SetCCData(big.data(), 300), SE::SE_ME_OK);
  std::vector<uint8_t> out(300);
  uint32_t len = 0;
  s->GetCCData(out.data(), len);
  EXPECT_EQ(len, 300u);
  EXPECT_EQ(out, big);
  // A shorter caption after a longer one must report its own length of 2, not the 300 stored
  // before.
  const uint8_t small[2] = {7, 8};
  ASSERT_EQ(s->SetCCData(small, 2), SE::SE_ME_OK);
  s->GetCCData(out.data(), len);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(out[1], 8);
  s->ResetCCData();
  EXPECT_FALSE(s->IsCCDataAvailable());
  len = 99;
  s->GetCCData(out.data(), len);  // nothing present: both left alone
  EXPECT_EQ(len, 99u);
}

TEST(MediaSample, HeaderGrowsToExactlyTheLength) {
  // The sample starts with room for a 2-byte header, so the 40 bytes below force it to grow.
  auto s = NewSample(0, 2);
  std::vector<uint8_t> h(40, 3);
  ASSERT_EQ(s->SetHeader(h.data(), 40), SE::SE_ME_OK);
  uint32_t len = 0;
  ASSERT_EQ(s->GetHeader(nullptr, &len), SE::SE_ME_OK);  // length only
  EXPECT_EQ(len, 40u);
  std::vector<uint8_t> out(len);
  s->GetHeader(out.data(), &len);
  EXPECT_EQ(out, h);
  EXPECT_EQ(s->GetHeader(out.data(), nullptr), SE::SE_Code(0x80000001));
}

TEST(MediaSample, NegativeLengthIsRefused) {
  auto s = NewSample(8, 0);
  s->SetActualDataLength(4);
  EXPECT_EQ(s->SetActualDataLength(-1), SE::SE_ME_FAIL);
  EXPECT_EQ(s->GetActualDataLength(), 4u);
}

// Reset and destruction are two separate ways for a block to return, and both must leave the arena
// whole. The arena is declared before the sample and so goes out of scope after it.
TEST(MemAllocMediaSample, BlocksComeFromTheArenaAndGoBackOnReset) {
  uint32_t total = 4096;
  auto arena = SE_Ref<SE_UAL::ISE_UAL_MemAllocator>::Adopt(SE_UAL::ISE_UAL_MemAllocator::SE_GetMemAllocator(total));
  ASSERT_TRUE(arena);
  auto s = SE_Ref<CMemAllocMediaSample>::Adopt(new CMemAllocMediaSample(arena.Get(), 16));
  EXPECT_EQ(s->GetSize(), 0u);

  ASSERT_EQ(s->ReallocateBuffer(1000), 1);
  uint32_t free = 0;
  arena->SE_GetMaxFreeSize(free);
  // A request for 1000 bytes costs 1024 of the arena, which leaves a free run of 3072.
  EXPECT_EQ(free, 4096u - 1024u);
  Fill(s.Get(), 1, 100);

  // Growing moves the data to a new block and gives the old one back.
  ASSERT_EQ(s->ReallocateBuffer(2000), 1);
  EXPECT_EQ(s->GetActualDataLength(), 100u);
  uint8_t* p = nullptr;
  s->GetPointer(&p);
  EXPECT_EQ(p[99], 100);
  arena->SE_GetMaxFreeSize(free);
  // A lower bound, since the largest free run depends on where the new block lies. If 2048 bytes
  // sit between the freed 1024 and the last 1024, the longest run is 1024.
  EXPECT_GE(free, 4096u - 2048u - 1024u);

  s->Reset();
  p = reinterpret_cast<uint8_t*>(1);
  s->GetPointer(&p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(s->GetSize(), 0u);
  arena->SE_GetMaxFreeSize(free);
  EXPECT_EQ(free, 4096u);

  // A block still held at destruction goes back too.
  ASSERT_EQ(s->ReallocateBuffer(512), 1);
  s.Reset();
  arena->SE_GetMaxFreeSize(free);
  EXPECT_EQ(free, 4096u);
}

TEST(MemAllocMediaSample, TooLargeOrUnblockedRequestFailsAndKeepsTheSample) {
  uint32_t total = 1024;
  auto arena = SE_Ref<SE_UAL::ISE_UAL_MemAllocator>::Adopt(SE_UAL::ISE_UAL_MemAllocator::SE_GetMemAllocator(total));
  auto s = SE_Ref<CMemAllocMediaSample>::Adopt(new CMemAllocMediaSample(arena.Get(), 0));
  ASSERT_EQ(s->ReallocateBuffer(512), 1);
  Fill(s.Get(), 3, 10);
  // The request exceeds the whole 1024-byte arena. Failure is reported as 0 and must leave the old
  // block, its size and its ten bytes in place.
  EXPECT_EQ(s->ReallocateBuffer(4096), 0);
  EXPECT_EQ(s->GetActualDataLength(), 10u);
  EXPECT_EQ(s->GetSize(), 512u);
}

}  // namespace
