// CSE_TACBoxOps: the session's helper for the member's devices. It builds the device-list, add, edit and
// remove requests for the session to send (it sends nothing itself), and on the reply side turns a
// device-list reply into the session's device records and an add reply into the new device's id.
// Device passwords travel as "E1:" values; they are secrets and never logged.
#pragma once

#include <cstdint>

#include "Config/ConfigService.h"
#include "HTTP/Http.h"
#include "Json/KeyValueSet.h"
#include "SM/BoxProps.h"
#include "TAC/TACSession.h"

class CSE_TACSessionEx;

class CSE_TACBoxOps {
 public:
  CSE_TACBoxOps(CSE_TACSessionEx* session, SE::ISE_TACListener* listener);
  virtual ~CSE_TACBoxOps() = default;

  // Hands a cached device list to the listener when there is one (cached = 1), then builds the
  // device-list request (GET). 0x800a000e without an authorization value.
  SE::SE_Result GetTACBoxList(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                              CSE_UAL_Desc8 authorization, uint8_t& cached, SE_HTTP::ISE_HttpRequest** out);
  // type 0 adds (PUT "add-tavrabox"), any other edits (POST "set-tavrabox-by-pk"); body receives the form
  // body the request carries.
  SE::SE_Result AddEditTACBox(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                              CSE_UAL_Desc8 authorization, const SE::ISE_TB_BoxProps& record,
                              const SE::ETACUpdateType& type, SE_HTTP::ISE_HttpRequest** out, CSE_UAL_Desc8& body);
  // Appends the pairs after "username" (which the caller starts the body with).
  SE::SE_Result BuildAddEditRequestBody(ISE_SMPropSet* record, CSE_UAL_Desc8& body);
  // DELETE "delete-tavrabox-by-pk".
  SE::SE_Result RemoveTACBox(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                             CSE_UAL_Desc8 authorization, const SE::ISE_TB_BoxProps& record,
                             SE_HTTP::ISE_HttpRequest** out);

  // Reply side.
  SE::SE_Result CreateListTACBoxes(const CSE_KeyValueSet* reply);
  SE::SE_Result SetUserNamePwd(SE::ISE_TB_BoxProps* record, const ISE_KeyValueSet* entry);
  SE::SE_Result SetTavraBoxProps(SE::ISE_TB_BoxProps* record, const ISE_KeyValueSet* entry);
  SE::SE_Result SetMemberTBId(const CSE_KeyValueSet* reply, ISE_SMPropSet* record);

 private:
  CSE_TACSessionEx* m_pSession;      // not counted
  SE::ISE_TACListener* m_pListener;  // not counted, may be null
};
