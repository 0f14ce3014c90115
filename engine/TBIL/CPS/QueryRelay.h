// The relay-service query: asks the relay service for a relay instance for one device (start), or tells it
// that this client's relay connection has ended (stop).
//
// A CSE_TBQueryRelay is one HTTP GET (CSE_SMHttpGetRequest) run on the device library's execution context
// for one listener, the RELAY connection attempt that made it. A start query that succeeds carries a
// CSE_TBRelayDeviceInfo as its result data (property 4, interface 114): the relay server's address and
// port, its name, the shared port and the client id the service gave. A failed start query ends with
// {operation 108, code 0x80030000, an extended code telling what was wrong with the reply, text = the
// service's error code as far as it was read}. The reply of a stop query is not read; a stop query has a
// time-out of its own and ends with 0x800300e0 when it passes.
//
// The reply comes from a service over the network, so what the attempt will use is checked before it is
// kept: the server address must be a dotted IPv4 address and the client id may hold only letters, digits
// and "-", "_", ".", "~" (it goes into the stop query's path and the relay connection's request line).
// Anything else cannot be stored, and the reply fails like any value that cannot be stored (8191).
//
// Paths come from configuration templates whose placeholders (brace groups) reach the query as "%s"; they
// are filled in order by plain substitution. The client details that the attempt adds to a start path
// (AppendClientDetails) are key="value" pairs whose value part is percent-encoded (quotes included), so no
// value can change the path or the query text.
#pragma once

#include <cstdint>

#include "Base/SMResults.h"
#include "HTTP/SMHttpGetRequest.h"
#include "SM/PropRows.h"
#include "SM/PropSet.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

// Property ids of the relay reply record.
namespace SE_RelayProp {
constexpr int32_t ClientId = 288;      // UTF-16, "clientId"
constexpr int32_t ServerIp = 289;      // UTF-16, "serverIp"
constexpr int32_t SpPort = 290;        // number, "spPort"
constexpr int32_t ErrorCode = 291;     // 8-bit, "errorCode" or "error"."code"
constexpr int32_t ErrorMessage = 292;  // UTF-16, "errorMessage" or "error"."description"
constexpr int32_t SharedPort = 293;    // number, "risharedplayerport"
constexpr int32_t ServerName = 298;    // 8-bit, "serverName"
}  // namespace SE_RelayProp

// The relay reply record. Ids 1 and 114 give the record with a reference (0x30000), others 0x80030064;
// positions 0-5 of the enum list, others 0x80030000. Set: ports as numbers, texts of either kind (0x30000);
// other ids, values of another kind, a server address that is not dotted IPv4 or a client id with other
// characters than letters, digits, "-", "_", ".", "~": 0x80030064. Get of another id: 0x80030064.
class CSE_TBRelayDeviceInfo final : public CSE_PropRecord<CSE_TBRelayDeviceInfo> {
 public:
  // A new empty record with one reference for the caller, or null.
  static CSE_TBRelayDeviceInfo* SE_CreateInstance();

 private:
  friend CSE_PropRecord;
  static const SE_InterfaceRow<CSE_TBRelayDeviceInfo> kInterfaces[2];
  static constexpr SE_InterfaceCodes kInterfaceCodes{SE::SE_SM_OK, SE::SE_TB_CPS_FAIL, SE::SE_TB_CPS_FAIL};
  static const int32_t kEnumIds[6];
  static const Row kPropRows[7];
  static constexpr SE_PropRecordCodes kCodes{SE::SE_SM_OK, SE::SE_SM_FAIL, SE::SE_TB_CPS_FAIL, SE::SE_TB_CPS_FAIL};

  SE_MAKE_FRIENDS;
  CSE_TBRelayDeviceInfo() = default;
  ~CSE_TBRelayDeviceInfo() override = default;

  uint32_t m_spPort = 0;
  CSE_UAL_Desc8 m_serverName;
  uint32_t m_sharedPort = 0;
  CSE_UAL_Desc16 m_clientId;
  CSE_UAL_Desc16 m_serverIp;
  CSE_UAL_Desc8 m_errorCode;
  CSE_UAL_Desc16 m_errorMessage;
};

