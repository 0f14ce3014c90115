// The remote data source: keeps the cached remote-control files of one device input up to date.
//
// Given the request parameters of the input (device type T, manufacturer M, infrared set-up code C and the
// URL template of the remote-definition service), a download cycle fetches the service's list of matching
// remotes (when it is due), picks the best match, and then fetches, one after the other, the key maps and
// packages whose cached copy is missing or older than the list names. Every file fetched is saved in the
// remote cache and handed to the listener (the data container), which parses or expands it.
//
// Data flow. InitiateDownload (any thread) adds a content kind to the pending set and, when no cycle runs,
// starts one by posting a step to the source's own message-loop context (made for the cycle). A step runs
// on that context: the list step formats and sends the list request; the data step sends the request of
// the first pending kind, in the order 2, 4, 8, 16, whose cached copy is outdated, or ends the cycle when
// none is. Replies arrive on the HTTP connection's thread: the body is collected (progress is reported for
// the packages), and at completion a good reply (transfer succeeded, status 200, body exactly as long as a
// present "Content-Length") is parsed (list) or saved and handed to the listener (files), and the next data
// step is posted. A reply that is not good is reported once as OnUpdateComplete(0, null) and ends the cycle
// with every pending kind dropped, so the next InitiateDownload starts afresh; a step that cannot send ends
// it the same way without a report. A cycle that ends closes its connection and stops its context.
//
// The list is fetched when the process is younger than 5 minutes (by its millisecond tick) or the last
// list is older than that. The best remote is the first with the largest match count above 0; it is kept
// across lists and cycles until CleanUp. A kind whose list record names no URL has nothing to fetch and is
// passed over.
//
// Locks: the member lock guards the parameters, the remotes, the transfer state and the connection; the
// cycle lock (taken after it) guards the context, the running flag and the cycle number. Pending kinds and
// the list time are atomics. The listener is called with no lock of the source held; the HTTP connection is
// never cancelled or closed under the member lock (its callbacks take that lock).
//
// Lifetime: messages queued on the context hold a reference to the source. CleanUp cancels the transfer
// and closes the connection, waiting for a callback in progress on another thread, so no listener call
// runs after it returns (except one that called CleanUp itself). The listener must not drop the last
// reference to the source from inside a callback.
#pragma once

#include <atomic>
#include <cstdint>

#include "Base/Base.h"
#include "HTTP/Http.h"
#include "OSAL/Lock.h"
#include "RCIL/RemoteCacheManager.h"
#include "RCIL/RemoteControlHelper.h"
#include "RCIL/RemoteTypes.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"
#include "UAL/UALExecContext.h"

namespace SE_RCIL {

class CSE_RemoteDataSource final : public ISE_SMNotify, public SE_HTTP::ISE_HttpListener {
 public:
  // The list is fetched again once it is older than this.
  static constexpr uint32_t kListMaxAgeMs = 300000;
  static constexpr int32_t kConnectTimeoutMs = 10000;
  // Longest formatted list path, terminator included.
  static constexpr uint32_t kMaxPathBytes = 1024;
  // Largest reply body taken; a longer "Content-Length" makes the reply not good.
  static constexpr uint32_t kMaxBodyBytes = ISE_RemoteControlHelper::kMaxFileBytes;

  // The source with one reference for the caller, caching in directory; null for a null listener or an
  // empty directory, or when the cache manager or a lock cannot be made. It downloads over the HTTP layer of
  // the default engine context, or of http (which outlives it).
  static CSE_RemoteDataSource* GetInstance(ISE_RemoteSourceListener* listener, const CSE_UAL_Desc8& directory);
  static CSE_RemoteDataSource* GetInstance(SE_HTTP::SE_HttpManagerSlot& http, ISE_RemoteSourceListener* listener,
                                           const CSE_UAL_Desc8& directory);

  // Stores a copy of the parameters (an empty manufacturer becomes " "), reads the cached file of that type
  // into *out (one reference for the caller, or null for a zero-byte file) and asks for its download,
  // whatever the read gave. Returns the read's result; SE_RCIL_FAIL, with nothing stored or asked, for a
  // null out or when device type, manufacturer or set-up code is not a safe name part.
  SE::SE_Result GetRemoteControlData(uint32_t type, const _REMOTE_REQUEST_PARAMS_X& params, ISE_SMData** out);
  // Asks for the download of a cache data type (1-4): the kind joins the running cycle or starts one.
  // Nothing happens while the stored list URL is empty. SE_RCIL_OK, or SE_RCIL_FAIL for another type or
  // when the cycle cannot be started.
  SE::SE_Result InitiateDownload(uint32_t type);
  // The cache manager's answers for the stored device type, manufacturer and set-up code.
  uint8_t IsTPRUpdateRequired(const CSE_UAL_Desc8& expansionDir);
  SE::SE_Result SetDataExtractState(uint32_t type, const CSE_UAL_Desc8& expansionDir, uint8_t ok);
  // Cancels the transfer, closes the connection and forgets the remotes, the list time, the pending kinds
  // and the progress; a cycle in progress ends. The parameters and the context stay.
  void CleanUp();
  // True while a download cycle runs.
  bool IsCycleRunning();

