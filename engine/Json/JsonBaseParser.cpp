#include "Json/JsonBaseParser.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "OSAL/Lock.h"
#include "OSAL/Memory.h"

namespace SE_Json {
namespace {

using Mem = SE_OSAL::ISE_OSAL_Memory;

// ---------------------------------------------------------------------------------------------------------
// Growable text. It starts with room for 32 bytes and grows by at least 32; beyond that it grows by half its
// capacity, so a long text (the writer's output, a long string token) is not copied over and over.

constexpr uint32_t kStringStep = 32;

_JSON_String* sNewString() {
  auto* s = static_cast<_JSON_String*>(Mem::SE_Alloc(sizeof(_JSON_String)));
  if (!s) return nullptr;
  s->text = static_cast<char*>(Mem::SE_Alloc(kStringStep + 1));
  if (!s->text) {
    Mem::SE_Free(s);
    return nullptr;
  }
  s->text[0] = 0;
  s->length = 0;
  s->capacity = kStringStep;
  return s;
}

void sFreeString(_JSON_String* s) {
  if (!s) return;
  Mem::SE_Free(s->text);
  Mem::SE_Free(s);
}

// Makes room for extra more bytes; false (text unchanged) when memory fails or the length would overflow.
bool sResizeString(_JSON_String* s, uint32_t extra) {
  if (extra > 0xfffffff0u - s->length) return false;
  uint32_t need = s->length + extra;
  if (need <= s->capacity) return true;
  uint64_t cap = static_cast<uint64_t>(need) + kStringStep;
  uint64_t grown = static_cast<uint64_t>(s->capacity) + s->capacity / 2;
  if (grown > cap) cap = grown;
  if (cap > 0xfffffff0u) cap = 0xfffffff0u;
  auto* t = static_cast<char*>(Mem::SE_Alloc(static_cast<uint32_t>(cap) + 1));
  if (!t) return false;
  Mem::SE_Memcpy(t, s->text, s->length + 1);
  Mem::SE_Free(s->text);
  s->text = t;
  s->capacity = static_cast<uint32_t>(cap);
  return true;
}

bool sConcatString(_JSON_String* s, const char* bytes, uint32_t n) {
  if (n == 0) return true;
  if (!sResizeString(s, n)) return false;
  std::memcpy(s->text + s->length, bytes, n);
  s->length += n;
  s->text[s->length] = 0;
  return true;
}

bool sAppendChar(_JSON_String* s, char c) {
  if (s->length == s->capacity && !sResizeString(s, 1)) return false;
  s->text[s->length++] = c;
  s->text[s->length] = 0;
  return true;
}

bool sConcatText(_JSON_String* s, const char* text) {
  return text ? sConcatString(s, text, static_cast<uint32_t>(std::strlen(text))) : true;
}

// Hands out the text and frees the record.
char* sUnwrapString(_JSON_String* s) {
  char* t = s->text;
  Mem::SE_Free(s);
  return t;
}

// ---------------------------------------------------------------------------------------------------------
// Node storage. Nodes come from 64 KiB slabs that each thread fills in turn: node records (8-byte aligned)
// from the front, texts (byte by byte, each with its terminator) from the end. A text too long for a slab
// gets a heap block of its own.
//
// A slab counts its live nodes with a bias: while it is the thread's current slab its count stays at
// kSlabBias minus the nodes freed so far, so it cannot reach 0; when the thread moves on (the slab is full,
// or the thread ends) it gives up the bias less the nodes it handed out. Whoever brings the count to 0, the
// filling thread or the one deleting the last node, frees the slab. Nodes find their slab through the offset
// kept in `storage`; a text in the slab goes with its node.

constexpr uint32_t kSlabSize = 64 * 1024;
constexpr uint32_t kSlabHeader = 16;
constexpr uint32_t kSlabTextMax = 4096;      // longer texts are allocated one by one
constexpr uint32_t kSlabBias = 1u << 30;
constexpr uint32_t kStoreInline = 1u << 31;  // storage: the text lies in the node's slab
constexpr uint32_t kStoreOffset = 0xffffu;   // storage: the node's offset in its slab
static_assert(kSlabSize - 1 <= kStoreOffset, "slab offsets fit the storage word");
static_assert((kStoreOffset & (kStoreInline | kJSONNodeContainer)) == 0, "storage bits");

struct Slab {
  std::atomic<uint32_t> live;
  uint32_t used;      // front: bytes of header and nodes handed out (filling thread only)
  uint32_t textFrom;  // end: where the texts handed out begin (filling thread only)
  uint32_t blocks;    // nodes handed out (filling thread only)
};
static_assert(sizeof(Slab) <= kSlabHeader, "slab header");

// Gives up the filling thread's bias; true when no node of the slab is alive any more.
bool RetireSlab(Slab* s) {
  const uint32_t give = kSlabBias - s->blocks;
  return s->live.fetch_sub(give, std::memory_order_acq_rel) == give;
}

// Emptied slabs wait in one process-wide pool, at most kSparePoolMax of them, for the next slab any thread
// needs: parsing one document after another then does not hand slabs back and forth with the heap (each
// 64 KiB free would also make the heap sort through all its small free blocks).
constexpr uint32_t kSparePoolMax = 32;

class SparePool {
 public:
  Slab* Take() {
    SE_OSAL::SE_LockGuard g(m_mutex);
    Slab* s = m_first;
    if (s) {
      m_first = *reinterpret_cast<Slab**>(s);
      --m_count;
    }
    return s;
  }
  // Keeps s, or frees it when the pool is full.
  void Give(Slab* s) {
    s->~Slab();
    {
      SE_OSAL::SE_LockGuard g(m_mutex);
      if (m_count < kSparePoolMax) {
        *reinterpret_cast<Slab**>(s) = m_first;
        m_first = s;
        ++m_count;
        return;
      }
    }
    Mem::SE_Free(s);
  }

