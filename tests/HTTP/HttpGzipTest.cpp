// Gzip-encoded bodies: the decoder with every way a body can be cut into chunks, then end to end through
// the HTTP fake (gzip made by its zlib, bodies split into separate TCP segments).

#include <zlib.h>

#include <random>

#include "HTTP/HttpGzip.h"
#include "HttpTestSupport.h"

namespace SE_HttpTest {
namespace {

// One gzip member of data; flags and name as given, corrupt spoils the first deflate byte.
std::string Gzip(const std::string& data, uint8_t flags = 0, const std::string& name = "", bool corrupt = false) {
  // These ten bytes are the whole header when no name follows, so the deflate data starts at index
  // 10. Index 2 is the compression method and index 3 the flags, which the refusal cases below
  // alter.
  std::string out = {'\x1f', '\x8b', 8, static_cast<char>(flags), 0, 0, 0, 0, 0, 3};
  // The name goes in after the fixed header with its terminating zero byte, and only its being
  // non-empty decides this. The flag bit that announces it has to be passed separately.
  if (!name.empty()) out += name + '\0';
  z_stream z{};
  // Negative window bits make zlib write raw deflate data without a wrapper of its own, since the
  // gzip header and trailer are built by hand here.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The buffer is sized from zlib's upper bound so that the single Z_FINISH call below can write
  // the whole stream; it is trimmed to total_out afterwards.
  std::string deflated(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(deflated.data());
  z.avail_out = static_cast<uInt>(deflated.size());
  deflate(&z, Z_FINISH);
  deflated.resize(z.total_out);
  deflateEnd(&z);
  // Bit 0 marks the last block and bits 1 and 2 hold its type. Setting both type bits gives type 3
  // whatever zlib chose, so 0x05 becomes 0x07.
  if (corrupt) deflated[0] = static_cast<char>(deflated[0] | 0x06);  // reserved block type
  out += deflated;
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  uint32_t size = static_cast<uint32_t>(data.size());
  // The trailer is eight bytes, the checksum and then the size of the uncompressed data, both
  // lowest byte first. A size of 5000 (0x1388) is written as 88 13 00 00.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xff);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xff);
  return out;
}

// The fixed seed gives the same text on every run. Only the letters a to h occur, so the text can
// also be pasted into a JSON reply without escaping.
std::string Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>('a' + rng() % 8);  // compressible, not trivially
  return s;
}

struct Output {
  std::string bytes;
  std::vector<uint32_t> pieces;
  static void Sink(void* self, const uint8_t* data, uint32_t len) {
    auto* o = static_cast<Output*>(self);
    o->bytes.append(reinterpret_cast<const char*>(data), len);
    o->pieces.push_back(len);
  }
};

// Feeds body cut at the given positions; returns false at the first refused chunk.
bool Decode(const std::string& body, const std::vector<size_t>& cuts, Output& out, bool* finished = nullptr) {
  SE_HTTP::CSE_HttpGzipDecoder d;
  if (!d.Init()) return false;
  size_t pos = 0;
  // The body's end is added as the last cut, so an empty list feeds everything as one chunk. A cut
  // at 2 in a body of 100 gives chunks of 2 and 98 bytes.
  std::vector<size_t> ends = cuts;
  ends.push_back(body.size());
  for (size_t end : ends) {
    // Cuts that run backwards or past the end are skipped, because end - pos is unsigned and would
    // wrap. A cut equal to pos is kept and feeds an empty chunk.
    if (end < pos || end > body.size()) continue;
    if (!d.Feed(reinterpret_cast<const uint8_t*>(body.data()) + pos, static_cast<uint32_t>(end - pos), &Output::Sink,
                &out))
      return false;
    pos = end;
  }
  // Reached only when every chunk was accepted; after a refusal the caller's value stays as it
  // was.
  if (finished) *finished = d.Finished();
  return true;
}

TEST(HttpGzipDecoder, CutsAnywhereInTheHeaderOrTrailer) {
  const std::string text = Random(5000, 1);
  const std::string gz = Gzip(text);
  // Every single cut inside the header and just after it, the trailer alone, the trailer split.
  std::vector<std::vector<size_t>> cutSets;
  // Cuts 1 to 9 fall inside the ten-byte header, 10 falls right at its end, and 11 and 12 fall in
  // the first deflate bytes.
  for (size_t k = 1; k <= 12; ++k) cutSets.push_back({k});
  cutSets.push_back({gz.size() - 8});
  // The second cut leaves five trailer bytes in one chunk and three in the next, so it splits the
  // size field after its first byte.
  cutSets.push_back({gz.size() - 8, gz.size() - 3});
  cutSets.push_back({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  cutSets.push_back({});
  for (const auto& cuts : cutSets) {
    Output out;
    bool finished = false;
    ASSERT_TRUE(Decode(gz, cuts, out, &finished)) << "first cut " << (cuts.empty() ? 0 : cuts[0]);
    EXPECT_TRUE(finished);
    EXPECT_EQ(out.bytes, text);
  }
}

TEST(HttpGzipDecoder, RefusesWhatItCannotDecode) {
  const std::string text = Random(3000, 2);
  // Decode stops at whichever chunk is refused, so a case passes wherever the refusal comes. The
  // corrupt later chunk is cut at 20 and damaged at bytes 40 and 41, which puts the damage in the
  // second chunk. Trailing bytes are tried both in the trailer's chunk and in one of their own.
  struct Case {
    const char* name;
    std::string body;
    std::vector<size_t> cuts;
  } cases[] = {
      {"file name field", Gzip(text, 0x08, "name.txt"), {}},
      {"file name field, header cut", Gzip(text, 0x08, "name.txt"), {2}},
      {"header check flag", Gzip(text, 0x02), {}},
      {"not deflate", [&] { std::string g = Gzip(text); g[2] = 7; return g; }(), {}},
      {"corrupt deflate data", Gzip(text, 0, "", true), {}},
      {"corrupt data in a later chunk", [&] { std::string g = Gzip(text); g[40] ^= 0x55; g[41] ^= 0x55; return g; }(),
       {20}},
      {"bytes after the trailer", Gzip(text) + "extra", {}},
      {"bytes after the trailer, own chunk", Gzip(text) + "x", {Gzip(text).size()}},
  };
  for (const Case& c : cases) {
    Output out;
    EXPECT_FALSE(Decode(c.body, c.cuts, out)) << c.name;
  }
  // Nothing is delivered for a refused header.
  Output none;
  // The header and all the deflate data arrive in one chunk here, so an empty piece list shows
  // that the refusal came before any inflated output reached the sink.
  EXPECT_FALSE(Decode(Gzip(text, 0x08, "n"), {}, none));
  EXPECT_TRUE(none.pieces.empty());
}

TEST(HttpGzipDecoder, InflatesInPiecesOfAtMost32768Bytes) {
  // Zero checks that an empty body still finishes. 32768 and 65536 end exactly on a piece
  // boundary, the latter as one long run of a single letter, and 200000 needs several pieces with
  // a partial one left over.
  for (size_t n : {size_t(0), size_t(1), size_t(32768), size_t(65536), size_t(200000)}) {
    const std::string text = n == 65536 ? std::string(n, 'z') : Random(n, 3);
    Output out;
    bool finished = false;
    ASSERT_TRUE(Decode(Gzip(text), {}, out, &finished)) << n;
    EXPECT_TRUE(finished);
    EXPECT_EQ(out.bytes, text);
    for (uint32_t p : out.pieces) EXPECT_LE(p, SE_HTTP::CSE_HttpGzipDecoder::kOutputSize);
  }
}

// A highly compressed body fed a byte at a time, whole or cut short (the shape of a fuzz finding): the
// decoder gives exactly what zlib's own inflate gives for the same bytes, output still pending included.
TEST(HttpGzipDecoder, OneByteChunksOfAHighlyCompressedBody) {
  // Runs of 200 to 249 equal letters let a single input byte stand for much more output than its
  // own size.
  std::string text;
  for (int i = 0; text.size() < 150000; ++i) text += std::string(200 + i % 50, static_cast<char>('a' + i % 3));
  const std::string gz = Gzip(text);
  for (size_t length : {gz.size(), gz.size() / 2}) {
    SCOPED_TRACE(length);
    std::vector<size_t> cuts;
    // Cutting at every position from 1 to length - 1 yields exactly length chunks of one byte.
    for (size_t k = 1; k < length; ++k) cuts.push_back(k);
    Output out;
    bool finished = false;
    ASSERT_TRUE(Decode(gz.substr(0, length), cuts, out, &finished));
    EXPECT_EQ(finished, length == gz.size());
    // zlib's raw inflate of the same deflate bytes, until it has nothing more to give.
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    // The raw inflate knows nothing of gzip, so it has to start after the ten header bytes. For
    // the whole body the eight trailer bytes remain in its input, but it stops at the end of the
    // deflate stream before them.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data())) + 10;
    z.avail_in = static_cast<uInt>(length - 10);
    std::string want;
    char buf[4096];
    int rc = Z_OK;
    // A full buffer may mean that output is still pending after the input has run out, so the loop
    // goes on in that case too. It ends at the stream's end, on an error, or when a call leaves
    // room in the buffer with no input left.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      want.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    // Comparing inside EXPECT_TRUE keeps two texts of up to 150000 bytes and more out of a failure
    // message; the sizes are printed instead.
    EXPECT_TRUE(out.bytes == want) << out.bytes.size() << " bytes, zlib " << want.size();
    if (finished) {
      EXPECT_TRUE(out.bytes == text);
    }
  }
}

TEST(HttpGzipDecoder, AStreamThatStopsEarlyIsNotFinished) {
  const std::string gz = Gzip(Random(4000, 4));
  Output out;
  // Starts as true so that the check below fails unless Decode really writes false. Being cut
  // short is no refusal: each chunk is accepted, and only Finished() tells that the end is
  // missing.
  bool finished = true;
  ASSERT_TRUE(Decode(gz.substr(0, gz.size() / 2), {}, out, &finished));
  EXPECT_FALSE(finished);
}

// ---- through the fake -----------------------------------------------------------------------------------

using HttpGzipTest = HttpFixture;

TEST_F(HttpGzipTest, BodiesArriveInflatedOrRefusedPerReply) {
  const std::string text = Random(70000, 5);
  // The fake compresses with the same zlib settings, so its member has this size.
  const size_t gzSize = Gzip(text).size();
  // In order, R is the response, D a run of data calls recorded once, and C the completion. RC
  // therefore means that no data call was made before the request failed.
  struct Case {
    const char* name;
    std::string reply;
    SE::SE_Result result;
    const char* order;
    bool inflated;  // body equals text
  } cases[] = {
      {"plain gzip", R"({"gzip":true,"body":")" + text + R"("})", SE_HTTP_OK, "RDC", true},
      {"header in separate segments",
       R"({"gzip":true,"segments":[1,1,1,1,1,1,1,1,1,1,1,2],"segment_delay_ms":15,"body":")" + text + R"("})",
       SE_HTTP_OK, "RDC", true},
      {"chunked", R"({"gzip":true,"chunks":[3,7],"body":")" + text + R"("})", SE_HTTP_OK, "RDC", true},
      {"trailer in its own segment",
       R"({"gzip":true,"segments":[)" + std::to_string(gzSize - 8) + R"(],"segment_delay_ms":50,"body":")" + text +
           R"("})",
       SE_HTTP_OK, "RDC", true},
      {"declared length ends the body inside the deflate data",
       R"({"gzip":true,"content_length":)" + std::to_string(gzSize / 2) + R"(,"close":true,"body":")" + text + R"("})",
       SE_HTTP_RECEIVE_FAILED, "RDC", false},
      {"file name flag", R"({"gzip":true,"gzip_name":"x.txt","body":")" + text + R"("})", SE_HTTP_FAIL, "RC", false},
      {"corrupt deflate", R"({"gzip":true,"gzip_corrupt":true,"body":")" + text + R"("})", SE_HTTP_FAIL, "RC", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index makes each path distinct, /gz0, /gz1 and so on, so one case's route cannot
    // answer another's request.
    std::string path = "/gz" + std::to_string(&c - cases);
    Route(path, c.reply);
    ConnHolder conn(Connect(Base()));
    // The listener counts completions across all cases, so the total is read before sending; read
    // later, it might already include this request.
    int before = m_listener.Total();
    // r takes over the reference that Send returns and is declared after conn, so it is released
    // before the connection is closed.
    ReqRef r = ReqRef::Adopt(Send(conn.conn, path.substr(1)));
    ASSERT_TRUE(m_listener.WaitCompletions(before + 1));
    Seen s = m_listener.Get(r.Get());
    EXPECT_EQ(s.result, c.result);
    EXPECT_EQ(s.order.substr(0, 1), "R");
    // The value keeps the space that follows the colon in the header line.
    EXPECT_EQ(s.contentEncoding, " gzip");
    if (c.inflated) {
      EXPECT_EQ(s.order, c.order);
      EXPECT_TRUE(s.body == text) << s.body.size();
      for (uint32_t p : s.pieces) EXPECT_LE(p, 32768u);
    } else if (c.result == SE_HTTP_FAIL) {
      EXPECT_EQ(s.body.size(), 0u);  // refused at the first chunk
    }
  }
}

TEST_F(HttpGzipTest, OnlyTheExactSpacedLowerCaseValueCountsAsGzip) {
  const std::string text = "not inflated here";
  for (const char* header : {"Content-Encoding:gzip", "content-encoding: gzip", "Content-Encoding: x-gzip",
                             "Content-Encoding: GZIP"}) {
    SCOPED_TRACE(header);
    // to_string turns the first letter into its character code. Two of the headers are 22
    // characters long, and the code separates them: /raw6722 and /raw9922.
    std::string path = std::string("/raw") + std::to_string(header[0]) + std::to_string(strlen(header));
    Route(path, std::string(R"({"gzip":true,"gzip_header":false,"raw_headers":[")") + header + R"("],"body":")" +
                    text + R"("})");
    ConnHolder conn(Connect(Base()));
    int before = m_listener.Total();
    ReqRef r = ReqRef::Adopt(Send(conn.conn, path.substr(1)));
    ASSERT_TRUE(m_listener.WaitCompletions(before + 1));
    Seen s = m_listener.Get(r.Get());
    // An encoding value that is not recognised is no error: the request succeeds and the body
    // keeps its gzip signature bytes.
    EXPECT_EQ(s.result, SE_HTTP_OK);
    ASSERT_GE(s.body.size(), 2u);
    EXPECT_EQ(s.body.substr(0, 2), "\x1f\x8b");  // delivered as received
  }
}

}  // namespace
}  // namespace SE_HttpTest