  // ISE_BaseEx: no interface is offered (SE_RCIL_FAIL).
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // ISE_SMNotify: the steps of a cycle, on the context's thread.
  SE::SE_Result OnNotify(SParams& params) override;
  // ISE_HttpListener, on the connection's thread.
  void OnHttpResponse(void* context, SE_HTTP::ISE_HttpRequest* request, SE_HTTP::ISE_HttpResponse* response) override;
  void OnHttpData(void* context, SE_HTTP::ISE_HttpRequest* request, const uint8_t* data, uint32_t len) override;
  void OnHttpComplete(void* context, SE_HTTP::ISE_HttpRequest* request, SE::SE_Result result) override;

  // The rules the cycle applies, open to tests.
  // True when a list fetched at listTime must be fetched again at now (ticks in milliseconds).
  static bool IsListRefreshDue(uint32_t now, uint32_t listTime);
  // Splits url into host (scheme and authority, the base of a connection) and path (after the "/" that ends
  // the authority); a path holding ".xml" is cut before it and ".json" appended. SE_RCIL_FAIL when the URL
  // has no authority or no path.
  static SE::SE_Result SplitUrl(const CSE_UAL_Desc8& url, CSE_UAL_Desc8& host, CSE_UAL_Desc8& path);
  // Puts T, M and C in place of the first three "%s" of the path template (other text, "%" included, is
  // copied as it is): SE_RCIL_OK; SE_RCIL_FAIL for a fourth "%s" or a result of kMaxPathBytes or more.
  static SE::SE_Result FormatListPath(const CSE_UAL_Desc8& pathTemplate, const CSE_UAL_Desc8& deviceType,
                                      const CSE_UAL_Desc8& manufacturer, const CSE_UAL_Desc8& code, CSE_UAL_Desc8& out);
  // The default key-map URL with word in place of "Global" up to the first "." after it; empty when the
  // URL has no "Global" or no "." after it.
  static CSE_UAL_Desc8 InsertDeviceType(const CSE_UAL_Desc8& url, const CSE_UAL_Desc8& word);

 private:
  // One remote of the list.
  struct _REMOTE_X {
    int32_t m_matchCount = 0;
    CSE_UAL_Desc8 m_version;
    CSE_UAL_Desc8 m_keymapUrl;
    CSE_UAL_Desc8 m_tprUrl;
  };
  enum class Step { Sent, Done, Failed };

  SE_MAKE_FRIENDS;
  CSE_RemoteDataSource(SE_HTTP::SE_HttpManagerSlot& http, ISE_RemoteSourceListener* listener)
      : m_http(&http), m_listener(listener) {}
  ~CSE_RemoteDataSource() override;
  bool Init(const CSE_UAL_Desc8& directory);

  // Under the member lock; a connection to close is handed back in toClose.
  Step RefreshListLocked(SE_Ref<SE_HTTP::ISE_HttpConnection>& toClose);
  Step RefreshDataLocked(SE_Ref<SE_HTTP::ISE_HttpConnection>& toClose);
  bool RequiresUpdateLocked(uint8_t kind);
  SE::SE_Result SendRequestLocked(const CSE_UAL_Desc8& host, const CSE_UAL_Desc8& path,
                                  SE_Ref<SE_HTTP::ISE_HttpConnection>& toClose);
  void ParseListLocked(const ISE_SMData& body);
  void ResetTransferLocked();
  bool IsCurrentCycleLocked(uint32_t cycle);

  // Under the cycle lock: posts a step of the current cycle, making the context when there is none.
  SE::SE_Result PostStepLocked(uint32_t step);
  // Posts the next data step when cycle is still the running one.
  void PostNextStep(uint32_t cycle);
  // Ends cycle (when it still runs). A normal end with kinds pending again posts another data step.
  void EndCycle(uint32_t cycle, bool failed);
  void ReportFailure();

  SE_HTTP::SE_HttpManagerSlot* m_http;  // where the HTTP layer of its downloads lives
  ISE_RemoteSourceListener* m_listener;
  SE_Ref<CSE_RemoteCacheManager> m_cache;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_cycleLock;

  // Under m_lock.
  _REMOTE_REQUEST_PARAMS_X m_params;
  SE_Ref<SE_HTTP::ISE_HttpConnection> m_conn;
  SE_Ref<SE_HTTP::ISE_HttpRequest> m_request;
  uint32_t m_requestCycle = 0;
  SE_Ref<ISE_SMData> m_body;
  bool m_bodyRefused = false;
  uint8_t m_currentKind = RCIL_CONTENT_NONE;
  _REMOTE_X m_best;
  _REMOTE_X m_default;
  uint32_t m_status = 0;
  uint32_t m_contentLength = 0;
  uint8_t m_defaultPackageSeen = 0;
  int32_t m_lastProgress = 0;

  // Under m_cycleLock.
  SE_Ref<SE_UAL::ISE_UALExecContext> m_context;
  bool m_cycleRunning = false;
  uint32_t m_cycle = 0;

  std::atomic<uint8_t> m_pending{0};
  std::atomic<uint32_t> m_listTime{0};
};

}  // namespace SE_RCIL