 private:
  SE_OSAL::SE_Mutex m_mutex;
  Slab* m_first = nullptr;
  uint32_t m_count = 0;
};

// Never destroyed: a thread that outlives main (a connection thread ending during the program's exit) still
// hands its slab back from its thread-local cache after the static destructors have run.
SparePool& Spares() {
  static SparePool* const pool = new SparePool;
  return *pool;
}

struct SlabCache {
  Slab* current = nullptr;
  ~SlabCache() {
    if (current && RetireSlab(current)) Spares().Give(current);
    current = nullptr;
  }
};
thread_local SlabCache t_slabs;

void ReleaseSlabBlocks(Slab* s, uint32_t n) {
  if (s->live.fetch_sub(n, std::memory_order_acq_rel) == n) Spares().Give(s);
}

// The thread's slab with room for a node of nodeSize bytes (a multiple of 8) and textSize bytes of text;
// null when memory fails.
Slab* SlabWithRoom(uint32_t nodeSize, uint32_t textSize) {
  SlabCache& cache = t_slabs;
  Slab* s = cache.current;
  if (s && s->used + nodeSize + textSize <= s->textFrom) return s;
  if (s && RetireSlab(s)) {
    s->~Slab();  // every node is gone already: the slab is filled again from the start
  } else if (!(s = Spares().Take())) {
    s = static_cast<Slab*>(Mem::SE_Alloc(kSlabSize));
    if (!s) {
      cache.current = nullptr;
      return nullptr;
    }
  }
  new (s) Slab{};
  s->live.store(kSlabBias, std::memory_order_relaxed);
  s->used = kSlabHeader;
  s->textFrom = kSlabSize;
  s->blocks = 0;
  cache.current = s;
  return s;
}

inline Slab* SlabOf(const _JSON_Node* n) {
  return reinterpret_cast<Slab*>(const_cast<char*>(reinterpret_cast<const char*>(n)) - (n->storage & kStoreOffset));
}

// Copies n bytes; texts are mostly a few bytes long, for which a call to memcpy costs more than the copy.
inline void CopyText(char* to, const char* from, uint32_t n) {
  if (n >= 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// A zeroed node of that kind (a container record for objects and arrays); with bytes (may be empty), a
// zero-terminated copy of n bytes as its text.
_JSON_Node* NewNode(EJSON_DataType type, const char* bytes, uint32_t n) {
  const bool withText = bytes != nullptr;
  if (withText && n > 0xffffff00u) return nullptr;
  const bool container = type == EJSONType_Object || type == EJSONType_Array;
  const uint32_t nodeSize =
      container ? (sizeof(_JSON_Container) + 7u) & ~7u : static_cast<uint32_t>(sizeof(_JSON_Node));
  const bool textInSlab = withText && n < kSlabTextMax;
  char* heapText = nullptr;
  if (withText && !textInSlab && !(heapText = static_cast<char*>(Mem::SE_Alloc(n + 1)))) return nullptr;
  Slab* s = SlabWithRoom(nodeSize, textInSlab ? n + 1 : 0);
  if (!s) {
    Mem::SE_Free(heapText);
    return nullptr;
  }
  auto* node = reinterpret_cast<_JSON_Node*>(reinterpret_cast<char*>(s) + s->used);
  node->type = type;
  node->storage = s->used | (container ? kJSONNodeContainer : 0u);
  node->text = nullptr;
  node->next = node->parent = node->child = nullptr;
  if (container) {
    auto* c = static_cast<_JSON_Container*>(node);
    c->lastChild = nullptr;
    c->completed = 0;
  }
  s->used += nodeSize;
  s->blocks++;
  if (withText) {
    char* t = heapText;
    if (textInSlab) {
      s->textFrom -= n + 1;
      t = reinterpret_cast<char*>(s) + s->textFrom;
      node->storage |= kStoreInline;
    }
    CopyText(t, bytes, n);
    t[n] = 0;
    node->text = t;
  }
  return node;
}

// NewNode for a scalar whose text is short (a number of an integer run): when the thread's slab has room,
// the node and its text are placed there in line, as NewNode would place them; otherwise NewNode does it.
inline _JSON_Node* NewShortTextNode(EJSON_DataType type, const char* bytes, uint32_t n) {
  constexpr uint32_t nodeSize = static_cast<uint32_t>(sizeof(_JSON_Node));
  Slab* s = t_slabs.current;
  if (!s || n >= kSlabTextMax || s->used + nodeSize + n + 1 > s->textFrom) return NewNode(type, bytes, n);
  auto* node = reinterpret_cast<_JSON_Node*>(reinterpret_cast<char*>(s) + s->used);
  node->type = type;
  node->storage = s->used | kStoreInline;
  node->next = node->parent = node->child = nullptr;
  s->used += nodeSize;
  s->blocks++;
  s->textFrom -= n + 1;
  char* t = reinterpret_cast<char*>(s) + s->textFrom;
  CopyText(t, bytes, n);
  t[n] = 0;
  node->text = t;
  return node;
}

inline void FreeText(_JSON_Node* n) {
  if (n->text && !(n->storage & kStoreInline)) Mem::SE_Free(n->text);
  n->text = nullptr;
  n->storage &= ~kStoreInline;
}

// Frees nodes one after another, handing slab blocks back in runs (one count change per run of nodes in
// the same slab). A slab may go the moment its count reaches 0, so a node is freed only when nothing will
// read it again.
class NodeReleaser {
 public:
  ~NodeReleaser() { Flush(); }
  void Free(_JSON_Node* n) {
    if (n->text && !(n->storage & kStoreInline)) Mem::SE_Free(n->text);
    Slab* s = SlabOf(n);
    if (s != m_slab) {
      Flush();
      m_slab = s;
    }
    ++m_count;
  }
  void Flush() {
    if (m_slab) ReleaseSlabBlocks(m_slab, m_count);
    m_slab = nullptr;
    m_count = 0;
  }

 private:
  Slab* m_slab = nullptr;
  uint32_t m_count = 0;
};

void FreeNode(_JSON_Node* n) {
  NodeReleaser r;
  r.Free(n);
}

// ---------------------------------------------------------------------------------------------------------
// Tokenizer states. Literals: kLexLiteral + 16 * literal + letters matched. Strings: inside, after a
// backslash, after "\u" with k hexadecimal digits read. Numbers: one state per position of the grammar.
// Every state from kLexString up is inside a token that has text.

enum : uint32_t {
  kLexIdle = 0,
  kLexLiteral = 0x100,
  kLexString = 0x200,
  kLexStringEscape = 0x201,
  kLexStringUnicode = 0x210,  // + digits read (0-3)
  kLexNumMinus = 0x300,       // '-' read
  kLexNumZero = 0x301,        // leading '0' read
  kLexNumInt = 0x302,         // in the integer part
  kLexNumDot = 0x303,         // '.' read, a digit must follow
  kLexNumFrac = 0x304,        // in the fraction
  kLexNumE = 0x305,           // 'e' or 'E' read
  kLexNumESign = 0x306,       // exponent sign read, a digit must follow
  kLexNumExp = 0x307,         // in the exponent
};

const char* const kLiteralWords[3] = {"true", "false", "null"};
const int32_t kLiteralTokens[3] = {JSON_TOKEN_TRUE, JSON_TOKEN_FALSE, JSON_TOKEN_NULL};

inline bool IsSpace(uint8_t c) { return c == 0x20 || c == 0x09 || c == 0x0a || c == 0x0d; }
inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
inline bool IsHex(uint8_t c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Raw bytes kept inside a string: 0x07, 0x0A, 0x0D and everything from 0x20 up except the quote and the
// backslash, which end the plain run.
inline bool IsPlainStringByte(uint8_t c) {
  return (c >= 0x20 && c != '"' && c != '\\') || c == 0x07 || c == 0x0a || c == 0x0d;
}

// The end of the run of plain string bytes that starts at p, sixteen bytes at a time where it can.
inline const char* SkipPlainString(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i control = _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80));
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                      _mm_cmplt_epi8(_mm_xor_si128(v, flip), control));
    const int mask = _mm_movemask_epi8(stop);
    if (mask == 0) {
      p += 16;
      continue;
    }
    p += __builtin_ctz(static_cast<unsigned>(mask));
    if (!IsPlainStringByte(static_cast<uint8_t>(*p))) return p;
    ++p;  // one of the control bytes a string may hold raw
  }
#endif
  while (p < end && IsPlainStringByte(static_cast<uint8_t>(*p))) ++p;
  return p;
}

// Where a string or number token's text is found once the token is complete.
struct TokenText {
  const char* bytes = nullptr;
  uint32_t length = 0;
};

// The tokenizer proper. A string or number token that lies wholly inside the chunk is not copied: *span
// points at its bytes in the chunk. A token still open when the chunk ends has the part read so far
// appended to *text; when it completes in a later chunk the rest is appended and *span points at *text.
int32_t Lex(const char* buffer, const char* end, const char** position, uint32_t* lexerState,
            _JSON_String** text, TokenText* span) {
  const char* p = *position ? *position : buffer;
  const char* start = p;  // first byte of this chunk's part of the current token's text
  const char* textEnd = nullptr;
  int32_t token = JSON_TOKEN_MORE;
  for (;;) {
    uint32_t st = *lexerState;
    if (st == kLexIdle) {
      while (p < end && IsSpace(static_cast<uint8_t>(*p))) ++p;
      if (p == end) break;
      const uint8_t c = static_cast<uint8_t>(*p);
      switch (c) {
        case '{': ++p; token = JSON_TOKEN_OBJECT_OPEN; break;
        case '}': ++p; token = JSON_TOKEN_OBJECT_CLOSE; break;
        case '[': ++p; token = JSON_TOKEN_ARRAY_OPEN; break;
        case ']': ++p; token = JSON_TOKEN_ARRAY_CLOSE; break;
        case ':': ++p; token = JSON_TOKEN_COLON; break;
        case ',': ++p; token = JSON_TOKEN_COMMA; break;
        case 't': ++p; *lexerState = kLexLiteral + 0 * 16 + 1; continue;
        case 'f': ++p; *lexerState = kLexLiteral + 1 * 16 + 1; continue;
        case 'n': ++p; *lexerState = kLexLiteral + 2 * 16 + 1; continue;
        case '"': {
          ++p;
          start = p;
          // The common case first: a string without escapes that ends in this chunk.
          const char* q = SkipPlainString(p, end);
          if (q < end && *q == '"') {
            textEnd = q;
            p = q + 1;
            token = JSON_TOKEN_STRING;
            break;
          }
          p = q;
          *lexerState = kLexString;
          continue;
        }
        default:
          if (c == '-' || IsDigit(c)) {
            start = p;
            ++p;
            if (c == '-') {
              *lexerState = kLexNumMinus;
            } else if (c == '0') {
              *lexerState = kLexNumZero;
            } else {
              while (p < end && IsDigit(static_cast<uint8_t>(*p))) ++p;
              // The common case first: a whole integer followed by its delimiter in this chunk.
              if (p < end) {
                const uint8_t d = static_cast<uint8_t>(*p);
                if (d == ',' || d == ']' || d == '}') {
                  textEnd = p;
                  token = JSON_TOKEN_NUMBER;
                  break;
                }
                if (IsSpace(d)) {
                  textEnd = p;
                  ++p;
                  token = JSON_TOKEN_NUMBER;
                  break;
                }
              }
              *lexerState = kLexNumInt;
            }
            continue;
          }
          token = JSON_TOKEN_ILLEGAL;
          break;
      }
      break;
    }
    if (p == end) break;
    const uint8_t c = static_cast<uint8_t>(*p);

    if (st >= kLexLiteral && st < kLexString) {
      uint32_t which = (st - kLexLiteral) / 16, matched = (st - kLexLiteral) % 16;
      const char* word = kLiteralWords[which];
      if (c != static_cast<uint8_t>(word[matched])) { token = JSON_TOKEN_ILLEGAL; break; }
      ++p;
      ++matched;
      if (word[matched] == 0) {
        *lexerState = kLexIdle;
        token = kLiteralTokens[which];
        break;
      }
      *lexerState = kLexLiteral + which * 16 + matched;
      continue;
    }

    if (st == kLexString) {
      p = SkipPlainString(p, end);
      if (p == end) break;
      if (*p == '"') {
        textEnd = p;
        ++p;
        *lexerState = kLexIdle;
        token = JSON_TOKEN_STRING;
        break;
      }
      if (*p == '\\') {
        ++p;
        *lexerState = kLexStringEscape;
        continue;
      }
      token = JSON_TOKEN_ILLEGAL;  // a control byte other than 0x07, 0x0A, 0x0D (tab and zero included)
      break;
    }
    if (st == kLexStringEscape) {
      if (c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't') {
        *lexerState = kLexString;
      } else if (c == 'u') {
        *lexerState = kLexStringUnicode;
      } else {
        token = JSON_TOKEN_ILLEGAL;
        break;
      }
      ++p;
      continue;
    }
    if (st >= kLexStringUnicode && st < kLexStringUnicode + 4) {
      if (!IsHex(c)) { token = JSON_TOKEN_ILLEGAL; break; }
      ++p;
      *lexerState = st + 1 == kLexStringUnicode + 4 ? kLexString : st + 1;
      continue;
    }

    // Numbers.
    uint32_t next = 0;
    bool finish = false;
    switch (st) {
      case kLexNumMinus:
        if (c == '0') next = kLexNumZero;
        else if (IsDigit(c)) next = kLexNumInt;
        break;
      case kLexNumZero:
        if (IsDigit(c) && c != '0') next = kLexNumInt;
        else if (c == '.') next = kLexNumDot;
        else if (c == 'e' || c == 'E') next = kLexNumE;
        else finish = true;
        break;
      case kLexNumInt:
      case kLexNumFrac:
      case kLexNumExp:
        if (IsDigit(c)) next = st;
        else if (c == '.' && st == kLexNumInt) next = kLexNumDot;
        else if ((c == 'e' || c == 'E') && st != kLexNumExp) next = kLexNumE;
        else finish = true;
        break;
      case kLexNumDot:
        if (IsDigit(c)) next = kLexNumFrac;
        break;
      case kLexNumE:
        if (c == '+' || c == '-') next = kLexNumESign;
        else if (IsDigit(c)) next = kLexNumExp;
        break;
      case kLexNumESign:
        if (IsDigit(c)) next = kLexNumExp;
        break;
      default:
        token = JSON_TOKEN_ILLEGAL;  // unknown state: cannot happen
        break;
    }
    if (token != JSON_TOKEN_MORE) break;
    if (finish) {
      // A complete number ends only at a delimiter: white space is consumed, ',' ']' '}' are left for the
      // next token.
      if (IsSpace(c)) {
        textEnd = p;
        ++p;
      } else if (c != ',' && c != ']' && c != '}') {
        token = JSON_TOKEN_ILLEGAL;
        break;
      } else {
        textEnd = p;
      }
      *lexerState = kLexIdle;
      token = JSON_TOKEN_NUMBER;
      break;
    }
    if (next == 0) { token = JSON_TOKEN_ILLEGAL; break; }
    ++p;
    if (next == kLexNumInt || next == kLexNumFrac || next == kLexNumExp) {
      while (p < end && IsDigit(static_cast<uint8_t>(*p))) ++p;
    }
    *lexerState = next;
  }

  if (token == JSON_TOKEN_MORE && *lexerState >= kLexString) {
    // The chunk ends inside a token: keep what this chunk holds of it.
    if (!*text && !(*text = sNewString())) {
      token = JSON_TOKEN_NO_MEMORY;
    } else if (!sConcatString(*text, start, static_cast<uint32_t>(p - start))) {
      token = JSON_TOKEN_NO_MEMORY;
    }
  } else if (token == JSON_TOKEN_STRING || token == JSON_TOKEN_NUMBER) {
    const uint32_t n = static_cast<uint32_t>(textEnd - start);
    if (*text && (*text)->length) {
      if (!sConcatString(*text, start, n)) {
        token = JSON_TOKEN_NO_MEMORY;
      } else {
        span->bytes = (*text)->text;
        span->length = (*text)->length;
      }
    } else {
      span->bytes = start;
      span->length = n;
    }
  }
  *position = p;
  return token;
}

}  // namespace

