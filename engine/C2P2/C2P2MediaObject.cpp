/*
 * Answers HTTP requests for local files, whole or as one byte range, from a file reader. Init
 * stores what requests need, registers the object under its name and starts the server; UnRegister
 * undoes both. In between, GetObject passes each request through a fixed chain: peer, path, file
 * length, range, head, then body in chunks. Any check that fails ends the chain with a bodiless
 * status. Requests share just the members set in Init, which stay unchanged afterwards, so
 * GetObject keeps its working state in locals.
 */
#include "C2P2/C2P2MediaObject.h"

#include <cinttypes>
#include <cstdio>

#include "C2P2/C2P2Results.h"
#include "OSAL/Memory.h"
#include "SM/Value.h"

namespace SE_C2P2 {

namespace {

// The 8-bit text of a request property, or null when absent or of another kind. The value keeps it alive.
const CSE_UAL_Desc8* TextProperty(ISE_SMPropSet* request, int32_t id, CSE_SMValue& value) {
  if (SE::SE_Failed(request->SE_GetProperty(id, value))) return nullptr;
  return static_cast<const CSE_UAL_Desc8*>(value);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads the decimal digits of [p, end) into out, saturating at the largest value. False when the field
// holds anything but digits.
bool ReadDecimal(const char* p, const char* end, uint64_t& out) {
  // An empty field gives true and 0, so callers must rule it out first. After false, out may hold
  // a partial number and must not be used.
  out = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Tests before multiplying, so nothing wraps: for 18446744073709551616 the last step has out
    // 1844674407370955161 above the limit 1844674407370955160 and yields UINT64_MAX. A saturated
    // first position then counts as past the end, and a saturated last one is cut to the file's
    // end.
    out = out > (UINT64_MAX - digit) / 10 ? UINT64_MAX : out * 10 + digit;
  }
  return true;
}

}  // namespace

CSE_C2P2MediaObject* CSE_C2P2MediaObject::SE_GetInstance(uint16_t port, const CSE_UAL_Desc8& name,
                                                         ISE_C2P2FileReader* reader, CSE_C2P2PeerFilter* peers,
                                                         SE_HttpServerManagerSlot& servers) {
  return SE_MakeInit<CSE_C2P2MediaObject>(
             [&](CSE_C2P2MediaObject* o) { return SE::SE_Succeeded(o->Init(port, name, reader, peers)); }, servers)
      .Detach();
}

// Does not unregister: the server's reference keeps the object alive while its name is registered,
// so UnRegister has to come first.
CSE_C2P2MediaObject::~CSE_C2P2MediaObject() {
  m_reader.Reset();
  m_peers.Reset();
}

SE::SE_Result CSE_C2P2MediaObject::SE_GetOtherInterface(uint32_t, void**) { return SE_C2P2_FAIL; }

SE::SE_Result CSE_C2P2MediaObject::Init(uint16_t port, const CSE_UAL_Desc8& name, ISE_C2P2FileReader* reader,
                                        CSE_C2P2PeerFilter* peers) {
  if (port == 0 || !name.Data() || name.Length() == 0 || !reader || !peers) return SE_C2P2_FAIL;
  // Members are filled before registering, because from then on a server thread may enter
  // GetObject, which reads them without a lock.
  m_port = port;
  m_name = name;
  m_reader = SE_Ref<ISE_C2P2FileReader>(reader);
  m_peers = SE_Ref<CSE_C2P2PeerFilter>(peers);
  SE_Ref<ISE_HttpObjectManager> manager =
      SE_Ref<ISE_HttpObjectManager>::Adopt(ISE_HttpObjectManager::GetHandle(*m_servers));
  if (!manager) return SE_C2P2_FAIL;
  SE::SE_Result r = manager->RegisterOwner(m_name, this);
  if (SE::SE_Failed(r)) return r;
  r = manager->StartHttpServer(m_port);
  if (SE::SE_Failed(r)) {
    // Nothing serves the name without its server: the registration is taken back so the name stays free.
    manager->UnRegisterOwner(m_name);
    return r;
  }
  return SE_C2P2_OK;
}

SE::SE_Result CSE_C2P2MediaObject::UnRegister() {
  SE_Ref<ISE_HttpObjectManager> manager =
      SE_Ref<ISE_HttpObjectManager>::Adopt(ISE_HttpObjectManager::GetHandle(*m_servers));
  if (!manager) return SE_C2P2_FAIL;
  // Another client may have registered the same name since; its owner is left in place.
  SE_Ref<ISE_HttpObjectOwner> current;
  if (SE::SE_Failed(manager->RetreiveOwner(m_name, current.Out())) || !current) return SE_C2P2_FAIL;
  const bool mine = current.Get() == static_cast<const ISE_HttpObjectOwner*>(this);
  current.Reset();
  if (!mine) return SE_C2P2_FAIL;
  SE::SE_Result r = manager->UnRegisterOwner(m_name);
  // The server is stopped only after the name is gone; a failed removal leaves it running. The
  // result of the stop is not reported.
  if (SE::SE_Succeeded(r)) manager->StopHttpServer(m_port);
  return r;
}

bool CSE_C2P2MediaObject::IsPlainObjectPath(const CSE_UAL_Desc8& path) {
  if (!path.Data() || path.Length() == 0) return false;
  const char* p = path.Data();
  const uint32_t n = path.Length();
  uint32_t segmentStart = 0;
  // Runs one step past the text so that the last segment is checked too: in "a/.." the ".." is
  // seen at i = 4. Only a segment of exactly two dots is refused, so "a..b" passes.
  for (uint32_t i = 0; i <= n; ++i) {
    if (i < n && (p[i] == '\0' || p[i] == '\\')) return false;
    if (i == n || p[i] == '/') {
      const uint32_t len = i - segmentStart;
      if (len == 2 && p[segmentStart] == '.' && p[segmentStart + 1] == '.') return false;
      segmentStart = i + 1;
    }
  }
  return true;
}

_C2P2_RANGE_X CSE_C2P2MediaObject::ParseRange(const CSE_UAL_Desc8* value, uint64_t length) {
  _C2P2_RANGE_X whole;
  whole.kind = _C2P2_RANGE_X::WHOLE;
  whole.first = 0;
  whole.last = length > 0 ? length - 1 : 0;
  if (!value || !value->Data() || value->Length() == 0) return whole;
  const char* text = value->Data();
  const char* end = text + value->Length();
  const char* eq = text;
  while (eq < end && *eq != '=') ++eq;
  if (eq == end || eq == text) return whole;
  const char* spec = eq + 1;
  while (spec < end && IsBlank(*spec)) ++spec;
  while (end > spec && IsBlank(end[-1])) --end;
  // Splits at the first dash. In "0-99,200-299" the second field becomes "99,200-299", which
  // ReadDecimal refuses, so the whole file is served.
  const char* dash = spec;
  while (dash < end && *dash != '-') ++dash;
  if (dash == end || dash == spec) return whole;  // no range, or no first position ("bytes=-300")
  uint64_t first = 0;
  uint64_t last = 0;
  if (!ReadDecimal(spec, dash, first)) return whole;
  const bool openEnd = dash + 1 == end;
  if (!openEnd && !ReadDecimal(dash + 1, end, last)) return whole;  // several ranges, signs, other text
  _C2P2_RANGE_X range;
  // Must precede the next step: it guarantees length is at least 1, so length - 1 cannot wrap.
  if (first >= length) {
    range.kind = _C2P2_RANGE_X::UNSATISFIABLE;
    return range;
  }
  // For 1000 bytes, "900-" and "900-2000" both become 900-999. An open end left last at 0, so this
  // has to happen before the order check.
  if (openEnd || last >= length) last = length - 1;
  if (last < first) {
    range.kind = _C2P2_RANGE_X::UNSATISFIABLE;
    return range;
  }
  range.kind = _C2P2_RANGE_X::PARTIAL;
  range.first = first;
  range.last = last;
  return range;
}

SE::SE_Result CSE_C2P2MediaObject::SendStatusOnly(ISE_HttpObjectHandler* handler, const uint8_t* context,
                                                  const CSE_UAL_Desc8& version, _HTTP_STATUS_CODE_E status) {
  CSE_UAL_Desc8 head("");
  ISE_HttpServerHelper::GetBasicHeader(version, status, head);
  ISE_HttpServerHelper::AppendHeader(SE_HTTP_HEADER_CONTENT_LENGTH, CSE_UAL_Desc8("0"), head);
  ISE_HttpServerHelper::CommitHeader(head);
  return handler->OnHttpHeader(context, head.Bytes(), head.Length());
}

SE::SE_Result CSE_C2P2MediaObject::GetObject(ISE_HttpObjectHandler* handler, ISE_SMPropSet* request,
                                             const uint8_t* context) const {
  if (!handler || !request) return SE_C2P2_BAD_ARG;
  // These own the texts behind the pointers below and must live as long as the method; name is
  // still read in the body loop.
  CSE_SMValue versionValue, peerValue, nameValue, methodValue, rangeValue;
  const CSE_UAL_Desc8* versionText = TextProperty(request, SE_HTTP_REQ_VERSION, versionValue);
  const CSE_UAL_Desc8 version(versionText && versionText->Length() > 0 ? *versionText : CSE_UAL_Desc8("HTTP/1.1"));

  // Only the devices of open sessions are answered.
  const CSE_UAL_Desc8* peer = TextProperty(request, SE_HTTP_REQ_PEER_ADDRESS, peerValue);
  if (!peer || !m_peers->IsAllowed(*peer)) {
    SendStatusOnly(handler, context, version, SE_HTTP_STATUS_NOT_FOUND);
    return SE_C2P2_FAIL;
  }

  const CSE_UAL_Desc8* name = TextProperty(request, SE_HTTP_REQ_OBJECT_PATH, nameValue);
  // The reader is asked only about a path that passed the check. Zero stands for every refusal, so
  // past this point length is at least 1 and the range arithmetic holds.
  const uint64_t length = name && IsPlainObjectPath(*name) ? m_reader->SE_GetFileLength(*name) : 0;
  if (length == 0) {
    SendStatusOnly(handler, context, version, SE_HTTP_STATUS_NOT_FOUND);
    return SE_C2P2_FAIL;
  }

  const CSE_UAL_Desc8* method = TextProperty(request, SE_HTTP_REQ_METHOD, methodValue);
  const CSE_UAL_Desc8* rangeHeader = TextProperty(request, SE_HTTP_REQ_RANGE, rangeValue);
  const _C2P2_RANGE_X range = ParseRange(rangeHeader, length);
  if (range.kind == _C2P2_RANGE_X::UNSATISFIABLE) {
    SendStatusOnly(handler, context, version, SE_HTTP_STATUS_BAD_REQUEST);
    return SE_C2P2_BAD_ARG;
  }
  // Both ends are inclusive: 900-999 is 100 bytes.
  const uint64_t count = range.last - range.first + 1;

  // Large enough for the longest text, "bytes " with three 20-digit numbers, two separators and
  // the terminator: 69 characters.
  char number[96];
  CSE_UAL_Desc8 head("");
  ISE_HttpServerHelper::GetBasicHeader(
      version, range.kind == _C2P2_RANGE_X::PARTIAL ? SE_HTTP_STATUS_PARTIAL_CONTENT : SE_HTTP_STATUS_OK, head);
  ISE_HttpServerHelper::AppendHeader(SE_HTTP_HEADER_ACCEPT_RANGES, CSE_UAL_Desc8("bytes"), head);
  std::snprintf(number, sizeof number, "%" PRIu64, count);
  ISE_HttpServerHelper::AppendHeader(SE_HTTP_HEADER_CONTENT_LENGTH, CSE_UAL_Desc8(number), head);
  if (rangeHeader) {
    std::snprintf(number, sizeof number, "bytes %" PRIu64 "-%" PRIu64 "/%" PRIu64, range.first, range.last, length);
    ISE_HttpServerHelper::AppendHeader(SE_HTTP_HEADER_CONTENT_RANGE, CSE_UAL_Desc8(number), head);
  }
  ISE_HttpServerHelper::AppendHeader(SE_HTTP_HEADER_CONTENT_TYPE, CSE_UAL_Desc8("video/mp4"), head);
  ISE_HttpServerHelper::CommitHeader(head);
  SE::SE_Result result = handler->OnHttpHeader(context, head.Bytes(), head.Length());
  if (SE::SE_Failed(result)) return result;
  // Other methods, or none, get the same head, including the length a GET would deliver.
  if (!method || method->Compare("GET") != 0) return result;

  // Allocated per call, since calls on several connections may run at once and cannot share a
  // buffer.
  auto* buffer = static_cast<uint8_t*>(SE_OSAL::ISE_OSAL_Memory::SE_Alloc(kChunkSize));
  if (!buffer) return SE_C2P2_FAIL;
  uint64_t offset = range.first;
  uint64_t remaining = count;
  while (remaining > 0) {
    // 150000 bytes go out as 67072, 67072 and 15856.
    const uint64_t wanted = remaining < kChunkSize ? remaining : kChunkSize;
    // Passed in as the size wanted and read back as the size delivered. A short read is fine: the
    // loop advances by what came.
    uint64_t got = wanted;
    result = m_reader->SE_ReadFileData(*name, offset, got, buffer);
    // A failed read, or one that makes no progress or claims more than asked, ends the body here: the
    // response cannot keep its promised length, so nothing else is sent.
    if (SE::SE_Failed(result) || got == 0 || got > wanted) {
      result = SE_C2P2_READ_FAILED;
      break;
    }
    result = handler->OnHttpData(context, buffer, static_cast<uint32_t>(got));
    if (SE::SE_Failed(result)) break;
    offset += got;
    remaining -= got;
  }
  // Both failure exits break out of the loop instead of returning, so the buffer is freed on every
  // path.
  SE_OSAL::ISE_OSAL_Memory::SE_Free(buffer);
  return result;
}

}  // namespace SE_C2P2
