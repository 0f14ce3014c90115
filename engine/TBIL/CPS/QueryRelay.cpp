/*
 * Builds the HTTP GET that starts or stops a relay for a device and turns the reply to a start
 * into a record of the relay's address, ports and client id. SE_CreateInstance fills the path from
 * a template, and AppendClientDetails can then add a query to it, which has to happen before the
 * request is sent. When the reply arrives, OnResponse has ReadStartReply check the JSON and either
 * attaches the finished record to the request as its data or returns an error with an extended
 * code. The reply to a stop is not examined.
 */
#include "TBIL/CPS/QueryRelay.h"

#include <arpa/inet.h>

#include <memory>
#include <new>

#include "Base/InterfaceTable.h"
#include "Base/SMResults.h"
#include "Config/ConfigURL.h"
#include "SM/Error.h"
#include "TBIL/Health/JsonMember.h"
#include "TBIL/TBIL.h"
#include "UAL/TextEncoding.h"
#include "UAL/Utils.h"

using SE::SE_Result;
namespace R = SE_RelayProp;

namespace {

CSE_UAL_Desc8 To8(const CSE_UAL_Desc16& s) {
  CSE_UAL_Desc8 out("");
  SE_ConvertDesc16ToDescr8(s, out);
  return out;
}

// Four dotted decimal numbers 0-255, nothing else.
bool IsDottedIPv4(const CSE_UAL_Desc8& text) {
  // inet_pton wants all four numbers and refuses short forms such as "10.1".
  in_addr a{};
  return text.Data() && text.Length() > 0 && inet_pton(AF_INET, text.Data(), &a) == 1;
}

// Letters, digits and the unreserved marks only.
bool IsUrlSafeId(const CSE_UAL_Desc8& text) {
  // An empty id is refused as well, so a reply with an empty clientId cannot fill the record.
  if (!text.Data() || text.Length() == 0) return false;
  for (uint32_t i = 0; i < text.Length(); ++i) {
    char c = text.Data()[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.' || c == '~';
    if (!ok) return false;
  }
  return true;
}

// Cuts text at n bytes without leaving a broken "%XX" escape at its end.
void CutEncoded(CSE_UAL_Desc8& text, uint32_t n) {
  if (text.Length() <= n) return;
  // Only the last two bytes kept can belong to a broken escape. Cutting "abc%20def" at 4 or 5
  // would end in "%" or "%2", so both give "abc"; cutting at 6 keeps the whole "%20".
  uint32_t keep = n;
  if (keep >= 1 && text.Data()[keep - 1] == '%')
    keep -= 1;
  else if (keep >= 2 && text.Data()[keep - 2] == '%')
    keep -= 2;
  text = CSE_UAL_Desc8(text.Data(), keep);
}

ISE_SMError* RelayError(int32_t exCode, const CSE_TBRelayDeviceInfo* record) {
  CSE_SMError* e = CSE_SMError::SE_CreateError(CSE_TBQueryRelay::kOpRelayQuery, SE::SE_SM_FAIL, exCode);
  if (e && record) {
    CSE_SMValue code;
    CSE_UAL_Desc8 text("");
    // The reply's own error code becomes the error's text. SE_GetProperty is not a const method,
    // hence the cast, although the record is only read here.
    if (const_cast<CSE_TBRelayDeviceInfo*>(record)->SE_GetProperty(R::ErrorCode, code) == SE::SE_SM_OK &&
        SE_GetText(code, text))
      e->m_text = text;
  }
  return e;
}

// Reads the keys of rows from object into record: 0 when all required ones were there, else the
// extended code that ends the reading.
struct KeyRow {
  const char* key;
  int32_t prop;
  // The value is read as text in either case; when this is set it is converted with SE_Atoi and
  // stored as an unsigned number.
  bool number;
  // Whether a missing key ends the reading; a missing optional key is passed over.
  bool required;
};

int32_t ReadKeys(const SE_Json::SE_Value* object, const KeyRow* rows, uint32_t count, CSE_TBRelayDeviceInfo* record,
                 int32_t missingCode) {
  for (uint32_t i = 0; i < count; ++i) {
    const KeyRow& row = rows[i];
    CSE_UAL_Desc8 text("");
    if (GetJsonValAsString(object, row.key, text) != SE::SE_SM_OK) {
      if (row.required) return missingCode;
      continue;
    }
    CSE_SMValue value = row.number ? CSE_SMValue(static_cast<uint32_t>(text.SE_Atoi())) : CSE_SMValue(text);
    // An optional key may be absent, but one that is present and refused by the record still ends
    // the reading. A serverIp of "relay1", for instance, fails the address check and gives
    // SE_RELAY_EX_NOT_STORED. Rows read before that point stay in the record.
    if (record->SE_SetProperty(row.prop, value) != SE::SE_SM_OK) return CSE_TBQueryRelay::SE_RELAY_EX_NOT_STORED;
  }
  return 0;
}

}  // namespace

// ---- CSE_TBRelayDeviceInfo ----

const SE_InterfaceRow<CSE_TBRelayDeviceInfo> CSE_TBRelayDeviceInfo::kInterfaces[] = {
    SE_As<ISE_SMPropSet>(SE_IID::SMPropSet), SE_As<CSE_TBRelayDeviceInfo>(SE_IID::TBRelayDeviceInfo)};

const int32_t CSE_TBRelayDeviceInfo::kEnumIds[] = {R::ClientId,   R::ServerIp,  R::SpPort,
                                                   R::SharedPort, R::ErrorCode, R::ErrorMessage};

// The record's members by property id: ports as numbers, texts of either kind; the server address and the
// client id go into protocol text later, so they are kept only when they pass their check.
const SE_PropRow<CSE_TBRelayDeviceInfo> CSE_TBRelayDeviceInfo::kPropRows[] = {
    Row::Of(R::SpPort, &CSE_TBRelayDeviceInfo::m_spPort),
    Row::Of(R::SharedPort, &CSE_TBRelayDeviceInfo::m_sharedPort),
    Row::Of(R::ServerName, &CSE_TBRelayDeviceInfo::m_serverName),
    Row::Of(R::ErrorCode, &CSE_TBRelayDeviceInfo::m_errorCode),
    Row::Narrowed(R::ClientId, &CSE_TBRelayDeviceInfo::m_clientId, IsUrlSafeId),
    Row::Narrowed(R::ServerIp, &CSE_TBRelayDeviceInfo::m_serverIp, IsDottedIPv4),
    Row::Narrowed(R::ErrorMessage, &CSE_TBRelayDeviceInfo::m_errorMessage),
};

CSE_TBRelayDeviceInfo* CSE_TBRelayDeviceInfo::SE_CreateInstance() { return SE_Make<CSE_TBRelayDeviceInfo>().Detach(); }

// ---- CSE_TBQueryRelay ----

CSE_TBQueryRelay::CSE_TBQueryRelay(ISE_SMExecContext* context, ISE_SMNotify* listener, ISE_TBIL* tbil,
                                   uint8_t start)
    : CSE_SMHttpGetRequest(context, CSE_UAL_Desc16(""), CSE_UAL_Desc16(""), listener, tbil), m_start(start) {
  SE_SetHttpLayer(CSE_TBIL::SE_HttpLayerOf(tbil));
}

CSE_TBQueryRelay* CSE_TBQueryRelay::SE_CreateInstance(ISE_SMData* finderId, uint32_t timeoutMs,
                                                      ISE_SMExecContext* context, ISE_SMNotify* listener,
                                                      ISE_TBIL* tbil, const CSE_UAL_Desc8& host,
                                                      const CSE_UAL_Desc8& startPath, const CSE_UAL_Desc8& stopPath,
                                                      uint8_t clientTypeFlag, const CSE_UAL_Desc8& clientType,
                                                      uint8_t start, const CSE_UAL_Desc16& clientId,
                                                      const CSE_UAL_Desc16& relayAddress) {
  auto init = [&](CSE_TBQueryRelay* self) {
    CSE_UAL_Desc8 path("");
    // A start uses the finder id and, if clientTypeFlag is set, the client type; with the flag at
    // 0 the argument count of 1 keeps FillURL from using the second entry. A stop uses the client
    // id and relay address instead, and only a stop applies timeoutMs, where 0 leaves the timeout
    // as it was.
    if (start) {
      CSE_UAL_Desc8 fid("");
      SE_UAL::ISE_UAL_Utils::SE_ConvertByteArrtoString(finderId, fid, 0);
      const CSE_UAL_Desc8* args[] = {&fid, &clientType};
      CSE_ConfigURL::FillURL(startPath, args, clientTypeFlag ? 2u : 1u, path);
    } else {
      CSE_UAL_Desc8 id = To8(clientId), address = To8(relayAddress);
      const CSE_UAL_Desc8* args[] = {&id, &address};
      CSE_ConfigURL::FillURL(stopPath, args, 2, path);
      if (timeoutMs != 0) self->SE_SetTimeout(timeoutMs);
    }
    self->SE_SetHost(CSE_UAL_Desc16(host.Data() ? host.Data() : ""));
    self->SetPathCut(path);
    return true;
  };
  return SE_MakeInit<CSE_TBQueryRelay>(init, context, listener, tbil, start).Detach();
}

void CSE_TBQueryRelay::SetPathCut(const CSE_UAL_Desc8& path) {
  CSE_UAL_Desc8 cut(path);
  // The limit covers the whole path including any query, so an overlong request loses the end of
  // its query first.
  CutEncoded(cut, kMaxPath);
  SE_SetPath(CSE_UAL_Desc16(cut.Data() ? cut.Data() : ""));
}

CSE_UAL_Desc8 CSE_TBQueryRelay::SE_GetPath() const { return To8(SE_Path()); }

// Builds the query from the lookup record and the session's properties, in the order of the rows.
// Call it at most once for a request, since it appends a "?" each time it has something to add.
void CSE_TBQueryRelay::AppendClientDetails(ISE_SMPropSet* lookupRecord, ISE_SMPropSet* deviceProps) {
  const struct {
    const char* key;
    bool fromLookup;
    int32_t prop;
  } rows[] = {
      {"productSignature", true, 200}, {"hardwareVersion", true, 333},  {"firmwareVersion", true, 301},
      {"session_id", false, 295},      {"unique_user", false, 5519},    {"user_app", false, 5520},
      {"client_id", false, 5521},      {"client_version", false, 5522}, {"partner", false, 5523},
      {"player_instance_id", false, 5524},
  };
  CSE_UAL_Desc8 query("");
  for (const auto& row : rows) {
    ISE_SMPropSet* set = row.fromLookup ? lookupRecord : deviceProps;
    if (!set) continue;
    CSE_SMValue value;
    CSE_UAL_Desc8 text("");
    // A property that is missing or has no text form drops its key altogether, and with none left
    // the path stays as it was.
    if (SE::SE_Failed(set->SE_GetProperty(row.prop, value)) || !SE_GetText(value, text)) continue;
    // key="value", cut as a whole at 255 characters; then the part after "=" is percent-encoded.
    CSE_UAL_Desc8 pair(row.key);
    pair += "=\"";
    pair.Append(text);
    pair += '"';
    // The key and its "=" stay unencoded, but count towards the limit. For partner with value ab
    // the pair is 12 characters long, keyLen is 8, and the 4 characters of "ab" with its quotes
    // are encoded. A value too long for the limit loses its closing quote along with its end.
    uint32_t keyLen = CSE_UAL_Desc8::SE_Strlen(row.key) + 1;
    uint32_t pairLen = pair.Length() < kMaxPair ? pair.Length() : kMaxPair;
    CSE_UAL_Desc8 encoded("");
    if (pairLen > keyLen) SE_UAL::SE_URLEncode(pair.Data() + keyLen, pairLen - keyLen, encoded);
    if (query.Length() > 0) query += '&';
    query.Append(row.key);
    query += '=';
    query.Append(encoded);
  }
  if (query.Length() == 0) return;
  CSE_UAL_Desc8 path = SE_GetPath();
  path += '?';
  path.Append(query);
  SetPathCut(path);
}

// Checks the reply from the outside in: body, JSON, then the keys that belong to the status. Each
// stage has its own extended code, so the error tells how far the reading got. A null result means
// success, and only then is *record set.
ISE_SMError* CSE_TBQueryRelay::ReadStartReply(const uint8_t* body, uint32_t length, bool hasBody, int32_t status,
                                              CSE_TBRelayDeviceInfo** record) {
  if (!hasBody) return RelayError(SE_RELAY_EX_NO_BODY, nullptr);
  if (!body || length == 0) return RelayError(SE_RELAY_EX_EMPTY_BODY, nullptr);
  SE_Ref<CSE_TBRelayDeviceInfo> info = SE_Ref<CSE_TBRelayDeviceInfo>::Adopt(CSE_TBRelayDeviceInfo::SE_CreateInstance());
  if (!info) return RelayError(SE_RELAY_EX_NOT_STORED, nullptr);

  SE_Json::SE_Value* parsed = nullptr;
  SE_Json::SE_JSON_Parser parser;
  if (parser.SE_Parse(CSE_UAL_Desc8(body, length), &parsed) != SE_Json::SE_JSON_OK || !parsed)
    return RelayError(status == 200 ? SE_RELAY_EX_NOT_JSON : SE_RELAY_EX_ERROR_NOT_JSON, nullptr);
  // The parsed tree belongs to this method from here on, and every later return frees it.
  std::unique_ptr<SE_Json::SE_Value> root(parsed);

  if (status == 200) {
    static const KeyRow kStart[] = {
        {"clientId", R::ClientId, false, true},         {"serverIp", R::ServerIp, false, true},
        {"serverName", R::ServerName, false, false},    {"spPort", R::SpPort, true, true},
        {"risharedplayerport", R::SharedPort, true, false}, {"errorCode", R::ErrorCode, false, true},
        {"errorMessage", R::ErrorMessage, false, false},
    };
    // The count must match the table. Rows are read in order and the first failure stops, so if
    // spPort is missing, errorCode has not been read yet and the reply's code does not reach the
    // error.
    int32_t ex = ReadKeys(root.get(), kStart, 7, info.Get(), SE_RELAY_EX_KEY_MISSING);
    if (ex != 0) return RelayError(ex, info.Get());
    if (record) *record = info.Detach();
    return nullptr;
  }

  // The value returned by get is owned here and freed apart from root.
  std::unique_ptr<SE_Json::SE_Value> error(root->get("error", nullptr));
  if (!error) return RelayError(SE_RELAY_EX_NO_ERROR, nullptr);
  static const KeyRow kError[] = {
      {"code", R::ErrorCode, false, true},
      {"description", R::ErrorMessage, false, true},
  };
  int32_t ex = ReadKeys(error.get(), kError, 2, info.Get(), SE_RELAY_EX_ERROR_KEY);
  // An error reply always fails; with both keys read the extended code is 0.
  return RelayError(ex, info.Get());
}

ISE_SMError* CSE_TBQueryRelay::OnResponse(ISE_BaseEx* data) {
  // A stop has no record to deliver, so whatever the server answers, no error comes from here.
  if (!m_start) return nullptr;
  SE_Ref<ISE_SMData> body = SE_QueryInterface<ISE_SMData>(data, SE_IID::SMData);
  SE_Ref<CSE_TBRelayDeviceInfo> record;
  // Whether there is a body is judged by data itself, not by the converted pointer. Data that does
  // not offer ISE_SMData is therefore reported as an empty body, and only null data as no body.
  ISE_SMError* error = ReadStartReply(body ? body->SE_Data() : nullptr, body ? body->SE_ActualLength() : 0,
                                      data != nullptr, SE_GetStatus(), record.Out());
  // The record is attached only after a complete start reply; after an error the request carries
  // none from here.
  if (record) SE_SetData(static_cast<ISE_BaseEx*>(record.Get()));
  return error;
}

// Running out of time ends the request as a cancellation with a code of its own, which tells it
// apart from other cancellations.
void CSE_TBQueryRelay::OnTimeout() { SE_Cancel(SE::SE_TB_QUERY_TIMED_OUT); }
