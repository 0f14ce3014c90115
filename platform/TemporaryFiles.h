// Temporary files of the writers that replace a file by rename (the view layer's WriteAtomically, the
// engine's SE_ReplaceFile, the installation key): the one place that knows how they are named and tells a
// stale one from one in use.
//
// A writer makes its temporary file beside the file it replaces, from a template of one of the two names
// below, and holds it locked (flock, exclusive) from its creation until it is renamed or removed. A writer
// that is killed half-way leaves the file behind, but the kernel drops its lock with the process, so a
// temporary file that no process holds locked is stale. RemoveStaleTemporaryFiles() removes those, and only
// those, from one folder (the application calls it at launch on its documents folder); a file that a live
// writer holds, in this process or another, is kept.
//
//   Hidden:    "." + name + ".XXXXXX"     (the view layer's writer and the installation key)
//   Suffixed:  name + ".tmp-XXXXXX"       (the engine's writer)
//
// where XXXXXX are six letters or digits (mkostemp's) and name is the replaced file's name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace SE_Platform {

enum class TemporaryStyle { Hidden, Suffixed };

// The mkostemp template of a temporary file beside path, in the given style.
std::string TemporaryTemplate(const std::string& path, TemporaryStyle style);

// True when name (a file name, no folder) is the name of one of our temporary files, in either style.
bool IsTemporaryName(std::string_view name);

// Makes the temporary file of templ (which receives its name), opened for writing and locked; -1 (errno set)
// when it cannot be made. A file that a concurrent RemoveStaleTemporaryFiles removed before the lock was
// taken is given up and another made, so the file returned is linked and stays so while the caller holds it.
// The caller closes the descriptor (which drops the lock) after renaming or removing the file.
int OpenLockedTemporary(std::string& templ);

// Removes from folder dir (not below it) every regular file of this user whose name IsTemporaryName and that
// no process holds locked. Returns how many were removed; a folder that cannot be read gives 0.
size_t RemoveStaleTemporaryFiles(const std::string& dir);

}  // namespace SE_Platform
