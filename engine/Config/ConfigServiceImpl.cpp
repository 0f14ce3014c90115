#include "Config/ConfigServiceImpl.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Base/InterfaceTable.h"
#include "Config/ConfigDocument.h"
#include "Config/ConfigResults.h"
#include "Config/DefaultConfig.h"
#include "Json/JsonValue.h"
#include "OSAL/File.h"
#include "OSAL/Lock.h"
#include "OSAL/Log.h"
#include "OSAL/OSALResults.h"
#include "SM/SharedInstance.h"
#include "UAL/TextEncoding.h"

namespace {

using SE_Json::_JSON_Node;

bool Valid(int32_t op) { return op >= CONFIG_OP_INIT && op <= CONFIG_OP_REINIT_REFRESH; }

std::string Text(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

bool SameText(const CSE_UAL_Desc8& a, const CSE_UAL_Desc8& b) {
  return a.Length() == b.Length() && (a.Length() == 0 || std::memcmp(a.Data(), b.Data(), a.Length()) == 0);
}

// text percent-encoded as one URL path segment (see SE_URLEncodePathSegment); empty stays empty.
CSE_UAL_Desc8 PathSegment(const CSE_UAL_Desc8& text) {
  CSE_UAL_Desc8 out("");
  SE_UAL::SE_URLEncodePathSegment(text, out);
  return out;
}

}  // namespace

// ---- obtaining the service ---------------------------------------------------------------------------

CSE_ConfigService::CSE_ConfigService(SE_ConfigServiceSlot& slot, SE_HTTP::SE_HttpManagerSlot& http)
    : m_slot(&slot), m_http(&http), m_life(SE_Ref<SE_WeakLink>::Adopt(SE_WeakLink::SE_Create(this))) {
  for (auto& s : m_status) s.store(CONFIG_STATUS_NOT_STARTED);
}

CSE_ConfigService* CSE_ConfigService::GetInstance(SE_ConfigServiceSlot& slot, SE_HTTP::SE_HttpManagerSlot& http) {
  // A service whose HTTP layer cannot be started could never download: it is not made.
  return slot.Acquire([&slot, &http] {
    return SE_MakeInit<CSE_ConfigService>(
               [](CSE_ConfigService* made) {
                 if (!made->m_life) return false;
                 made->m_httpStarted = SE::SE_Succeeded(
                     SE_HTTP::ISE_HttpManager::SE_HttpInitialize(*made->m_http, SE_HTTP::SE_InitHTTPData()));
                 return made->m_httpStarted;
               },
               slot, http)
        .Detach();
  });
}

SE::SE_Result CSE_ConfigService::SE_GetConfigInstance(SE_ConfigServiceSlot& slot, SE_HTTP::SE_HttpManagerSlot& http,
                                                      ISE_ConfigServiceEx** out) {
  if (!out) return SE_CONFIG_FAIL;
  CSE_ConfigService* s = CSE_ConfigService::GetInstance(slot, http);
  if (!s) return SE_CONFIG_FAIL;
  InitDefaultConfig();
  *out = s;
  return SE_CONFIG_OK;
}

CSE_ConfigService::~CSE_ConfigService() {
  // No listener call starts from here on (none could since the count reached 0); one in progress holds a
  // reference, so there is none now.
  if (m_life) m_life->SE_Forget();
  // No listener call runs or follows once the connection is closed.
  {
    SE_OSAL::SE_LockGuard g(m_connLock);
    if (m_conn && m_request) m_conn->SE_HttpCancelRequest(m_request.Get());
    m_request.Reset();
    if (m_conn) m_conn->SE_InitiateClose();
    m_conn.Reset();
  }
  StopRedirectContext();
  m_sets.clear();
  if (m_httpStarted) SE_HTTP::ISE_HttpManager::SE_HttpUninitialize(*m_http);
  // Leaves the slot last: the service may end on its HTTP worker after its user's last release, and until
  // its slot is empty it still uses its context's HTTP layer slot. Whoever waits for the slot to empty (a
  // context about to go) then knows that nothing of this service touches the context any more. A user
  // meanwhile gets a new service: a dying one is never handed out.
  m_slot->Forget(this);
}

void CSE_ConfigService::StopRedirectContext() {
  SE_Ref<SE_UAL::ISE_UALExecContext> ctx;
  {
    SE_OSAL::SE_LockGuard g(m_contextLock);
    ctx = std::move(m_context);
  }
  // Never waits: this may run on the context's own thread (a redirect that ends the download).
  if (ctx) {
    ctx->SE_RemoveNotify(this);
    ctx->SE_StopExectionContext(0, static_cast<uint32_t>(-1));
  }
}

SE::SE_Result CSE_ConfigService::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_ConfigService> kInterfaces[] = {
      SE_As<ISE_ConfigService>(SE_IID::ConfigService), SE_As<ISE_BaseEx>(SE_IID::BaseEx)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_CONFIG_OK, SE_CONFIG_FAIL, SE_CONFIG_FAIL});
}

