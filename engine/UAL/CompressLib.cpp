/*
 * Wraps one zlib stream at a time behind a session that either deflates or inflates. Initialising
 * opens the stream and fixes its direction; both data calls then go through one shared step that
 * lends the caller's buffers to zlib and copies the advanced pointers and counts back. The stream
 * closes itself when zlib reports its end, so another initialisation must come before more data.
 */
#include "UAL/CompressLib.h"

#include <zlib.h>

#include <memory>

#include "Base/Base.h"
#include "OSAL/Memory.h"
#include "UAL/UALResults.h"

namespace {

using SE_OSAL::ISE_OSAL_Memory;

// zlib's memory comes from the platform allocator.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
  // Multiplied in 64 bits so that an oversized request is seen: 65536 items of 65536 bytes would
  // wrap to 0 in 32 bits.
  const uint64_t n = uint64_t{items} * size;
  if (n == 0 || n > UINT32_MAX) return Z_NULL;
  return ISE_OSAL_Memory::SE_Alloc(static_cast<uint32_t>(n));
}
void ZFree(voidpf, voidpf p) { ISE_OSAL_Memory::SE_Free(p); }

class CSE_CompressLib final : public ISE_CompressLib {
 public:
  ~CSE_CompressLib() override { End(); }

  SE::SE_Result SE_InitSession(int32_t mode) override {
    End();
    m_stream = SE_MakeUnique<z_stream>();
    if (!m_stream) return SE_UAL::SE_UAL_NO_MEMORY;
    m_stream->zalloc = &ZAlloc;
    m_stream->zfree = &ZFree;
    m_stream->opaque = Z_NULL;
    m_deflate = mode == SE_COMPRESS;
    const int rc = m_deflate ? deflateInit(m_stream.get(), 9) : inflateInit2(m_stream.get(), -15);
    if (rc != Z_OK) {
      // A failed init leaves no zlib state to end, so only the record is dropped; the null pointer
      // then makes Step refuse data.
      m_stream.reset();
      return rc == Z_MEM_ERROR ? SE_UAL::SE_UAL_NO_MEMORY : SE_UAL::SE_UAL_FAIL;
    }
    return SE_UAL::SE_UAL_OK;
  }

  SE::SE_Result SE_Compress(_COMPRESSSTREAM_X* stream, uint8_t finish) override {
    return Step(stream, true, finish == 1 ? Z_FINISH : Z_NO_FLUSH);
  }

  SE::SE_Result SE_Decompress(_COMPRESSSTREAM_X* stream) override { return Step(stream, false, Z_NO_FLUSH); }

 private:
  // One deflate or inflate call. The session's kind must match: handing an inflate state to deflate (or
  // the reverse) is undefined in zlib.
  SE::SE_Result Step(_COMPRESSSTREAM_X* stream, bool deflating, int flush) {
    if (!m_stream || m_deflate != deflating) return SE_UAL::SE_UAL_FAIL;
    if (!stream) return SE_UAL::SE_UAL_BAD_ARG;
    m_stream->next_in = const_cast<Bytef*>(stream->next_in);
    m_stream->avail_in = stream->avail_in;
    m_stream->next_out = stream->next_out;
    m_stream->avail_out = stream->avail_out;
    const int rc = deflating ? deflate(m_stream.get(), flush) : inflate(m_stream.get(), flush);
    stream->next_in = m_stream->next_in;
    stream->avail_in = m_stream->avail_in;
    stream->total_in = static_cast<uint32_t>(m_stream->total_in);
    stream->next_out = m_stream->next_out;
    stream->avail_out = m_stream->avail_out;
    stream->total_out = static_cast<uint32_t>(m_stream->total_out);
    // The results are copied out above because End destroys the stream they come from.
    if (rc == Z_STREAM_END) {
      End();
      return SE_UAL::SE_UAL_STREAM_END;
    }
    return rc;
  }

  // Deflate and inflate states need their own end call, so m_deflate must still describe the open
  // stream here; SE_InitSession therefore calls this before changing it.
  void End() {
    if (!m_stream) return;
    if (m_deflate)
      deflateEnd(m_stream.get());
    else
      inflateEnd(m_stream.get());
    m_stream.reset();
  }

  std::unique_ptr<z_stream> m_stream;
  bool m_deflate = false;
};

}  // namespace

// The caller owns the session and deletes it.
ISE_CompressLib* ISE_CompressLib::SE_CreateInstance() { return SE_MakeUnique<CSE_CompressLib>().release(); }