int32_t sParse(const char* buffer, const char* end, const char** position, uint32_t* lexerState,
               _JSON_String** text) {
  TokenText span;
  int32_t token = Lex(buffer, end, position, lexerState, text, &span);
  if ((token == JSON_TOKEN_STRING || token == JSON_TOKEN_NUMBER) && (!*text || span.bytes != (*text)->text)) {
    // This entry hands every token's text over in *text.
    if (!*text && !(*text = sNewString())) return JSON_TOKEN_NO_MEMORY;
    if (!sConcatString(*text, span.bytes, span.length)) return JSON_TOKEN_NO_MEMORY;
  }
  return token;
}

// ---------------------------------------------------------------------------------------------------------
// Nodes and tree helpers.

_JSON_Node* SE_CreateJSONValue(EJSON_DataType type) { return NewNode(type, nullptr, 0); }

bool SE_SetJSONNodeText(_JSON_Node* node, const char* bytes, uint32_t n) {
  if (!node || n == 0xffffffffu) return false;
  auto* t = static_cast<char*>(Mem::SE_Alloc(n + 1));
  if (!t) return false;
  if (n) std::memcpy(t, bytes, n);
  t[n] = 0;
  FreeText(node);
  node->text = t;
  return true;
}

void SE_ClearJSONNodeText(_JSON_Node* node) {
  if (node) FreeText(node);
}

