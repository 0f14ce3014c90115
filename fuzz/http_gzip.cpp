// The gzip body decoder of the HTTP layer, fed in chunks cut at fuzzer-chosen points, checked against
// zlib's own inflate:
//  - bytes taken as a body: the decoder accepts every chunk exactly when the header is one it takes
//    (method 8, no flags), zlib inflates the deflate data without error and at most the 8 trailer bytes
//    follow its end; its output is zlib's output (a prefix of it when it refuses);
//  - bytes taken as a plain text, gzip-compressed by zlib: the decoder gives the text back and finishes.
//
// Input: byte 0 bit 0 picks the form, bits 1-3 the chunk sizes, bits 4-7 the compression level; byte 1
// seeds the cut points; the rest is the body or the text.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "HTTP/HttpGzip.h"

namespace {

void Collect(void* context, const uint8_t* data, uint32_t len) {
  if (len) static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), len);
}

std::vector<uint32_t> Cuts(uint32_t n, uint8_t sizes, uint8_t seed) {
  std::vector<uint32_t> cuts;
  const uint32_t most = 1u << (sizes * 2);  // 1 .. 16384 bytes
  uint32_t x = 0x2545f491u ^ seed;
  for (uint32_t at = 0; at < n;) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    uint32_t len = 1 + x % most;
    if (len > n - at) len = n - at;
    cuts.push_back(len);
    at += len;
  }
  return cuts;
}

struct Decoded {
  bool accepted = true;
  bool finished = false;
  std::string out;
};

Decoded Decode(const std::string& body, const std::vector<uint32_t>& cuts) {
  Decoded d;
  SE_HTTP::CSE_HttpGzipDecoder decoder;
  FUZZ_CHECK(decoder.Init());
  uint32_t at = 0;
  for (uint32_t len : cuts) {
    if (!decoder.Feed(reinterpret_cast<const uint8_t*>(body.data()) + at, len, &Collect, &d.out)) {
      d.accepted = false;
      // Once refused, every later chunk is refused too.
      FUZZ_CHECK(!decoder.Feed(reinterpret_cast<const uint8_t*>("x"), 1, &Collect, &d.out));
      break;
    }
    at += len;
  }
  d.finished = decoder.Finished();
  return d;
}

// zlib's raw inflate over the deflate data of a body, whole.
struct Reference {
  bool error = false;
  bool ended = false;
  uint32_t after = 0;  // bytes after the end of the deflate stream
  std::string out;
};

Reference Inflate(const uint8_t* data, size_t n) {
  Reference ref;
  z_stream z{};
  FUZZ_CHECK(inflateInit2(&z, -15) == Z_OK);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(n);
  std::vector<uint8_t> buf(65536);
  // Until the input is used up and a round no longer fills the buffer (output may still be pending).
  for (bool full = false; z.avail_in > 0 || full;) {
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    ref.out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - z.avail_out);
    full = z.avail_out == 0;
    if (rc == Z_STREAM_END) {
      ref.ended = true;
      ref.after = z.avail_in;
      break;
    }
    if (rc == Z_BUF_ERROR) break;  // no progress possible
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      ref.error = true;
      break;
    }
  }
  inflateEnd(&z);
  return ref;
}

std::string Gzip(const std::string& text, int level) {
  z_stream z{};
  FUZZ_CHECK(deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  FUZZ_CHECK(deflate(&z, Z_FINISH) == Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  const uint8_t mode = data[0];
  const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);

  if (mode & 1) {
    const std::string body = Gzip(input, (mode >> 4) % 10);
    const Decoded d = Decode(body, Cuts(static_cast<uint32_t>(body.size()), (mode >> 1) & 7, data[1]));
    FUZZ_CHECK(d.accepted);
    FUZZ_CHECK(d.finished);
    FUZZ_CHECK(d.out == input);
    return 0;
  }

  const std::string& body = input;
  const Decoded d = Decode(body, Cuts(static_cast<uint32_t>(body.size()), (mode >> 1) & 7, data[1]));
  const bool headerOk = (body.size() < 3 || static_cast<uint8_t>(body[2]) == 8) &&
                        (body.size() < 4 || static_cast<uint8_t>(body[3]) == 0);
  if (!headerOk) {
    FUZZ_CHECK(!d.accepted);
    FUZZ_CHECK(d.out.empty());
    return 0;
  }
  Reference ref;
  if (body.size() > SE_HTTP::CSE_HttpGzipDecoder::kHeaderSize)
    ref = Inflate(reinterpret_cast<const uint8_t*>(body.data()) + SE_HTTP::CSE_HttpGzipDecoder::kHeaderSize,
                  body.size() - SE_HTTP::CSE_HttpGzipDecoder::kHeaderSize);
  const bool shouldAccept = !ref.error && ref.after <= SE_HTTP::CSE_HttpGzipDecoder::kTrailerSize;
  FUZZ_CHECK(d.accepted == shouldAccept);
  if (d.accepted) {
    FUZZ_CHECK(d.out == ref.out);
    FUZZ_CHECK(d.finished == ref.ended);
  } else {
    FUZZ_CHECK(ref.out.compare(0, d.out.size(), d.out) == 0);
  }
  return 0;
}
