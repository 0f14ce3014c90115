// The copy-to/play-to client: the engine's entry point for what the phone does with a media-capable
// device. It creates copy-to and play-to sessions, registers the phone's media under names on the local
// HTTP server (media objects) so that the device can fetch the files, and asks a device for its
// capabilities.
//
// The player hands out a new client on every call; the caller owns that reference. The user interface
// calls the client from its main thread and receives every outcome through its ISE_C2P2Notify, on HTTP
// connection threads, with none of the client's locks held.
//
// Parts and threads: one execution context (a message-loop thread) that carries the sessions' internal
// messages (the events requests are sent from it); one HTTP client manager shared by the client and its
// sessions; the media-object map under its own lock; at most one capabilities request at a time under the
// capabilities lock. No operation holds both locks.
//
// Peers: the client's peer filter is shared with its sessions and media objects, so the media objects
// answer only the devices of the client's open sessions (see C2P2PeerFilter.h).
//
// Lifetimes: sessions live on their own references and hold the context, the manager and the filter;
// releasing the client stops its context without handling the messages still queued and waits for its
// thread to end (the sessions' events polling then stops), and cancels a pending capabilities request.
// Media objects stay registered with the server until unregistered, also after the client is gone.
#pragma once

#include <cstdint>
#include <vector>

#include "C2P2/C2P2FileReader.h"
#include "C2P2/C2P2KeyValueSet.h"
#include "C2P2/C2P2MediaObject.h"
#include "C2P2/C2P2MediaSession.h"
#include "C2P2/C2P2Notify.h"
#include "C2P2/C2P2PeerFilter.h"
#include "HTTP/JsonHttpRequestManager.h"
#include "OSAL/Lock.h"
#include "OSAL/WaitableObj.h"
#include "UAL/Map.h"
#include "UAL/UALExecContext.h"

namespace SE_C2P2 {

class ISE_C2P2Client : public virtual ISE_Base {
 public:
  // Makes an idle session from details (a copy-to/play-to set with 1 "hostName" and 2 "sessionType": 1
  // play-to, 2 or 3 copy-to) reporting to listener; *session receives it with one reference. 0x190000;
  // 0x80190001 for a null out pointer, details that are not a copy-to/play-to set, or another session
  // type; 0x80190000 when the session cannot be made. Sends nothing: the caller posts kind 0 next.
  virtual SE::SE_Result SE_CreateSession(ISE_KeyValueSet* details, ISE_C2P2Notify* listener,
                                         ISE_C2P2MediaSession** session) = 0;
  // Serves the reader's files under name on the local server of port. 0x190000; 0x80190001 empty name;
  // 0x80190002 the name is registered with this client already; 0x80190000 the object could not be made
  // or registered.
  virtual SE::SE_Result SE_RegMediaObject(uint16_t port, const CSE_UAL_Desc8& name, ISE_C2P2FileReader* reader) = 0;
  // Unregisters name from the server and forgets it. 0x190000; 0x80190001 empty name; 0x80190000 unknown.
  virtual SE::SE_Result SE_UnRegMediaObject(const CSE_UAL_Desc8& name) = 0;
  // Unregisters every name of this client from the server and forgets them.
  virtual SE::SE_Result SE_UnRegMediaObjects() = 0;
  // Asks the device named by details' "hostName" for its capabilities ("GET capabilities"); the reply
  // comes to listener's OnRequestComplete with a null session and kind 1. 0x80190001 null details or
  // listener; 0x80190003 while one is pending; else the result of posting it.
  virtual SE::SE_Result SE_GetServerCaps(ISE_KeyValueSet* details, ISE_C2P2Notify* listener) = 0;
  // Cancels a pending capabilities request (its listener hears nothing).
  virtual SE::SE_Result SE_Close() = 0;

 protected:
  ~ISE_C2P2Client() override = default;
};

class CSE_C2P2Client final : public ISE_C2P2Client, public SE_HTTP_CLIENT::ISE_HttpClientNotify {
 public:
  // A new client with one reference, or null when a part cannot be made. Its media objects register with
  // the server manager of servers (its engine context's), which outlives the client and its objects; its
  // requests go over the HTTP layer of http (the same context's).
  static CSE_C2P2Client* SE_GetInstance(SE_HttpServerManagerSlot& servers, SE_HTTP::SE_HttpManagerSlot& http);

  SE::SE_Result SE_CreateSession(ISE_KeyValueSet* details, ISE_C2P2Notify* listener,
                                 ISE_C2P2MediaSession** session) override;
  SE::SE_Result SE_RegMediaObject(uint16_t port, const CSE_UAL_Desc8& name, ISE_C2P2FileReader* reader) override;
  SE::SE_Result SE_UnRegMediaObject(const CSE_UAL_Desc8& name) override;
  SE::SE_Result SE_UnRegMediaObjects() override;
  SE::SE_Result SE_GetServerCaps(ISE_KeyValueSet* details, ISE_C2P2Notify* listener) override;
  SE::SE_Result SE_Close() override;

  // The capabilities reply, on an HTTP connection thread.
  void OnNotify(SE_HTTP_CLIENT::ISE_HttpClientReq* request) override;
  void OnNotify(SE_HTTP_CLIENT::ISE_HttpClientReq* request, ISE_KeyValueSet* set) override;

  // The execution context the sessions post to (no reference added; for tests and diagnostics).
  SE_UAL::ISE_UALExecContext* SE_GetExecContext() const { return m_context.Get(); }

  // Map keys are owned CSE_UAL_Desc8 copies of the names.
  static int32_t CompareDesc(const void* stored, const void* searched);
  static void CleanupObjectNode(const void* key, const void* value);

 private:
  SE_MAKE_FRIENDS;
  CSE_C2P2Client(SE_HttpServerManagerSlot& servers, SE_HTTP::SE_HttpManagerSlot& http)
      : m_servers(&servers), m_http(&http) {}
  ~CSE_C2P2Client() override;
  SE::SE_Result Init();
  // Takes the pending capabilities request (with its reference) out; null when none.
  SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientReqEx> TakePendingCaps();

  SE_HttpServerManagerSlot* m_servers;                          // where the media objects register
  SE_HTTP::SE_HttpManagerSlot* m_http;                          // where the HTTP layer of its requests lives
  SE_Ref<SE_WeakLink> m_life;                                   // the capabilities reply holds the client
  SE_Ref<SE_UAL::ISE_UALExecContext> m_context;                 // one reference
  SE_Ref<SE_UAL::ISE_UAL_Map> m_objects;                        // name copy -> media object (one reference)
  std::vector<const CSE_UAL_Desc8*> m_names;                    // the map's keys, for walking it
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_mapLock;                     // m_objects and m_names
  SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientMgr> m_manager;          // one reference
  SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientReqEx> m_capsRequest;    // one reference, or null
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_capsLock;                    // m_capsRequest, m_capsListener, m_capsHandling
  ISE_C2P2Notify* m_capsListener = nullptr;
  CSE_C2P2HandlingCount m_capsHandling;                         // capabilities replies being handled
  SE_Ref<CSE_C2P2PeerFilter> m_peers;                           // one reference
};

}  // namespace SE_C2P2