// ---- reading the loaded document ---------------------------------------------------------------------

ISE_ConfigSet* CSE_ConfigService::operator[](const uint32_t& index) {
  SE_OSAL::SE_LockGuard g(m_setLock);
  return index < m_sets.size() ? m_sets[index].Get() : nullptr;
}

uint32_t CSE_ConfigService::SE_GetConfigSetCount() {
  SE_OSAL::SE_LockGuard g(m_setLock);
  return static_cast<uint32_t>(m_sets.size());
}

ISE_ConfigSet* CSE_ConfigService::SE_GetconfigSet(const CSE_UAL_Desc8& name) {
  SE_OSAL::SE_LockGuard g(m_setLock);
  for (const auto& s : m_sets)
    if (s->Name().Compare(name) == 0) {
      s->AddRef();
      return s.Get();
    }
  return nullptr;
}

SE::SE_Result CSE_ConfigService::SE_GetResource(const CSE_UAL_Desc8& set, const CSE_UAL_Desc8& resource,
                                                const CSE_UAL_Desc8& attribute, CSE_UAL_Desc8& out) {
  SE_OSAL::SE_LockGuard g(m_setLock);
  for (const auto& s : m_sets) {
    if (s->Name().Compare(set) != 0) continue;
    SE_Ref<ISE_ConfigRes> res = SE_Ref<ISE_ConfigRes>::Adopt(s->SE_GetRes(resource));
    if (!res) return SE_CONFIG_FAIL;
    out = res->SE_GetAttribute(attribute);
    return SE_CONFIG_OK;
  }
  return SE_CONFIG_FAIL;
}

// ---- status ------------------------------------------------------------------------------------------

void CSE_ConfigService::SetStatus(int32_t op, uint8_t code, bool flag) {
  if (Valid(op)) m_status[op].store(static_cast<uint8_t>((code & 0x7f) | (flag ? 0x80 : 0)));
}

uint8_t CSE_ConfigService::StatusCode(int32_t op) const { return Valid(op) ? (m_status[op].load() & 0x7f) : 0; }

uint32_t CSE_ConfigService::RefreshCode() const {
  return m_cacheInUse.load() ? CONFIG_STATUS_DOWNLOAD_PENDING : CONFIG_STATUS_NOT_STARTED;
}

bool CSE_ConfigService::IsInitialized() {
  return StatusCode(CONFIG_OP_INIT) == CONFIG_STATUS_LOADED || StatusCode(CONFIG_OP_REINIT) == CONFIG_STATUS_LOADED;
}

SE::SE_Result CSE_ConfigService::SE_GetStatus(const _CONFIGOPCODE_E_& op, uint32_t& code, uint8_t& flag) {
  if (Valid(op)) {
    const uint8_t b = m_status[op].load();
    code = b & 0x7f;
    flag = b >> 7;
  } else {
    flag = static_cast<uint8_t>((code >> 7) & 1);
    code &= 0x7f;
  }
  return 0;
}

// ---- loading -----------------------------------------------------------------------------------------