class CSE_TBQueryRelay final : public CSE_SMHttpGetRequest {
 public:
  static constexpr int32_t kRequestKind = 45;
  // The operation number of a failed start query.
  static constexpr int32_t kOpRelayQuery = 108;
  // The longest request path and the longest client-detail pair.
  static constexpr uint32_t kMaxPath = 511;
  static constexpr uint32_t kMaxPair = 255;

  // Extended codes of a failed start query.
  enum EExCode : int32_t {
    SE_RELAY_EX_SERVICE_ERROR = 0,    // the service answered an error object with code and description
    SE_RELAY_EX_NO_BODY = 4097,
    SE_RELAY_EX_EMPTY_BODY = 4105,
    SE_RELAY_EX_NOT_JSON = 4106,      // status 200
    SE_RELAY_EX_KEY_MISSING = 4107,   // status 200, a required key missing
    SE_RELAY_EX_NO_ERROR = 4108,      // other status, no "error" object
    SE_RELAY_EX_ERROR_NOT_JSON = 4109,
    SE_RELAY_EX_ERROR_KEY = 4110,     // other status, "code" or "description" missing
    SE_RELAY_EX_NOT_STORED = 8191,    // no record, or a value that cannot be stored
  };

  // A start query (start 1: the path is startPath with the finder id as 32 lower-case hexadecimal digits
  // and, with clientTypeFlag set, clientType; the time-out is not used) or a stop query (start 0: the path
  // is stopPath with clientId and relayAddress; a non-zero time-out becomes the query's). The templates
  // are formatted ("%s" placeholders). The caller owns the one reference; null when memory is short.
  static CSE_TBQueryRelay* SE_CreateInstance(ISE_SMData* finderId, uint32_t timeoutMs, ISE_SMExecContext* context,
                                             ISE_SMNotify* listener, ISE_TBIL* tbil, const CSE_UAL_Desc8& host,
                                             const CSE_UAL_Desc8& startPath, const CSE_UAL_Desc8& stopPath,
                                             uint8_t clientTypeFlag, const CSE_UAL_Desc8& clientType, uint8_t start,
                                             const CSE_UAL_Desc16& clientId, const CSE_UAL_Desc16& relayAddress);

  // Adds the client details to a start query's path: "?" and the pairs present, joined by "&", in the
  // order productSignature (lookup record 200), hardwareVersion (333), firmwareVersion (301), session_id
  // (device 295), unique_user (5519), user_app (5520), client_id (5521), client_version (5522), partner
  // (5523), player_instance_id (5524). A pair is left out when its set is missing or the property is not
  // a text. Nothing is added when no pair is present. Call before the query runs.
  void AppendClientDetails(ISE_SMPropSet* lookupRecord, ISE_SMPropSet* deviceProps);

  // Reads a start query's complete reply: returns the error the query ends with (the caller owns it), or
  // null and the record in *record (one reference for the caller).
  static ISE_SMError* ReadStartReply(const uint8_t* body, uint32_t length, bool hasBody, int32_t status,
                                     CSE_TBRelayDeviceInfo** record);

  bool IsStart() const { return m_start != 0; }
  // The path as it will be requested (8-bit), for the attempt's diagnostics and tests.
  CSE_UAL_Desc8 SE_GetPath() const;

 protected:
  ISE_SMError* OnResponse(ISE_BaseEx* data) override;
  // The query's own time-out (stop query only): cancels it with 0x800300e0.
  void OnTimeout() override;

 private:
  SE_MAKE_FRIENDS;
  CSE_TBQueryRelay(ISE_SMExecContext* context, ISE_SMNotify* listener, ISE_TBIL* tbil, uint8_t start);
  ~CSE_TBQueryRelay() override = default;

  void SetPathCut(const CSE_UAL_Desc8& path);

  uint8_t m_start;
};
