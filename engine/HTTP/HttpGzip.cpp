#include "HTTP/HttpGzip.h"

#include <zlib.h>

#include "Base/Base.h"
#include "UAL/UALResults.h"

namespace SE_HTTP {

CSE_HttpGzipDecoder::CSE_HttpGzipDecoder() = default;
CSE_HttpGzipDecoder::~CSE_HttpGzipDecoder() = default;

bool CSE_HttpGzipDecoder::Init() {
  m_inflater.reset(ISE_CompressLib::SE_CreateInstance());
  m_out = SE_MakeUniqueBuffer<uint8_t>(kOutputSize);
  if (!m_inflater || !m_out) return false;
  // Raw deflate data: the gzip header and trailer are handled here.
  if (m_inflater->SE_InitSession(ISE_CompressLib::SE_DECOMPRESS) != SE_UAL::SE_UAL_OK) {
    m_inflater.reset();
    return false;
  }
  return true;
}

bool CSE_HttpGzipDecoder::Feed(const uint8_t* data, uint32_t len, Sink sink, void* context) {
  if (m_failed || !m_inflater || !m_out || (!data && len > 0)) return false;
  // Gather the member header, checking each byte of interest as soon as it is there: byte 2 is the
  // compression method (8, deflate), byte 3 the flags (0, no optional fields).
  while (m_headerLen < kHeaderSize && len > 0) {
    m_header[m_headerLen++] = *data++;
    --len;
    if ((m_headerLen == 3 && m_header[2] != 8) || (m_headerLen == 4 && m_header[3] != 0)) {
      m_failed = true;
      return false;
    }
  }
  if (len == 0) return true;
  if (m_finished) {
    // The trailer (CRC-32 and size) after the end of the deflate stream.
    m_trailerLen += len;
    if (m_trailerLen > kTrailerSize) m_failed = true;
    return !m_failed;
  }
  _COMPRESSSTREAM_X z;
  z.next_in = data;
  z.avail_in = len;
  for (;;) {
    z.next_out = m_out.get();
    z.avail_out = kOutputSize;
    SE::SE_Result rc = m_inflater->SE_Decompress(&z);
    m_lastProduced = kOutputSize - z.avail_out;
    if (rc == SE_UAL::SE_UAL_STREAM_END) {
      if (sink) sink(context, m_out.get(), m_lastProduced);
      m_finished = true;
      m_trailerLen = z.avail_in;
      if (m_trailerLen > kTrailerSize) m_failed = true;
      return !m_failed;
    }
    // No progress because the input ran out exactly as the previous round filled the buffer: the chunk
    // has been taken whole.
    if (rc == Z_BUF_ERROR && z.avail_in == 0) return true;
    if (rc != SE_UAL::SE_UAL_OK) {
      m_failed = true;
      return false;
    }
    if (sink) sink(context, m_out.get(), m_lastProduced);
    if (z.avail_out != 0) return true;  // input used up before the buffer filled
  }
}

}  // namespace SE_HTTP
