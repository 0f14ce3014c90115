/*
 * Reads and writes the remote control's cached files as whole buffers, pulls single members out of
 * JSON objects and checks texts that go into paths. ReadDataFromFile wraps ReadWholeFile and adds
 * the removal of a file that fails to read, while both write forms end in WriteBytesToFile. The
 * functions share no state, so one call affects another only through the files on disk.
 */
#include "RCIL/RemoteControlHelper.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "OSAL/File.h"
#include "OSAL/OSALResults.h"
#include "RCIL/RCILResults.h"
#include "UAL/UALResults.h"

namespace SE_RCIL {
namespace {

using SE_OSAL::ISE_OSAL_File;

// The length is passed explicitly, so the descriptor needs no terminating zero; the string adds
// the one that the file calls rely on.
std::string Text(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

}  // namespace

SE::SE_Result ISE_RemoteControlHelper::ExtractKeyAsString(const SE_Json::SE_Value* object, const uint8_t* key,
                                                          CSE_UAL_Desc8& out) {
  if (!object || !key) return SE_RCIL_FAIL;
  const char* name = reinterpret_cast<const char*>(key);
  return SE::SE_Succeeded(SE_Json::SE_JSON_Helper::ExtractKeyAsStringA(object, name, out)) ? SE_RCIL_OK : SE_RCIL_FAIL;
}

SE::SE_Result ISE_RemoteControlHelper::ExtractKeyAsInt(const SE_Json::SE_Value* object, const uint8_t* key,
                                                       int32_t& out) {
  if (!object || !key) return SE_RCIL_FAIL;
  const char* name = reinterpret_cast<const char*>(key);
  int32_t v = 0;
  if (SE::SE_Failed(SE_Json::SE_JSON_Helper::ExtractKeyAsInt(object, name, v))) return SE_RCIL_FAIL;
  // Written only after a successful read, so a default that the caller put in out survives a
  // missing member.
  out = v;
  return SE_RCIL_OK;
}

SE::SE_Result ISE_RemoteControlHelper::ReadWholeFile(const CSE_UAL_Desc8& path, ISE_SMData** out) {
  if (!out) return SE_RCIL_FAIL;
  *out = nullptr;
  if (path.Length() == 0) return SE_RCIL_FAIL;
  SE_Ref<ISE_OSAL_File> f = SE_Ref<ISE_OSAL_File>::Adopt(ISE_OSAL_File::SE_CreateFileObj());
  if (!f) return SE_UAL::SE_UAL_NO_MEMORY;
  SE::SE_Result r = f->SE_Open(Text(path).c_str(), ISE_OSAL_File::SE_READ | ISE_OSAL_File::SE_BINARY);
  if (SE::SE_Failed(r)) return r;
  const int32_t len = f->SE_GetLength();
  // Success with *out still null: callers have to test the pointer as well as the result.
  if (len == 0) return SE_RCIL_OK;
  // Checked before the allocation, so a huge file never leads to a huge buffer.
  if (len < 0 || static_cast<uint32_t>(len) > kMaxFileBytes) return SE_RCIL_FAIL;
  SE_Ref<ISE_SMData> data;
  if (SE::SE_Failed(ISE_SMData::SE_SMNewData(data.Out())) || !data->SE_Alloc(static_cast<uint32_t>(len)))
    return SE_UAL::SE_UAL_NO_MEMORY;
  uint32_t got = 0;
  // One read may deliver less than asked. If a 1000-byte file first gives 600, the next pass asks
  // for 400 at offset 600. Zero or a negative count ends the loop, and the comparison after it
  // turns the short total into a failure.
  while (got < static_cast<uint32_t>(len)) {
    int32_t n = f->SE_Read(data->SE_Data() + got, static_cast<uint32_t>(len) - got);
    if (n <= 0) break;
    got += static_cast<uint32_t>(n);
  }
  if (got != static_cast<uint32_t>(len)) return SE_RCIL_FAIL;
  data->SE_SetPosition(got);
  *out = data.Detach();
  return SE_RCIL_OK;
}

SE::SE_Result ISE_RemoteControlHelper::ReadDataFromFile(const CSE_UAL_Desc8& path, ISE_SMData** out) {
  if (!out) return SE_RCIL_FAIL;
  SE::SE_Result r = ReadWholeFile(path, out);
  // A file that is not there is left alone: removing its name now could only remove the file that a
  // concurrent writer has just renamed into place, whose entry in the cache's info list would then name
  // a file that is gone (and is never fetched again).
  if (SE::SE_Failed(r) && r != SE_OSAL::SE_OSAL_NOT_FOUND) DeleteFile(path);
  return r;
}

SE::SE_Result ISE_RemoteControlHelper::WriteDataToFile(const CSE_UAL_Desc8& path, const ISE_SMData* data) {
  if (!data) return SE_RCIL_FAIL;
  const uint32_t n = data->SE_ActualLength();
  // A buffer with no used bytes passes even when its pointer is null, and the file then becomes
  // empty.
  if (n > 0 && !data->SE_Data()) return SE_RCIL_FAIL;
  return WriteBytesToFile(path, data->SE_Data(), n);
}

SE::SE_Result ISE_RemoteControlHelper::WriteBytesToFile(const CSE_UAL_Desc8& path, const void* bytes, uint32_t n) {
  if (path.Length() == 0 || (n > 0 && !bytes)) return SE_RCIL_FAIL;
  return ISE_OSAL_File::SE_ReplaceFile(Text(path).c_str(), bytes, n) == 0 ? SE_RCIL_OK : SE_RCIL_FAIL;
}

void ISE_RemoteControlHelper::DeleteFile(const CSE_UAL_Desc8& path) {
  if (path.Length() == 0) return;
  ISE_OSAL_File::SE_DeleteFile(Text(path).c_str());
}

bool ISE_RemoteControlHelper::IsSafeNamePart(const CSE_UAL_Desc8& text) {
  const uint32_t n = text.Length();
  // Empty text passes, so a caller that needs a value must check for one itself.
  if (n == 0) return true;
  const char* t = text.Data();
  if (!t) return false;
  // The search covers all n bytes, so it also finds an embedded zero, which would cut the path
  // short once it is used as a C string.
  if (std::memchr(t, 0, n) || std::memchr(t, '/', n) || std::memchr(t, '\\', n)) return false;
  return !((n == 1 && t[0] == '.') || (n == 2 && t[0] == '.' && t[1] == '.'));
}

}  // namespace SE_RCIL
