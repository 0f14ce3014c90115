#include "Json/JsonMemberIndex.h"

#include <cstring>
#include <vector>

namespace SE_Json {
namespace {

inline const char* NameOf(const _JSON_Node* label) { return label->text ? label->text : ""; }

// FNV-1a over the zero-terminated name; also gives its length.
inline uint32_t HashName(const char* s, size_t& length) {
  uint32_t h = 2166136261u;
  const char* p = s;
  for (; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
  length = static_cast<size_t>(p - s);
  return h;
}

// Objects this small are searched directly: building a table costs more than the few comparisons.
constexpr uint32_t kDirectSearchMax = 16;

}  // namespace

uint32_t SE_FirstLabels(const _JSON_Node* object, uint32_t n, const _JSON_Node** out) {
  if (!object || n == 0 || !out) return 0;
  uint32_t count = 0;
  if (n <= kDirectSearchMax) {
    for (const _JSON_Node* l = object->child; l && count < n; l = l->next) {
      const _JSON_Node* first = l;
      const char* name = NameOf(l);
      for (uint32_t i = 0; i < count; ++i) {
        const char* other = NameOf(out[i]);
        if (other[0] == name[0] && std::strcmp(other, name) == 0) {
          first = out[i];
          break;
        }
      }
      out[count++] = first;
    }
    return count;
  }
  // Open addressing over a table at least twice the member count; slots hold labels. Tables of usual size
  // stay on the stack.
  uint32_t size = 16;
  while (size < 2 * n) size <<= 1;
  struct Slot {
    const _JSON_Node* label;
    uint32_t hash;
    uint32_t length;
  };
  constexpr uint32_t kStackSlots = 128;
  Slot onStack[kStackSlots];
  std::vector<Slot> onHeap;
  Slot* table = onStack;
  if (size > kStackSlots) {
    onHeap.resize(size);
    table = onHeap.data();
  }
  for (uint32_t i = 0; i < size; ++i) table[i] = Slot{nullptr, 0, 0};
  const uint32_t mask = size - 1;
  for (const _JSON_Node* l = object->child; l && count < n; l = l->next) {
    const char* name = NameOf(l);
    size_t length = 0;
    const uint32_t h = HashName(name, length);
    const _JSON_Node* first = l;
    for (uint32_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = table[i];
      if (!s.label) {
        s = Slot{l, h, static_cast<uint32_t>(length)};
        break;
      }
      if (s.hash == h && s.length == length && std::memcmp(NameOf(s.label), name, length) == 0) {
        first = s.label;
        break;
      }
    }
    out[count++] = first;
  }
  return count;
}

}  // namespace SE_Json