namespace {
_JSON_Node* CreateWithText(EJSON_DataType type, const char* text) {
  return NewNode(type, text ? text : "", text ? static_cast<uint32_t>(std::strlen(text)) : 0);
}

bool IsScalar(EJSON_DataType t) {
  return t == EJSONType_String || t == EJSONType_Number || t == EJSONType_True || t == EJSONType_False ||
         t == EJSONType_Null;
}
}  // namespace
_JSON_Node* SE_CreateJSONString(const char* text) { return CreateWithText(EJSONType_String, text); }
_JSON_Node* SE_CreateJSONNumber(const char* text) { return CreateWithText(EJSONType_Number, text); }

namespace {
// Whether child may hang under parent by kind.
bool KindsFit(const _JSON_Node* parent, const _JSON_Node* child) {
  switch (parent->type) {
    case EJSONType_Object:
      return child->type == EJSONType_String;
    case EJSONType_String:
    case EJSONType_Array:
      return child->type == EJSONType_Object || child->type == EJSONType_Array ||
             (IsScalar(child->type) && !child->child);
    default:
      return false;
  }
}

void LinkChild(_JSON_Node* parent, _JSON_Node* child) {
  child->parent = parent;
  child->next = nullptr;
  if (_JSON_Container* c = SE_JSONContainer(parent)) {
    if (c->lastChild) c->lastChild->next = child;
    else parent->child = child;
    c->lastChild = child;
    return;
  }
  // A label (or another string given children): it holds one, rarely more.
  if (!parent->child) {
    parent->child = child;
    return;
  }
  _JSON_Node* last = parent->child;
  while (last->next) last = last->next;
  last->next = child;
}

// The parser links only nodes it has just made, so no cycle check is needed (it would cost a walk to the
// root for every node).
int32_t ParserLink(_JSON_Node* parent, _JSON_Node* child) {
  if (!KindsFit(parent, child)) return JSON_RESULT_BAD_STRUCTURE;
  LinkChild(parent, child);
  return JSON_RESULT_SUCCESS;
}
}  // namespace

