// Result codes of the account client (facility 0x0a). Success codes have bit 31 clear; 304 is the bare
// HTTP status, handed on when the service says the cached copy still stands.
#pragma once

#include "Base/Types.h"

namespace SE {

constexpr SE_Result SE_TAC_OK = SE_Code(0xa0000);
constexpr SE_Result SE_TAC_EMPTY = SE_Code(0xa0003);             // the service answered 404: nothing there
constexpr SE_Result SE_TAC_FAV_LIST = SE_Code(0xa0004);          // a favourite list was handed out
constexpr SE_Result SE_TAC_MASTER_READY = SE_Code(0xa0005);      // the master list is ready
constexpr SE_Result SE_TAC_FAV_DELETED = SE_Code(0xa0006);
constexpr SE_Result SE_TAC_FAV_ADDED = SE_Code(0xa0007);
constexpr SE_Result SE_TAC_BOX_ADDED = SE_Code(0xa0009);
constexpr SE_Result SE_TAC_NO_FAV_LISTS = SE_Code(0xa000a);
constexpr SE_Result SE_TAC_FAV_REORDERED = SE_Code(0xa000b);
constexpr SE_Result SE_TAC_NOT_MODIFIED = 304;                    // HTTP 304: the cached copy stands

constexpr SE_Result SE_TAC_FAIL = SE_Code(0x800a0001);            // bad argument, unsupported, missing object
constexpr SE_Result SE_TAC_NO_USER = SE_Code(0x800a0004);         // a device record has no user name
constexpr SE_Result SE_TAC_NO_PASSWORD = SE_Code(0x800a0005);     // a device record has no password
constexpr SE_Result SE_TAC_HOST_NOT_RESOLVED = SE_Code(0x800a0006);
constexpr SE_Result SE_TAC_NO_CONNECTION = SE_Code(0x800a0007);   // no connection or helper; or connect failed
constexpr SE_Result SE_TAC_URL_ENCODING = SE_Code(0x800a0008);
constexpr SE_Result SE_TAC_NO_REQUEST = SE_Code(0x800a0009);      // the HTTP layer made no request object
constexpr SE_Result SE_TAC_BODY_REFUSED = SE_Code(0x800a000a);
constexpr SE_Result SE_TAC_SEND_REFUSED = SE_Code(0x800a000b);    // the connection did not queue the request
constexpr SE_Result SE_TAC_BAD_INDEX = SE_Code(0x800a000c);       // a channel index or out pointer is bad
constexpr SE_Result SE_TAC_LOGIN_NEEDED = SE_Code(0x800a000e);    // HTTP 403, or no ticket
constexpr SE_Result SE_TAC_MISSING_PROPERTY = SE_Code(0x800a000f);
constexpr SE_Result SE_TAC_NO_JSON = SE_Code(0x800a0010);
constexpr SE_Result SE_TAC_HTTP_422 = SE_Code(0x800a0011);
constexpr SE_Result SE_TAC_HTTP_423 = SE_Code(0x800a0012);
constexpr SE_Result SE_TAC_ADD_422 = SE_Code(0x800a0013);
constexpr SE_Result SE_TAC_FAV_UPDATE_REFUSED = SE_Code(0x800a0014);
constexpr SE_Result SE_TAC_SERVER_ERROR = SE_Code(0x800a0015);
constexpr SE_Result SE_TAC_HTTP_405 = SE_Code(0x800a0016);

// Any result folded to the two codes that property sets and channel lists answer with.
constexpr SE_Result SE_TACFold(SE_Result r) { return SE_Failed(r) ? SE_TAC_FAIL : SE_TAC_OK; }

}  // namespace SE
