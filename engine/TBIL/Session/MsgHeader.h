// The control message of the device protocol: a 32-byte little-endian header, _tsSMTL_MsgHeader,
// followed by a payload of at most 65536 bytes.
//
//   offset 0  u16 kind          0x0101, or 0x0201 once the device's open reply asked for it
//          2  u16 session id    0 until the device assigns one in its open reply
//          4  u32 message type  a _teTavraMsgType; a reply repeats its request's type; events are 101
//          8  u32 sequence      numbered by the session at send time; echoed by the device in the reply
//         12  u32 status        0 in a request; the reply code in a reply; the event id in an event
//         16  u32 length/mode   bits 0-27 payload length; bit 29 enciphered under the fixed client key;
//                               bit 31 enciphered under the session key
//         20  u32 reserved
//         24  u32 check         session-key mode: low byte = XOR of the plain payload bytes
//         28  u32 reserved
//
// Headers are read and written field by field in little-endian order, never by casting memory. Every
// reader here takes the number of bytes available and refuses what does not fit.
#pragma once

#include <cstdint>

#include "UAL/Desc.h"

// Message types and their diagnostic names.
enum _teTavraMsgType : uint32_t {
  TAVRA_MSG_EVENT = 101,
  TAVRA_MSG_PING = 102,
  TAVRA_MSG_SESSION_OPEN_TB = 103,
  TAVRA_MSG_SESSION_CLOSE_TB = 104,
  TAVRA_MSG_DEBUG_CONNECT = 105,
  TAVRA_MSG_STRM_TRNSFR_CTRL = 106,
  TAVRA_MSG_STRM_TRNSFR_CANCEL = 107,
  TAVRA_MSG_STRM_TRNSFR_PERM = 108,
  SW_GET_IDENTITY_TB = 109,
  SW_SET_IDENTITY_TB = 110,
  SW_GET_USER_ACCOUNT_TB = 111,
  SW_SET_USER_ACCOUNT_TB = 112,
  SW_GET_LAN_CONFIG_TB = 113,
  SW_SET_LAN_CONFIG_TB = 114,
  SW_GET_WAN_CONFIG_TB = 115,
  SW_SET_WAN_CONFIG_TB = 116,
  SW_ACTIVATE_WAN_TB = 117,
  SC_GET_STATUS_FLAGS_TB = 118,
  TB_REG_RECORD_SS = 119,
  SC_QUERY_CONN_DETAILS_SS = 120,
  SW_START_FW_UPGRADE_TB = 121,
  SW_SEND_FW_CHUNK_TB = 122,
  SC_STR_ENC_PARAM_SET_TB = 123,
  SC_STR_ENC_PARAM_GET_TB = 124,
  SC_STR_ENC_ASFHDR_GET_TB = 125,
  SC_STR_CTRL_TB = 126,
  SC_GET_REGISTER_VALUE_TB = 127,
  SC_SET_REGISTER_VALUE_TB = 128,
  SW_GET_AV_INFO_TB = 129,
  SW_SET_AV_INTF_TB = 130,
  SW_GET_AV_INTF_TB = 131,
  SW_GET_AV_CURRENT_INP_TB = 132,
  SW_SET_AV_CURRENT_INP_TB = 133,
  SC_GET_DEV_IR_KEYMAP_TB = 134,
  SC_DEV_BLAST_IR_KEY_TB = 135,
  SC_GET_CHANNEL_CONTROL_TB = 136,
  SC_SET_CHANNEL_CONTROL_TB = 137,
  SC_ANA_DIGI_TUNER_CONTROL_TB = 138,
  SW_GET_ERRORLOG_TB = 139,
  SW_INITIATE_RESET_TB = 140,
  SW_PROG_MANUF_INFO_TB = 141,
  SC_FLUSH_GBL_NV_FLASH_TB = 142,
  SW_GET_ROUTER_INFO_TB = 143,
  SW_SET_ROUTER_INFO_TB = 144,
  SC_STR_VID_CTRL_SET_TB = 145,
  SC_STR_VID_CTRL_GET_TB = 146,
  SC_CHANGE_SESS_CRED_TB = 147,
  SW_READ_CONFIG_CONTENTS_TB = 148,
  SC_TBRM_FORMAT_TB = 149,
  SC_TBRM_DEFRAGMENT_TB = 150,
  SC_TBRM_STATISTICS_TB = 151,
  SC_TBRM_GET_REC_BY_INDEX_TB = 152,
  SC_TBRM_GET_REC_BY_TYPE_TB = 153,
  SC_TBRM_SET_REC_TB = 154,
  SC_TBRM_DEL_REC_TB = 155,
  SC_TBRM_GET_FREE_INDEX_TB = 156,
  SW_CONFIGURE_BOX_TB = 157,
  SW_UPGRADE_IR_DEV_DB_TB = 158,
  SW_INIT_IR_DEV_UPGRADE_DB_TB = 159,
  SW_LIST_IR_DEV_UPGRADE_DB_TB = 160,
  SC_STR_AUD_CTRL_SET_TB = 161,
  SC_STR_AUD_CTRL_GET_TB = 162,
  SW_GET_BOOT_LDR_CONFIG_TB = 163,
  SW_SET_BOOT_LDR_CONFIG_TB = 164,
  SW_GET_DEFAULT_IMAGE_VER_TB = 165,
  SC_CLIENT_CAPS_SET_TB = 166,
  SC_BOX_CAPS_GET_DUMMY_TB = 167,
  SC_SESSION_CAPS_GET_TB = 168,
  SW_SET_NTP_CONFIGURATION_TB = 169,
  SW_GET_NTP_CONFIGURATION_TB = 170,
  SW_GET_LOCAL_TIME_TB = 171,
  SC_BOX_CAPS_GET_TB = 172,
  SW_IR_CNTRLR_FW_UPGRADE_TB = 173,
  SW_IR_CNTRLR_FW_FINALIZE_TB = 174,
  SW_LEARN_IR_KEY_TB = 175,
  SW_GET_IR_DEV_TAVRA_DB_TB = 176,
  SW_GET_AV_INTF_EXT_TB = 177,
  SW_SET_AV_INTF_EXT_TB = 178,
  SW_TUNER_FINE_TUNE_CHNL_TB = 179,
  SW_GET_TUNER_CHNL_INFO_TB = 180,
  SC_STR_ENC_PARAM_SET_EXT_TB = 181,
  SC_STR_ENC_PARAM_GET_EXT_TB = 182,
  SW_BLAST_LEARNT_IR_KEY_TB = 183,
  TB_REG_RECORD_VORNEX = 184,
  SW_SET_WIO_DIV_INFO_TB = 185,
  SW_GET_WIO_DIV_INFO_TB = 186,
  SW_SET_WIO_AVSPEC_INFO_TB = 187,
  SW_GET_WIO_AVSPEC_INFO_TB = 188,
  SW_GET_WAN_CONFIG_EXT_TB = 189,
  SW_SET_WAN_CONFIG_EXT_TB = 190,
  SW_GET_LAN_CONFIG_EXT_TB = 191,
  SW_SET_LAN_CONFIG_EXT_TB = 192,
  SW_GET_TMODEM_INFO_TB = 193,
  SW_SET_TMODEM_INFO_TB = 194,
  SW_GET_USB_CONFIG_TB = 195,
  SW_SET_USB_CONFIG_TB = 196,
  SW_START_FW_UPGRADE_EXT_TB = 197,
  TAVRA_MSG_SESSION_ENCR_PARAM_TB = 198,
  SW_SET_DEV_ONLY_TB = 199,
  SW_GET_DEV_ONLY_TB = 200,
  SC_SET_AUDIO_TRACK_TB = 201,
  SC_SET_RF_INPUT_MONITOR_TB = 202,
  SW_GET_VERUZORE_CONFIG_TB = 203,
  SW_SET_VERUZORE_CONFIG_TB = 204,
  SW_GET_MS_CONFIG_TB = 205,
  SW_SET_MS_CONFIG_TB = 206,
  SC_UNITY_KEYBOARD_CTRL_TB = 207,
  SC_UNITY_MOUSE_CTRL_TB = 208,
  TAVRA_MSG_SESSION_OPEN_AES = 209,
  SW_SET_LED_SCHEME_TB = 210,
  SW_GET_LED_SCHEME_TB = 211,
  SC_BOX_CAPS_GET_EXT_TB = 212,
  SC_SET_APPLE_STRM_PARAMS = 213,
  SC_GET_ME_INFO_TB = 214,
  SC_SET_ME_INFO_TB = 215,
  SW_GET_IDENTITY_VAR_TB = 1003,
  SW_SET_IDENTITY_VAR_TB = 1004,
  SW_SET_AV_INTF_VAR_TB = 1006,
  SC_BOX_CAPS_GET_VAR_TB = 1007,
  SC_SA_CTRL_VAR_TB = 1008,
  SC_REGISTER_EVT_VAR_TB = 1009,
  SW_GET_AV_INPUT_STATUS_VAR_TB = 1011,
  SW_GET_HDMI_STATUS_VAR_TB = 1012,
  SW_SET_HDMI_CONTROL_VAR_TB = 1013,
  SW_SET_HDCP_CONTROL_VAR_TB = 1014,
};

