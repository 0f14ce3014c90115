/*
 * A doubly linked list of caller-supplied pointers with one built-in read cursor, guarded by a
 * lock that the public operations take for their whole run. Additions go through LinkBefore and
 * removals through Unlink, which together keep head, tail, count and cursor consistent. The chain
 * holds one reference per node, handed over on linking and handed back on unlinking. Items are
 * stored as bare pointers and are not freed by the list, so their owner must keep them alive while
 * they are listed.
 */
#include "UAL/List.h"

#include <utility>

#include "OSAL/Lock.h"
#include "UAL/UALResults.h"

namespace SE_UAL {
namespace {

class CSE_UAL_List;

class CSE_UAL_ListNode final : public ISE_UAL_ListNode {
 public:
  CSE_UAL_ListNode(const CSE_UAL_List* owner, const void* item) : m_owner(owner), m_item(const_cast<void*>(item)) {}
  void* Data() override { return m_item; }

  CSE_UAL_ListNode* m_next = nullptr;
  CSE_UAL_ListNode* m_prev = nullptr;
  const CSE_UAL_List* const m_owner;  // the list the node belongs to, to refuse foreign handles
  void* const m_item;

 private:
  ~CSE_UAL_ListNode() override = default;
};

class CSE_UAL_List final : public ISE_UAL_List {
 public:
  // Has to run before the list is used, since the operations lock through m_lock.
  void Init() { m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock()); }

  SE::SE_Result SE_Append(const void* item, ISE_UAL_ListNode** node) override {
    if (!item) return SE_UAL_BAD_ARG;
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return SE_UAL_FAIL;
    SE_Ref<CSE_UAL_ListNode> n = NewNode(item);
    if (!n) return SE_UAL_NO_MEMORY;
    CSE_UAL_ListNode* linked = LinkBefore(std::move(n), nullptr);
    // The handle is borrowed: no reference is added for the caller, and the chain's own goes when
    // the node is removed.
    if (node) *node = linked;
    return SE_UAL_OK;
  }

  SE::SE_Result SE_Insert(const void* item, uint32_t index, ISE_UAL_ListNode** node) override {
    if (!item) return SE_UAL_BAD_ARG;
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return SE_UAL_FAIL;
    SE_Ref<CSE_UAL_ListNode> n = NewNode(item);
    if (!n) return SE_UAL_NO_MEMORY;
    // An index equal to the count appends: with 3 items, 3 is accepted and 4 refused. On refusal
    // the new node is released by its SE_Ref.
    if (index > m_count) return SE_UAL_BAD_ARG;
    CSE_UAL_ListNode* linked = LinkBefore(std::move(n), index == m_count ? nullptr : NodeAt(index));
    if (node) *node = linked;
    return SE_UAL_OK;
  }

  void* operator[](uint32_t index) const override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    // Null stands for a bad index or a failed lock; it cannot be a stored item, because null items
    // are refused on entry.
    if (!held || index >= m_count) return nullptr;
    return NodeAt(index)->m_item;
  }

  // Hands out the item under the cursor and steps on; first == 1 restarts at the head. The cursor
  // belongs to the list, so two callers walking at once would each take items from the other's
  // walk.
  SE::SE_Result SE_GetNext(void** item, uint8_t first) override {
    if (!item) return SE_UAL_BAD_ARG;
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return SE_UAL_FAIL;
    if (first == 1) m_cursor = m_head;
    if (!m_cursor) {
      *item = nullptr;
      return SE_UAL_NO_MORE;
    }
    *item = m_cursor->m_item;
    // Stepping on before returning lets the caller remove the item just received without
    // disturbing the walk.
    m_cursor = m_cursor->m_next;
    return SE_UAL_OK;
  }

