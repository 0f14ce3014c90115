/*
 * Converts control-message headers between their 32 wire bytes and _tsSMTL_MsgHeader, matches
 * replies to requests, and turns type and status numbers into text for diagnostics.
 * SE_ReadMsgHeader is the checked way in: SE_IsReplyTo relies on it for both of its messages.
 * SE_WriteMsgHeader produces a whole header, while SE_StampMsgHeader patches two fields of a
 * finished message. The name lookups work on two constant tables, one searched by type and one
 * indexed by code, and the format functions fall back to digits when a lookup gives null. Nothing
 * here keeps state between calls.
 */
#include "TBIL/Session/MsgHeader.h"

#include <cinttypes>
#include <cstdio>

#include "UAL/ByteReader.h"

namespace {

// One row of the type table. The numbers jump from 215 to 1003 and have gaps after that, so the
// type is stored with its name and searched for rather than used as an index. A new row must go in
// at its sorted place, or SE_MsgTypeName may miss it and others.
struct TypeName {
  uint32_t type;
  const char* name;
};

// Ascending by type.
const TypeName kTypeNames[] = {
    {101, "TAVRA_MSG_EVENT"},
    {102, "TAVRA_MSG_PING"},
    {103, "TAVRA_MSG_SESSION_OPEN_TB"},
    {104, "TAVRA_MSG_SESSION_CLOSE_TB"},
    {105, "TAVRA_MSG_DEBUG_CONNECT"},
    {106, "TAVRA_MSG_STRM_TRNSFR_CTRL"},
    {107, "TAVRA_MSG_STRM_TRNSFR_CANCEL"},
    {108, "TAVRA_MSG_STRM_TRNSFR_PERM"},
    {109, "SW_GET_IDENTITY_TB"},
    {110, "SW_SET_IDENTITY_TB"},
    {111, "SW_GET_USER_ACCOUNT_TB"},
    {112, "SW_SET_USER_ACCOUNT_TB"},
    {113, "SW_GET_LAN_CONFIG_TB"},
    {114, "SW_SET_LAN_CONFIG_TB"},
    {115, "SW_GET_WAN_CONFIG_TB"},
    {116, "SW_SET_WAN_CONFIG_TB"},
    {117, "SW_ACTIVATE_WAN_TB"},
    {118, "SC_GET_STATUS_FLAGS_TB"},
    {119, "TB_REG_RECORD_SS"},
    {120, "SC_QUERY_CONN_DETAILS_SS"},
    {121, "SW_START_FW_UPGRADE_TB"},
    {122, "SW_SEND_FW_CHUNK_TB"},
    {123, "SC_STR_ENC_PARAM_SET_TB"},
    {124, "SC_STR_ENC_PARAM_GET_TB"},
    {125, "SC_STR_ENC_ASFHDR_GET_TB"},
    {126, "SC_STR_CTRL_TB"},
    {127, "SC_GET_REGISTER_VALUE_TB"},
    {128, "SC_SET_REGISTER_VALUE_TB"},
    {129, "SW_GET_AV_INFO_TB"},
    {130, "SW_SET_AV_INTF_TB"},
    {131, "SW_GET_AV_INTF_TB"},
    {132, "SW_GET_AV_CURRENT_INP_TB"},
    {133, "SW_SET_AV_CURRENT_INP_TB"},
    {134, "SC_GET_DEV_IR_KEYMAP_TB"},
    {135, "SC_DEV_BLAST_IR_KEY_TB"},
    {136, "SC_GET_CHANNEL_CONTROL_TB"},
    {137, "SC_SET_CHANNEL_CONTROL_TB"},
    {138, "SC_ANA_DIGI_TUNER_CONTROL_TB"},
    {139, "SW_GET_ERRORLOG_TB"},
    {140, "SW_INITIATE_RESET_TB"},
    {141, "SW_PROG_MANUF_INFO_TB"},
    {142, "SC_FLUSH_GBL_NV_FLASH_TB"},
    {143, "SW_GET_ROUTER_INFO_TB"},
    {144, "SW_SET_ROUTER_INFO_TB"},
    {145, "SC_STR_VID_CTRL_SET_TB"},
    {146, "SC_STR_VID_CTRL_GET_TB"},
    {147, "SC_CHANGE_SESS_CRED_TB"},
    {148, "SW_READ_CONFIG_CONTENTS_TB"},
    {149, "SC_TBRM_FORMAT_TB"},
    {150, "SC_TBRM_DEFRAGMENT_TB"},
    {151, "SC_TBRM_STATISTICS_TB"},
    {152, "SC_TBRM_GET_REC_BY_INDEX_TB"},
    {153, "SC_TBRM_GET_REC_BY_TYPE_TB"},
    {154, "SC_TBRM_SET_REC_TB"},
    {155, "SC_TBRM_DEL_REC_TB"},
    {156, "SC_TBRM_GET_FREE_INDEX_TB"},
    {157, "SW_CONFIGURE_BOX_TB"},
    {158, "SW_UPGRADE_IR_DEV_DB_TB"},
    {159, "SW_INIT_IR_DEV_UPGRADE_DB_TB"},
    {160, "SW_LIST_IR_DEV_UPGRADE_DB_TB"},
    {161, "SC_STR_AUD_CTRL_SET_TB"},
    {162, "SC_STR_AUD_CTRL_GET_TB"},
    {163, "SW_GET_BOOT_LDR_CONFIG_TB"},
    {164, "SW_SET_BOOT_LDR_CONFIG_TB"},
    {165, "SW_GET_DEFAULT_IMAGE_VER_TB"},
    {166, "SC_CLIENT_CAPS_SET_TB"},
    {167, "SC_BOX_CAPS_GET_DUMMY_TB"},
    {168, "SC_SESSION_CAPS_GET_TB"},
    {169, "SW_SET_NTP_CONFIGURATION_TB"},
    {170, "SW_GET_NTP_CONFIGURATION_TB"},
    {171, "SW_GET_LOCAL_TIME_TB"},
    {172, "SC_BOX_CAPS_GET_TB"},
    {173, "SW_IR_CNTRLR_FW_UPGRADE_TB"},
    {174, "SW_IR_CNTRLR_FW_FINALIZE_TB"},
    {175, "SW_LEARN_IR_KEY_TB"},
    {176, "SW_GET_IR_DEV_TAVRA_DB_TB"},
    {177, "SW_GET_AV_INTF_EXT_TB"},
    {178, "SW_SET_AV_INTF_EXT_TB"},
    {179, "SW_TUNER_FINE_TUNE_CHNL_TB"},
    {180, "SW_GET_TUNER_CHNL_INFO_TB"},
    {181, "SC_STR_ENC_PARAM_SET_EXT_TB"},
    {182, "SC_STR_ENC_PARAM_GET_EXT_TB"},
    {183, "SW_BLAST_LEARNT_IR_KEY_TB"},
    {184, "TB_REG_RECORD_VORNEX"},
    {185, "SW_SET_WIO_DIV_INFO_TB"},
    {186, "SW_GET_WIO_DIV_INFO_TB"},
    {187, "SW_SET_WIO_AVSPEC_INFO_TB"},
    {188, "SW_GET_WIO_AVSPEC_INFO_TB"},
    {189, "SW_GET_WAN_CONFIG_EXT_TB"},
    {190, "SW_SET_WAN_CONFIG_EXT_TB"},
    {191, "SW_GET_LAN_CONFIG_EXT_TB"},
    {192, "SW_SET_LAN_CONFIG_EXT_TB"},
    {193, "SW_GET_TMODEM_INFO_TB"},
    {194, "SW_SET_TMODEM_INFO_TB"},
    {195, "SW_GET_USB_CONFIG_TB"},
    {196, "SW_SET_USB_CONFIG_TB"},
    {197, "SW_START_FW_UPGRADE_EXT_TB"},
    {198, "TAVRA_MSG_SESSION_ENCR_PARAM_TB"},
    {199, "SW_SET_DEV_ONLY_TB"},
    {200, "SW_GET_DEV_ONLY_TB"},
    {201, "SC_SET_AUDIO_TRACK_TB"},
    {202, "SC_SET_RF_INPUT_MONITOR_TB"},
    {203, "SW_GET_VERUZORE_CONFIG_TB"},
    {204, "SW_SET_VERUZORE_CONFIG_TB"},
    {205, "SW_GET_MS_CONFIG_TB"},
    {206, "SW_SET_MS_CONFIG_TB"},
    {207, "SC_UNITY_KEYBOARD_CTRL_TB"},
    {208, "SC_UNITY_MOUSE_CTRL_TB"},
    {209, "TAVRA_MSG_SESSION_OPEN_AES"},
    {210, "SW_SET_LED_SCHEME_TB"},
    {211, "SW_GET_LED_SCHEME_TB"},
    {212, "SC_BOX_CAPS_GET_EXT_TB"},
    {213, "SC_SET_APPLE_STRM_PARAMS"},
    {214, "SC_GET_ME_INFO_TB"},
    {215, "SC_SET_ME_INFO_TB"},
    {1003, "SW_GET_IDENTITY_VAR_TB"},
    {1004, "SW_SET_IDENTITY_VAR_TB"},
    {1006, "SW_SET_AV_INTF_VAR_TB"},
    {1007, "SC_BOX_CAPS_GET_VAR_TB"},
    {1008, "SC_SA_CTRL_VAR_TB"},
    {1009, "SC_REGISTER_EVT_VAR_TB"},
    {1011, "SW_GET_AV_INPUT_STATUS_VAR_TB"},
    {1012, "SW_GET_HDMI_STATUS_VAR_TB"},
    {1013, "SW_SET_HDMI_CONTROL_VAR_TB"},
    {1014, "SW_SET_HDCP_CONTROL_VAR_TB"},
};

// Indexed by code.
const char* const kReplyNames[] = {
    "TAVRA_RSP_SUCCESS",
    "TAVRA_RSP_FAIL",
    "TAVRA_RSP_AUTH_FAIL",
    "TAVRA_RSP_ACCESS_FAIL",
    "TAVRA_RSP_ID_NOT_FOUND",
    "TAVRA_RSP_SESS_ID_NOT_FOUND",
    "TAVRA_RSP_SS_CONNECT_FAIL",
    "TAVRA_RSP_SS_RSP_FAIL",
    "TAVRA_RSP_SS_PING_FAIL",
    "TAVRA_RSP_NO_MEM",
    "TAVRA_RSP_OLDER_FIRMWARE",
    "TAVRA_RSP_STREAMING",
    "TAVRA_RSP_CHKSUM_BAD",
    "TAVRA_RSP_INVALID_REQUEST",
    "TAVRA_RSP_DEBUG_CONNECT_FAIL",
    "TAVRA_RSP_MSG_TYPE_UNKNOWN",
    "TAVRA_RSP_RES_NOT_AVAILABLE",
    "TAVRA_RSP_FLASH_ERASE_ERROR",
    "TAVRA_RSP_FLASH_WRITE_ERROR",
    "TAVRA_RSP_STRM_NOT_AVAILABLE",
    "TAVRA_RSP_STRM_TRNSFR_IN_PROGRESS",
    "TAVRA_RSP_STRM_TRNSFR_PERM_DENY",
    "TAVRA_RSP_DATA_CHUNK",
    "TAVRA_RSP_LAST_DATA_CHUNK",
    "TAVRA_RSP_FW_UP_IN_PROGRESS",
    "TAVRA_RSP_SS_REQ_FAIL",
    "TAVRA_RSP_SS_RSP_TIMEOUT",
    "TAVRA_RSP_IR_BAD_EEPROM",
    "TAVRA_RSP_IR_OUT_OF_MEM",
    "TAVRA_RSP_IR_DATA_PACK_ERR",
    "TAVRA_RSP_IR_DOWNLOAD_ID_EXIST",
    "TAVRA_RSP_DFLT_INFO_UPDATE_IN_PROGRESS",
    "TAVRA_RSP_MRGD_INV_VID_BITRATE_MAX",
    "TAVRA_RSP_MRGD_INV_VID_BITRATE_MIN",
    "TAVRA_RSP_MRGD_INV_AUD_BITRATE_MAX",
    "TAVRA_RSP_MRGD_INV_AUD_BITRATE_MIN",
    "TAVRA_RSP_MRGD_INV_FRAME_RATE_MAX",
    "TAVRA_RSP_MRGD_INV_FRAME_RATE_MIN",
    "TAVRA_RSP_STRM_PARAMS_OUT_OF_RANGE",
    "TAVRA_RSP_BIN_NOT_COMPATIBLE",
    "TAVRA_RSP_INVALID_CHANNEL_NUM",
    "TAVRA_RSP_FREQ_OUT_OF_BOUND",
    "TAVRA_RSP_IR_LEARNT_DATA_LEN_ERR",
    "TAVRA_RSP_STRM_DISABLED_LAN",
    "TAVRA_RSP_TIMEBOMB",
    "TAVRA_RSP_INVALID_ENCR_SCHEME",
    "TAVRA_RSP_MSG_DISABLED",
    "TAVRA_RSP_INVALID_AUDIO_TRACK_IND",
    "TAVRA_RSP_SEQ_ERROR",
    "TAVRA_RSP_INVALID_SCAN_REQUEST",
    "TAVRA_RSP_ENC_INV_VMODE_REQ",
    "TAVRA_RSP_WV_USING_100",
    "TAVRA_RSP_STRM_DISABLED_WAN",
    "TAVRA_RSP_RV_SELF_CONF_IN_PROGRESS",
    "TAVRA_RSP_STRM_DISABLED_APPLE_HTTP",
};

}  // namespace

