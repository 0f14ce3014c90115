// Static helpers of the remote-control objects: JSON member reads, whole-file reads and writes of cached
// files, and the check that keeps outside texts from changing file paths or service paths.
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "Json/JsonValue.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

namespace SE_RCIL {

class ISE_RemoteControlHelper {
 public:
  // Largest file the helpers read into memory; a longer one counts as unreadable.
  static constexpr uint32_t kMaxFileBytes = 64u * 1024u * 1024u;

  // The text of member key of object (string or number, as written in the document): SE_RCIL_OK;
  // SE_RCIL_FAIL for a null object or key, a missing member or one without text.
  static SE::SE_Result ExtractKeyAsString(const SE_Json::SE_Value* object, const uint8_t* key, CSE_UAL_Desc8& out);
  // The integer of member key: SE_RCIL_OK; SE_RCIL_FAIL as above or when the member is no integer.
  static SE::SE_Result ExtractKeyAsInt(const SE_Json::SE_Value* object, const uint8_t* key, int32_t& out);

  // Reads the whole file into a new buffer (used length = file length) stored in *out with one reference
  // for the caller: SE_RCIL_OK. A file of zero bytes gives SE_RCIL_OK and *out null. A file that cannot be
  // opened gives the file layer's code; one that reads short, or is longer than kMaxFileBytes, SE_RCIL_FAIL.
  // On every failure but SE_OSAL_NOT_FOUND (no file to open) the file is deleted, so a damaged cache file is
  // fetched again; a missing one is left alone, since a concurrent writer may rename its new file into place
  // at any moment.
  static SE::SE_Result ReadDataFromFile(const CSE_UAL_Desc8& path, ISE_SMData** out);
  // The same reading without the deletion: a file that cannot be opened gives the file layer's code, an
  // empty path or a short or too long file SE_RCIL_FAIL, a buffer that cannot be made 0x80020002.
  static SE::SE_Result ReadWholeFile(const CSE_UAL_Desc8& path, ISE_SMData** out);
  // Replaces the file with the buffer's used bytes: they go to a temporary file in the same folder, which
  // is flushed to disk and renamed over path. SE_RCIL_OK; SE_RCIL_FAIL for a null buffer or an empty path,
  // or when any step fails - then no temporary file is left and an old file at path stays as it was.
  static SE::SE_Result WriteDataToFile(const CSE_UAL_Desc8& path, const ISE_SMData* data);
  // The same for n bytes.
  static SE::SE_Result WriteBytesToFile(const CSE_UAL_Desc8& path, const void* bytes, uint32_t n);
  // Deletes the file, ignoring the outcome.
  static void DeleteFile(const CSE_UAL_Desc8& path);

  // True when text may be one part of a cache file name or one segment of a service path: it holds no "/",
  // "\" or zero byte and is not "." or "..". Device types, manufacturers and set-up codes must pass.
  static bool IsSafeNamePart(const CSE_UAL_Desc8& text);
};

}  // namespace SE_RCIL
