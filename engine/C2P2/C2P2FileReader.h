// The source of the phone's media files, implemented by the user interface. The media object on the local
// HTTP server reads every body through it, from the server's connection threads, several at once, so an
// implementation must accept concurrent calls.
//
// File names are the object paths of the local server's requests (below the registered name): identifiers
// the reader looks up, never paths to join onto a folder.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "Json/KeyValueSet.h"
#include "UAL/Desc.h"

namespace SE_C2P2 {

class ISE_C2P2FileReader : public virtual ISE_Base {
 public:
  // Copies up to length bytes of the file from offset into buffer and sets length to the number copied.
  // A result below zero on failure.
  virtual SE::SE_Result SE_ReadFileData(const CSE_UAL_Desc8& name, uint64_t offset, uint64_t& length,
                                        uint8_t* buffer) = 0;
  // Information on a file as a key-value set (one reference for the caller); not used by the engine.
  virtual SE::SE_Result SE_ReadFileInfo(const CSE_UAL_Desc8& name, ISE_KeyValueSet*& info) = 0;
  // The file's length in bytes; 0 for a name it does not know.
  virtual uint64_t SE_GetFileLength(const CSE_UAL_Desc8& name) = 0;

 protected:
  ~ISE_C2P2FileReader() override = default;
};

}  // namespace SE_C2P2
