// The remote-control package expander.
//
// A remote-control package (".tpr") carries the skin and description of a remote ("Remote.json",
// "Skin.json" and the pictures they name) as entries enciphered in 8-byte blocks. The packager expands a
// package held in memory or in a file into a directory, one plain file per entry, and can be cancelled from
// another thread. It only reads packages.
//
// Package layout (numbers little-endian, offsets from the start of the package):
//   header   0: 4 bytes not read, 4: u16 24, 6: u16 1, 8: u32 entry count N (at least 1),
//            12: u32 entry-table offset, 16: u32 name-list offset, 20: 4 bytes not read,
//            24: u32 data-area offset
//   entry i  at entry-table offset + 28 i: 12 bytes not read, u32 file size, u32 stored size (a multiple of
//            8, at least the file size and at least 8), u32 offset of the stored bytes in the data area,
//            4 bytes not read
//   names    N zero-terminated UTF-16LE names in entry order; the low byte of each unit makes the file name
//   stored   the file's bytes and padding up to the stored size, each 8-byte block enciphered with TEA under
//            the fixed client key (SE_Settings::GetClientKey)
// A package is checked whole before anything is written: a bad header, no entries, a table, name or
// stored bytes past the end, a stored size of 0 or not a multiple of 8, a file size above its stored size,
// or a name that is empty, longer than 255 bytes, "." or "..", or holds "/", "\" or a zero byte refuses the
// whole package with 0x80020000.
//
// The target directory is made when it does not exist (its parent must); entry names never make
// directories.
//
// Threads: SE_Unpack runs on its caller's thread, SE_Cancel may come from any thread. The packager's lock
// guards the expander at work and the cancelled flag. The expander holds its own lock while one entry is
// written and reads its cancel flag under it before each entry; a cancel sets the flag first and then waits
// on that lock, so the entry in progress is completed and the next one is not started.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Base.h"
#include "UAL/Desc.h"

namespace SE_UAL {

enum _EPackageType : uint32_t {
  SE_PACKAGE_REMOTE_CONTROL = 0,  // the only kind expanded
};

// One entry of a checked package.
struct _TPR_ENTRY_X {
  CSE_UAL_Desc8 m_name;  // plain file name
  uint32_t m_fileSize = 0;
  uint32_t m_storedSize = 0;
  uint64_t m_offset = 0;  // of the stored bytes, from the start of the package
};

// Checks the package's layout (rules above) and lists its entries: 0, or 0x80020000.
SE::SE_Result SE_ParseTprPackage(const uint8_t* bytes, uint64_t length, std::vector<_TPR_ENTRY_X>& entries);

class ISE_UAL_Packager : public ISE_Base {
 public:
  // A packager of that kind with one reference for the caller; null when its lock cannot be made.
  static ISE_UAL_Packager* CreatePackagerInstance(const _EPackageType& kind);

  // Not supported: 0x80020000.
  virtual SE::SE_Result SE_Pack(const CSE_UAL_Desc8& file, const CSE_UAL_Desc8& directory) = 0;
  // Expands the package file (read whole) into directory. Results: 0 when every entry was written;
  // 0x80020000 bad package, short read or write, cancelled before the start, another expansion of this
  // packager still running, or no client key; 0x80020002 out of memory; 0x80020007 a package kind other
  // than 0; 0x80020008 cancelled during the expansion; the file layer's code when the file cannot be opened
  // or a target file cannot be deleted or created. Files written before a failure stay.
  virtual SE::SE_Result SE_Unpack(const CSE_UAL_Desc8& packageFile, const CSE_UAL_Desc8& directory) = 0;
  // The same for a package held in memory; the bytes stay the caller's.
  virtual SE::SE_Result SE_Unpack(const uint8_t* bytes, const uint32_t& length, const CSE_UAL_Desc8& directory) = 0;
  // Stops a running expansion after the entry in progress, and refuses every later one of this packager.
  virtual SE::SE_Result SE_Cancel() = 0;

 protected:
  ~ISE_UAL_Packager() override = default;
};

}  // namespace SE_UAL