SE::SE_Result CSE_ConfigService::InitConfigs(const CSE_UAL_Desc8& cacheDirectory, const CSE_UAL_Desc8& server,
                                             const CSE_UAL_Desc8& basePath, const CSE_UAL_Desc8& product,
                                             const CSE_UAL_Desc8& version, const ISE_ConfigDownloadNotifier* notifier,
                                             const CSE_UAL_Desc8& device, const uint8_t& download) {
  if (notifier) {
    SE_OSAL::SE_LockGuard g(m_notifierLock);
    try {
      m_notifiers.push_back(const_cast<ISE_ConfigDownloadNotifier*>(notifier));
    } catch (...) {
      return SE_CONFIG_FAIL;
    }
  }
  if (IsInitialized()) return SE_CONFIG_ALREADY_INITIALISED;
  // Claim operation 0 unless its load (or a refresh behind it) is still running.
  uint8_t cur = m_status[CONFIG_OP_INIT].load();
  do {
    const uint8_t c = cur & 0x7f;
    if (c == CONFIG_STATUS_LOADING || c == CONFIG_STATUS_DOWNLOAD_PENDING) return SE_CONFIG_BUSY;
  } while (!m_status[CONFIG_OP_INIT].compare_exchange_weak(cur, CONFIG_STATUS_LOADING));

  {
    SE_OSAL::SE_LockGuard g(m_cacheLock);
    m_cacheDir = cacheDirectory;
    m_version = version;
  }
  {
    SE_OSAL::SE_LockGuard g(m_connLock);
    m_server = server;
    // Product, version and device are each one path segment, whatever bytes they hold.
    CSE_UAL_Desc8 path(basePath);
    path += "/product/";
    path += PathSegment(product);
    path += "/version/";
    path += PathSegment(version);
    if (device.Length() > 0) {
      path += "/device/";
      path += PathSegment(device);
    }
    path += ".json";
    m_path = path;
  }
  m_currentOp.store(CONFIG_OP_INIT);
  if (download) m_refreshOp.store(CONFIG_OP_INIT_REFRESH);
  return FetchConfigService(download);
}

SE::SE_Result CSE_ConfigService::ReInitConfigs(const uint8_t& download) {
  const uint8_t c = StatusCode(CONFIG_OP_INIT);
  if (c == CONFIG_STATUS_LOADING || c == CONFIG_STATUS_DOWNLOAD_PENDING) return SE_CONFIG_BUSY;
  if (download == 1) m_refreshOp.store(CONFIG_OP_REINIT_REFRESH);
  m_currentOp.store(CONFIG_OP_REINIT);
  return FetchConfigService(download);
}

SE::SE_Result CSE_ConfigService::FetchConfigService(uint8_t download) {
  DoConnCleanup();
  m_cacheInUse.store(false);
  SE::SE_Result result = SE_CONFIG_FAIL;
  bool haveFile;
  {
    SE_OSAL::SE_LockGuard g(m_cacheLock);
    const std::string path = CachePath();
    haveFile = !path.empty() && SE_OSAL::ISE_OSAL_File::SE_IsFileExists(path.c_str());
  }
  if (haveFile) {
    result = InitwithCachedResponse(true);
    if (SE::SE_Succeeded(result)) {
      UpdateNotifiers(static_cast<_CONFIGOPCODE_E_>(m_currentOp.load()), CONFIG_ERR_LOADED);
      if (download != 1) return SE_CONFIG_OK;
      m_cacheInUse.store(true);
      SetStatus(m_refreshOp.load(), CONFIG_STATUS_DOWNLOAD_PENDING);
    }
  }
  if (download == 1) result = GetConfigFromBackEnd();
  return result;
}

void CSE_ConfigService::DoConnCleanup() {
  SE_OSAL::SE_LockGuard g(m_connLock);
  {
    SE_OSAL::SE_LockGuard b(m_bodyLock);
    m_current = nullptr;
    m_body.clear();
    m_body.shrink_to_fit();
    m_bodyTooLarge = false;
  }
  m_request.Reset();
  if (m_conn) m_conn->SE_InitiateClose();
  m_conn.Reset();
}

