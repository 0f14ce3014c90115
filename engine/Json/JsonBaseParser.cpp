#include "Json/JsonBaseParser.h"

#include <cstring>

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
// Tokenizer states. Literals: kLexLiteral + 16 * literal + letters matched. Strings: inside, after a
// backslash, after "\u" with k hexadecimal digits read. Numbers: one state per position of the grammar.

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

}  // namespace

int32_t sParse(const char* buffer, const char* end, const char** position, uint32_t* lexerState,
               _JSON_String** text) {
  const char* p = *position ? *position : buffer;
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
        case '"':
          if (!*text && !(*text = sNewString())) { token = JSON_TOKEN_NO_MEMORY; break; }
          ++p;
          *lexerState = kLexString;
          continue;
        default:
          if (c == '-' || IsDigit(c)) {
            if (!*text && !(*text = sNewString())) { token = JSON_TOKEN_NO_MEMORY; break; }
            if (!sAppendChar(*text, static_cast<char>(c))) { token = JSON_TOKEN_NO_MEMORY; break; }
            ++p;
            *lexerState = c == '-' ? kLexNumMinus : c == '0' ? kLexNumZero : kLexNumInt;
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
      const char* q = p;
      while (q < end && IsPlainStringByte(static_cast<uint8_t>(*q))) ++q;
      if (!sConcatString(*text, p, static_cast<uint32_t>(q - p))) { token = JSON_TOKEN_NO_MEMORY; break; }
      p = q;
      if (p == end) break;
      if (*p == '"') {
        ++p;
        *lexerState = kLexIdle;
        token = JSON_TOKEN_STRING;
        break;
      }
      if (*p == '\\') {
        if (!sAppendChar(*text, '\\')) { token = JSON_TOKEN_NO_MEMORY; break; }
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
      if (!sAppendChar(*text, static_cast<char>(c))) { token = JSON_TOKEN_NO_MEMORY; break; }
      ++p;
      continue;
    }
    if (st >= kLexStringUnicode && st < kLexStringUnicode + 4) {
      if (!IsHex(c)) { token = JSON_TOKEN_ILLEGAL; break; }
      if (!sAppendChar(*text, static_cast<char>(c))) { token = JSON_TOKEN_NO_MEMORY; break; }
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
        ++p;
      } else if (c != ',' && c != ']' && c != '}') {
        token = JSON_TOKEN_ILLEGAL;
        break;
      }
      *lexerState = kLexIdle;
      token = JSON_TOKEN_NUMBER;
      break;
    }
    if (next == 0) { token = JSON_TOKEN_ILLEGAL; break; }
    const char* q = p + 1;
    if (next == kLexNumInt || next == kLexNumFrac || next == kLexNumExp) {
      while (q < end && IsDigit(static_cast<uint8_t>(*q))) ++q;
    }
    if (!sConcatString(*text, p, static_cast<uint32_t>(q - p))) { token = JSON_TOKEN_NO_MEMORY; break; }
    p = q;
    *lexerState = next;
  }
  *position = p;
  return token;
}

// ---------------------------------------------------------------------------------------------------------
// Nodes and tree helpers.

_JSON_Node* SE_CreateJSONValue(EJSON_DataType type) {
  auto* n = static_cast<_JSON_Node*>(Mem::SE_Alloc(sizeof(_JSON_Node)));
  if (!n) return nullptr;
  std::memset(n, 0, sizeof(*n));
  n->type = type;
  return n;
}

bool SE_SetJSONNodeText(_JSON_Node* node, const char* bytes, uint32_t n) {
  if (!node || n == 0xffffffffu) return false;
  auto* t = static_cast<char*>(Mem::SE_Alloc(n + 1));
  if (!t) return false;
  if (n) std::memcpy(t, bytes, n);
  t[n] = 0;
  Mem::SE_Free(node->text);
  node->text = t;
  return true;
}

