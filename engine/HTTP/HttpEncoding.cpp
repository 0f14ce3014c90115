// The text encoders of the HTTP layer's facade. URL encoding and Base64 are the runtime's own encoders
// (shared with the key-value and logger layers); SHA-256 is OpenSSL's.
#include <openssl/evp.h>

#include "HTTP/Http.h"
#include "UAL/TextEncoding.h"

namespace SE_HTTP {

SE::SE_Result ISE_HttpManager::SE_HttpURLEncoding(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out) {
  return SE_UAL::SE_URLEncode(in, out) ? SE_HTTP_OK : SE_HTTP_FAIL;
}

SE::SE_Result ISE_HttpManager::SE_HttpBase64Encoding(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out) {
  return SE_UAL::SE_Base64Encode(in.Data(), in.Length(), out) ? SE_HTTP_OK : SE_HTTP_FAIL;
}

SE::SE_Result ISE_HttpManager::SE_Sha256Encoding(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(in.Data() ? in.Data() : "", in.Length(), digest, &len, EVP_sha256(), nullptr) != 1 || len != 32)
    return SE_HTTP_FAIL;
  static const char kHex[] = "0123456789abcdef";
  char text[65];
  for (unsigned int i = 0; i < len; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 0x0f];
  }
  text[64] = 0;
  uint32_t before = out.Length();
  out += text;
  return out.Length() == before + 64 ? SE_HTTP_OK : SE_HTTP_FAIL;
}

}  // namespace SE_HTTP
