// An application test with a remote control of its own: the engine's real remote control over a device
// stand-in that refuses every request, its key maps read from a cache folder of the test's (the HTTP layer
// started for its data source, the client key set). Load() puts a key map of the given functions in place.
#pragma once

#include <string>
#include <vector>

#include "Engine/EngineContext.h"
#include "HTTP/Http.h"
#include "RCIL/RefusingDevice.h"
#include "RCIL/RemoteControl.h"
#include "RCIL/RemoteFixtures.h"
#include "UAL/Settings.h"
#include "app/AppFixture.h"
#include "support/HttpLayer.h"

namespace NUI_Test {

class RemoteCacheTest : public AppTest {
 protected:
  static constexpr const char* kRemoteClientKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

  void SetUp() override {
    AppTest::SetUp();
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::ClientKey, kRemoteClientKey);
    ASSERT_EQ(m_httpLayer.Start(m_http.Path()), SE_HTTP::SE_HTTP_OK);
    m_device.Attach(SE_InitNewObject(new SE_RemoteTest::RefusingDevice()));
    m_remote.Attach(SE_RCIL::ISE_TB_RemoteControlEx::GetInstance(&m_listener, m_device.Get(),
                                                                 SE_RemoteTest::D8(m_cache.Path())));
    ASSERT_TRUE(m_remote);
  }
  void TearDown() override {
    if (m_remote) m_remote->CleanUp();
    m_remote.Reset();
    m_httpLayer.Stop();
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::ClientKey);
    AppTest::TearDown();
  }

  // Keys with the given function names (codes 1, 2, ... in order), loaded from a key map in the cache folder.
  void Load(const std::vector<std::string>& functions) {
    SE_RemoteTest::LoadFunctionKeyMap(*m_remote, m_cache.Path(), functions);
  }

  SE_Test::TempDir m_http;
  SE_Test::TempDir m_cache;
  SE_Test::HttpLayer m_httpLayer{SE::CSE_EngineContext::Default().HttpManagerSlot()};
  SE_RemoteTest::RecordingListener m_listener;
  SE_Ref<SE_RemoteTest::RefusingDevice> m_device;
  SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> m_remote;
};

}  // namespace NUI_Test
