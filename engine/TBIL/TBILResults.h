// Result codes, error-record operation numbers and message ids of the device layer (facility 0x03), the
// device's reply codes as results (facility 0x05) and the extended codes of socket failures.
//
// Every device-layer component takes its codes from here; the request framework's own codes of the same
// facility are in Base/SMResults.h and repeated here under the device layer's names.
#pragma once

#include <cstdint>

#include "Base/SMResults.h"
#include "Base/Types.h"

namespace SE {

// Facility 0x03.
constexpr SE_Result SE_TB_OK = SE_SM_OK;                                 // 0x30000
constexpr SE_Result SE_TB_FAIL = SE_SM_FAIL;                             // 0x80030000
constexpr SE_Result SE_TB_UNKNOWN_PROPERTY = SE_SM_UNKNOWN_PROPERTY;     // 0x8003000f
constexpr SE_Result SE_TB_TIMED_OUT = SE_SM_TIMED_OUT;                   // 0x80030011
constexpr SE_Result SE_TB_CANCELLED = SE_SM_CANCELLED;                   // 0x80030012
constexpr SE_Result SE_TB_NO_PROPERTY_SET = SE_Code(0x80030013);         // a property read of a null set
constexpr SE_Result SE_TB_MSG_TOO_LONG = SE_Code(0x800300de);            // a header announced over 65536 bytes
constexpr SE_Result SE_TB_CONN_LOST = SE_Code(0x800300e0);               // the connection failed or the peer left
constexpr SE_Result SE_TB_NO_CONNECTION = SE_Code(0x80030106);           // a send with no control connection
constexpr SE_Result SE_TB_EVENT5_CLOSE = SE_Code(0x80030107);            // device event 5 with a value other than 1
constexpr SE_Result SE_TB_DEVICE_ENDED = SE_Code(0x80030108);            // device event 0
constexpr SE_Result SE_TB_TAKEN_OVER = SE_Code(0x80030110);              // event 6 reasons 16 and 32
constexpr SE_Result SE_TB_EVENT6_256 = SE_Code(0x80030112);
constexpr SE_Result SE_TB_EVENT6_512 = SE_Code(0x80030113);
constexpr SE_Result SE_TB_EVENT6_1024 = SE_Code(0x80030114);
constexpr SE_Result SE_TB_EVENT6_2048 = SE_Code(0x80030115);
constexpr SE_Result SE_TB_EVENT6_4096 = SE_Code(0x80030116);
constexpr SE_Result SE_TB_EVENT6_OTHER = SE_Code(0x80030117);            // event 6 reasons 0 and unknown ones
constexpr SE_Result SE_TB_EVENT6_4 = SE_Code(0x80030118);
constexpr SE_Result SE_TB_EVENT6_64 = SE_Code(0x80030119);
constexpr SE_Result SE_TB_BAD_PROOF = SE_Code(0x80030155);               // the key-exchange proof did not match

// The device session's own codes: opening, closing and reconnecting.
constexpr SE_Result SE_TB_SESSION_IN_USE = SE_Code(0x80030104);          // an open while the last session is in use
constexpr SE_Result SE_TB_SESSION_NOT_OPEN = SE_Code(0x80030105);        // a close of a session that is not open
constexpr SE_Result SE_TB_SESSION_ID_CHANGED = SE_Code(0x800300dc);      // a reconnection got another session id
constexpr SE_Result SE_TB_EX_SESSION_ID_CHANGED = SE_Code(0x923400dc);
constexpr SE_Result SE_TB_CONNECT_POST = SE_Code(0x80030013);            // the connect step could not be started
// SE_TB_CPS_ARGS (no reconnection by the path selector) and SE_TB_RELAY_INSTANCE_REFUSED/_MORE (the
// relay-instance exchange) are in Base/SMResults.h with the path selector's codes.

// Codes carried as the extended code of error records.
constexpr SE_Result SE_TB_EX_RECV_TIMEOUT = SE_Code(0x92340011);  // a receive time-out on a connection
constexpr SE_Result SE_TB_EX_MSG_TOO_LONG = SE_Code(0x923400df);
constexpr SE_Result SE_TB_EX_EVENT5_CLOSE = SE_Code(0x92340107);

// Facility 0x05: the device's reply code c (not 0) reaches a requester as 0x80050000 | c.
constexpr SE_Result SE_TB_REPLY_BASE = SE_Code(0x80050000);
constexpr SE_Result SE_TBReplyResult(uint32_t status) { return SE_Code(0x80050000u | (status & 0xffffu)); }

// Extended codes of socket failures: 0x80070000 plus the Windows Sockets error number.
constexpr SE_Result SE_TB_EX_CONN_REFUSED = SE_Code(0x8007274d);     // 10061
constexpr SE_Result SE_TB_EX_TIMED_OUT = SE_Code(0x8007274c);        // 10060
constexpr SE_Result SE_TB_EX_CONN_ABORTED = SE_Code(0x80072745);     // 10053
constexpr SE_Result SE_TB_EX_HOST_UNREACHABLE = SE_Code(0x80072751); // 10065
constexpr SE_Result SE_TB_EX_NET_UNREACHABLE = SE_Code(0x80072743);  // 10051
constexpr SE_Result SE_TB_EX_HOST_NOT_FOUND = SE_Code(0x80072af9);   // 11001
constexpr SE_Result SE_TB_EX_CONN_RESET = SE_Code(0x80072746);       // 10054

// Operation numbers of the device layer's error records: the step that failed.
namespace SE_TBOp {
constexpr int32_t kDeviceEnded = 0;
constexpr int32_t kCancel = 1;
constexpr int32_t kSessionState = 3;
constexpr int32_t kReplyStatus = 4;      // a reply with a non-zero status
constexpr int32_t kPosting = 6;
constexpr int32_t kPropertyRead = 13;
constexpr int32_t kNotCompleted = 51;    // the result of a request that has not completed
constexpr int32_t kEncipher = 103;       // enciphering or the session key
constexpr int32_t kSend = 104;
constexpr int32_t kClose = 105;
constexpr int32_t kRelayQuery = 108;
constexpr int32_t kRelayInstance = 109;
constexpr int32_t kConnect = 110;        // connection set-up
constexpr int32_t kReceive = 114;        // protocol violation, receiving, stalled stream
constexpr int32_t kKeyHandshake = 118;
}  // namespace SE_TBOp

// Messages of the device layer on the request-framework context.
namespace SE_TBMsg {
constexpr uint32_t kNewEvent = 1300;         // the device session queued events; value = its event mask
}  // namespace SE_TBMsg

}  // namespace SE
