// Media sessions: one copy-to or play-to conversation between the phone and one media-capable device,
// carried over HTTP with JSON bodies.
//
// The client makes a session idle; the caller then posts request kind 0, which creates the session on the
// device ("POST /playto" or "POST /copyto"). The device's reply names the links of the session (session,
// player or copier, playlist or copy list, configuration, events); every later kind is sent to the object
// word followed by the link its kind reads from that reply, with the method of its kind and the caller's
// details as the JSON body, to which the session adds its own members ("modifymethod", "state") and, for
// the list kinds, a "playlist" or "copylist" wrapper.
//
// Once the device has accepted the session, one events request (a GET long poll with a 15000 ms limit,
// on one dedicated connection) is always outstanding: each successful events reply first sends the next
// events request, from the client's execution context, and then reports its items (OnEvent, OnError).
// The first failed events request is reported once as an error of class 2 with errorid 204 and ends the
// polling. Closing cancels every pending request, sends one DELETE on the session link and forgets the
// reply, after which every kind but 0 fails with 0x80190000 and sends nothing. From the moment closing
// takes the pending list, nothing but its DELETE is listed (until a kind 0 creates the session again): a
// request made from the links just before, such as the next events request being built on the execution
// context's thread, is refused with 0x80190000 when it comes to be listed and reports nothing, and one
// listed but still being handed to the HTTP client manager is waited for and cancelled with the others. A
// reply the session took up before the close took the list is handled to its end before the DELETE is
// made, so a create-session reply's links and its device's admission are there for the close to delete and
// revoke, never stored after it. A creation still out when the close comes is not cancelled: the device
// may have made the session already, and only the reply names it, so the close leaves that request listed
// and its reply, when it comes, sends the DELETE of the session it names (the close itself sends nothing then
// and answers 0x80190000); that reply stores no links, admits no device, asks for no events and reports
// nothing but its DELETE's completion.
//
// Threads: SE_PostRequest and SE_CloseSession come from the caller's thread, the events requests from the
// execution context's thread, replies on the HTTP client's connection threads. The request lock guards the
// pending list, the reply lock the stored reply; neither is held while the listener is called or while a
// request is being sent. Each reply is delivered holding a reference on the session (through the session's
// life link, which its destructor cuts first), so a session released on another thread is never called
// while it is destroyed; its last reference may then go on the connection thread, after the reply. A reply
// being handled keeps the session from being destroyed until the handling of its own state is over; the
// listener is called after that, with none of the session's locks held.
//
// The device's address is admitted to the client's peer filter from the accepted kind-0 reply until the
// session is closed or destroyed, so the media objects answer that device only while the session is open.
//
// Ownership: the client hands out the session with one reference. The session holds references on the
// execution context, the HTTP client manager and the peer filter; the pending list holds one reference
// on each request sent and not yet answered; a queued internal message holds one on the session.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "C2P2/C2P2Handling.h"
#include "C2P2/C2P2KeyValueSet.h"
#include "C2P2/C2P2Notify.h"
#include "C2P2/C2P2PeerFilter.h"
#include "HTTP/JsonHttpRequestManager.h"
#include "OSAL/Lock.h"
#include "OSAL/WaitableObj.h"
#include "UAL/List.h"
#include "UAL/UALExecContext.h"

namespace SE_C2P2 {

class ISE_C2P2MediaSession : public virtual ISE_Base {
 public:
  // Sends one request of kind with the caller's details (a copy-to/play-to set, or null for none; the
  // session appends its own members to it). 0x190000 once sent; the reply comes through the listener.
  virtual SE::SE_Result SE_PostRequest(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* details) = 0;
  // 1 play-to, 2 automatic copy-to, 3 copy-to.
  virtual uint32_t SE_GetMediaSessionType() const = 0;
  // Ends the session on the device; the result of sending the DELETE (a creation still out sends it once its
  // reply comes).
  virtual SE::SE_Result SE_CloseSession() = 0;