std::string CSE_ConfigService::CachePath() {
  if (m_cacheDir.Length() == 0) return std::string();
  return Text(m_cacheDir) + "/" + kCacheFileName;
}

SE::SE_Result CSE_ConfigService::InitwithCachedResponse(bool checkVersion) {
  SE_OSAL::SE_LockGuard g(m_cacheLock);
  bool ok = false;
  const std::string path = CachePath();
  std::vector<uint8_t> text;
  // A cached document larger than any the service sends is damaged: not used.
  if (!path.empty() && SE_OSAL::ISE_OSAL_File::SE_ReadWholeFile(path.c_str(), kMaxDocumentBytes, text) == SE_OSAL::SE_OSAL_OK &&
      !text.empty()) {
    CSE_UAL_Desc8 docVersion("");
    SetList sets;
    ok = ParseResponse(CSE_UAL_Desc8(text.data(), static_cast<uint32_t>(text.size())), docVersion, sets) &&
         (!checkVersion || SameText(docVersion, m_version));
    if (ok) ReplaceSets(std::move(sets));
  }
  SetStatus(m_currentOp.load(), ok ? CONFIG_STATUS_LOADED : CONFIG_STATUS_LOAD_FAILED);
  return ok ? SE_CONFIG_OK : SE_CONFIG_FAIL;
}

void CSE_ConfigService::ReplaceSets(SetList&& sets) {
  SetList old;
  {
    SE_OSAL::SE_LockGuard g(m_setLock);
    old.swap(m_sets);
    m_sets = std::move(sets);
  }
  // The replaced sets are released outside the lock; holders of a set keep theirs.
}

bool CSE_ConfigService::ParseResponse(const CSE_UAL_Desc8& text, CSE_UAL_Desc8& version, SetList& sets) {
  return SE_ParseConfigDocument(text, version, sets);
}

// ---- download ----------------------------------------------------------------------------------------

SE::SE_Result CSE_ConfigService::GetConfigFromBackEnd() {
  if (SE::SE_Succeeded(StartDownload())) return SE_CONFIG_OK;
  // Told with the connection lock released: a notifier may start the next download.
  const int32_t op = m_cacheInUse.load() ? m_refreshOp.load() : m_currentOp.load();
  SetStatus(op, CONFIG_STATUS_DOWNLOAD_FAILED);
  UpdateNotifiers(static_cast<_CONFIGOPCODE_E_>(op), CONFIG_ERR_FAILED);
  return SE_CONFIG_FAIL;
}

SE::SE_Result CSE_ConfigService::StartDownload() {
  SE_OSAL::SE_LockGuard g(m_connLock);
  m_redirects.store(0);
  bool ready;
  {
    SE_OSAL::SE_LockGuard c(m_contextLock);
    if (!m_context) {
      m_context.Attach(SE_UAL::ISE_UALExecContext::SE_GetNewExecutionContext());
      if (m_context && SE::SE_Failed(m_context->SE_AddNotify(this))) {
        m_context->SE_StopExectionContext(0, static_cast<uint32_t>(-1));
        m_context.Reset();
      }
    }
    ready = static_cast<bool>(m_context);
  }
  return ready ? DoSendRequest(m_server, m_path) : SE_CONFIG_FAIL;
}

