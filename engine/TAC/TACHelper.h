// Shared helpers of the account client: the URL and method look-up of a named service resource, request
// creation, the account key table for key-value sets, and the "E1:" text encoding.
//
// Resource look-up: the configuration service gives a resource's URL template and method; only the
// template's path is used (the session's connection supplies scheme and host). Each placeholder of the
// template is filled with one given text, percent-encoded as a single path segment, so a value can never
// add segments, a query or a fragment to the path. A filled path longer than 255 characters is refused,
// not cut (a cut path would address another resource).
//
// "E1:" values: a UTF-16 text plus a zero unit, zero-filled to whole 8-byte blocks, each block enciphered
// with TEA under the fixed client key (SE_UAL::SE_Settings::GetClientKey), written as "E1:" and upper-case
// hexadecimal. They carry secrets (stored credentials, device passwords): never log them or their input.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "Config/ConfigService.h"
#include "HTTP/Http.h"
#include "Json/KeyValueSet.h"
#include "UAL/Desc.h"

class ISE_TAC_Helper {
 public:
  // Longest filled path accepted.
  static constexpr uint32_t kMaxPathLength = 255;

  // Looks up set/resource: path (replaced) becomes the template's path with its placeholders filled, in
  // order, from args (a placeholder without a text is filled with nothing); method becomes the
  // resource's method (0 for a method text other than get, put, post, delete in any case). 0xa0000;
  // 0x800a0001 without a service or for a filled path above 255 characters; the look-up's failure.
  static SE::SE_Result GetHTTPRequestParams(const CSE_UAL_Desc8& set, const CSE_UAL_Desc8& resource,
                                            CSE_UAL_Desc8& path, SE_HTTP::EHttpRequestType& method,
                                            ISE_ConfigService* configuration, const char* arg1 = nullptr,
                                            const char* arg2 = nullptr, const char* arg3 = nullptr,
                                            const char* arg4 = nullptr, const char* arg5 = nullptr,
                                            const char* arg6 = nullptr);
  // The method of a resource's method text, compared without case; 0 for anything else.
  static SE_HTTP::EHttpRequestType MethodFromText(const CSE_UAL_Desc8& text);
  // Appends value URL-encoded as a form value (the HTTP layer's encoding); an empty value appends
  // nothing. 0xa0000, or 0x800a0008 when encoding fails.
  static SE::SE_Result AppendFormValue(const CSE_UAL_Desc8& value, CSE_UAL_Desc8& out);
  // Appends value percent-encoded as one path segment (letters, digits, "-", "_", "~" and "." kept; a
  // segment of dots only has its dots encoded too).
  static void AppendPathSegment(const char* value, CSE_UAL_Desc8& out);

  // A new request (one reference for the caller) on connection for path and method, with body when
  // given. 0xa0000; 0x800a0001 (null connection or out, empty path, method 0), 0x800a0009 (no request
  // object), 0x800a000a (body refused).
  static SE::SE_Result CreateHTTPRequest(SE_HTTP::ISE_HttpConnection* connection, const CSE_UAL_Desc8& path,
                                         const SE_HTTP::EHttpRequestType& method, const CSE_UAL_Desc8* body,
                                         SE_HTTP::ISE_HttpRequest** out);

  // Gives the key-value view (interface 2000) of object the account key table. 0xa0000 or 0x800a0001.
  static SE::SE_Result SetKeyValueTable(ISE_BaseEx* object);
  // The member object or array at the ':' path of account key `key` (the lists of keys 13, 33, 45, 46),
  // with a reference for the caller in out. Every name of the path must hold a set: where the last name
  // holds a plain value, the key-value set's own path reading answers the set holding that value, which
  // is not a list and would read as a list of one. 0xa0000, or 0x800a0001 (out untouched).
  static SE::SE_Result GetPathSet(const ISE_KeyValueSet* from, uint32_t key, ISE_KeyValueSet*& out);

  // Appends the "E1:" value of length units of text to out. key: the 16 key bytes (four little-endian
  // words). 1, or 0 for a null key or text.
  static uint8_t SMEncodeString(const void* key, const uint16_t* text, const uint32_t& length, CSE_UAL_Desc8& out);
  // Replaces out by the text of a zero-terminated "E1:" value (the first three units are skipped; digits
  // of either case). 1 (also when there was nothing to decode: out unchanged), or 0 for a null key or text.
  static uint8_t SMDecodeString(const void* key, const uint16_t* text, CSE_UAL_Desc16& out);
};
