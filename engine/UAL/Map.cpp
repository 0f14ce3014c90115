#include "UAL/Map.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <utility>

#include "OSAL/Lock.h"
#include "UAL/UALResults.h"

namespace SE_UAL {

int32_t CSE_UAL_Map::CompareInt(const void* stored, const void* searched) {
  // Integer keys travel in the key pointer; only its low 32 bits are the key.
  auto a = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stored)));
  auto b = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(searched)));
  return a > b ? 1 : (a < b ? -1 : 0);
}

int32_t CSE_UAL_Map::CompareStr(const void* stored, const void* searched) {
  if (!stored || !searched) return -1;
  return std::strcmp(static_cast<const char*>(stored), static_cast<const char*>(searched));
}

namespace {

// The tree's links own the nodes; a node that leaves the tree is handed to a unique_ptr, which ends it.
struct TreeNode {
  TreeNode(const void* k, const void* v) : key(k), value(v) {}
  const void* key;
  const void* value;
  TreeNode* smaller = nullptr;  // child with smaller keys
  TreeNode* greater = nullptr;  // child with greater keys
  TreeNode* parent = nullptr;
  int32_t height = 0;           // a leaf has 0, a missing child counts -1
};

int32_t HeightOf(const TreeNode* n) { return n ? n->height : -1; }
void FixHeight(TreeNode* n) {
  int32_t a = HeightOf(n->smaller), b = HeightOf(n->greater);
  n->height = 1 + (a > b ? a : b);
}
int32_t BalanceOf(const TreeNode* n) { return HeightOf(n->smaller) - HeightOf(n->greater); }

class CSE_UAL_MapImpl final : public ISE_UAL_Map {
 public:
  explicit CSE_UAL_MapImpl(CompareFn compare) : m_compare(compare) {}
  bool Init() {
    m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
    return static_cast<bool>(m_lock);
  }

  SE::SE_Result SE_Insert(const void* key, const void* value) override {
    std::unique_ptr<TreeNode> fresh = SE_MakeUnique<TreeNode>(key, value);
    if (!fresh) return SE_UAL_NO_MEMORY;
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return SE_UAL_FAIL;
    TreeNode* parent = nullptr;
    TreeNode** link = &m_root;
    while (*link) {
      int32_t c = m_compare((*link)->key, key);
      if (c == 0) {
        (*link)->key = key;
        (*link)->value = value;
        return SE_UAL_OK;
      }
      parent = *link;
      link = c > 0 ? &parent->smaller : &parent->greater;
    }
    fresh->parent = parent;
    *link = fresh.release();  // the tree owns it now
    Rebalance(parent);
    return SE_UAL_OK;
  }

  void* SE_Remove(const void* key) override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return nullptr;
    TreeNode* n = Find(key);
    if (!n) return nullptr;
    // The node that leaves the tree: n itself when it is a leaf, else its nearest neighbour in key order,
    // whose pair is exchanged with n's first.
    TreeNode* out = n;
    if (n->greater) {
      out = n->greater;
      while (out->smaller) out = out->smaller;
    } else if (n->smaller) {
      out = n->smaller;
      while (out->greater) out = out->greater;
    }
    if (out != n) {
      std::swap(n->key, out->key);
      std::swap(n->value, out->value);
    }
    TreeNode* child = out->smaller ? out->smaller : out->greater;
    TreeNode* parent = out->parent;
    if (child) child->parent = parent;
    ReplaceChild(parent, out, child);
    void* value = const_cast<void*>(out->value);
    std::unique_ptr<TreeNode> gone(out);
    if (CleanupFn f = m_cleanup.load()) f(gone->key, gone->value);
    gone.reset();
    Rebalance(parent);
    return value;
  }

  uint8_t SE_Fetch(const void* key, void** value) const override {
    if (!value) return 0;
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return 0;
    const TreeNode* n = Find(key);
    if (!n) return 0;
    *value = const_cast<void*>(n->value);
    return 1;
  }

