// Doubly linked list of untyped pointers, with node handles and an iteration cursor.
//
// Each element lives in a node that the list creates and owns (one reference, held by the list). A node
// pointer handed to the caller by SE_Append / SE_Insert carries no reference of its own: it stays valid
// while the node is in the list, and the caller may pass it back to SE_Remove(node, move) to remove the
// node, or move it to the tail, without a search (the least-recently-used order of the HTTP response
// cache relies on this). Items are stored as given, never copied or freed.
//
// The cursor is the node whose item SE_GetNext hands out next. The first node linked into an empty list
// becomes the cursor; when the node under the cursor is removed or moved, the cursor first steps to that
// node's successor. Inserting elsewhere leaves the cursor alone.
//
// Every operation holds the list's own lock; node releases happen under it.
#pragma once

#include <cstdint>

#include "Base/Base.h"

namespace SE_UAL {

class ISE_UAL_ListNode : public ISE_Base {
 public:
  // The item the node holds.
  virtual void* Data() = 0;

 protected:
  ~ISE_UAL_ListNode() override = default;
};

class ISE_UAL_List : public ISE_Base {
 public:
  // A new empty list; the caller owns the returned reference. Null only when the object cannot be
  // allocated; when its lock cannot be made the list is returned and every operation fails.
  static ISE_UAL_List* SE_CreateList();

  // Links item in at the tail; *node (when node is not null) receives the new node. Null item: 0x80020001;
  // lock: 0x80020000; node allocation: 0x80020002.
  virtual SE::SE_Result SE_Append(const void* item, ISE_UAL_ListNode** node = nullptr) = 0;
  // Links item in so that it takes position index (0 = head, count = tail). index > count: 0x80020001 and
  // nothing changes; otherwise as SE_Append.
  virtual SE::SE_Result SE_Insert(const void* item, uint32_t index, ISE_UAL_ListNode** node = nullptr) = 0;
  // The item at position index counted from the head; null when index >= count.
  virtual void* operator[](uint32_t index) const = 0;
  // With first == 1 the cursor is first set to the head. Stores the item under the cursor in *item and
  // steps the cursor: 0; at the end *item becomes null: 0x80020005; null item: 0x80020001; lock 0x80020000.
  virtual SE::SE_Result SE_GetNext(void** item, uint8_t first) = 0;
  // Removes the element at position index and returns its item; null when index >= count. (Pass an
  // unsigned index, e.g. 0u: a plain 0 would also fit the pointer overloads.)
  virtual void* SE_Remove(uint32_t index) = 0;
  // Removes the first node (from the head) holding item: 0; none (or lock): 0x80020004; null: 0x80020001.
  virtual SE::SE_Result SE_Remove(const void* item) = 0;
  // move == 1: the node moves to the tail (count unchanged); otherwise it is unlinked and released. 0;
  // null node 0x80020001; lock 0x80020000. The node must belong to this list.
  virtual SE::SE_Result SE_Remove(ISE_UAL_ListNode* node, uint8_t move) = 0;
  // Releases every node; count 0.
  virtual SE::SE_Result SE_Empty() = 0;
  virtual uint32_t SE_Count() const = 0;

 protected:
  ~ISE_UAL_List() override = default;
};

}  // namespace SE_UAL
