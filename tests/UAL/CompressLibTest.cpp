/*
 * Checks ISE_CompressLib against zlib itself, in both directions. Raw deflate packed by zlib goes
 * through SE_Decompress, and what SE_Compress writes goes back through zlib's uncompress, so an
 * error shared by the library's two halves cannot cancel itself out. A session opened with
 * SE_InitSession(0) inflates and one opened with 1 deflates; the caller's _COMPRESSSTREAM_X
 * carries the buffer positions and totals from call to call.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "UAL/CompressLib.h"
#include "UAL/UALResults.h"

namespace {

std::string Sample() {
  std::string s;
  // The text repeats after 37 lines, so it packs well, yet its 2000 lines inflate to many times
  // the 512-byte window.
  for (int i = 0; i < 2000; ++i) s += "line " + std::to_string(i % 37) + " of the sample text\n";
  return s;
}

// Raw deflate (no zlib header or trailer) by zlib itself.
std::vector<uint8_t> RawDeflate(const std::string& in) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound needs the initialised stream. Its bound leaves room for the whole output, so a
  // single Z_FINISH call must reach Z_STREAM_END.
  std::vector<uint8_t> out(deflateBound(&z, in.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(CompressLib, InflatesRawDeflateInSmallSteps) {
  const std::string text = Sample();
  const std::vector<uint8_t> packed = RawDeflate(text);
  std::unique_ptr<ISE_CompressLib> lib(ISE_CompressLib::SE_CreateInstance());
  ASSERT_EQ(lib->SE_InitSession(0), 0);

  // Feed 100 input bytes at a time into a 512-byte output window.
  std::string out;
  _COMPRESSSTREAM_X s;
  size_t fed = 0;
  SE::SE_Result r = 0;
  uint8_t window[512];
  for (int rounds = 0; rounds < 100000 && r == 0; ++rounds) {
    // Refill only when the last chunk is used up, or unread bytes would be lost. Once all input is
    // fed, the loop still runs to drain pending output.
    if (s.avail_in == 0 && fed < packed.size()) {
      s.next_in = packed.data() + fed;
      s.avail_in = static_cast<uint32_t>(std::min<size_t>(100, packed.size() - fed));
      fed += s.avail_in;
    }
    s.next_out = window;
    s.avail_out = sizeof window;
    r = lib->SE_Decompress(&s);
    out.append(reinterpret_cast<char*>(window), sizeof window - s.avail_out);
  }
  EXPECT_EQ(r, SE_UAL::SE_UAL_STREAM_END);
  EXPECT_EQ(out, text);
  EXPECT_EQ(s.total_out, text.size());
  EXPECT_EQ(s.total_in, packed.size());
  // The session ended with the stream.
  EXPECT_EQ(lib->SE_Decompress(&s), SE_UAL::SE_UAL_FAIL);
}

TEST(CompressLib, DeflatesZlibFormat) {
  const std::string text = Sample();
  std::unique_ptr<ISE_CompressLib> lib(ISE_CompressLib::SE_CreateInstance());
  ASSERT_EQ(lib->SE_InitSession(1), 0);
  std::vector<uint8_t> packed(text.size() + 1024);
  _COMPRESSSTREAM_X s;
  s.next_in = reinterpret_cast<const uint8_t*>(text.data());
  s.avail_in = static_cast<uint32_t>(text.size() / 2);
  s.next_out = packed.data();
  s.avail_out = static_cast<uint32_t>(packed.size());
  EXPECT_EQ(lib->SE_Compress(&s, 0), 0);
  // next_in is not set again: the first call has moved it on, and both halves lie in one string,
  // so raising the count is enough.
  s.avail_in += static_cast<uint32_t>(text.size() - text.size() / 2);
  EXPECT_EQ(lib->SE_Compress(&s, 1), SE_UAL::SE_UAL_STREAM_END);
  packed.resize(s.total_out);

  std::vector<uint8_t> back(text.size());
  uLongf n = back.size();
  ASSERT_EQ(uncompress(back.data(), &n, packed.data(), packed.size()), Z_OK);  // zlib header and trailer
  EXPECT_EQ(std::string(back.begin(), back.begin() + static_cast<long>(n)), text);
}

TEST(CompressLib, MisuseFailsCleanly) {
  std::unique_ptr<ISE_CompressLib> lib(ISE_CompressLib::SE_CreateInstance());
  _COMPRESSSTREAM_X s;
  EXPECT_EQ(lib->SE_Compress(&s, 1), SE_UAL::SE_UAL_FAIL);  // no session
  EXPECT_EQ(lib->SE_Decompress(&s), SE_UAL::SE_UAL_FAIL);
  ASSERT_EQ(lib->SE_InitSession(1), 0);
  EXPECT_EQ(lib->SE_Decompress(&s), SE_UAL::SE_UAL_FAIL);  // a deflate session does not inflate
  EXPECT_EQ(lib->SE_Compress(nullptr, 1), SE_UAL::SE_UAL_BAD_ARG);
  ASSERT_EQ(lib->SE_InitSession(0), 0);  // re-initialising ends the old stream

  // Garbage input gives zlib's data error.
  const uint8_t junk[] = {0xff, 0xff, 0xff, 0xff};
  uint8_t out[64];
  s.next_in = junk;
  s.avail_in = sizeof junk;
  s.next_out = out;
  s.avail_out = sizeof out;
  EXPECT_EQ(lib->SE_Decompress(&s), Z_DATA_ERROR);
}

}  // namespace
