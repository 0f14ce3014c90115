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

#include "SM/Base.h"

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
  // Length in bytes, or -1 without a stream; the position is kept.
  virtual int32_t SE_GetLength() = 0;
  virtual SE::SE_Result SE_Seek(int32_t offset, int32_t origin) = 0;
  virtual SE::SE_Result SE_SeekToBegin() = 0;
  virtual SE::SE_Result SE_SeekToEnd() = 0;

 protected:
  ~ISE_OSAL_File() override = default;
};

}  // namespace SE_OSAL
