// NUINetworkWakeUp: one GET of a configured address whose answer is read and dropped, made before a device
// connection on a cellular network so that the data connection is up when the player connects.
//
// The request (the engine's web request, Engine/WebRequest.h) runs on its own worker thread; Start() returns
// at once. A new Start() while a fetch runs does nothing. The object closes its request when it goes
// (waiting at most for the fetch's time-out). Start() and the destructor are called on the main thread; the
// request's callbacks on its worker.
#pragma once

#include <atomic>
#include <string>

#include "Base/Base.h"
#include "Engine/WebRequest.h"

class NUINetworkWakeUp final : public SE::ISE_WebRequestListener {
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

  void OnWebResponse(const char*, uint32_t) override {}
  void OnWebData(const uint8_t*, uint32_t) override {}
  void OnWebEnd(SE::_WEB_REQUEST_END_E) override { m_running = false; }

 private:
  void Close();

  SE_Ref<SE::ISE_WebRequest> m_request;
  std::atomic<bool> m_running{false};
};
