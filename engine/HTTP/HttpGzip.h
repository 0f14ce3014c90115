// Decoding of a gzip-encoded HTTP body as its chunks arrive (one gzip member: a 10-byte header without
// optional fields, raw deflate data, an 8-byte trailer).
//
// The header is gathered across chunks however the body is cut; a header with optional fields (extra
// field, file name, comment, header check) or another compression method is refused. Deflate data is
// inflated in rounds into one 32768-byte buffer; each round hands its output to the sink, also when it
// produced nothing. After the end of the deflate stream the trailer's bytes are accepted (not checked);
// anything beyond them is refused, as is corrupt deflate data in any chunk. A refusal fails the transfer.
//
// One decoder per response, used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "UAL/CompressLib.h"

namespace SE_HTTP {

class CSE_HttpGzipDecoder {
 public:
  static constexpr uint32_t kOutputSize = 32768;
  static constexpr uint32_t kHeaderSize = 10;
  static constexpr uint32_t kTrailerSize = 8;

  // Receives one inflate round's output.
  using Sink = void (*)(void* context, const uint8_t* data, uint32_t len);

  CSE_HttpGzipDecoder();
  ~CSE_HttpGzipDecoder();
  CSE_HttpGzipDecoder(const CSE_HttpGzipDecoder&) = delete;
  CSE_HttpGzipDecoder& operator=(const CSE_HttpGzipDecoder&) = delete;

  // Starts a raw-inflate session and allocates the output buffer; false when either cannot be made.
  bool Init();
  // Takes one body chunk; false when it must be refused (bad header, corrupt data, bytes after the
  // trailer, no inflater). After a refusal every later chunk is refused too.
  bool Feed(const uint8_t* data, uint32_t len, Sink sink, void* context);
  // True once any body byte has been fed.
  bool Started() const { return m_headerLen > 0; }
  // True once the end of the deflate stream has been reached.
  bool Finished() const { return m_finished; }

 private:
  std::unique_ptr<ISE_CompressLib> m_inflater;
  std::unique_ptr<uint8_t[]> m_out;
  uint8_t m_header[kHeaderSize] = {};
  uint32_t m_headerLen = 0;   // header bytes gathered (skipped)
  uint32_t m_trailerLen = 0;  // bytes taken after the end of the deflate stream
  uint32_t m_lastProduced = 0;
  bool m_finished = false;
  bool m_failed = false;
};

}  // namespace SE_HTTP