 protected:
  ~ISE_C2P2MediaSession() override = default;
};

class CSE_C2P2MediaSession : public ISE_C2P2MediaSession,
                             public SE_HTTP_CLIENT::ISE_HttpClientNotify,
                             public ISE_SMNotify {
 public:
  // Internal operations carried by the execution context.
  enum _INT_OPERATION_E : uint32_t { INT_OP_SEND_EVENTS_REQUEST = 0 };

  static constexpr uint32_t kEventsTimeoutMs = 15000;
  static constexpr uint32_t kConnectTimeoutMs = 5000;

  SE::SE_Result SE_PostRequest(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* details) override;
  uint32_t SE_GetMediaSessionType() const override { return m_type; }
  SE::SE_Result SE_CloseSession() override;

  // Answers no interface: always 0x80190000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

  // Replies, on the HTTP client's connection threads.
  void OnNotify(SE_HTTP_CLIENT::ISE_HttpClientReq* request) override;
  void OnNotify(SE_HTTP_CLIENT::ISE_HttpClientReq* request, ISE_KeyValueSet* set) override;
  // Internal operations, on the execution context's thread; always 0x80190000.
  SE::SE_Result OnNotify(ISE_SMNotify::SParams& params) override;

  // Requests sent and not yet answered (for tests and diagnostics).
  uint32_t SE_PendingRequestCount() const;

  // The method text of a request kind ("POST", "PUT", "GET", "DELETE"); null for kind 1 and unknown kinds.
  static const char* MethodOf(int32_t kind);

 protected:
  CSE_C2P2MediaSession() = default;
  ~CSE_C2P2MediaSession() override;

  SE::SE_Result Init(SE_UAL::ISE_UALExecContext* context, SE_HTTP_CLIENT::ISE_HttpClientMgr* manager,
                     ISE_KeyValueSet* details, ISE_C2P2Notify* listener, CSE_C2P2PeerFilter* peers);

  // Building a request: object name, body and method.
  virtual SE::SE_Result GetRequestDetails(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* details, CSE_UAL_Desc8& object,
                                          CSE_UAL_Desc8& body, CSE_UAL_Desc8& method);
  virtual SE::SE_Result GetRequestObject(_C2P2_REQ_TYPE_E kind, CSE_UAL_Desc8& object) = 0;
  // The session's own members: "modifymethod" for the list kinds, "state" for stop, pause and resume.
  virtual SE::SE_Result AddAdditionalInfo(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* details);
  virtual SE::SE_Result GetReqObjKeyTable(const _KEY_VALUE_KEY_TABLE_X** table, uint32_t* end) const = 0;
  // 2 "paused", 3 "stopped", else 0 (a session kind adds its own running state as 1).
  virtual uint32_t MapSessionStatus(const CSE_UAL_Desc8& state) const;
  virtual SE::SE_Result GetRequestQuery(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* details, CSE_UAL_Desc8& body) = 0;
  // Replaces the status text of a reply (kind 11) or event (kind 13) by its number.
  virtual void AddMappedKeys(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* set) = 0;

  // Helpers for the session kinds.
  SE::SE_Result BuildObjectName(_C2P2_REQ_TYPE_E kind, const char* word, CSE_UAL_Desc8& object);
  SE::SE_Result BuildQuery(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* details, const char* wrapper, CSE_UAL_Desc8& body);
  void MapStatusKey(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* set, uint32_t key) const;

 private:
  // One call to the listener, made after the reply's handling is over.
  struct _REPORT_X {
    enum _WHAT_E { REPORT_COMPLETE, REPORT_EVENT, REPORT_ERROR } what;
    int32_t kind;
    SE::SE_Result result;
    ISE_KeyValueSet* info;  // one reference, handed to the listener
  };

  // Takes every pending request and cancels it; with keepCreations (a close) a creation still out stays
  // listed, marked as closed.
  void CancelAllRequests(bool keepCreations);
  // Unmarks a creation the close left listed; true when it was marked. Under the request lock.
  bool ForgetClosedCreation(const void* request);
  // The reply of a creation the close left listed: deletes the session it names, if it made one.
  void DeleteClosedCreation(SE::SE_Result result, ISE_KeyValueSet* reply);
  SE::SE_Result PostMessage(uint32_t operation, uint32_t value);
  void HandleClientResp(_C2P2_REQ_TYPE_E kind, SE::SE_Result result, ISE_KeyValueSet* reply,
                        std::vector<_REPORT_X>& reports);
  void HandleAsyncEventResp(SE::SE_Result result, ISE_KeyValueSet* reply, std::vector<_REPORT_X>& reports);
  void AddReqKeyTable(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* reply);
  static SE::SE_Result AddEventKeyTable(_C2P2_EVENT_TYPE_E kind, ISE_KeyValueSet* set);
  void EndHandling();

  SE_Ref<SE_WeakLink> m_life;                               // replies hold the session through it
  SE_Ref<SE_UAL::ISE_UALExecContext> m_context;             // one reference
  SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientMgr> m_manager;      // one reference
  ISE_C2P2Notify* m_listener = nullptr;
  CSE_UAL_Desc8 m_host;
  uint32_t m_type = 0;
  SE_Ref<SE_UAL::ISE_UAL_List> m_pending;                   // of ISE_HttpClientReqEx, one reference each
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_reqLock;  // the pending list, m_closing, m_closedCreations, m_posting, m_handling
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_replyLock;               // m_reply and m_admitted
  SE_Ref<ISE_KeyValueSet> m_reply;                          // one reference
  int32_t m_eventsConnection = -2;                          // -2 until the dedicated connection exists
  SE_OSAL::SE_Mutex m_eventsConnectionLock;
  SE_Ref<CSE_C2P2PeerFilter> m_peers;  // one reference
  bool m_admitted = false;
  CSE_C2P2HandlingCount m_handling;                         // replies being handled right now
  CSE_C2P2HandlingCount m_posting;                          // listed requests being handed to the manager
  bool m_closing = false;                                   // closing took the list: only its DELETE is listed
  std::vector<const void*> m_closedCreations;               // listed creations that a close left to come
};

// What tells a play-to session from a copy-to session: the names and keys its requests and replies use.
struct C2P2SessionKind {
  const char* object;       // the request object's word ("playto")
  const char* activeState;  // the state a start request asks for, and that reads as status 1 ("playing")
  const char* list;         // the query's wrapper ("playlist")
  const _KEY_VALUE_KEY_TABLE_X* linkTable;  // the links of the create-session reply
  uint32_t statusKey;       // the reply key whose state is mapped to a status
};
extern const C2P2SessionKind kC2P2PlayTo;
extern const C2P2SessionKind kC2P2CopyTo;

// A play-to or copy-to session: the media session with the names and keys of its kind.
class CSE_C2P2KindSession final : public CSE_C2P2MediaSession {
 public:
  // A new session of kind (kC2P2PlayTo or kC2P2CopyTo) with one reference, or null when it cannot be made
  // (see Init).
  static CSE_C2P2KindSession* SE_GetInstance(const C2P2SessionKind& kind, SE_UAL::ISE_UALExecContext* context,
                                             SE_HTTP_CLIENT::ISE_HttpClientMgr* manager, ISE_KeyValueSet* details,
                                             ISE_C2P2Notify* listener, CSE_C2P2PeerFilter* peers);

 protected:
  SE::SE_Result GetRequestObject(_C2P2_REQ_TYPE_E kind, CSE_UAL_Desc8& object) override;
  SE::SE_Result AddAdditionalInfo(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* details) override;
  SE::SE_Result GetReqObjKeyTable(const _KEY_VALUE_KEY_TABLE_X** table, uint32_t* end) const override;
  uint32_t MapSessionStatus(const CSE_UAL_Desc8& state) const override;
  SE::SE_Result GetRequestQuery(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* details, CSE_UAL_Desc8& body) override;
  void AddMappedKeys(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* set) override;

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_C2P2KindSession(const C2P2SessionKind& kind) : m_kind(kind) {}
  ~CSE_C2P2KindSession() override = default;

  const C2P2SessionKind& m_kind;
};

}  // namespace SE_C2P2
