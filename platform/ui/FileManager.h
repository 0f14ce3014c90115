// Files of the application: the documents folder, and the few operations the application needs.
//
// Paths are taken as they are given (callers build them from the folders below and names of their own).
// WriteAtomically() replaces a file in one step: it writes a temporary file in the same folder, sets its
// mode, flushes it to the disk, renames it over the old file and flushes the folder; when any step fails,
// the temporary file is removed, the old file stays as it was, and the failure is reported. The temporary
// file is named and held as platform/TemporaryFiles.h says, so the clean-up at launch removes it only when
// its writer was killed half-way.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PL {

class FileManager {
 public:
  static constexpr size_t kMaxReadBytes = 256u << 20;

  // The documents folder (the data directory setting); empty when none is set.
  static std::string DocumentsDirectory();
  // A path in the documents folder: the folder, "/", name.
  static std::string DocumentPath(const std::string& name);

  static bool Exists(const std::string& path);
  // Reads a whole regular file of at most maxBytes. kOK, kErrNotFound, kErrTooLarge or kErrIO.
  static int32_t ReadAll(const std::string& path, std::vector<uint8_t>* out, size_t maxBytes = kMaxReadBytes);
  static int32_t ReadAll(const std::string& path, std::string* out, size_t maxBytes = kMaxReadBytes);
  // See above. kOK, kErrInvalidArgument (empty path) or kErrIO.
  static int32_t WriteAtomically(const std::string& path, const void* bytes, size_t n, mode_t mode);
  static int32_t WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes, mode_t mode);
  // Copies a regular file to a path that must not exist yet (kErrExists otherwise); the copy is written
  // atomically with the source's permission bits.
  static int32_t Copy(const std::string& from, const std::string& to);
  // Removes a file (or an empty folder). kOK, kErrNotFound or kErrIO.
  static int32_t Remove(const std::string& path);
  // Moves a file to another name in the same file system, replacing what is there. kOK or kErrIO.
  static int32_t Move(const std::string& from, const std::string& to);
};

}  // namespace PL