SE::SE_Result CSE_ConfigService::DoSendRequest(const CSE_UAL_Desc8& server, const CSE_UAL_Desc8& path) {
  if (!m_conn) {
    // The connection's worker holds the service across each listener call: a notifier told in the round may
    // give back the service's last reference (a player ending there), and the service then ends on the worker
    // after the call instead of inside its own round.
    m_conn.Attach(SE_HTTP::ISE_HttpManager::SE_HttpCreateConnection(*m_http, 0, this, nullptr, server, -1,
                                                                    SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2,
                                                                    SE_HTTP::SE_AuthHTTPData(), m_life.Get()));
    if (!m_conn) return SE_CONFIG_FAIL;
  }
  SE_Ref<SE_HTTP::ISE_HttpRequest> req =
      SE_Ref<SE_HTTP::ISE_HttpRequest>::Adopt(m_conn->SE_HttpCreateRequest(&path, SE_HTTP::SE_HTTP_GET, 0, nullptr));
  if (!req) return SE_CONFIG_FAIL;
  {
    SE_OSAL::SE_LockGuard b(m_bodyLock);
    m_current = req.Get();
    m_body.clear();
    m_bodyTooLarge = false;
  }
  m_request = req;
  if (SE::SE_Failed(m_conn->SE_HttpSendRequest(req.Get(), kTotalTimeoutMs, kConnectTimeoutMs))) {
    SE_OSAL::SE_LockGuard b(m_bodyLock);
    m_current = nullptr;
    return SE_CONFIG_FAIL;
  }
  return SE_CONFIG_OK;
}

SE::SE_Result CSE_ConfigService::InitiateReDirectReq() {
  CSE_UAL_Desc8 location;
  {
    SE_OSAL::SE_LockGuard b(m_bodyLock);
    location = m_location;
  }
  // Only http and https are followed.
  const std::string loc = Text(location);
  auto startsWith = [&loc](const char* scheme) { return strncasecmp(loc.c_str(), scheme, std::strlen(scheme)) == 0; };
  if (!startsWith("http://") && !startsWith("https://")) return SE_CONFIG_FAIL;
  CSE_UAL_Desc8 host, path("");
  SE::SE_Result r = SplitURL(location, host, path, 0);
  if (SE::SE_Failed(r)) return r;
  SE_OSAL::SE_LockGuard g(m_connLock);
  return DoSendRequest(host, path);
}

void CSE_ConfigService::OnHttpResponse(void*, SE_HTTP::ISE_HttpRequest* request, SE_HTTP::ISE_HttpResponse* response) {
  if (!request || !response) return;
  SE_OSAL::SE_LockGuard b(m_bodyLock);
  if (request != m_current) return;
  CSE_UAL_Desc8 line;
  if (SE::SE_Succeeded(response->SE_HttpGetKeyValue("", line, 1))) {
    const int32_t status = line.SE_Atoi();
    if (status > 0) m_lastStatus = status;
  }
  if (m_lastStatus == 302) {
    CSE_UAL_Desc8 value;
    m_location = "";
    if (SE::SE_Succeeded(response->SE_HttpGetKeyValue("Location", value, 0))) {
      std::string v = Text(value);
      const size_t b0 = v.find_first_not_of(" \t");
      const size_t e0 = v.find_last_not_of(" \t");
      if (b0 != std::string::npos) m_location = v.substr(b0, e0 - b0 + 1).c_str();
    }
  }
}

void CSE_ConfigService::OnHttpData(void*, SE_HTTP::ISE_HttpRequest* request, const uint8_t* data, uint32_t len) {
  if (!data || !len) return;
  SE_OSAL::SE_LockGuard b(m_bodyLock);
  if (request != m_current || m_bodyTooLarge) return;
  if (m_body.size() + len > kMaxDocumentBytes) {
    m_bodyTooLarge = true;
    m_body.clear();
    m_body.shrink_to_fit();
    return;
  }
  try {
    m_body.append(reinterpret_cast<const char*>(data), len);
  } catch (...) {
    m_bodyTooLarge = true;
    m_body.clear();
  }
}

void CSE_ConfigService::OnHttpComplete(void*, SE_HTTP::ISE_HttpRequest* request, SE::SE_Result result) {
  {
    SE_OSAL::SE_LockGuard b(m_bodyLock);
    if (!request || request != m_current) return;
  }
  const uint32_t code = RefreshCode();
  if (result == SE_HTTP::SE_HTTP_CANCELLED) return;
  if (SE::SE_Succeeded(result))
    HandleHTTPSuccess(code);
  else
    InitOffline(code);
}

