// NUINetworkWakeUp: one GET of a configured address whose answer is read and dropped, made before a device
// connection on a cellular network so that the data connection is up when the player connects.
//
// The request runs on the HTTP connection's own worker thread; Start() returns at once. A new Start() while
// a fetch runs does nothing. The object closes its connection when it goes (waiting at most for the fetch's
// time-out). Start() and the destructor are called on the main thread; the HTTP callbacks on the worker.
#pragma once

#include <atomic>
#include <string>

#include "Base/Base.h"
#include "HTTP/Http.h"

class NUINetworkWakeUp final : public SE_HTTP::ISE_HttpListener {
 public:
  static constexpr int32_t kTotalTimeoutMs = 10000;
  static constexpr int32_t kConnectTimeoutMs = 5000;

  NUINetworkWakeUp() = default;
  ~NUINetworkWakeUp() override;
  NUINetworkWakeUp(const NUINetworkWakeUp&) = delete;
  NUINetworkWakeUp& operator=(const NUINetworkWakeUp&) = delete;

  // Starts the fetch of url ("http://host[:port]/path"); false when it could not be queued or one runs.
  bool Start(const std::string& url);
  bool IsRunning() const { return m_running.load(); }

  void OnHttpResponse(void*, SE_HTTP::ISE_HttpRequest*, SE_HTTP::ISE_HttpResponse*) override {}
  void OnHttpData(void*, SE_HTTP::ISE_HttpRequest*, const uint8_t*, uint32_t) override {}
  void OnHttpComplete(void*, SE_HTTP::ISE_HttpRequest*, SE::SE_Result) override { m_running = false; }

 private:
  void Close();

  SE_Ref<SE_HTTP::ISE_HttpConnection> m_connection;
  std::atomic<bool> m_running{false};
};
