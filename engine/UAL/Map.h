// Ordered map of untyped pointers, kept as an AVL tree.
//
// Keys are ordered by a comparison function compare(stored key, searched key): 0 equal, > 0 when the
// stored key orders after the searched key, < 0 before. The map offers two of its own: integer keys (the
// low 32 bits of the key pointer's value, as a signed integer) and string keys (zero-terminated byte
// strings compared byte by byte; a null key never matches). Keys and values are the caller's pointers,
// stored as given; the clean-up callback is the caller's hook to free a pair when it leaves the map.
//
// Every operation (except registering the clean-up callback) holds the map's own lock. The clean-up
// callback runs under that lock: it must not call into the same map.
#pragma once

#include <cstdint>

#include "Base/Base.h"

namespace SE_UAL {

class ISE_UAL_Map : public ISE_Base {
 public:
  // Kind of keys for the map's own comparisons. Other values are accepted only with a caller's function.
  enum _EMapInputType : int32_t { SE_MAP_INT_KEYS = 0, SE_MAP_STRING_KEYS = 1 };

  using CompareFn = int32_t (*)(const void* stored, const void* searched);
  using CleanupFn = void (*)(const void* key, const void* value);

  // A new empty map; the caller owns the returned reference. A given compare function is used and kind is
  // ignored; without one kind 0 selects integer keys and kind 1 string keys, any other kind gives null.
  // Null also when the object or its lock cannot be made.
  static ISE_UAL_Map* SE_CreateMap(CompareFn compare, const _EMapInputType& kind);

  // Stores (key, value). A key equal to a stored one replaces that entry's key and value pointers without
  // a clean-up call. 0; node allocation 0x80020002; lock 0x80020000.
  virtual SE::SE_Result SE_Insert(const void* key, const void* value) = 0;
  // Removes the entry of key and returns its value (null when absent or on lock failure). The clean-up
  // callback, when set, is called with the removed pair before this returns, so a callback that frees the
  // value leaves the caller a pointer it must not use.
  virtual void* SE_Remove(const void* key) = 0;
  // 1 and *value set when key is stored; 0 when absent, when value is null or on lock failure.
  virtual uint8_t SE_Fetch(const void* key, void** value) const = 0;
  // Removes every entry, calling the clean-up callback for each (children before their parent, the
  // smaller-key side first). 0.
  virtual SE::SE_Result SE_Reset() = 0;
  // Stores the clean-up callback (null removes it). Not locked against the other operations.
  virtual void SE_RegisterCleanupCallBack(CleanupFn cleanup) = 0;
  // Height of the tree (-1 when empty, 0 for one entry); for tests and diagnostics.
  virtual int32_t SE_Height() const = 0;

 protected:
  ~ISE_UAL_Map() override = default;
};

// The map's own comparisons, usable by callers that build their own.
class CSE_UAL_Map {
 public:
  // The key words' low 32 bits as signed integers: 1 when stored > searched, -1 when smaller, 0 equal.
  static int32_t CompareInt(const void* stored, const void* searched);
  // strcmp of two zero-terminated strings; -1 when either is null.
  static int32_t CompareStr(const void* stored, const void* searched);
};

}  // namespace SE_UAL