void CSE_ConfigService::HandleHTTPSuccess(uint32_t code) {
  int32_t status;
  std::string body;
  bool tooLarge;
  {
    SE_OSAL::SE_LockGuard b(m_bodyLock);
    status = m_lastStatus;
    body = m_body;
    tooLarge = m_bodyTooLarge;
  }
  if (status == 200) {
    CSE_UAL_Desc8 version("");
    SetList sets;
    // Only a configuration document replaces the last good copy in the cache file; anything else counts
    // as a failed download.
    if (tooLarge || !ParseResponse(CSE_UAL_Desc8(body.data(), static_cast<uint32_t>(body.size())), version, sets)) {
      InitOffline(code);
      return;
    }
    const bool changed = IsModified(body);
    const bool cached = CacheConfigData(body);
    if (code == CONFIG_STATUS_DOWNLOAD_PENDING) {
      // The new document would take effect only from the cache file: one that could not be stored is a
      // failed download.
      if (!cached) {
        SE_OSAL::ISE_Log::SE_Write("Config: the downloaded document could not be stored");
        InitOffline(code);
        return;
      }
      // A cached document is in use: the new one takes effect at the next load.
      const int32_t op = m_refreshOp.load();
      SetStatus(op, CONFIG_STATUS_DOWNLOAD_DONE, changed);
      UpdateNotifiers(static_cast<_CONFIGOPCODE_E_>(op), CONFIG_ERR_LOADED);
      if (changed) UpdateNotifiers(static_cast<_CONFIGOPCODE_E_>(op), CONFIG_ERR_CHANGED);
      return;
    }
    // In use from now on; without its cache copy the next offline start uses the older one.
    if (!cached) SE_OSAL::ISE_Log::SE_Write("Config: the downloaded document could not be stored");
    ReplaceSets(std::move(sets));
    const int32_t op = m_currentOp.load();
    SetStatus(op, CONFIG_STATUS_LOADED);
    UpdateNotifiers(static_cast<_CONFIGOPCODE_E_>(op), CONFIG_ERR_LOADED);
    return;
  }
  if (status == 302) {
    // Followed on the service's own thread, a bounded number of times per download.
    if (m_redirects.fetch_add(1) < kMaxRedirects) {
      SE_Ref<SE_UAL::ISE_UALExecContext> ctx;
      {
        SE_OSAL::SE_LockGuard c(m_contextLock);
        ctx = m_context;
      }
      SParams msg;
      msg.sender = static_cast<ISE_BaseEx*>(this);
      msg.messageId = 0;
      if (ctx && SE::SE_Succeeded(ctx->SE_PostMessage(this, msg))) return;
    }
  }
  InitOffline(code);
}

SE::SE_Result CSE_ConfigService::OnNotify(SParams& params) {
  if (params.sender != static_cast<ISE_BaseEx*>(this) || params.messageId != 0) return SE_CONFIG_FAIL;
  DoConnCleanup();
  SE::SE_Result r = InitiateReDirectReq();
  // A redirect that cannot be followed ends the download like any failed one.
  if (SE::SE_Failed(r)) InitOffline(RefreshCode());
  return r;
}

void CSE_ConfigService::InitOffline(uint32_t code) {
  if (code == CONFIG_STATUS_NOT_STARTED) {
    SE::SE_Result r = InitwithCachedResponse(false);
    UpdateNotifiers(static_cast<_CONFIGOPCODE_E_>(m_currentOp.load()),
                    SE::SE_Succeeded(r) ? CONFIG_ERR_LOADED : CONFIG_ERR_FAILED);
  } else if (code == CONFIG_STATUS_DOWNLOAD_PENDING) {
    const int32_t op = m_refreshOp.load();
    SetStatus(op, CONFIG_STATUS_DOWNLOAD_FAILED);
    UpdateNotifiers(static_cast<_CONFIGOPCODE_E_>(op), CONFIG_ERR_FAILED);
  }
}