// Takes the fields as they stand: kind, length and mode bits are not judged here, and the payload
// need not have arrived. Callers check the announced length themselves, for instance through
// SE_MsgTotalSize.
bool SE_ReadMsgHeader(const uint8_t* b, uint32_t available, _tsSMTL_MsgHeader& out) {
  if (!b || available < _tsSMTL_MsgHeader::kSize) return false;
  out.kind = SE_LoadLE16(b);
  out.sessionId = SE_LoadLE16(b + 2);
  out.type = SE_LoadLE32(b + 4);
  out.sequence = SE_LoadLE32(b + 8);
  out.status = SE_LoadLE32(b + 12);
  // Kept raw, mode bits included, so that writing the header back restores the same word;
  // PayloadLength() masks them off.
  out.lengthWord = SE_LoadLE32(b + 16);
  out.reserved1 = SE_LoadLE32(b + 20);
  out.check = SE_LoadLE32(b + 24);
  out.reserved2 = SE_LoadLE32(b + 28);
  return true;
}

// The two 16-bit and seven 32-bit fields fill the 32 bytes without a gap, so out needs no clearing
// beforehand. The offsets must stay the same as those in SE_ReadMsgHeader.
void SE_WriteMsgHeader(const _tsSMTL_MsgHeader& h, uint8_t out[32]) {
  SE_StoreLE16(out, h.kind);
  SE_StoreLE16(out + 2, h.sessionId);
  SE_StoreLE32(out + 4, h.type);
  SE_StoreLE32(out + 8, h.sequence);
  SE_StoreLE32(out + 12, h.status);
  SE_StoreLE32(out + 16, h.lengthWord);
  SE_StoreLE32(out + 20, h.reserved1);
  SE_StoreLE32(out + 24, h.check);
  SE_StoreLE32(out + 28, h.reserved2);
}