  void* SE_Remove(uint32_t index) override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held || index >= m_count) return nullptr;
    CSE_UAL_ListNode* n = NodeAt(index);
    void* item = n->m_item;
    Unlink(n);
    return item;
  }

  // Compares addresses, not contents, and removes the first match from the head; later duplicates
  // stay.
  SE::SE_Result SE_Remove(const void* item) override {
    if (!item) return SE_UAL_BAD_ARG;
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return SE_UAL_NOT_FOUND;
    for (CSE_UAL_ListNode* n = m_head; n; n = n->m_next) {
      if (n->m_item == item) {
        Unlink(n);
        return SE_UAL_OK;
      }
    }
    return SE_UAL_NOT_FOUND;
  }

  SE::SE_Result SE_Remove(ISE_UAL_ListNode* node, uint8_t move) override {
    if (!node) return SE_UAL_BAD_ARG;
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return SE_UAL_FAIL;
    auto* n = static_cast<CSE_UAL_ListNode*>(node);
    // Checked before any relinking, since unlinking a node of another list would corrupt this
    // list's ends and count.
    if (n->m_owner != this) return SE_UAL_BAD_ARG;
    if (move == 1) {
      // A node already at the tail stays put, which also leaves a cursor resting on it unchanged.
      if (n == m_tail) return SE_UAL_OK;
      // Unlink's reference passes straight into LinkBefore, so the node survives the move and its
      // handle stays valid.
      LinkBefore(Unlink(n), nullptr);
      return SE_UAL_OK;
    }
    Unlink(n);
    return SE_UAL_OK;
  }

  SE::SE_Result SE_Empty() override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return SE_UAL_FAIL;
    ReleaseAll();
    return SE_UAL_OK;
  }

  uint32_t SE_Count() const override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    return held ? m_count : 0;
  }

 private:
  // Takes no lock, unlike SE_Empty.
  ~CSE_UAL_List() override { ReleaseAll(); }

  SE_Ref<CSE_UAL_ListNode> NewNode(const void* item) { return SE_Make<CSE_UAL_ListNode>(this, item); }

  // Walks from the head, so the cost grows with index. The caller must hold the lock and have
  // checked index < m_count, as the walk does not test for the end.
  CSE_UAL_ListNode* NodeAt(uint32_t index) const {
    CSE_UAL_ListNode* n = m_head;
    while (index-- > 0) n = n->m_next;
    return n;
  }

  // Links node in front of before (at the tail when before is null); the chain keeps node's reference.
  // Returns the node.
  CSE_UAL_ListNode* LinkBefore(SE_Ref<CSE_UAL_ListNode> node, CSE_UAL_ListNode* before) {
    CSE_UAL_ListNode* n = node.Detach();
    const bool wasEmpty = m_count == 0;
    n->m_next = before;
    // Without a successor the old tail becomes the predecessor, so this must be read before m_tail
    // changes below.
    n->m_prev = before ? before->m_prev : m_tail;
    if (n->m_prev)
      n->m_prev->m_next = n;
    else
      m_head = n;
    if (before)
      before->m_prev = n;
    else
      m_tail = n;
    ++m_count;
    // The first node of an empty list becomes the cursor, so a walk can start without first == 1.
    // Appending to a non-empty list whose walk has ended does not revive it.
    if (wasEmpty) m_cursor = n;
    return n;
  }

  // Takes n out of the chain, the cursor stepping past it first, and hands back the chain's reference
  // (a caller that drops it ends the node).
  SE_Ref<CSE_UAL_ListNode> Unlink(CSE_UAL_ListNode* n) {
    // Must come before the links are cleared below, or the cursor would lose the rest of the walk.
    if (m_cursor == n) m_cursor = n->m_next;
    if (n->m_prev)
      n->m_prev->m_next = n->m_next;
    else
      m_head = n->m_next;
    if (n->m_next)
      n->m_next->m_prev = n->m_prev;
    else
      m_tail = n->m_prev;
    n->m_next = n->m_prev = nullptr;
    --m_count;
    return SE_Ref<CSE_UAL_ListNode>::Adopt(n);
  }

  // Ends every node, head first.
  void ReleaseAll() {
    while (m_head) Unlink(m_head);
  }

  CSE_UAL_ListNode* m_head = nullptr;
  CSE_UAL_ListNode* m_tail = nullptr;
  CSE_UAL_ListNode* m_cursor = nullptr;
  uint32_t m_count = 0;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
};

}  // namespace

ISE_UAL_List* ISE_UAL_List::SE_CreateList() {
  SE_Ref<CSE_UAL_List> l = SE_Make<CSE_UAL_List>();
  if (l) l->Init();
  return l.Detach();
}

}  // namespace SE_UAL
