// Fuzzes the stream decrypters: either scheme, any stream type, any length (also below one block and
// with a tail), in place; the AES decrypter also reset and restarted between calls.
#include <cstdint>
#include <cstring>
#include <vector>

#include "TBIL/Stream/DecrypterEx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 18) return 0;
  const uint32_t scheme = (data[0] & 1) ? 4 : 1;
  const uint8_t ops = data[1];
  auto d = SE_Ref<ISE_Decrypter>::Adopt(ISE_DecrypterEx::Create(scheme, 0));
  auto hs = SE_QueryInterface<ISE_HandShake>(d.Get(), SE_IID::HandShake);
  if (!d || !hs) return 0;
  uint8_t id[16];
  std::memcpy(id, data + 2, sizeof(id));
  hs->Init(nullptr, nullptr);
  hs->StartSession(id, ops, id);
  data += 18;
  size -= 18;
  size_t at = 0;
  for (int round = 0; at < size && round < 64; ++round) {
    const uint8_t type = data[at] % 7;
    const size_t n = (static_cast<size_t>(data[at]) * 13) % (size - at);
    at += 1;
    std::vector<uint8_t> buf(data + at, data + at + (n < size - at ? n : size - at));
    d->Decrypt(static_cast<ISE_Decrypter::_teStreamType>(type), buf.data(), static_cast<uint32_t>(buf.size()));
    at += buf.size();
    if ((ops >> (round % 8)) & 1) {
      d->ResetSession();
      hs->StartSession(id, static_cast<uint32_t>(round), id);
    }
  }
  return 0;
}