namespace {
_JSON_Node* CreateWithText(EJSON_DataType type, const char* text) {
  _JSON_Node* n = SE_CreateJSONValue(type);
  if (!n) return nullptr;
  uint32_t len = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
  if (!SE_SetJSONNodeText(n, text, len)) {
    Mem::SE_Free(n);
    return nullptr;
  }
  return n;
}

bool IsScalar(EJSON_DataType t) {
  return t == EJSONType_String || t == EJSONType_Number || t == EJSONType_True || t == EJSONType_False ||
         t == EJSONType_Null;
}

void FreeNode(_JSON_Node* n) {
  Mem::SE_Free(n->text);
  Mem::SE_Free(n);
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
  child->previous = parent->lastChild;
  if (parent->lastChild) parent->lastChild->next = child;
  else parent->child = child;
  parent->lastChild = child;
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
    if (root->previous) root->previous->next = root->next;
    else p->child = root->next;
    if (root->next) root->next->previous = root->previous;
    else p->lastChild = root->previous;
    root->parent = root->next = root->previous = nullptr;
  }
  // Descend to a leaf, free it, go back to its parent (whose first child is now the next sibling).
  _JSON_Node* n = root;
  for (;;) {
    while (n->child) n = n->child;
    if (n == root) break;
    _JSON_Node* p = n->parent;
    p->child = n->next;
    if (!p->child) p->lastChild = nullptr;
    FreeNode(n);
    n = p;
  }
  FreeNode(root);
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
  obj->completed++;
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
  parent->completed++;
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

// A scalar node for a value token; strings and numbers take the token text.
_JSON_Node* ScalarFromToken(sJSONParsingContext* ctx, int32_t token) {
  EJSON_DataType type;
  switch (token) {
    case JSON_TOKEN_TRUE: type = EJSONType_True; break;
    case JSON_TOKEN_FALSE: type = EJSONType_False; break;
    case JSON_TOKEN_NULL: type = EJSONType_Null; break;
    case JSON_TOKEN_STRING: type = EJSONType_String; break;
    default: type = EJSONType_Number; break;
  }
  _JSON_Node* n = SE_CreateJSONValue(type);
  if (!n) return nullptr;
  if (type == EJSONType_String || type == EJSONType_Number) {
    n->text = sUnwrapString(ctx->lexerText);
    ctx->lexerText = nullptr;
  }
  return n;
}

// Makes the scalar node of a value token and links it under the cursor; 0, or the parse result to return.
int32_t LinkScalar(sJSONParsingContext* ctx, int32_t token, _JSON_Node*& node) {
  node = ScalarFromToken(ctx, token);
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

    const int32_t state = ctx->state;
    const int32_t token = sParse(buffer, end, &pos, &ctx->lexerState, &ctx->lexerText);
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
          if ((r = LinkScalar(ctx, token, label)) != 0) return r;
          ctx->cursor = label;
          ctx->state = kStateColon;
        } else if (token == JSON_TOKEN_OBJECT_CLOSE && state == kStateFirstMember) {
          if ((r = CloseObject(ctx)) != 0) return r;
        } else {
          return JSON_RESULT_MALFORMED;
        }
        break;
      case kStateMemberDone:
        if (token == JSON_TOKEN_COMMA) ctx->state = kStateNextMember;
        else if (token == JSON_TOKEN_OBJECT_CLOSE) r = CloseObject(ctx);
        else return JSON_RESULT_MALFORMED;
        if (r) return r;
        break;
      case kStateColon:
        if (token != JSON_TOKEN_COLON) return JSON_RESULT_MALFORMED;
        ctx->state = kStateMemberValue;
        break;
      case kStateMemberValue:
        if (IsValueToken(token)) {
          _JSON_Node* v = nullptr;
          if ((r = LinkScalar(ctx, token, v)) != 0) return r;
          if ((r = MemberComplete(ctx, ctx->cursor)) != 0) return r;
        } else if (token == JSON_TOKEN_OBJECT_OPEN) {
          ctx->state = kStateObjectOpen;
        } else if (token == JSON_TOKEN_ARRAY_OPEN) {
          ctx->state = kStateArrayOpen;
        } else {
          return JSON_RESULT_MALFORMED;
        }
        break;
      case kStateElement:
        if (IsValueToken(token)) {
          _JSON_Node* v = nullptr;
          if ((r = LinkScalar(ctx, token, v)) != 0) return r;
          ctx->state = kStateElementDone;
        } else if (token == JSON_TOKEN_OBJECT_OPEN) {
          ctx->state = kStateObjectOpen;
        } else if (token == JSON_TOKEN_ARRAY_OPEN) {
          ctx->state = kStateArrayOpen;
        } else if (token == JSON_TOKEN_ARRAY_CLOSE) {
          if ((r = CloseArray(ctx)) != 0) return r;
        } else {
          return JSON_RESULT_MALFORMED;
        }
        break;
      case kStateElementDone:
        if (token == JSON_TOKEN_COMMA) ctx->state = kStateElement;
        else if (token == JSON_TOKEN_ARRAY_CLOSE) r = CloseArray(ctx);
        else return JSON_RESULT_MALFORMED;
        if (r) return r;
        break;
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
    if (n != root && n->previous) ok = ok && sAppendChar(out, ',');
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
