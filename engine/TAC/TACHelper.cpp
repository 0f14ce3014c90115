/*
 * Builds the HTTP side of a named service resource, and reads and writes the data that goes with
 * it. GetHTTPRequestParams yields the path and method that CreateHTTPRequest then takes; a method
 * text it does not know travels between them as 0 and is refused only at the second step.
 * SetKeyValueTable and GetPathSet work from one shared key table, so a key means the same path in
 * both. SMEncodeString and SMDecodeString mirror each other in byte order and block size, so a
 * change to one needs the same change in the other.
 */
#include "TAC/TACHelper.h"

#include <vector>

#include "Json/KeyValueSet.h"
#include "TAC/TACKeyTable.h"
#include "TAC/TACResults.h"
#include "UAL/Tea.h"

using SE::SE_Result;
using SE::SE_TAC_FAIL;
using SE::SE_TAC_OK;

namespace {

// Plain ASCII ranges instead of isalnum keep the answer independent of the locale; bytes above 127
// are never unreserved.
bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '~' || c == '.';
}

}  // namespace

// "a/b c" is appended as "a%2fb%20c". "a.b" stays as it is, but ".." becomes "%2e%2e", since a
// bare ".." segment means the parent directory in a URL. Null or empty text appends nothing.
void ISE_TAC_Helper::AppendPathSegment(const char* value, CSE_UAL_Desc8& out) {
  static const char kHex[] = "0123456789abcdef";
  if (!value) return;
  bool dotsOnly = *value != 0;
  for (const char* p = value; *p; ++p) dotsOnly = dotsOnly && *p == '.';
  for (const char* p = value; *p; ++p) {
    // Unsigned, because a negative char would index kHex out of range below.
    const auto c = static_cast<unsigned char>(*p);
    if (Unreserved(c) && !(dotsOnly && c == '.')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
}

SE_Result ISE_TAC_Helper::AppendFormValue(const CSE_UAL_Desc8& value, CSE_UAL_Desc8& out) {
  if (value.Length() == 0) return SE_TAC_OK;
  // Encoded into a local first, so out is unchanged when encoding fails.
  CSE_UAL_Desc8 encoded;
  if (SE::SE_Failed(SE_HTTP::ISE_HttpManager::SE_HttpURLEncoding(value, encoded))) return SE::SE_TAC_URL_ENCODING;
  out += encoded;
  return SE_TAC_OK;
}

SE_HTTP::EHttpRequestType ISE_TAC_Helper::MethodFromText(const CSE_UAL_Desc8& text) {
  if (!text.Data()) return static_cast<SE_HTTP::EHttpRequestType>(0);
  if (text.iCompare("put") == 0) return SE_HTTP::SE_HTTP_PUT;
  if (text.iCompare("get") == 0) return SE_HTTP::SE_HTTP_GET;
  if (text.iCompare("post") == 0) return SE_HTTP::SE_HTTP_POST;
  if (text.iCompare("delete") == 0) return SE_HTTP::SE_HTTP_DELETE;
  return static_cast<SE_HTTP::EHttpRequestType>(0);
}

SE_Result ISE_TAC_Helper::GetHTTPRequestParams(const CSE_UAL_Desc8& set, const CSE_UAL_Desc8& resource,
                                               CSE_UAL_Desc8& path, SE_HTTP::EHttpRequestType& method,
                                               ISE_ConfigService* configuration, const char* arg1,
                                               const char* arg2, const char* arg3, const char* arg4,
                                               const char* arg5, const char* arg6) {
  if (!configuration) return SE_TAC_FAIL;
  CSE_UAL_Desc8 host, tmpl, type;
  SE_Result r = ISE_ConfigService::GetURLInfo(configuration, set, resource, host, tmpl, type);
  if (SE::SE_Failed(r)) return r;
  // The template comes from a downloaded document: it is never used as a format; only "%s" is replaced.
  const char* args[] = {arg1, arg2, arg3, arg4, arg5, arg6};
  // Texts are used strictly left to right: "/u/%s/l/%s" with "7" and "a/b" gives "/u/7/l/a%2fb".
  // Surplus texts are ignored.
  size_t next = 0;
  CSE_UAL_Desc8 filled;
  const char* t = tmpl.Data() ? tmpl.Data() : "";
  for (uint32_t i = 0; i < tmpl.Length(); ++i) {
    // Any other '%' is copied as it stands, so a "%20" already in the template survives.
    // Placeholders after the sixth are still skipped and add nothing.
    if (t[i] == '%' && i + 1 < tmpl.Length() && t[i + 1] == 's') {
      if (next < 6) AppendPathSegment(args[next++], filled);
      ++i;
    } else {
      filled += t[i];
    }
  }
  // Measured after encoding, where one escaped byte counts as three characters. Until this check
  // has passed, path and method keep the caller's values.
  if (filled.Length() > kMaxPathLength) return SE_TAC_FAIL;
  path = filled;
  method = MethodFromText(type);
  return SE_TAC_OK;
}

SE_Result ISE_TAC_Helper::CreateHTTPRequest(SE_HTTP::ISE_HttpConnection* connection, const CSE_UAL_Desc8& path,
                                            const SE_HTTP::EHttpRequestType& method, const CSE_UAL_Desc8* body,
                                            SE_HTTP::ISE_HttpRequest** out) {
  if (!connection || path.Length() == 0 || method == 0 || !out) return SE_TAC_FAIL;
  auto request = SE_Ref<SE_HTTP::ISE_HttpRequest>::Adopt(connection->SE_HttpCreateRequest(&path, method, 0, nullptr));
  if (!request) return SE::SE_TAC_NO_REQUEST;
  // A null body leaves the request without one, while an empty body is still set. On refusal the
  // local reference releases the request and out stays untouched.
  if (body && SE::SE_Failed(request->SE_HttpSetBody(body->Data(), body->Length()))) return SE::SE_TAC_BODY_REFUSED;
  *out = request.Detach();
  return SE_TAC_OK;
}

SE_Result ISE_TAC_Helper::SetKeyValueTable(ISE_BaseEx* object) {
  auto view = SE_QueryInterface<ISE_KeyValueSet>(object, SE_IID::KeyValueSet);
  CSE_KeyValueSet* set = view ? CSE_KeyValueSet::FromInterface(view.Get()) : nullptr;
  if (!set) return SE_TAC_FAIL;
  return SE::SE_TACFold(set->SetLocalKeyDetails(SE::TacKeyValueTable(), SE::SE_TACKey::End));
}

SE_Result ISE_TAC_Helper::GetPathSet(const ISE_KeyValueSet* from, uint32_t key, ISE_KeyValueSet*& out) {
  if (!from || key >= SE::SE_TACKey::End) return SE_TAC_FAIL;
  const CSE_UAL_Desc8& path = SE::TacKeyValueTable()[key].key;
  SE_Ref<ISE_KeyValueSet> cur(const_cast<ISE_KeyValueSet*>(from));
  uint32_t start = 0;
  // Runs one step past the end so that the last name, which has no ':' after it, is handled too.
  // For "a:b", i = 1 looks up "a" and i = 3 looks up "b". An empty name, as in "a::b" or an empty
  // path, fails.
  for (uint32_t i = 0; i <= path.Length(); ++i) {
    if (i < path.Length() && path.Data()[i] != ':') continue;
    CSE_KeyValueSet* set = CSE_KeyValueSet::FromInterface(cur.Get());
    ISE_KeyValueSet* next = nullptr;
    if (i == start || !set || SE::SE_Failed(set->GetKeyValue(CSE_UAL_Desc8(path.Data() + start, i - start), next)) ||
        !next)
      return SE_TAC_FAIL;
    // Takes over the child's reference and drops the parent's, so only the current set is held
    // during the walk.
    cur = SE_Ref<ISE_KeyValueSet>::Adopt(next);
    start = i + 1;
  }
  out = cur.Detach();
  return SE_TAC_OK;
}

uint8_t ISE_TAC_Helper::SMEncodeString(const void* key, const uint16_t* text, const uint32_t& length,
                                       CSE_UAL_Desc8& out) {
  static const char kHex[] = "0123456789ABCDEF";
  if (!key || !text) return 0;
  // Text plus its zero unit, rounded up to whole blocks: 3 units need 8 bytes, 4 units need 10 and
  // so take 16. Even empty text fills one block.
  const size_t bytes = ((2u * static_cast<size_t>(length) + 2u) + 7u) / 8u * 8u;
  std::vector<uint8_t> plain(bytes, 0);
  for (uint32_t i = 0; i < length; ++i) {
    // Low byte first whatever the machine's byte order; SMDecodeString joins the pairs the same
    // way.
    plain[2 * i] = static_cast<uint8_t>(text[i] & 0xff);
    plain[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  for (size_t b = 0; b < bytes; b += 8) SE_CYP_TeaEncrypt(&plain[b], 2, key, 4);
  CSE_UAL_Desc8 value("E1:");
  for (uint8_t byte : plain) {
    value += kHex[byte >> 4];
    value += kHex[byte & 0xf];
  }
  std::fill(plain.begin(), plain.end(), 0);
  out += value;
  return 1;
}

uint8_t ISE_TAC_Helper::SMDecodeString(const void* key, const uint16_t* text, CSE_UAL_Desc16& out) {
  if (!key || !text) return 0;
  // The prefix is skipped, not checked; a value shorter than the prefix has nothing to decode.
  size_t skip = 0;
  while (skip < 3 && text[skip]) ++skip;
  const uint16_t* hex = text + skip;
  size_t len = 0;
  while (hex[len]) ++len;
  if (len < 2) return 1;
  auto digit = [](uint16_t u) -> uint8_t {
    if (u >= '0' && u <= '9') return static_cast<uint8_t>(u - '0');
    if (u >= 'A' && u <= 'F') return static_cast<uint8_t>(u - 'A' + 10);
    if (u >= 'a' && u <= 'f') return static_cast<uint8_t>(u - 'a' + 10);
    return 255;
  };
  // An odd last digit is dropped: 5 digits give 2 bytes.
  const size_t count = len / 2;
  // Room for whole blocks and a terminating zero unit, whatever the digit count.
  std::vector<uint8_t> buf((count + 7) / 8 * 8 + 2, 0);
  for (size_t i = 0; i < count; ++i)
    buf[i] = static_cast<uint8_t>((digit(hex[2 * i]) << 4) | digit(hex[2 * i + 1]));
  // Stops at count, so the two spare bytes at the end are never deciphered and stay zero. With 10
  // bytes the buffer has 18, and the second block is deciphered with its missing bytes as zeros.
  for (size_t b = 0; b + 8 <= buf.size() && b < count; b += 8) SE_CYP_TeaDecrypt(&buf[b], 2, key, 4);
  CSE_UAL_Desc16 decoded;
  for (size_t i = 0; i + 1 < buf.size(); i += 2) {
    const uint16_t unit = static_cast<uint16_t>(buf[i] | (buf[i + 1] << 8));
    // The first zero unit ends the text and leaves the block padding out; the spare zero unit ends
    // it when the blocks hold none.
    if (!unit) break;
    decoded += unit;
  }
  std::fill(buf.begin(), buf.end(), 0);
  out = decoded;
  return 1;
}