// The device's reply codes (the status field of a reply).
enum _teTavraRspCode : uint32_t {
  TAVRA_RSP_SUCCESS = 0,
  TAVRA_RSP_FAIL = 1,
  TAVRA_RSP_AUTH_FAIL = 2,
  TAVRA_RSP_ACCESS_FAIL = 3,
  TAVRA_RSP_ID_NOT_FOUND = 4,
  TAVRA_RSP_SESS_ID_NOT_FOUND = 5,
  TAVRA_RSP_SS_CONNECT_FAIL = 6,
  TAVRA_RSP_SS_RSP_FAIL = 7,
  TAVRA_RSP_SS_PING_FAIL = 8,
  TAVRA_RSP_NO_MEM = 9,
  TAVRA_RSP_OLDER_FIRMWARE = 10,
  TAVRA_RSP_STREAMING = 11,
  TAVRA_RSP_CHKSUM_BAD = 12,
  TAVRA_RSP_INVALID_REQUEST = 13,
  TAVRA_RSP_DEBUG_CONNECT_FAIL = 14,
  TAVRA_RSP_MSG_TYPE_UNKNOWN = 15,
  TAVRA_RSP_RES_NOT_AVAILABLE = 16,
  TAVRA_RSP_FLASH_ERASE_ERROR = 17,
  TAVRA_RSP_FLASH_WRITE_ERROR = 18,
  TAVRA_RSP_STRM_NOT_AVAILABLE = 19,
  TAVRA_RSP_STRM_TRNSFR_IN_PROGRESS = 20,
  TAVRA_RSP_STRM_TRNSFR_PERM_DENY = 21,
  TAVRA_RSP_DATA_CHUNK = 22,
  TAVRA_RSP_LAST_DATA_CHUNK = 23,
  TAVRA_RSP_FW_UP_IN_PROGRESS = 24,
  TAVRA_RSP_SS_REQ_FAIL = 25,
  TAVRA_RSP_SS_RSP_TIMEOUT = 26,
  TAVRA_RSP_IR_BAD_EEPROM = 27,
  TAVRA_RSP_IR_OUT_OF_MEM = 28,
  TAVRA_RSP_IR_DATA_PACK_ERR = 29,
  TAVRA_RSP_IR_DOWNLOAD_ID_EXIST = 30,
  TAVRA_RSP_DFLT_INFO_UPDATE_IN_PROGRESS = 31,
  TAVRA_RSP_MRGD_INV_VID_BITRATE_MAX = 32,
  TAVRA_RSP_MRGD_INV_VID_BITRATE_MIN = 33,
  TAVRA_RSP_MRGD_INV_AUD_BITRATE_MAX = 34,
  TAVRA_RSP_MRGD_INV_AUD_BITRATE_MIN = 35,
  TAVRA_RSP_MRGD_INV_FRAME_RATE_MAX = 36,
  TAVRA_RSP_MRGD_INV_FRAME_RATE_MIN = 37,
  TAVRA_RSP_STRM_PARAMS_OUT_OF_RANGE = 38,
  TAVRA_RSP_BIN_NOT_COMPATIBLE = 39,
  TAVRA_RSP_INVALID_CHANNEL_NUM = 40,
  TAVRA_RSP_FREQ_OUT_OF_BOUND = 41,
  TAVRA_RSP_IR_LEARNT_DATA_LEN_ERR = 42,
  TAVRA_RSP_STRM_DISABLED_LAN = 43,
  TAVRA_RSP_TIMEBOMB = 44,
  TAVRA_RSP_INVALID_ENCR_SCHEME = 45,
  TAVRA_RSP_MSG_DISABLED = 46,
  TAVRA_RSP_INVALID_AUDIO_TRACK_IND = 47,
  TAVRA_RSP_SEQ_ERROR = 48,
  TAVRA_RSP_INVALID_SCAN_REQUEST = 49,
  TAVRA_RSP_ENC_INV_VMODE_REQ = 50,
  TAVRA_RSP_WV_USING_100 = 51,
  TAVRA_RSP_STRM_DISABLED_WAN = 52,
  TAVRA_RSP_RV_SELF_CONF_IN_PROGRESS = 53,
  TAVRA_RSP_STRM_DISABLED_APPLE_HTTP = 54,
};

