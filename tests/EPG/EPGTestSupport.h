// Helpers shared by the guide's tests: times, id lists, an engine thread with its mailbox and a guide
// notifier, the guide search fake (tests/fakes/guidefake.py) on loopback, and a message receiver that
// records what reaches it on the engine thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/PlayerResults.h"
#include "EPG/EPGNotifier.h"
#include "EPG/EPGResults.h"
#include "Engine/EngineContext.h"
#include "Engine/EngineController.h"
#include "HTTP/Http.h"
#include "OSAL/Sys.h"
#include "UAL/Data.h"
#include "UAL/List.h"
#include "fakes/PeerProcess.h"
#include "support/DescText.h"
#include "support/HttpLayer.h"
#include "support/TempDir.h"

namespace SE_EPGTest {

constexpr auto kWait = std::chrono::seconds(40);

inline _SSE_Time T(int year, int month, int day, int hour, int minute = 0, int second = 0) {
  _SSE_Time t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

inline std::string Show(const _SSE_Time& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

using SE_Test::Str;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A list of zero-terminated ids as the guide hands them around; the texts live as long as this object.
class IdList {
 public:
  IdList(std::initializer_list<const char*> ids)
      : m_list(SE_Ref<SE_UAL::ISE_UAL_List>::Adopt(SE_UAL::ISE_UAL_List::SE_CreateList())) {
    for (const char* id : ids) Add(id);
  }
  void Add(const std::string& id) {
    m_texts.push_back(std::make_unique<std::string>(id));
    m_list->SE_Append(m_texts.back()->c_str());
  }
  SE_UAL::ISE_UAL_List* Get() const { return m_list.Get(); }
  // The ids still in the list, joined by ",".
  std::string Left() const {
    std::string out;
    for (uint32_t i = 0; i < m_list->SE_Count(); ++i)
      out += (out.empty() ? "" : ",") + std::string(static_cast<const char*>((*m_list)[i]));
    return out;
  }

 private:
  SE_Ref<SE_UAL::ISE_UAL_List> m_list;
  std::vector<std::unique_ptr<std::string>> m_texts;
};

inline SE_Ref<ISE_SMData> Data(const std::string& bytes) {
  ISE_SMData* d = nullptr;
  EXPECT_EQ(ISE_SMData::SE_SMNewData(&d), 0);
  if (d && !bytes.empty()) d->SE_SetData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return SE_Ref<ISE_SMData>::Adopt(d);
}

inline std::string Bytes(ISE_SMData* d) {
  if (!d || !d->SE_Data()) return std::string();
  return std::string(reinterpret_cast<const char*>(d->SE_Data()), d->SE_ActualLength());
}

// One guide message as a receiver saw it.
struct Received {
  uint32_t id = 0;
  int32_t value = 0;
  bool hasObject = false;
  std::string bytes;  // the object's bytes when it is a buffer
  bool onEngineThread = false;
};

// A message receiver (interface 101) that records every message on the engine thread.
class Receiver final : public ISE_SMNotify {
 public:
  static SE_Ref<Receiver> Make() { return SE_Ref<Receiver>::Adopt(SE_InitNewObject(new Receiver())); }

  SE::SE_Result OnNotify(SParams& p) override {
    Received r;
    r.id = p.messageId;
    r.value = static_cast<int32_t>(p.value);
    r.hasObject = p.data != nullptr;
    if (auto* d = dynamic_cast<ISE_SMData*>(p.data)) r.bytes = Bytes(d);
    r.onEngineThread = SE::CEngineController::SE_OnEngineThread();
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_got.push_back(r);
    }
    m_cv.notify_all();
    return 0;
  }
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    if (id != SE_IID::SMNotify || !out) return -1;
    AddRef();
    *out = static_cast<ISE_SMNotify*>(this);
    return 0;
  }
  // Waits (bounded) until n messages arrived; what arrived by then.
  std::vector<Received> Wait(size_t n) {
    std::unique_lock<std::mutex> g(m_lock);
    m_cv.wait_for(g, kWait, [&] { return m_got.size() >= n; });
    return m_got;
  }
  std::vector<Received> Got() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_got;
  }

 private:
  Receiver() = default;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Received> m_got;
};

// The engine thread with its mailbox, a guide notifier over it, the HTTP layer on a temporary data
// directory, and (on demand) the guide search fake.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_httpLayer.Start(m_dir.Path()), SE_HTTP::SE_HTTP_OK);
    SE::ISE_EngineController* c = SE::ISE_EngineController::CreateEngineController();
    ASSERT_NE(c, nullptr);
    m_controller = dynamic_cast<SE::CEngineController*>(c);
    ASSERT_NE(m_controller, nullptr);
    ASSERT_EQ(m_controller->Initialize(_tsConfigData()), SE::SE_PLAYER_OK);
    m_notifier.Attach(CSE_EPGNotifier::SE_Create(nullptr, m_controller->SE_GetMailBox()));
    ASSERT_TRUE(m_notifier);
  }
  void TearDown() override {
    m_notifier.Reset();
    if (m_controller) m_controller->ReleaseRef();
    m_controller = nullptr;
    m_fake.Stop();
    m_httpLayer.Stop();
  }

  void StartFake() { ASSERT_TRUE(m_fake.Start("guidefake.py")) << m_fake.Error(); }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_fake.Port()); }
  std::string Control(const std::string& cmd) {
    std::string reply = m_fake.Control(cmd);
    EXPECT_TRUE(SE_Test::ReplyOk(reply)) << cmd << " -> " << reply;
    return reply;
  }
  // Waits (bounded) until the fake has received at least n searches in all.
  void WaitSearches(int n) {
    Control(R"({"cmd":"wait_requests","count":)" + std::to_string(n) + R"(,"timeout_ms":30000,"path":"/solr/"})");
  }
  // The fake's error list must be empty: it found nothing wrong in the client's searches.
  void ExpectNoFakeErrors() {
    const std::string reply = m_fake.Control(R"({"cmd":"guide_errors"})");
    EXPECT_NE(reply.find(R"("errors":[])"), std::string::npos) << reply;
  }

  SE_Test::TempDir m_dir;
  SE_Test::PeerProcess m_fake;
  SE::CEngineController* m_controller = nullptr;
  SE_Ref<CSE_EPGNotifier> m_notifier;
  SE_Test::HttpLayer m_httpLayer{SE::CSE_EngineContext::Default().HttpManagerSlot()};
};

}  // namespace SE_EPGTest