int32_t SE_InsertChild(_JSON_Node* parent, _JSON_Node* child) {
  if (!parent || !child || child->parent) return JSON_RESULT_BAD_STRUCTURE;
  for (const _JSON_Node* a = parent; a; a = a->parent) {
    if (a == child) return JSON_RESULT_BAD_STRUCTURE;
  }
  if (!KindsFit(parent, child)) return JSON_RESULT_BAD_STRUCTURE;
  LinkChild(parent, child);
  return JSON_RESULT_SUCCESS;
}

int32_t SE_InsertPair(_JSON_Node* object, const char* label, _JSON_Node* value) {
  if (!object || object->type != EJSONType_Object || !value || value->parent) return JSON_RESULT_BAD_STRUCTURE;
  if (!(value->type == EJSONType_Object || value->type == EJSONType_Array ||
        (IsScalar(value->type) && !value->child))) {
    return JSON_RESULT_BAD_STRUCTURE;
  }
  for (const _JSON_Node* a = object; a; a = a->parent) {
    if (a == value) return JSON_RESULT_BAD_STRUCTURE;
  }
  _JSON_Node* l = SE_CreateJSONString(label);
  if (!l) return JSON_RESULT_NO_MEMORY;
  LinkChild(l, value);
  LinkChild(object, l);
  return JSON_RESULT_SUCCESS;
}

_JSON_Node* SE_FindFirst_JSONNode(const _JSON_Node* object, const char* label) {
  if (!object || !label) return nullptr;
  for (_JSON_Node* c = object->child; c; c = c->next) {
    if (std::strcmp(c->text ? c->text : "", label) == 0) return c;
  }
  return nullptr;
}

