// A test fixture for engine parts that reach web services through the configuration: the HTTP layer on a
// per-test data directory, the HTTP fake on 127.0.0.1, and the configuration service loaded from the fake's
// configuration document (which points every service at the fake itself).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Config/ConfigService.h"
#include "Engine/EngineContext.h"
#include "HTTP/Http.h"
#include "fakes/PeerProcess.h"
#include "support/HttpLayer.h"
#include "support/TempDir.h"

namespace SE_Test {

class ConfigWaiter : public ISE_ConfigDownloadNotifier {
 public:
  void OnConfigReqComplete(const _CONFIGOPCODE_E_& op, const _CONFIGERRORCODE_E_& error) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.emplace_back(op, error);
    m_cv.notify_all();
  }
  // Waits (bounded) for the first notice; true when it says the configuration loaded.
  bool WaitLoaded() {
    std::unique_lock<std::mutex> g(m_lock);
    if (!m_cv.wait_for(g, std::chrono::seconds(40), [&] { return !m_calls.empty(); })) return false;
    return m_calls.front().second == CONFIG_ERR_LOADED;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<std::pair<int, int>> m_calls;
};

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_httpLayer.Start(m_dir.Path()), SE_HTTP::SE_HTTP_OK);
    ASSERT_TRUE(m_fake.Start("httpfake.py")) << m_fake.Error();
    PrepareFake();
    ISE_ConfigServiceEx* s = nullptr;
    ASSERT_EQ(SE::CSE_EngineContext::Default().GetConfigService(&s), static_cast<SE::SE_Result>(0xf0000));
    m_config.Attach(s);
    std::string server = Base();
    ASSERT_TRUE(SE::SE_Succeeded(m_config->InitConfigs(CSE_UAL_Desc8(m_dir.Path().c_str()), CSE_UAL_Desc8(server.c_str()),
                                                       "configservices/rest/v2/configuration", "tpm-iphone", "1.0",
                                                       &m_waiter, "dev1", 1)));
    ASSERT_TRUE(m_waiter.WaitLoaded());
  }

  void TearDown() override {
    if (m_config) {
      m_config->SE_UnregisterNotifier(&m_waiter);
      m_config.Reset();
      WaitConfigReleased();
    }
    m_httpLayer.Stop();
  }

  // The service is one per process: wait until the next SE_GetConfigInstance makes a fresh one.
  static void WaitConfigReleased() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      ISE_ConfigServiceEx* s = nullptr;
      if (SE::CSE_EngineContext::Default().GetConfigService(&s) != static_cast<SE::SE_Result>(0xf0000) || !s) return;
      bool fresh = s->SE_GetConfigSetCount() == 0;
      s->ReleaseRef();
      if (fresh) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the configuration service was not released";
  }

  // Runs once the fake is up and before the configuration is loaded from it: a fixture that needs other
  // configuration resources sets them here.
  virtual void PrepareFake() {}

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_fake.Port()); }

  // Sends one control command to the fake and expects it to be taken.
  void Control(const std::string& cmd) {
    std::string reply = m_fake.Control(cmd);
    ASSERT_TRUE(ReplyOk(reply)) << cmd << " -> " << reply;
  }
  // The fake's record of the requests whose path starts with prefix.
  std::string Requests(const std::string& prefix) {
    return m_fake.Control(R"({"cmd":"requests","path":")" + prefix + R"("})");
  }

  ISE_ConfigService* Config() const { return m_config.Get(); }

  TempDir m_dir;
  PeerProcess m_fake;
  ConfigWaiter m_waiter;
  SE_Ref<ISE_ConfigServiceEx> m_config;
  SE_Test::HttpLayer m_httpLayer{SE::CSE_EngineContext::Default().HttpManagerSlot()};
};

}  // namespace SE_Test