  SE::SE_Result SE_Reset() override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return SE_UAL_FAIL;
    DestroyTree(m_root);
    m_root = nullptr;
    return SE_UAL_OK;
  }

  void SE_RegisterCleanupCallBack(CleanupFn cleanup) override { m_cleanup.store(cleanup); }

  int32_t SE_Height() const override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    return held ? HeightOf(m_root) : -1;
  }

 private:
  ~CSE_UAL_MapImpl() override { DestroyTree(m_root); }

  TreeNode* Find(const void* key) const {
    TreeNode* n = m_root;
    while (n) {
      int32_t c = m_compare(n->key, key);
      if (c == 0) return n;
      n = c > 0 ? n->smaller : n->greater;
    }
    return nullptr;
  }

  void ReplaceChild(TreeNode* parent, TreeNode* old, TreeNode* now) {
    if (!parent)
      m_root = now;
    else if (parent->smaller == old)
      parent->smaller = now;
    else
      parent->greater = now;
  }

  // The smaller-key child rises and n goes down on the greater side.
  TreeNode* RotateTowardsGreater(TreeNode* n) {
    TreeNode* up = n->smaller;
    n->smaller = up->greater;
    if (up->greater) up->greater->parent = n;
    up->parent = n->parent;
    ReplaceChild(n->parent, n, up);
    up->greater = n;
    n->parent = up;
    FixHeight(n);
    FixHeight(up);
    return up;
  }

  // The greater-key child rises and n goes down on the smaller side.
  TreeNode* RotateTowardsSmaller(TreeNode* n) {
    TreeNode* up = n->greater;
    n->greater = up->smaller;
    if (up->smaller) up->smaller->parent = n;
    up->parent = n->parent;
    ReplaceChild(n->parent, n, up);
    up->smaller = n;
    n->parent = up;
    FixHeight(n);
    FixHeight(up);
    return up;
  }

  // Recomputes heights from n up to the root and rotates wherever a node's balance reaches +2 or -2.
  // After an insertion the first rotation restores the old subtree height, so at most one happens; after
  // a removal the walk continues, since a rotation there can shorten the subtree and unbalance an
  // ancestor.
  void Rebalance(TreeNode* n) {
    while (n) {
      FixHeight(n);
      int32_t b = BalanceOf(n);
      if (b == 2) {
        if (BalanceOf(n->smaller) < 0) RotateTowardsSmaller(n->smaller);
        n = RotateTowardsGreater(n);
      } else if (b == -2) {
        if (BalanceOf(n->greater) > 0) RotateTowardsGreater(n->greater);
        n = RotateTowardsSmaller(n);
      }
      n = n->parent;
    }
  }

  // Post-order: smaller-key subtree, greater-key subtree, node; calls the clean-up for each pair.
  void DestroyTree(TreeNode* n) {
    if (!n) return;
    DestroyTree(n->smaller);
    DestroyTree(n->greater);
    std::unique_ptr<TreeNode> gone(n);
    if (CleanupFn f = m_cleanup.load()) f(gone->key, gone->value);
  }

  const CompareFn m_compare;
  std::atomic<CleanupFn> m_cleanup{nullptr};
  TreeNode* m_root = nullptr;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
};

}  // namespace

ISE_UAL_Map* ISE_UAL_Map::SE_CreateMap(CompareFn compare, const _EMapInputType& kind) {
  if (!compare) {
    if (kind == SE_MAP_INT_KEYS)
      compare = &CSE_UAL_Map::CompareInt;
    else if (kind == SE_MAP_STRING_KEYS)
      compare = &CSE_UAL_Map::CompareStr;
    else
      return nullptr;
  }
  return SE_MakeInit<CSE_UAL_MapImpl>([&](CSE_UAL_MapImpl* made) { return made->Init(); }, compare).Detach();
}

}  // namespace SE_UAL
