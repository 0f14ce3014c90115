// The account fake as the account service of a launched application, for the guide's favourite and master
// list requests: the fake runs on loopback, the configuration the application reads (served by the
// configuration or guide fake) names its hosts, and the launched account session takes the fake's ticket
// and member id without a login request.
#pragma once

#include <string>

#include "TAC/TACSession.h"
#include "UAL/Settings.h"
#include "ViewManager/NUIViewManager.h"
#include "fakes/PeerProcess.h"

namespace NUI_Test {

class GuideAccountFake {
 public:
  static constexpr const char* kTicket = "T-guide-1";
  static constexpr const char* kMemberId = "M-77";

  ~GuideAccountFake() { Stop(); }

  // Starts the fake and names it in the configuration that config (the fake serving it) hands out. Call
  // before the launch.
  bool Start(SE_Test::PeerProcess& config) {
    if (!m_account.Start("accountfake.py")) return false;
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpCaFile, m_account.Value("ca_file").c_str());
    const std::string a = "https://127.0.0.1:" + m_account.Value("tls_port") + "/rozerurururer/rest/";
    const std::string s = "http://127.0.0.1:" + std::to_string(m_account.Port()) + "/raravavivuvod/rest/";
    bool ok = Resource(config, "member", "login", a + "v1/identitypoint.json", "post") &&
              Resource(config, "analytics", "source-guid", s + "v1/statsourcepoint.json", "get") &&
              Resource(config, "channel", "mobile-epg-member-fav-collection",
                       a + "v2/member/%s/device/tavrabox/%s/input/%s/lineup/%s/mobile/favorites.json", "get") &&
              Resource(config, "channel", "mobile-nonepg-member-fav-collection", a + "v2/member/%s/mobile/favorites.json",
                       "get") &&
              Resource(config, "channel", "channels-by-lineup", s + "v2/lineup/%s/stations.json", "get") &&
              Resource(config, "channel", "update-mobile-epg-member-fav-channel-list",
                       a + "v3/member/%s/device/tavrabox/%s/input/%s/lineup/%s/favorite/%s/stations.json", "put");
    return ok && SE_Test::ReplyOk(m_account.Control(std::string(R"({"cmd":"account_set","ticket":")") + kTicket +
                                                    R"(","member_id":")" + kMemberId + "\"}"));
  }
  // The launched session takes the fake's ticket and member id (no request is sent).
  static bool LogIn(NUIViewManager* vm) {
    if (!vm || !vm->mHandles.mSDK_TACSession) return false;
    const CSE_UAL_Desc8 ticket(kTicket), member(kMemberId), none("");
    return vm->mHandles.mSDK_TACSession->SE_Login(none, none, none, none, &ticket, &member) == 0;
  }
  // The favourite list requests are held unanswered (the download stays running).
  bool HoldFavourites() {
    return SE_Test::ReplyOk(m_account.Control(
        R"({"cmd":"route","path":"/rozerurururer/rest/v2/member/","match":"prefix","reply":{"action":"hang","hang_ms":30000}})"));
  }
  // The paths of the requests the fake received.
  std::string Requests() { return m_account.Control(R"({"cmd":"requests"})"); }
  std::string Control(const std::string& cmd) { return m_account.Control(cmd); }
  void Stop() {
    m_account.Stop();
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpCaFile);
  }

 private:
  static bool Resource(SE_Test::PeerProcess& config, const std::string& set, const std::string& name,
                       const std::string& content, const char* type) {
    return SE_Test::ReplyOk(config.Control(R"({"cmd":"config_resource","set":")" + set + R"(","name":")" + name +
                                           R"(","content":")" + content + R"(","type":")" + type + "\"}"));
  }
  SE_Test::PeerProcess m_account;
};

}  // namespace NUI_Test