void SE_DeleteJSONTree(_JSON_Node* root) {
  if (!root) return;
  if (_JSON_Node* p = root->parent) {
    // The predecessor is found from the first child (nodes are linked one way).
    _JSON_Node* before = nullptr;
    for (_JSON_Node* c = p->child; c && c != root; c = c->next) before = c;
    if (before) before->next = root->next;
    else p->child = root->next;
    if (_JSON_Container* c = SE_JSONContainer(p); c && c->lastChild == root) c->lastChild = before;
    root->parent = root->next = nullptr;
  }
  // Children before their parent, siblings in document order (close to the order the nodes were
  // allocated in), without writing any link: a node is freed once its subtree is gone, and the walk reads
  // only nodes not yet freed (a sibling, or the parent whose pointer was read before the free).
  NodeReleaser release;
  _JSON_Node* n = root;
  while (n->child) n = n->child;
  for (;;) {
    _JSON_Node* next = n->next;
    _JSON_Node* parent = n->parent;
    const bool last = n == root;
    release.Free(n);
    if (last) break;
    if (next) {
      n = next;
      while (n->child) n = n->child;
    } else {
      n = parent;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Parser.

sJSONParsingContext* SE_InitJSONParser(sJSONParsingContext* ctx) {
  if (ctx) std::memset(ctx, 0, sizeof(*ctx));
  return ctx;
}

void SE_ReleaseJSONParserText(sJSONParsingContext* ctx) {
  if (!ctx) return;
  sFreeString(ctx->lexerText);
  ctx->lexerText = nullptr;
}

_JSON_Node* SE_JSONContextRoot(const sJSONParsingContext* ctx) {
  if (!ctx || !ctx->cursor) return nullptr;
  _JSON_Node* n = ctx->cursor;
  while (n->parent) n = n->parent;
  return n;
}

namespace {

constexpr int32_t kStateStart = 0, kStateObjectOpen = 1, kStateFirstMember = 2, kStateMemberDone = 3,
                  kStateNextMember = 4, kStateColon = 5, kStateMemberValue = 6, kStateArrayOpen = 7,
                  kStateElement = 8, kStateElementDone = 9, kStateComplete = 99;

// The member value of the label under the cursor is complete: back to the label's object, count it.
int32_t MemberComplete(sJSONParsingContext* ctx, _JSON_Node* label) {
  _JSON_Node* obj = label->parent;
  if (!obj || obj->type != EJSONType_Object) return JSON_RESULT_BAD_STRUCTURE;
  ctx->cursor = obj;
  if (_JSON_Container* c = SE_JSONContainer(obj)) c->completed++;
  ctx->state = kStateMemberDone;
  return 0;
}

int32_t CloseObject(sJSONParsingContext* ctx) {
  _JSON_Node* obj = ctx->cursor;
  _JSON_Node* parent = obj->parent;
  if (ctx->arrayDepth == 1 && parent && parent->type == EJSONType_Array) {
    if (!ctx->batchFirstItem) ctx->batchFirstItem = obj;
    ctx->batchCount++;
  }
  ctx->depth--;
  if (!parent) {
    ctx->state = kStateComplete;
    return 0;
  }
  if (_JSON_Container* c = SE_JSONContainer(parent)) c->completed++;
  if (parent->type == EJSONType_Array) {
    ctx->cursor = parent;
    ctx->state = kStateElementDone;
    return 0;
  }
  if (parent->type == EJSONType_String) return MemberComplete(ctx, parent);
  return JSON_RESULT_BAD_STRUCTURE;
}

int32_t CloseArray(sJSONParsingContext* ctx) {
  _JSON_Node* arr = ctx->cursor;
  _JSON_Node* parent = arr->parent;
  ctx->arrayDepth--;
  ctx->depth--;
  if (!parent) {
    ctx->state = kStateComplete;
    return 0;
  }
  if (parent->type == EJSONType_Array) {
    ctx->cursor = parent;
    ctx->state = kStateElementDone;
    return 0;
  }
  if (parent->type == EJSONType_String) return MemberComplete(ctx, parent);
  return JSON_RESULT_BAD_STRUCTURE;
}

// A new object or array: the root when there is no cursor, else a child of the cursor.
int32_t OpenContainer(sJSONParsingContext* ctx, EJSON_DataType type) {
  _JSON_Node* n = SE_CreateJSONValue(type);
  if (!n) return JSON_RESULT_NO_MEMORY;
  if (ctx->cursor && ParserLink(ctx->cursor, n) != JSON_RESULT_SUCCESS) {
    FreeNode(n);
    return JSON_RESULT_INTERNAL;
  }
  ctx->cursor = n;
  ctx->depth++;
  if (type == EJSONType_Array) {
    ctx->arrayDepth++;
    ctx->state = kStateElement;
  } else {
    ctx->state = kStateFirstMember;
  }
  return 0;
}

// A scalar node for a value token; strings and numbers take the token text, which is then consumed.
_JSON_Node* ScalarFromToken(sJSONParsingContext* ctx, int32_t token, const TokenText& span) {
  EJSON_DataType type;
  switch (token) {
    case JSON_TOKEN_TRUE: type = EJSONType_True; break;
    case JSON_TOKEN_FALSE: type = EJSONType_False; break;
    case JSON_TOKEN_NULL: type = EJSONType_Null; break;
    case JSON_TOKEN_STRING: type = EJSONType_String; break;
    default: type = EJSONType_Number; break;
  }
  const bool withText = type == EJSONType_String || type == EJSONType_Number;
  _JSON_Node* n = NewNode(type, withText ? (span.bytes ? span.bytes : "") : nullptr, span.length);
  if (withText && ctx->lexerText) {
    // The gathering buffer of tokens split over chunks is kept for the next one.
    ctx->lexerText->length = 0;
    ctx->lexerText->text[0] = 0;
  }
  return n;
}

// Makes the scalar node of a value token and links it under the cursor; 0, or the parse result to return.
int32_t LinkScalar(sJSONParsingContext* ctx, int32_t token, const TokenText& span, _JSON_Node*& node) {
  node = ScalarFromToken(ctx, token, span);
  if (!node) return JSON_RESULT_NO_MEMORY;
  if (ParserLink(ctx->cursor, node) != JSON_RESULT_SUCCESS) {
    FreeNode(node);
    node = nullptr;
    return JSON_RESULT_INTERNAL;
  }
  return 0;
}

inline bool IsValueToken(int32_t t) {
  return t == JSON_TOKEN_TRUE || t == JSON_TOKEN_FALSE || t == JSON_TOKEN_NULL || t == JSON_TOKEN_STRING ||
         t == JSON_TOKEN_NUMBER;
}

// Inside an array, between tokens: reads the common run of integer elements and their commas in one
// loop (no token state kept between them), and stops, with pos and the state where the general reader
// takes over, at anything else: another kind of element, a number with a fraction or an exponent, a number
// that a chunk cuts off, the closing bracket, an unexpected byte. 0, or the parse result to return.
int32_t ElementRun(sJSONParsingContext* ctx, const char*& pos, const char* end) {
  _JSON_Container* arr = SE_JSONContainer(ctx->cursor);
  if (!arr || arr->type != EJSONType_Array) return 0;
  const char* p = pos;
  int32_t state = ctx->state;
  int32_t result = 0;
  for (;;) {
    while (p < end && IsSpace(static_cast<uint8_t>(*p))) ++p;
    if (p == end) break;
    if (state == kStateElementDone) {
      if (*p != ',') break;
      ++p;
      state = kStateElement;
      continue;
    }
    // An integer without a leading zero, as the tokenizer reads it: it ends at a delimiter.
    const char* q = p;
    if (*q == '-') ++q;
    if (q == end || *q < '1' || *q > '9') break;
    ++q;
    while (q < end && IsDigit(static_cast<uint8_t>(*q))) ++q;
    if (q == end) break;
    const uint8_t d = static_cast<uint8_t>(*q);
    const bool space = IsSpace(d);
    if (!space && d != ',' && d != ']' && d != '}') break;
    _JSON_Node* n = NewShortTextNode(EJSONType_Number, p, static_cast<uint32_t>(q - p));
    // The token is read whatever becomes of its node, as the general reader leaves it.
    p = space ? q + 1 : q;
    if (!n) {
      result = JSON_RESULT_NO_MEMORY;
      break;
    }
    n->parent = arr;
    if (arr->lastChild) arr->lastChild->next = n;
    else arr->child = n;
    arr->lastChild = n;
    state = kStateElementDone;
  }
  pos = p;
  ctx->position = p;
  ctx->state = state;
  return result;
}

}  // namespace

int32_t SE_Parse_JSON_Fragment(sJSONParsingContext* ctx, const char* buffer, uint32_t length) {
  if (!ctx || (!buffer && length)) return JSON_RESULT_INTERNAL;
  const char* const end = buffer + length;
  const char* pos = buffer;
  for (;;) {
    if (pos == end) {
      ctx->position = nullptr;
      return ctx->state == kStateComplete ? JSON_RESULT_COMPLETE : JSON_RESULT_INCOMPLETE;
    }
    ctx->position = pos;
    int32_t r = 0;
    if (ctx->state == kStateObjectOpen) {
      if ((r = OpenContainer(ctx, EJSONType_Object)) != 0) return r;
      continue;
    }
    if (ctx->state == kStateArrayOpen) {
      if ((r = OpenContainer(ctx, EJSONType_Array)) != 0) return r;
      continue;
    }

    if ((ctx->state == kStateElement || ctx->state == kStateElementDone) && ctx->lexerState == kLexIdle) {
      if ((r = ElementRun(ctx, pos, end)) != 0) return r;
      if (pos == end) continue;
    }

    const int32_t state = ctx->state;
    TokenText span;
    const int32_t token = Lex(buffer, end, &pos, &ctx->lexerState, &ctx->lexerText, &span);
    ctx->position = pos;
    if (token == JSON_TOKEN_MORE) {
      // Before the document, a chunk that ends after whitespace (or inside a first token) waits for the
      // next one like an empty chunk: where the network cuts a body must not decide its fate.
      ctx->position = nullptr;
      return state == kStateComplete ? JSON_RESULT_COMPLETE : JSON_RESULT_INCOMPLETE;
    }
    if (token == JSON_TOKEN_ILLEGAL) {
      return (state == kStateNextMember || state == kStateMemberValue || state == kStateElement)
                 ? JSON_RESULT_ILLEGAL_CHAR
                 : JSON_RESULT_MALFORMED;
    }
    if (token == JSON_TOKEN_NO_MEMORY) {
      return (state == kStateMemberValue || state == kStateComplete) ? JSON_RESULT_NO_MEMORY : JSON_RESULT_MALFORMED;
    }
    // Opening one more object or array beyond the bound makes the document malformed.
    if ((token == JSON_TOKEN_OBJECT_OPEN || token == JSON_TOKEN_ARRAY_OPEN) && ctx->depth >= kJSONMaxNesting) {
      return JSON_RESULT_MALFORMED;
    }

    switch (state) {
      case kStateStart:
        if (token == JSON_TOKEN_OBJECT_OPEN) ctx->state = kStateObjectOpen;
        else if (token == JSON_TOKEN_ARRAY_OPEN) ctx->state = kStateArrayOpen;
        else return JSON_RESULT_MALFORMED;
        break;
      case kStateFirstMember:
      case kStateNextMember:
        if (token == JSON_TOKEN_STRING) {
          _JSON_Node* label = nullptr;
          if ((r = LinkScalar(ctx, token, span, label)) != 0) return r;
          ctx->cursor = label;
          ctx->state = kStateColon;
        } else if (token == JSON_TOKEN_OBJECT_CLOSE && state == kStateFirstMember) {
          if ((r = CloseObject(ctx)) != 0) return r;
        } else {
          return JSON_RESULT_MALFORMED;
        }
        break;
      case kStateMemberDone:
      case kStateElementDone: {
        // After a member of an object or an element of an array: a comma for the next, or the close.
        const bool member = state == kStateMemberDone;
        const int32_t close = member ? JSON_TOKEN_OBJECT_CLOSE : JSON_TOKEN_ARRAY_CLOSE;
        if (token == JSON_TOKEN_COMMA) ctx->state = member ? kStateNextMember : kStateElement;
        else if (token == close) r = member ? CloseObject(ctx) : CloseArray(ctx);
        else return JSON_RESULT_MALFORMED;
        if (r) return r;
        break;
      }
      case kStateColon:
        if (token != JSON_TOKEN_COLON) return JSON_RESULT_MALFORMED;
        ctx->state = kStateMemberValue;
        break;
      case kStateMemberValue:
      case kStateElement: {
        // A member's value and an array's element are taken alike; only an element may be the array's close.
        const bool member = state == kStateMemberValue;
        if (IsValueToken(token)) {
          _JSON_Node* v = nullptr;
          if ((r = LinkScalar(ctx, token, span, v)) != 0) return r;
          if (!member) ctx->state = kStateElementDone;
          else if ((r = MemberComplete(ctx, ctx->cursor)) != 0) return r;
        } else if (token == JSON_TOKEN_OBJECT_OPEN) {
          ctx->state = kStateObjectOpen;
        } else if (token == JSON_TOKEN_ARRAY_OPEN) {
          ctx->state = kStateArrayOpen;
        } else if (token == JSON_TOKEN_ARRAY_CLOSE && !member) {
          if ((r = CloseArray(ctx)) != 0) return r;
        } else {
          return JSON_RESULT_MALFORMED;
        }
        break;
      }
      case kStateComplete:
        return JSON_RESULT_MALFORMED;
      default:
        return JSON_RESULT_INTERNAL;
    }
  }
}

int32_t SE_Parse_JSON_Complete(_JSON_Node** root, const char* text, uint32_t length) {
  if (!root || (!text && length)) return JSON_RESULT_INTERNAL;
  *root = nullptr;
  sJSONParsingContext ctx;
  SE_InitJSONParser(&ctx);
  int32_t r = SE_Parse_JSON_Fragment(&ctx, text, length);
  // A whole text that ends before its document has begun (whitespace only) is malformed.
  if (r == JSON_RESULT_INCOMPLETE && ctx.state == kStateStart && length > 0) r = JSON_RESULT_MALFORMED;
  SE_ReleaseJSONParserText(&ctx);
  _JSON_Node* tree = SE_JSONContextRoot(&ctx);
  if (r == JSON_RESULT_COMPLETE) {
    *root = tree;
    return JSON_RESULT_SUCCESS;
  }
  SE_DeleteJSONTree(tree);
  return r;
}

int32_t SE_Parse_JSON_Complete(_JSON_Node** root, const char* text) {
  return SE_Parse_JSON_Complete(root, text, text ? static_cast<uint32_t>(std::strlen(text)) : 0);
}

// ---------------------------------------------------------------------------------------------------------
// Writer: depth-first in child order, walking the links instead of recursing.

namespace {
inline bool IsLabel(const _JSON_Node* n) {
  return n->type == EJSONType_String && (!n->parent || n->parent->type == EJSONType_Object);
}
}  // namespace

int32_t SE_ConvertTreeToString(const _JSON_Node* root, char** text, uint32_t* length) {
  if (!root || !text) return JSON_RESULT_INTERNAL;
  _JSON_String* out = sNewString();
  if (!out) return JSON_RESULT_NO_MEMORY;
  int32_t result = JSON_RESULT_SUCCESS;
  bool ok = true;
  const _JSON_Node* n = root;
  for (;;) {
    // Enter n.
    if (n != root && n->parent && n->parent->child != n) ok = ok && sAppendChar(out, ',');
    bool descend = false;
    switch (n->type) {
      case EJSONType_Object:
      case EJSONType_Array: {
        const bool obj = n->type == EJSONType_Object;
        ok = ok && sAppendChar(out, obj ? '{' : '[');
        if (n->child) descend = true;
        else ok = ok && sAppendChar(out, obj ? '}' : ']');
        break;
      }
      case EJSONType_String:
        ok = ok && sAppendChar(out, '"') && sConcatText(out, n->text) && sAppendChar(out, '"');
        if (IsLabel(n)) {
          if (!n->child) result = JSON_RESULT_BAD_STRUCTURE;
          ok = ok && sAppendChar(out, ':');
          descend = true;
        }
        break;
      case EJSONType_Number: ok = ok && sConcatText(out, n->text); break;
      case EJSONType_True: ok = ok && sConcatText(out, "true"); break;
      case EJSONType_False: ok = ok && sConcatText(out, "false"); break;
      case EJSONType_Null: ok = ok && sConcatText(out, "null"); break;
      default: result = JSON_RESULT_INTERNAL; break;
    }
    if (!ok && result == JSON_RESULT_SUCCESS) result = JSON_RESULT_NO_MEMORY;
    if (result != JSON_RESULT_SUCCESS) break;
    if (descend) {
      n = n->child;
      continue;
    }
    // Leave n: go to the next sibling, closing every container left on the way up.
    bool done = false;
    for (;;) {
      if (n == root) {
        done = true;
        break;
      }
      if (n->next) {
        n = n->next;
        break;
      }
      n = n->parent;
      if (n->type == EJSONType_Object) ok = ok && sAppendChar(out, '}');
      else if (n->type == EJSONType_Array) ok = ok && sAppendChar(out, ']');
    }
    if (!ok) {
      result = JSON_RESULT_NO_MEMORY;
      break;
    }
    if (done) break;
  }
  if (result != JSON_RESULT_SUCCESS) {
    sFreeString(out);
    return result;
  }
  if (length) *length = out->length;
  *text = sUnwrapString(out);
  return JSON_RESULT_SUCCESS;
}

}  // namespace SE_Json