struct _tsSMTL_MsgHeader {
  static constexpr uint32_t kSize = 32;
  static constexpr uint32_t kMaxPayload = 65536;
  static constexpr uint32_t kLengthMask = 0x0FFFFFFFu;
  static constexpr uint32_t kFixedKeyBit = 0x20000000u;    // bit 29
  static constexpr uint32_t kSessionKeyBit = 0x80000000u;  // bit 31
  static constexpr uint16_t kKindShort = 0x0101;
  static constexpr uint16_t kKindLong = 0x0201;

  uint16_t kind = 0;
  uint16_t sessionId = 0;
  uint32_t type = 0;
  uint32_t sequence = 0;
  uint32_t status = 0;
  uint32_t lengthWord = 0;
  uint32_t reserved1 = 0;
  uint32_t check = 0;
  uint32_t reserved2 = 0;

  // The payload length (bits 0-27 of the length word).
  uint32_t PayloadLength() const { return lengthWord & kLengthMask; }
};

// Reads a header from the first 32 of available bytes: true, or false (out untouched) when fewer than 32
// bytes are available or bytes is null.
bool SE_ReadMsgHeader(const uint8_t* bytes, uint32_t available, _tsSMTL_MsgHeader& out);
// Writes the header as its 32 bytes.
void SE_WriteMsgHeader(const _tsSMTL_MsgHeader& header, uint8_t out[32]);
// Writes the sequence number and the session id into a message's header in place (what the session does
// at send time). False when fewer than 32 bytes are available.
bool SE_StampMsgHeader(uint8_t* message, uint32_t available, uint32_t sequence, uint16_t sessionId);

