// Files of the platform layer: one object holds at most one open C stream.
//
// Modes (low bits choose the access, 0x10 asks for binary mode):
//   1 read          open "r"  / "rb"               create: refused
//   2 write         open "w"  / "wb"               create: "w"  / "wb"
//   4 read-write    open "r+" / "rb+"              create: "w+" / "wb+"
//   8 append        open "a+" / "ab+"              create: refused
// SE_Open first checks that the file exists, so append and read-write never create a file; only SE_Create
// does. SE_Open and SE_Create first close the stream the object holds. Operations on an object without an
// open stream fail with SE_OSAL_NO_STREAM.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Base.h"

namespace SE_OSAL {

class ISE_OSAL_File : public ISE_Base {
 public:
  enum EFileMode : uint32_t { SE_READ = 1, SE_WRITE = 2, SE_READWRITE = 4, SE_APPEND = 8, SE_BINARY = 0x10 };
  // Seek origin: 2 from the current position, 3 from the end, anything else from the beginning.
  enum EFilePosition : int32_t { SE_FILE_BEGIN = 1, SE_FILE_CURRENT = 2, SE_FILE_END = 3 };

  // A new file object with no stream; the caller owns the returned reference.
  static ISE_OSAL_File* SE_CreateFileObj();
  // 0, SE_OSAL_NOT_FOUND when the file does not exist, SE_OSAL_FAIL otherwise.
  static SE::SE_Result SE_DeleteFile(const char* path);
  // 1 when the file can be opened for reading, else 0.
  static int32_t SE_IsFileExists(const char* path);

  // The whole content of a stored file, read with a cap: at most maxBytes bytes. 0 with the bytes in out;
  // SE_OSAL_NOT_FOUND for a missing file; SE_OSAL_TOO_LARGE for a file of more than maxBytes bytes (its size
  // is checked before anything is read or allocated, and the read stops one byte past the cap should the
  // file grow meanwhile): such a file is damaged, never one of ours; SE_OSAL_FAIL when it cannot be read
  // (permission, I/O, not a regular file), errno then says why. out is empty unless the result is 0.
  static SE::SE_Result SE_ReadWholeFile(const char* path, size_t maxBytes, std::vector<uint8_t>& out);

  // Crash-safe replacement of a file that holds state: the len bytes of data (len may be 0) are written to
  // a new temporary file in the same folder, which is flushed to the disk and then renamed over path; the
  // folder is synced so the rename itself lasts. Readers see the old content or the new, never a part.
  // 0 on success; SE_OSAL_BAD_ARG for a null path (or null data with len > 0); SE_OSAL_FAIL when any step
  // failed (a short or refused write included), in which case the old file is left exactly as it was and
  // the temporary file is removed. An existing file's permission bits are kept; a new file gets 0600. The
  // temporary file is named and held as platform/TemporaryFiles.h says, so the application's clean-up at
  // launch removes it only when its writer was killed half-way.
  static SE::SE_Result SE_ReplaceFile(const char* path, const void* data, uint32_t len);
  // The same replacement with the file's current bytes followed by data (a missing file counts as empty):
  // an append that either happens whole or not at all. Fails when the result would pass 2 GiB.
  static SE::SE_Result SE_AppendByReplace(const char* path, const void* data, uint32_t len);
  // The same replacement with len bytes of data written over the file's bytes from offset on (the file
  // grows when they reach past its end; an offset past the end fails). The file must exist.
  static SE::SE_Result SE_OverwriteByReplace(const char* path, uint32_t offset, const void* data, uint32_t len);

  virtual SE::SE_Result SE_Open(const char* path, uint32_t mode) = 0;
  virtual SE::SE_Result SE_OpenW(const uint16_t* path, uint32_t mode) = 0;
  virtual SE::SE_Result SE_Create(const char* path, uint32_t mode) = 0;
  virtual SE::SE_Result SE_CreateW(const uint16_t* path, uint32_t mode) = 0;
  // 0, or SE_OSAL_FAIL without a stream or when closing failed; either way the stream is gone afterwards.
  virtual SE::SE_Result SE_Close() = 0;
  // Bytes read (> 0), SE_OSAL_BAD_ARG, SE_OSAL_EOF at the end, SE_OSAL_FAIL.
  virtual int32_t SE_Read(void* buf, uint32_t len) = 0;
  // Bytes written (> 0), SE_OSAL_BAD_ARG, SE_OSAL_FAIL.
  virtual int32_t SE_Write(const void* data, uint32_t len) = 0;
  virtual SE::SE_Result SE_Flush() = 0;
  // Length in bytes, or -1 without a stream or for a file of 2 GiB or more; the position is kept.
  virtual int32_t SE_GetLength() = 0;
  virtual SE::SE_Result SE_Seek(int32_t offset, int32_t origin) = 0;
  virtual SE::SE_Result SE_SeekToBegin() = 0;
  virtual SE::SE_Result SE_SeekToEnd() = 0;

 protected:
  ~ISE_OSAL_File() override = default;
};

}  // namespace SE_OSAL