// Touches only bytes 2-3 and 8-11. Neither the encipherment nor the check byte covers the header,
// so a message can be stamped after it was enciphered, and stamped again with a new number,
// without redoing either.
bool SE_StampMsgHeader(uint8_t* message, uint32_t available, uint32_t sequence, uint16_t sessionId) {
  if (!message || available < _tsSMTL_MsgHeader::kSize) return false;
  SE_StoreLE16(message + 2, sessionId);
  SE_StoreLE32(message + 8, sequence);
  return true;
}

// The result 0 cannot be mistaken for a size, because a message without payload already gives 32.
// A caller that sizes a buffer from the result must test for 0 first.
uint32_t SE_MsgTotalSize(const _tsSMTL_MsgHeader& header) {
  const uint32_t n = header.PayloadLength();
  // A payload of 65536 gives 65568 and one of 65537 gives 0. The limit is tested before the
  // addition, and since the length has at most 28 bits the sum could not wrap in any case.
  return n > _tsSMTL_MsgHeader::kMaxPayload ? 0 : _tsSMTL_MsgHeader::kSize + n;
}

// Needs only the two headers, so it can be asked before a reply's payload is complete or
// deciphered. Session id, kind and status play no part in the match.
bool SE_IsReplyTo(const uint8_t* request, uint32_t requestLength, const uint8_t* received, uint32_t receivedLength) {
  _tsSMTL_MsgHeader req;
  _tsSMTL_MsgHeader got;
  if (!SE_ReadMsgHeader(request, requestLength, req) || !SE_ReadMsgHeader(received, receivedLength, got)) return false;
  // The request must already carry its final number from SE_StampMsgHeader; compared before
  // stamping, it would be matched by whatever number its buffer held.
  if (got.sequence != req.sequence) return false;
  // A device event carries a sequence number of the device's own; one that happens to equal a pending
  // request's is still an event, never that request's reply.
  if (got.type == TAVRA_MSG_EVENT && req.type != TAVRA_MSG_EVENT) return false;
  return true;
}