// The size of the whole message a header announces (32 + payload length), or 0 when it announces more
// than kMaxPayload.
uint32_t SE_MsgTotalSize(const _tsSMTL_MsgHeader& header);

// Whether a received message is the reply to a request message: both headers are readable, the sequence
// numbers are equal, and the received message is not a device event (type 101) unless the request itself
// is one. A reply of another type otherwise still counts; only the sequence number decides.
bool SE_IsReplyTo(const uint8_t* request, uint32_t requestLength, const uint8_t* received, uint32_t receivedLength);

// The diagnostic name of a message type, or null when the type has none (named by its digits).
const char* SE_MsgTypeName(uint32_t type);
// The name of a reply code, or null when the code has none.
const char* SE_ReplyCodeName(uint32_t code);
// The name of a message type into text, its decimal digits when it has no name.
void SE_FormatMsgType(uint32_t type, CSE_UAL_Desc8& text);
// The name of a reply status into text, its decimal digits (signed) when it has no name; -1 is the
// status of a request that has no reply.
void SE_FormatReplyCode(int64_t status, CSE_UAL_Desc8& text);

// The session's sequence counter: 0 when made, incremented before every message it sends (the first
// carries 1), wrapping modulo 2^32, never reset.
class CSE_TBSequence {
 public:
  uint32_t Next() { return ++m_value; }
  uint32_t Current() const { return m_value; }
  // For tests and for a session that restores its counter.
  void Set(uint32_t value) { m_value = value; }

 private:
  uint32_t m_value = 0;
};
