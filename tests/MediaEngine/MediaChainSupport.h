// Pieces for tests and measurements that play whole media chains through the media controller:
//
//   LiveFeed     the device simulator's stream connection alone (tests/fakes/streamserve.py, the
//                simulator's own stream code, clear) on loopback, read by a thread into a receive ring, for
//                chains that need no control session (LiveStreamChainTest.cpp feeds the chain through the
//                engine's own stream session instead);
//   PlayerStandIn  the controller events as the player handles them: it answers the audio renderer's
//                request for the buffered milliseconds on the component's thread, and hands the
//                demultiplexer's decoder roles (event 4) to the test thread, which rebuilds the chain;
//   Screen       draw and aspect callbacks that record what reached the user interface;
//   MainLoop     a run loop on a thread of its own, standing in for the user interface's main loop.
// Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/VideoData.h"
#include "MediaEngine/Components/AsfDemuxRecords.h"
#include "MediaEngine/MediaCtrl.h"
#include "PeerProcess.h"
#include "UAL/CircularBuffer.h"
#include "platform/RunLoop.h"

namespace SE_ChainTest {

using namespace std::chrono_literals;

class LiveFeed {
 public:
  ~LiveFeed() { Stop(); }

  // Starts the stream peer with script (JSON) and connects the feeding thread to a ring of ringBytes.
  bool Start(const std::string& script, uint32_t ringBytes = 1 << 20) {
    m_ring.Attach(SE_UAL::ISE_UAL_CircularBuffer::SE_CreateCircularBuffer(ringBytes));
    if (!m_ring || !m_peer.Start("streamserve.py", {"--script", script}, 120s)) return false;
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(m_peer.Port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return false;
    m_thread = std::thread([this] { Run(); });
    return true;
  }
  void Stop() {
    m_stop = true;
    if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
    if (m_ring) m_ring->SE_UnBlock();
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_peer.Stop();
  }
  SE_UAL::ISE_UAL_CircularBuffer* Ring() { return m_ring.Get(); }
  uint64_t BytesIn() const { return m_bytes.load(); }
  bool Ended() const { return m_ended.load(); }
  const std::string& PeerError() const { return m_peer.Error(); }

 private:
  void Run() {
    std::vector<uint8_t> buf(65536);
    while (!m_stop) {
      const ssize_t n = ::recv(m_fd, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      size_t done = 0;
      while (done < static_cast<size_t>(n) && !m_stop) {
        const uint32_t w = m_ring->SE_Write(buf.data() + done, static_cast<uint32_t>(n - done));
        done += w;
        if (w == 0) std::this_thread::sleep_for(1ms);  // woken without room: look at the stop flag
      }
      m_bytes += done;
    }
    m_ended = true;
  }

  SE_Test::PeerProcess m_peer;
  SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> m_ring;
  int m_fd = -1;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_ended{false};
  std::atomic<uint64_t> m_bytes{0};
};

class PlayerStandIn final : public ISE_ControllerEvents {
 public:
  struct Event {
    int32_t code;
    uint32_t value;
    uint32_t row;
  };
  SE::ISE_MediaCtrl* ctrl = nullptr;  // for the buffered-milliseconds answer

  SE::SE_Result OperationComplete(int32_t code, uint32_t value, void* data, uint32_t row) override {
    if (code == SE_EVT_BUFFERED_MS_REQUEST && data && ctrl)
      ctrl->GetParameterMediaChain(SE_ME_BUFFERED_MS, sizeof(uint32_t), data);
    std::lock_guard<std::mutex> g(m_lock);
    if (m_onEvent) m_onEvent(code, value);
    if (code == SE_EVT_DECODERS_NEEDED && data) m_params.push_back(*static_cast<SE_DemuxMediaParams*>(data));
    m_events.push_back({code, value, row});
    m_cond.notify_all();
    return 0;
  }
  // The next decoder-roles record not yet taken (false when none came within bound).
  bool TakeDecoders(SE_DemuxMediaParams& out, std::chrono::milliseconds bound = 60s) {
    std::unique_lock<std::mutex> g(m_lock);
    if (!m_cond.wait_for(g, bound, [&] { return m_taken < m_params.size(); })) return false;
    out = m_params[m_taken++];
    return true;
  }
  bool WaitEvent(int32_t code, std::chrono::milliseconds bound = 60s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, [&] {
      for (auto& e : m_events)
        if (e.code == code) return true;
      return false;
    });
  }
  size_t Count(int32_t code) {
    std::lock_guard<std::mutex> g(m_lock);
    size_t n = 0;
    for (auto& e : m_events) n += e.code == code;
    return n;
  }
  // Sets the function called with each event as it is raised (on the raising thread, under the stand-in's
  // lock: it must not call the stand-in); null for none. Returns once a call in progress has ended.
  void SetOnEvent(std::function<void(int32_t code, uint32_t value)> hook) {
    std::lock_guard<std::mutex> g(m_lock);
    m_onEvent = std::move(hook);
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  std::function<void(int32_t, uint32_t)> m_onEvent;  // under m_lock
  std::vector<Event> m_events;
  std::vector<SE_DemuxMediaParams> m_params;
  size_t m_taken = 0;
};

class Screen {
 public:
  struct Aspect {
    float w, h, aw, ah;
    uint8_t present;
    uint32_t colour;
  };
  using DrawHook = std::function<void(uint32_t w1, uint32_t h, const uint8_t* b1)>;
  // Sets the function called inside each draw with the draw's arguments (on the loop's thread); null for
  // none. Returns once a draw that was calling the previous one has left it, so a test may let go of what
  // its hook used.
  void SetOnDraw(DrawHook hook) {
    std::lock_guard<std::mutex> g(m_hookLock);
    m_onDraw = std::move(hook);
  }

  static void Draw(void* user, uint32_t w1, uint32_t, uint32_t h, const uint8_t* b1, const uint8_t*) {
    auto* s = static_cast<Screen*>(user);
    {
      std::lock_guard<std::mutex> g(s->m_hookLock);
      if (s->m_onDraw) s->m_onDraw(w1, h, b1);
    }
    std::lock_guard<std::mutex> g(s->m_lock);
    ++s->m_draws;
    s->m_lastW = w1;
    s->m_lastH = h;
    s->m_cond.notify_all();
  }
  static void OnAspect(void* user, float w, float h, float aw, float ah, _SE_Rect, uint8_t present, uint32_t c) {
    auto* s = static_cast<Screen*>(user);
    std::lock_guard<std::mutex> g(s->m_lock);
    s->m_aspects.push_back({w, h, aw, ah, present, c});
    s->m_cond.notify_all();
  }
  SE_VideoData Data(SE_Platform::RunLoop* loop) {
    SE_VideoData d;
    d.mRunLoopRef = loop;
    d.mDrawFunctionPtr = &Screen::Draw;
    d.mSetAspectRatioFuncPtr = &Screen::OnAspect;
    d.mUserInfo = this;
    return d;
  }
  bool WaitDraws(size_t n, std::chrono::milliseconds bound = 60s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, [&] { return m_draws >= n; });
  }
  bool WaitAspect(std::chrono::milliseconds bound = 60s) { return WaitAspects(1, bound); }
  bool WaitAspects(size_t n, std::chrono::milliseconds bound = 60s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, [&] { return m_aspects.size() >= n; });
  }
  size_t Draws() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_draws;
  }
  std::vector<Aspect> Aspects() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_aspects;
  }
  uint32_t LastWidth() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lastW;
  }

 private:
  std::mutex m_hookLock;  // held while the hook runs
  DrawHook m_onDraw;
  std::mutex m_lock;
  std::condition_variable m_cond;
  size_t m_draws = 0;
  uint32_t m_lastW = 0, m_lastH = 0;
  std::vector<Aspect> m_aspects;
};

class MainLoop {
 public:
  MainLoop() : m_thread([this] { m_loop.Run(); }) {}
  ~MainLoop() {
    m_loop.Stop();
    m_thread.join();
  }
  SE_Platform::RunLoop* Loop() { return &m_loop; }

 private:
  SE_Platform::RunLoop m_loop;
  std::thread m_thread;
};

}  // namespace SE_ChainTest