void CSE_ConfigService::UpdateNotifiers(_CONFIGOPCODE_E_ op, _CONFIGERRORCODE_E_ error) {
  // The download is over: its redirect context goes first, so a notifier that starts the next download
  // from its callback gets a context of its own.
  StopRedirectContext();
  // Notifiers are called with no lock held (one may unregister itself or start the next download), from
  // a copy of the list; one unregistered meanwhile is passed over.
  std::vector<ISE_ConfigDownloadNotifier*> round;
  {
    SE_OSAL::SE_LockGuard g(m_notifierLock);
    round = m_notifiers;
    m_notifying.push_back(std::this_thread::get_id());
  }
  for (size_t i = 0; i < round.size(); ++i) {
    {
      SE_OSAL::SE_LockGuard g(m_notifierLock);
      // Still registered as many times as this round has met it so far (duplicates are called twice).
      const auto seen = std::count(round.begin(), round.begin() + static_cast<std::ptrdiff_t>(i) + 1, round[i]);
      if (std::count(m_notifiers.begin(), m_notifiers.end(), round[i]) < seen) continue;
    }
    round[i]->OnConfigReqComplete(op, error);
  }
  {
    SE_OSAL::SE_LockGuard g(m_notifierLock);
    m_notifying.erase(std::find(m_notifying.begin(), m_notifying.end(), std::this_thread::get_id()));
  }
  m_notifyDone.notify_all();
}

bool CSE_ConfigService::IsModified(const std::string& body) {
  if (body.empty()) return false;
  SE_OSAL::SE_LockGuard g(m_cacheLock);
  const std::string path = CachePath();
  std::vector<uint8_t> old;
  // No cached document (or one too large to be one): nothing to compare with.
  if (path.empty() || SE_OSAL::ISE_OSAL_File::SE_ReadWholeFile(path.c_str(), kMaxDocumentBytes, old) != SE_OSAL::SE_OSAL_OK ||
      old.empty())
    return false;
  return body.size() != old.size() || std::memcmp(body.data(), old.data(), old.size()) != 0;
}

bool CSE_ConfigService::CacheConfigData(const std::string& body) {
  SE_OSAL::SE_LockGuard g(m_cacheLock);
  const std::string path = CachePath();
  if (path.empty() || body.empty()) return false;
  // Replaced whole: a failed write keeps the last good copy.
  return SE_OSAL::ISE_OSAL_File::SE_ReplaceFile(path.c_str(), body.data(), static_cast<uint32_t>(body.size())) ==
         SE_OSAL::SE_OSAL_OK;
}

// ---- purge and notifiers -----------------------------------------------------------------------------

SE::SE_Result CSE_ConfigService::SE_PurgeCachedData(const int32_t& mask) {
  SE_OSAL::SE_LockGuard g(m_cacheLock);
  if (!(mask & 1)) return SE_CONFIG_FAIL;
  const std::string path = CachePath();
  if (path.empty() || !SE_OSAL::ISE_OSAL_File::SE_IsFileExists(path.c_str())) return SE_CONFIG_FAIL;
  return SE_OSAL::ISE_OSAL_File::SE_DeleteFile(path.c_str()) == 0 ? SE_CONFIG_OK : SE_CONFIG_FAIL;
}

SE::SE_Result CSE_ConfigService::SE_UnregisterNotifier(const ISE_ConfigDownloadNotifier* notifier) {
  if (!notifier) return SE_CONFIG_FAIL;
  std::unique_lock<SE_OSAL::SE_Mutex> g(m_notifierLock);
  auto it = std::find(m_notifiers.begin(), m_notifiers.end(), notifier);
  if (it == m_notifiers.end()) return 0;
  m_notifiers.erase(it);
  // A round running on another thread may be inside this notifier: the caller may free it only once that
  // round is over. A round of this thread (the notifier unregistering itself) is not waited for.
  const std::thread::id self = std::this_thread::get_id();
  m_notifyDone.wait(g, [&] {
    return std::all_of(m_notifying.begin(), m_notifying.end(), [&](const std::thread::id& t) { return t == self; });
  });
  return SE_CONFIG_OK;
}