// Binary search over the half-open range [lo, hi) of the 125 rows. Type 163 is found at once, at
// row 62. The missing type 1005 narrows the range through rows 62, 94, 110, 118, 114, 116 and 117
// until lo and hi meet at 117, which gives null.
const char* SE_MsgTypeName(uint32_t type) {
  size_t lo = 0;
  size_t hi = sizeof kTypeNames / sizeof kTypeNames[0];
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (kTypeNames[mid].type == type) return kTypeNames[mid].name;
    // The middle row is already ruled out, so lo steps past it; without the + 1 a range of one row
    // would never shrink and the loop would not end.
    if (kTypeNames[mid].type < type) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

// Codes 0 to 54 have names. The table has no numbers of its own, so its order must follow
// _teTavraRspCode exactly: a name inserted or left out in the middle would shift the ones after
// it.
const char* SE_ReplyCodeName(uint32_t code) {
  return code < sizeof kReplyNames / sizeof kReplyNames[0] ? kReplyNames[code] : nullptr;
}

void SE_FormatMsgType(uint32_t type, CSE_UAL_Desc8& text) {
  if (const char* name = SE_MsgTypeName(type)) {
    text = name;
    return;
  }
  // The largest value, 4294967295, takes 10 digits and the terminator, so 16 bytes hold any type.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%" PRIu32, type);
  text = digits;
}

// Takes a signed 64-bit status so that the full unsigned 32-bit range of the wire field and the
// extra value -1 can both be told apart.
void SE_FormatReplyCode(int64_t status, CSE_UAL_Desc8& text) {
  // The range is tested before the narrowing cast. Without it 4294967296 would be cut to 0 and
  // shown as TAVRA_RSP_SUCCESS; with it, that value and -1 go straight to the digits.
  if (status >= 0 && status <= UINT32_MAX) {
    if (const char* name = SE_ReplyCodeName(static_cast<uint32_t>(status))) {
      text = name;
      return;
    }
  }
  // The longest text is the lowest 64-bit value, 19 digits with a sign, which fits with its
  // terminator.
  char digits[24];
  std::snprintf(digits, sizeof digits, "%" PRId64, status);
  text = digits;
}
