// Damaged files of the application kept for a person to look at instead of being overwritten: a file that
// cannot be used is moved to the first free name of path + ".bad", path + ".bad.2" ... path + ".bad.<kMaxKeptFiles>",
// so a later damage never replaces an earlier one. Once every name is taken, the file is removed instead
// (the earliest ones, nearest the cause, stay), so a folder never fills up with them.
#pragma once

#include <cstddef>
#include <string>

namespace SE_Platform {

constexpr size_t kMaxKeptFiles = 5;

// Moves the file from to the name to, in the same file system, unless something is there already: false with
// errno EEXIST then (or another errno when the move failed). Nothing is ever replaced.
bool MoveIfFree(const std::string& from, const std::string& to);

// The name of the n-th kept copy of path (n from 1).
std::string KeptFileName(const std::string& path, size_t n);

// Moves the file at path to the first free kept name, which goes to *keptAs; when every name is taken the file
// is removed and *keptAs is empty. True when the file has left path either way; false when it could be
// neither moved nor removed (errno tells why; ENOENT for a missing file).
bool KeepAside(const std::string& path, std::string* keptAs);

}  // namespace SE_Platform
