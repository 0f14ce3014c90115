// A zlib compression session: deflate (zlib format, level 9) or raw inflate (no header or trailer).
//
// The owner makes a session with ISE_CompressLib::SE_CreateInstance, prepares it with SE_InitSession and
// feeds it through a _COMPRESSSTREAM_X record, whose six fields mean what the first six members of zlib's
// stream record mean. The session is not reference counted: its owner deletes it, and uses it from one
// thread at a time.
#pragma once

#include <cstdint>

#include "Base/Types.h"

struct _COMPRESSSTREAM_X {
  const uint8_t* next_in = nullptr;  // next input byte
  uint32_t avail_in = 0;             // input bytes available at next_in
  uint32_t total_in = 0;             // input bytes consumed so far
  uint8_t* next_out = nullptr;       // next output byte goes here
  uint32_t avail_out = 0;            // space left at next_out
  uint32_t total_out = 0;            // output bytes produced so far
};

class ISE_CompressLib {
 public:
  enum EMode : int32_t { SE_DECOMPRESS = 0, SE_COMPRESS = 1 };

  // A new session without a stream, or null when memory is short. The caller deletes it.
  static ISE_CompressLib* SE_CreateInstance();

  virtual ~ISE_CompressLib() = default;

  // Mode 1 prepares deflate at level 9 with zlib's default window and memory (zlib format); any other mode
  // prepares raw inflate with window bits -15. An open stream is ended first. 0, or 0x80020002 when the
  // stream cannot be allocated.
  virtual SE::SE_Result SE_InitSession(int32_t mode) = 0;
  // Deflates from stream (with Z_FINISH when finish is 1, else Z_NO_FLUSH) and copies pointers, counts and
  // totals back. 0x20006 when the deflate stream ended (the session is then closed); otherwise zlib's
  // result as it is (0 for Z_OK, zlib's negative codes). 0x80020000 without a deflate session,
  // 0x80020001 for a null stream.
  virtual SE::SE_Result SE_Compress(_COMPRESSSTREAM_X* stream, uint8_t finish) = 0;
  // The same with inflate and Z_NO_FLUSH; 0x20006 at the end of the deflate stream.
  virtual SE::SE_Result SE_Decompress(_COMPRESSSTREAM_X* stream) = 0;
};
