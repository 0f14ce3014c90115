// CSE_TACChListsOps: the session's helper for favourite lists and the master list. It builds the list
// requests and the favourite updates (add, delete, move, replace a whole list) for the session to send,
// and on the reply side turns replies into channel lists (CSE_TACChannelList).
#pragma once

#include <cstdint>

#include "Config/ConfigService.h"
#include "HTTP/Http.h"
#include "Json/KeyValueSet.h"
#include "TAC/TACSession.h"

class CSE_TACSessionEx;
class CSE_TACChannelList;

class CSE_TACChListsOps {
 public:
  CSE_TACChListsOps(CSE_TACSessionEx* session, SE::ISE_TACListener* listener);
  virtual ~CSE_TACChListsOps() = default;

  // The favourite-lists request (kind 0) or the master-list request (other kinds), GET. cached = 1 when a
  // cached list went to the listener first. 0x800a000e without an authorization value.
  SE::SE_Result GetChannelList(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                               CSE_UAL_Desc8 authorization, const SE::ETACChannelListType& kind,
                               SE_HTTP::ISE_HttpRequest** out, uint8_t& cached);
  // One favourite update: add (operation 10), delete (12), move (13) or replace the list (14). operation
  // and body (the request's body, empty when none) are handed back for the request record.
  SE::SE_Result UpdateFavList(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                              const CSE_UAL_Desc8& listId, CSE_UAL_Desc8 authorization,
                              const SE::ETACUpdateType& update, const ISE_SMPropSet* channel,
                              const ISE_SMPropSet** channels, const int32_t& count, SE::ETACOperationType& operation,
                              SE_HTTP::ISE_HttpRequest** out, CSE_UAL_Desc8& body);
  SE::SE_Result GetHttpBodyForAddFav(const ISE_SMPropSet* channel, uint8_t epg, CSE_UAL_Desc8& body);
  SE::SE_Result GetHttpBodyForUpdateFav(const ISE_SMPropSet** channels, const int32_t& count, uint8_t epg,
                                        CSE_UAL_Desc8& body);
  SE::SE_Result CreateUpdateFavBodyData(const ISE_SMPropSet** channels, const int32_t& count, uint8_t epg,
                                        CSE_UAL_Desc8& body);
  // Appends the list prefix of the path used when the resource look-up fails.
  void GetDefaultObjectForUpdateFavourite(const SE::ETACUpdateType& update, uint8_t epg,
                                          const CSE_UAL_Desc8& listId, CSE_UAL_Desc8& path);
  // Property 507 of channel (in decimal into text when given); 0x800a0001 without one.
  int32_t GetStationID(const ISE_SMPropSet* channel, CSE_UAL_Desc8* text) const;

  // Reply side.
  SE::SE_Result CreateListTACFavorites(const CSE_KeyValueSet* reply);
  SE::SE_Result CreateTACMasterList(const CSE_KeyValueSet* reply);
  SE::SE_Result ExtractChannelsArray(const ISE_KeyValueSet* channels, CSE_TACChannelList* list);
  SE::SE_Result UpdateAddedFav(const CSE_KeyValueSet* reply, ISE_SMPropSet* channel, void* listId);
  SE::SE_Result CreateNewFavorite(const CSE_KeyValueSet* reply, ISE_SMPropSet* channel, const int32_t& stationId,
                                  ISE_SMPropSet** out);

 private:
  CSE_TACSessionEx* m_pSession;      // not counted
  SE::ISE_TACListener* m_pListener;  // not counted, may be null
};
