// The view manager's copy-to/play-to session control with the real engine and player: the client from
// the player, the reader registered with the real local HTTP server, and sessions with the media-capable
// device fake (tests/fakes/c2p2fake.py) on loopback, driven through the controller's operations. What the
// device received is read from the fake's request log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "C2P2/C2P2KeyValueSet.h"
#include "C2P2/C2P2Results.h"
#include "C2P2/C2P2TestSupport.h"
#include "Common/UIText.h"
#include "Directory/NUITavraBoxItem.h"
#include "HTTP/Http.h"
#include "HTTP/JsonHttpResults.h"
#include "Json/JsonValue.h"
#include "Json/KeyValueSet.h"
#include "ViVavid/AlbumContentsViewController.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViVavid/PhotoDisplayViewController.h"
#include "ViVavid/ViVavidScreens.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/PendingOperations.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/ViVavid/ProgressRecorder.h"
#include "app/ViVavid/UserBoxRecorder.h"
#include "app/ViewManager/StreamingFixture.h"
#include "photos/PhotoFixtures.h"
#include "platform/photos/AssetImageGenerator.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Application.h"
#include "support/LoopbackPort.h"
#include "support/Wait.h"

namespace NUI_Test {
namespace {

using Photo_Test::LibraryFolder;
using Photo_Test::Media;

// One request the device received.
struct Req {
  std::string method, path, body;
};

using SE_C2P2_Test::Member;
using SE_C2P2_Test::ParseJson;
using SE_C2P2_Test::TextOf;

// The numbers after each "fileid" in text, in order.
std::vector<int> FileIds(const std::string& text) {
  std::vector<int> out;
  static const std::regex re("\"fileid\":\"?([0-9]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back(std::stoi((*it)[1]));
  return out;
}

std::vector<int> Range(int first, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i) out.push_back(i);
  return out;
}

// The view commands the controller sends, kept instead of handled.
using CommandLog = UI_Test::ViewSwitchingStandIn;

class ViVavidSessionTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    ASSERT_TRUE(Media::Get().ok) << "the ffmpeg program could not make the test media";
    ASSERT_TRUE(m_dev.Start("c2p2fake.py", {"--poll-hold-ms", "300"})) << m_dev.Error();
    // The device fetches every listed item once, whole.
    ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(R"({"cmd":"c2p2_config","fetch_ranges":[]})")));
    PL::Settings::Update([](PL::Settings& s) {
      s.primaryInterface = "lo";
      s.deviceName = "Test Phone";
      s.systemVersion = "6.0";
    });
    PL::AssetsLibrary::SetDefaultRoot(m_folder.Root());
    NUIPending::Clear();
  }
  void TearDown() override {
    if (m_vm) {
      if (Controller()) Controller()->setMProtocolObject(nullptr);
      m_vm->viVavidController()->mMediaSession.Reset();
      m_vm->viVavidController()->unRegisterFileHandler();
      m_vm->viVavidController()->mC2P2Client.Reset();
      m_vm->viVavidController()->mC2P2Controller.Reset();
    }
    StreamingTest::TearDown();
    m_dev.Stop();
    m_dev2.Stop();
    PL::AssetsLibrary::SetDefaultRoot({});
  }

  // The saved-photos album with n photos, the engine and player, the controller with its library read, and
  // the client with the reader registered; then the view commands go to log and the viewer follows the
  // controller, each when given.
  void Ready(int photos, CommandLog* log = nullptr, NUI_Test::ProgressRecorder* viewer = nullptr) {
    for (int i = 0; i < photos; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "p%03d.jpg", i);
      m_folder.Put("saved", "Camera Roll", name, Media::Get().jpg);
    }
    StartPlayer();
    if (HasFatalFailure()) return;
    m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = true;
    m_vm->viVavidController()->mC2P2MediaServerPort = SE_Test::FreePort();
    m_vm->mScreenFactory->createMediaAssetsAndC2P2Controllers();
    CopyToPlayToController* c = Controller();
    ASSERT_TRUE(c);
    MediaAssetsModel* model = c->mMediaAssetsModel();
    ASSERT_TRUE(Poll([&] { return !model->IsReading() && !model->mIsInitialAssetFetch(); }));
    ASSERT_TRUE(m_vm->viVavidController()->initC2P2Client());
    EXPECT_EQ(c->mUserBoxInteractionDelegate(), static_cast<UserBoxInteractionDelegate*>(m_vm->viVavidController()));
    const auto groups = model->mAssetGroups();
    ASSERT_FALSE(groups.empty());
    PL::Ref<PL::AssetsGroup> roll = groups.front();
    for (const auto& g : groups)
      if (g->Name() == "Camera Roll") roll = g;
    c->setMSelectedAssetGroup(roll);
    c->setMAlbumAssetType(0);
    ASSERT_EQ(Items().size(), static_cast<size_t>(photos));
    for (int i = 0; i < photos; ++i) ASSERT_EQ(Items()[i]->mMediaAssetIndex, i);
    if (log) c->setMProtocolObject(log);
    if (viewer) viewer->Attach(c);
  }
  CopyToPlayToController* Controller() const {
    return dynamic_cast<CopyToPlayToController*>(m_vm->viVavidController()->mC2P2Controller.Get());
  }
  MediaAssetList Items() { return Controller()->ShownAssets().value_or(MediaAssetList()); }

  std::vector<Req> Requests(const std::string& prefix, const std::string& method = "",
                            SE_Test::PeerProcess* dev = nullptr) {
    dev = dev ? dev : &m_dev;
    std::string cmd = R"({"cmd":"requests","path":")" + prefix + "\"" +
                      (method.empty() ? "" : R"(,"method":")" + method + "\"") + "}";
    SE_Ref<CSE_KeyValueSet> reply = ParseJson(dev->Control(cmd));
    std::vector<Req> out;
    SE_Ref<ISE_KeyValueSet> list = Member(reply.Get(), "requests");
    for (uint32_t i = 0; list && i < list->Size(); ++i) {
      SE_Ref<ISE_KeyValueSet> r = SE_Ref<ISE_KeyValueSet>::Adopt(list->Get(i));
      const std::string path = TextOf(r.Get(), "path");
      if (path.find("/events") != std::string::npos) continue;  // the long polls
      out.push_back({TextOf(r.Get(), "method"), path, TextOf(r.Get(), "body")});
    }
    return out;
  }
  bool WaitRequests(const std::string& prefix, const std::string& method, size_t n,
                    SE_Test::PeerProcess* dev = nullptr) {
    return Poll([&] { return Requests(prefix, method, dev).size() >= n; }, 60s);
  }
  // The file ids of the device's list of session sid.
  std::vector<int> DeviceList(int sid) {
    const std::string reply = m_dev.Control(R"({"cmd":"c2p2_sessions"})");
    const std::string key = "\"id\":" + std::to_string(sid) + ",";
    const size_t at = reply.find(key);
    if (at == std::string::npos) return {};
    const size_t items = reply.find("\"items\":[", at);
    const size_t end = reply.find("],\"create\"", items);
    if (items == std::string::npos || end == std::string::npos) return {};
    return FileIds(reply.substr(items, end - items));
  }
  size_t AnalyticsErrors(const std::string& name) {
    size_t n = 0;
    for (const auto& call : PL::AnalyticsClient::Calls()) n += call.method == "LogError" && call.name == name;
    return n;
  }
  // What came back to the device for one request on the phone's local server.
  struct Fetched {
    int status = -1;
    long length = -1;
    std::string sha256;
  };
  static Fetched FetchedOf(const std::string& record) {
    Fetched f;
    std::smatch m;
    if (std::regex_search(record, m, std::regex("\"status\": ?([0-9]+)"))) f.status = std::stoi(m[1]);
    if (std::regex_search(record, m, std::regex("\"length\": ?([0-9]+)"))) f.length = std::stol(m[1]);
    if (std::regex_search(record, m, std::regex("\"sha256\": ?\"([0-9a-f]+)\""))) f.sha256 = m[1];
    return f;
  }
  Fetched DeviceFetch(const std::string& url, const std::string& range = "", const std::string& method = "GET") {
    return FetchedOf(m_dev.Control(R"({"cmd":"c2p2_fetch","url":")" + url + R"(","range":")" + range +
                                       R"(","method":")" + method + "\"}",
                                   std::chrono::seconds(60)));
  }
  static std::string Sha256(const std::vector<uint8_t>& bytes) {
    CSE_UAL_Desc8 out("");
    SE_HTTP::ISE_HttpManager::SE_Sha256Encoding(CSE_UAL_Desc8(bytes.data(), static_cast<uint32_t>(bytes.size())), out);
    return std::string(out.Data(), out.Length());
  }
  // Opens a play-to slide show of the selected items and waits for the device to be told to start.
  void OpenSlideShow(size_t starts = 1) {
    CopyToPlayToController* c = Controller();
    c->setMCurrentMediaSessionType(1);
    c->sendSelectedPhotosForSlideShowForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
    ASSERT_TRUE(WaitRequests("/playto/s", "PUT", starts));
  }
  // Ready(photos), every item selected (the opened one: opened, when given) and a play-to slide show of
  // them opened; the viewer, when given, follows the controller from before the opening.
  void ReadySlideShow(int photos, NUI_Test::ProgressRecorder* viewer = nullptr, int opened = -1) {
    Ready(photos, nullptr, viewer);
    if (HasFatalFailure()) return;
    CopyToPlayToController* c = Controller();
    c->updateAllAssetsSelectionState(true);
    if (opened >= 0) c->mSelectedMediaAssetId = opened;
    OpenSlideShow();
  }
  // Auto copy-to asked for (state 1, session type 2) with the device's event polls of its session held
  // unanswered, so that it is still copying (its end of list never arrives) when the test goes on.
  void HoldAutoCopyTo() {
    ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(
        R"({"cmd":"route","path":"/copyto/s1/events","method":"GET","times":5,"reply":{"action":"hang","hang_ms":30000}})")));
    Controller()->setMAutoCopyState(1);
    Controller()->setMCurrentMediaSessionType(2);
  }
  // Starts the upload of every item not yet copied to the device and waits for its start request.
  void UploadAllAndWaitStart() {
    Controller()->uploadAllMediaAssetsForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
    ASSERT_TRUE(WaitRequests("/copyto/s1/copier", "PUT", 1));
  }
  // "METHOD path" of each request the device received under prefix.
  std::vector<std::string> MethodsAndPaths(const std::string& prefix) {
    std::vector<std::string> out;
    for (const Req& r : Requests(prefix)) out.push_back(r.method + " " + r.path);
    return out;
  }
  // n empty sets, each held once by the test (reports given to the handler take one more reference each).
  static std::vector<SE_Ref<ISE_KeyValueSet>> EmptySets(size_t n) {
    std::vector<SE_Ref<ISE_KeyValueSet>> sets;
    for (size_t i = 0; i < n; ++i) {
      ISE_KeyValueSet* s = nullptr;
      ISE_KeyValueSet::GetInstance(&s, 0);
      sets.push_back(SE_Ref<ISE_KeyValueSet>::Adopt(s));
    }
    return sets;
  }

  LibraryFolder m_folder;
  SE_Test::PeerProcess m_dev, m_dev2;
};

// 300 selected photos with the 200th opened: the window 150..249 goes first and the opened item starts;
// an item near the window's start extends it backward (insert before, anchored on the item at 150), one
// near its end forward; at the playlist's end nothing more is sent.
TEST_F(ViVavidSessionTest, PlayToPlaylistWindows) {
  ReadySlideShow(300, nullptr, 199);
  if (HasFatalFailure()) return;
  CopyToPlayToController* c = Controller();

  const std::vector<Req> create = Requests("/playto", "POST");
  ASSERT_GE(create.size(), 2u);
  EXPECT_EQ(create[0].path, "/playto");
  EXPECT_EQ(create[0].body,
            std::string(R"({"deviceid":")") + kUniqueId + R"(","devicename":"Test Phone","takeover":0})");
  const Req& append = create[1];
  EXPECT_EQ(append.path, "/playto/s1/player/playlist");
  EXPECT_NE(
      append.body.find("\"baseurl\":\"http://127.0.0.1:" + std::to_string(m_vm->viVavidController()->mC2P2MediaServerPort) + "/vivavid/\""),
      std::string::npos);
  EXPECT_NE(append.body.find("\"modifymethod\":\"append\""), std::string::npos);
  EXPECT_EQ(FileIds(append.body), Range(150, 249));
  // Photos in a play-to list always carry orientation 1.
  size_t orientations = 0;
  for (size_t at = append.body.find("\"orientation\":1"); at != std::string::npos;
       at = append.body.find("\"orientation\":1", at + 1))
    ++orientations;
  EXPECT_EQ(orientations, 100u);
  EXPECT_NE(append.body.find("\"link\":\"150/150/photo/0/p150.jpg\""), std::string::npos) << append.body.substr(0, 400);
  const std::vector<Req> start = Requests("/playto/s1/player", "PUT");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].body, R"({"fileid":199,"autoadvance":0,"playbacktimeinsecs":0,"state":"playing"})");
  EXPECT_TRUE(Poll([] { return PL::Application::Shared().IdleTimerDisabled(); }));
  EXPECT_EQ(c->mAssetsWindowStartIndex, 150);
  EXPECT_EQ(c->mAssetsWindowEndIndex, 249);

  m_vm->viVavidController()->handleAssetsPlaylistUpload(160);
  ASSERT_TRUE(WaitRequests("/playto/s1/player/playlist", "POST", 2));
  const Req before = Requests("/playto/s1/player/playlist", "POST")[1];
  EXPECT_EQ(before.body.rfind(R"({"playlist":{"baseurl":")", 0), 0u) << before.body;
  EXPECT_NE(before.body.find("\"modifymethod\":\"insertbefore\""), std::string::npos);
  std::vector<int> expected = {150};  // the anchor, then the items
  for (int i : Range(51, 149)) expected.push_back(i);
  EXPECT_EQ(FileIds(before.body), expected);
  EXPECT_EQ(c->mAssetsWindowStartIndex, 51);
  EXPECT_TRUE(Poll([&] { return DeviceList(1) == Range(51, 249); }));

  m_vm->viVavidController()->handleAssetsPlaylistUpload(240);
  ASSERT_TRUE(WaitRequests("/playto/s1/player/playlist", "POST", 3));
  const Req after = Requests("/playto/s1/player/playlist", "POST")[2];
  EXPECT_NE(after.body.find("\"modifymethod\":\"insertafter\""), std::string::npos);
  expected = {249};
  for (int i : Range(250, 299)) expected.push_back(i);
  EXPECT_EQ(FileIds(after.body), expected);
  EXPECT_EQ(c->mAssetsWindowEndIndex, 299);
  EXPECT_TRUE(Poll([&] { return DeviceList(1) == Range(51, 299); }));

  // At the end of the playlist a forward extension has nothing to send; in the middle nothing is asked.
  m_vm->viVavidController()->handleAssetsPlaylistUpload(290);
  m_vm->viVavidController()->handleAssetsPlaylistUpload(200);
  c->mMediaAssetUploadPos = 1;
  EXPECT_EQ(m_vm->viVavidController()->uploadAssetsInBoxPlaylist(), SE_C2P2::SE_C2P2_FAIL);
  EXPECT_EQ(c->mAssetsWindowEndIndex, 299);
  // A later request proves the earlier ones sent nothing: the next one the device sees is the state query.
  EXPECT_TRUE(SE::SE_Succeeded(m_vm->viVavidController()->getState()));
  ASSERT_TRUE(WaitRequests("/playto/s1/player/playlist", "GET", 1));
  EXPECT_EQ(Requests("/playto/s1/player/playlist", "POST").size(), 3u);
}

// Asking for a manual copy-to while auto copy-to runs: auto copy-to goes to 0 (archived), its session is
// stopped, cleared and closed in that order, and only then the manual session opens with the chosen item.
TEST_F(ViVavidSessionTest, ManualCopyToWhileAutoCopyToRuns) {
  Ready(3);
  if (HasFatalFailure()) return;
  CopyToPlayToController* c = Controller();
  // The auto copy-to session is still copying when the manual copy-to asks for the device.
  HoldAutoCopyTo();
  if (HasFatalFailure()) return;
  m_vm->mHandles.mDataArchiver->mPrevAutoCopyToData->mLastAutoCopyToState = 2;
  c->uploadAllMediaAssetsForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
  EXPECT_TRUE(c->mAutoCopyAssetGroup());
  ASSERT_TRUE(WaitRequests("/copyto/s1/copier", "PUT", 1));
  // The start's result has been handled: auto copy-to runs (1, archived).
  ASSERT_TRUE(Poll([&] { return m_vm->mHandles.mDataArchiver->mPrevAutoCopyToData->mLastAutoCopyToState == 1; }));
  std::vector<Req> first = Requests("/copyto/s1/copier/copylist", "POST");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(FileIds(first[0].body), Range(0, 2));  // every item not yet copied
  EXPECT_EQ(m_vm->viVavidController()->currentEngineSessionType(), 2u);

  Items()[1]->mIsAssetSelected = true;
  c->setMCurrentMediaSessionType(3);
  c->uploadSelectedPhotosForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
  EXPECT_EQ(c->mAutoCopyState(), 0);
  EXPECT_EQ(m_vm->mHandles.mDataArchiver->mPrevAutoCopyToData->mLastAutoCopyToState, 0);
  EXPECT_EQ(m_vm->viVavidController()->mNewMediaSessionType, 3);
  ASSERT_TRUE(WaitRequests("/copyto", "POST", 4));  // creation, list, clear, second creation
  ASSERT_TRUE(WaitRequests("/copyto/s2/copier", "PUT", 1));

  std::vector<std::string> seen;
  for (const Req& r : Requests("/copyto"))
    seen.push_back(r.method + " " + r.path + (r.path == "/copyto/s1/copier" ? " " + r.body : std::string()));
  const std::vector<std::string> expected = {
      "POST /copyto",
      "POST /copyto/s1/copier/copylist",
      R"(PUT /copyto/s1/copier {"fileid":0,"autoadvance":0,"state":"copying"})",
      R"(PUT /copyto/s1/copier {"state":"stopped"})",
      "POST /copyto/s1/copier/copylist",
      "DELETE /copyto/s1",
      "POST /copyto",
      "POST /copyto/s2/copier/copylist",
      R"(PUT /copyto/s2/copier)",
  };
  EXPECT_EQ(seen, expected);
  const std::vector<Req> clear = Requests("/copyto/s1/copier/copylist", "POST");
  ASSERT_EQ(clear.size(), 2u);
  EXPECT_EQ(clear[1].body, R"({"copylist":{"modifymethod":"clear"}})");
  const std::vector<Req> second = Requests("/copyto/s2/copier/copylist", "POST");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(FileIds(second[0].body), std::vector<int>{1});
  EXPECT_EQ(m_vm->viVavidController()->currentEngineSessionType(), 3u);
  EXPECT_EQ(m_vm->viVavidController()->mNewMediaSessionType, 0);
}

// A play-to session closing while auto copy-to waits (state 0) asks for auto copy-to again: commands 126
// and then 124, and the session type becomes 2. The close gives the idle timer back at once.
TEST_F(ViVavidSessionTest, CloseAfterPlayToResumesAutoCopyTo) {
  CommandLog log;
  Ready(2, &log);
  if (HasFatalFailure()) return;
  CopyToPlayToController* c = Controller();
  c->updateAllAssetsSelectionState(true);
  c->setMAutoCopyState(0);
  OpenSlideShow();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Poll([] { return PL::Application::Shared().IdleTimerDisabled(); }));
  log.commands.clear();
  c->updateMediaSessionStateWith(EUserBoxActionClose, 1);
  EXPECT_FALSE(PL::Application::Shared().IdleTimerDisabled());
  ASSERT_TRUE(WaitRequests("/playto/s1", "DELETE", 1));
  ASSERT_TRUE(Poll([&] { return log.commands.size() >= 2; }));
  EXPECT_EQ(log.commands, (std::vector<int32_t>{EStartAutoCopyToCmd, ERefreshLANDirectoryCmd}));
  EXPECT_EQ(c->mCurrentMediaSessionType(), 2);
}

// The device refuses the session (another user has it): the controller hears of the failure, and the
// take-over opening of the same session sends the flag and goes on to the playlist and the start. A device
// that cannot be reached also asks for a fresh local discovery (command 124).
TEST_F(ViVavidSessionTest, CreationFailuresAndTakeOver) {
  CommandLog log;
  NUI_Test::ProgressRecorder viewer;
  Ready(2, &log, &viewer);
  if (HasFatalFailure()) return;
  CopyToPlayToController* c = Controller();
  c->updateAllAssetsSelectionState(true);
  ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(
      R"({"cmd":"route","path":"/playto","method":"POST","times":1,"reply":{"status":409,"json":{"error":{"errorid":409,"errorstring":"in use"}}}})")));
  c->setMCurrentMediaSessionType(1);
  c->sendSelectedPhotosForSlideShowForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
  // The refusal reaches the viewer as a failed creation (409 is none of the start's special ids).
  ASSERT_TRUE(Poll([&] { return viewer.Count("handlePlayToSessionCreationEvent -") == 1; }));
  EXPECT_TRUE(log.commands.empty());
  EXPECT_EQ(AnalyticsErrors("ViVavid: Session creation failed. sid: 1"), 1u);

  c->updateMediaSessionStateWith(EUserBoxActionOpenWithTakeOver, 4);
  ASSERT_TRUE(WaitRequests("/playto/s1/player", "PUT", 1));
  const std::vector<Req> creations = Requests("/playto", "POST");
  ASSERT_GE(creations.size(), 2u);
  EXPECT_NE(creations[0].body.find("\"takeover\":0"), std::string::npos);
  EXPECT_NE(creations[1].body.find("\"takeover\":1"), std::string::npos);
  EXPECT_EQ(creations[1].path, "/playto");

  // The start's completion stops the local discovery.
  ASSERT_TRUE(Poll([&] { return log.commands == std::vector<int32_t>{EStopLANDiscoveryCmd}; }));
  log.commands.clear();

  // Nothing listens on the device's port.
  c->sendSelectedPhotosForSlideShowForBoxAddress(std::string("127.0.0.1"), SE_Test::ClosedPort());
  ASSERT_TRUE(Poll([&] {
    return viewer.Count("handlePlayToSessionCreationEvent " +
                        std::to_string(SE_HTTP_CLIENT::SE_HTTPCLIENT_UNREACHABLE)) == 1;
  }));
  EXPECT_EQ(log.commands, std::vector<int32_t>{ERefreshLANDirectoryCmd});
}

// The controller's requests on a running play-to session reach the device with their bodies; the device's
// events and a failed events poll reach the controller with the session's engine type; a removal's reply
// reports each removed file id.
TEST_F(ViVavidSessionTest, DeviceOperationsAndReports) {
  NUI_Test::ProgressRecorder viewer;
  ReadySlideShow(3, &viewer);
  if (HasFatalFailure()) return;
  CopyToPlayToController* c = Controller();
  // The device fetched the listed items from the phone's local server, where the media object answers
  // under "vivavid".
  const std::string fetched =
      m_dev.Control(R"({"cmd":"c2p2_wait_fetches","count":1,"timeout_ms":30000})", std::chrono::seconds(60));
  EXPECT_TRUE(SE_Test::ReplyOk(fetched)) << fetched;
  EXPECT_NE(fetched.find("\"url\":\"http://127.0.0.1:" + std::to_string(m_vm->viVavidController()->mC2P2MediaServerPort) + "/vivavid/"),
            std::string::npos)
      << fetched;
  EXPECT_NE(fetched.find("\"status\":"), std::string::npos) << fetched;
  // The device's status after the start arrives as a player event (2).
  // The device's status after the start ("playing" item 0) arrives as a player event: the item plays.
  EXPECT_TRUE(Poll([&] { return viewer.Count("playToStateUpdatedForAssetAtIndex 0") >= 1; }));
  EXPECT_EQ(Items()[0]->mMediaAssetPlayBackState, 2);

  c->rotateMediaAssetAtIndex(2, 3);   // right: EXIF 6
  c->rotateMediaAssetAtIndex(-1, 3);  // no item: nothing
  Items()[1]->mMediaAssetPlayBackState = 3;
  c->updateAssetStateAtIndex(1);  // pause
  Items()[1]->mMediaAssetPlayBackState = 4;
  c->updateAssetStateAtIndex(1);  // resume
  Items()[1]->mMediaAssetPlayBackState = 0;
  Items()[1]->mVideoPlayBackProgress = 3.7f;
  c->updateAssetStateAtIndex(1);  // start at 3 s, no auto mode
  ASSERT_TRUE(WaitRequests("/playto/s1/player", "PUT", 5));
  std::vector<std::string> bodies;
  for (const Req& r : Requests("/playto/s1/player", "PUT")) bodies.push_back(r.body);
  bodies.erase(bodies.begin());  // the first start
  // Each request goes on its own connection, so they may arrive in any order.
  std::sort(bodies.begin(), bodies.end());
  std::vector<std::string> expected = {R"({"fileid":2,"orientation":6,"state":"playing"})", R"({"state":"paused"})",
                                       R"({"state":"resume"})",
                                       R"({"fileid":1,"autoadvance":0,"playbacktimeinsecs":3,"state":"playing"})"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(bodies, expected);

  c->removeSelectedMediaAssetFromPlaylist(1, 4);
  ASSERT_TRUE(WaitRequests("/playto/s1/player/playlist", "POST", 2));
  EXPECT_EQ(Requests("/playto/s1/player/playlist", "POST")[1].body,
            R"({"playlist":{"fileids":["1"],"modifymethod":"remove"}})");
  // The removed item (selected) is marked removed on the grid.
  EXPECT_TRUE(Poll([&] { return Items()[1]->mMediaAssetUIState == 5; }));
  EXPECT_FALSE(Items()[1]->mIsAssetSelected);
  EXPECT_EQ(viewer.Count("updateAssetAtIndex 1"), 1u);
  EXPECT_TRUE(Poll([&] { return DeviceList(1) == std::vector<int>{0, 2}; }));

  // A failed long poll: class 2 / 204, the timed-out alert, the viewer told and the session no longer wanted.
  PL::AlertView::ClearVisible();
  ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(R"({"cmd":"c2p2_fail_events","session":1,"status":500})")));
  EXPECT_TRUE(Poll([&] { return c->mErrorAlert.mC2P2ErrorAlert && c->mErrorAlert.mC2P2ErrorAlert->IsVisible(); }));
  ASSERT_TRUE(c->mErrorAlert.mC2P2ErrorAlert);
  EXPECT_EQ(c->mErrorAlert.mC2P2ErrorAlert->Title(), UILocalizedString("ViVavidC2P2SessionErrorTitle"));
  EXPECT_EQ(c->mErrorAlert.mC2P2ErrorAlert->Message(), UILocalizedString("ViVavidC2P2SessionTimedOut"));
  EXPECT_EQ(c->mReports.mCurrentErrorType, 2);
  EXPECT_EQ(c->mReports.mCurrentSessionType, 1);
  EXPECT_EQ(c->mCurrentMediaSessionType(), 0);
  EXPECT_EQ(viewer.Count("handlePlayToErrorEvent"), 1u);
  PL::AlertView::ClearVisible();
}

// Streaming starting while auto copy-to runs: state 0 (archived) and the session stopped, cleared and
// closed; with auto copy-to waiting and no session, auto copy-to is asked for (command 123).
TEST_F(ViVavidSessionTest, ChangeAutoCopyToState) {
  CommandLog log;
  Ready(2, &log);
  if (HasFatalFailure()) return;
  CopyToPlayToController* c = Controller();
  // Auto copy-to is still copying when streaming starts.
  HoldAutoCopyTo();
  if (HasFatalFailure()) return;
  UploadAllAndWaitStart();
  if (HasFatalFailure()) return;
  // The start's result has been handled (it stops the local discovery).
  ASSERT_TRUE(Poll([&] {
    return std::find(log.commands.begin(), log.commands.end(), EStopLANDiscoveryCmd) != log.commands.end();
  }));
  log.commands.clear();
  m_vm->viVavidController()->changeAutoCopyToState();
  EXPECT_EQ(c->mAutoCopyState(), 0);
  EXPECT_EQ(m_vm->mHandles.mDataArchiver->mPrevAutoCopyToData->mLastAutoCopyToState, 0);
  EXPECT_EQ(log.commands, std::vector<int32_t>{ECommitDataCmd});
  ASSERT_TRUE(WaitRequests("/copyto/s1", "DELETE", 1));
  const std::vector<std::string> tail = MethodsAndPaths("/copyto/s1");
  ASSERT_GE(tail.size(), 3u);
  EXPECT_EQ(
      std::vector<std::string>(tail.end() - 3, tail.end()),
      (std::vector<std::string>{"PUT /copyto/s1/copier", "POST /copyto/s1/copier/copylist", "DELETE /copyto/s1"}));

  m_vm->viVavidController()->mMediaSession.Reset();
  log.commands.clear();
  c->setMCurrentMediaSessionType(0);
  m_vm->viVavidController()->changeAutoCopyToState();
  EXPECT_EQ(c->mCurrentMediaSessionType(), 2);
  EXPECT_EQ(log.commands, std::vector<int32_t>{EViVavidUserActionCmd});
  // Auto copy-to off: nothing.
  log.commands.clear();
  c->setMAutoCopyState(2);
  c->setMCurrentMediaSessionType(0);
  m_vm->viVavidController()->changeAutoCopyToState();
  EXPECT_EQ(c->mCurrentMediaSessionType(), 0);
  EXPECT_TRUE(log.commands.empty());
}

// Videos played to the device carry the EXIF number of their track's orientation (a movie turned by 90
// degrees: 6, an upright one: 1); without a network address the list goes without a base address.
TEST_F(ViVavidSessionTest, VideoPlayToOrientationAndNoAddress) {
  m_folder.Put("saved", "Camera Roll", "a.mp4", Media::Get().video5);
  m_folder.Put("saved", "Camera Roll", "b.mp4", Media::Get().rotated);
  Ready(0);
  if (HasFatalFailure()) return;
  CopyToPlayToController* c = Controller();
  c->setMAlbumAssetType(1);
  ASSERT_EQ(Items().size(), 2u);
  c->updateAllAssetsSelectionState(true);
  c->setMCurrentMediaSessionType(1);
  c->sendSelectedVideosForPlaybackForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
  ASSERT_TRUE(WaitRequests("/playto/s1/player", "PUT", 1));
  const std::vector<Req> lists = Requests("/playto/s1/player/playlist", "POST");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_NE(lists[0].body.find(R"({"fileid":0,"link":"0/0/video/0/a.mp4","orientation":1})"), std::string::npos)
      << lists[0].body;
  EXPECT_NE(lists[0].body.find(R"({"fileid":1,"link":"1/1/video/0/b.mp4","orientation":6})"), std::string::npos)
      << lists[0].body;
  EXPECT_NE(lists[0].body.find("\"baseurl\""), std::string::npos);

  PL::Settings::Update([](PL::Settings& s) { s.primaryInterface = "no-such-if0"; });
  c->sendSelectedVideosForPlaybackForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
  ASSERT_TRUE(WaitRequests("/playto/s2/player", "PUT", 1));
  const std::vector<Req> second = Requests("/playto/s2/player/playlist", "POST");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].body.find("\"baseurl\""), std::string::npos) << second[0].body;
  EXPECT_EQ(FileIds(second[0].body), (std::vector<int>{0, 1}));
}

// Reports raised from worker threads for a session the view manager has replaced meanwhile: the
// completions are dropped with the analytics error, the errors and the events (its end with a reason
// among them) silently, nothing is asked of the old session or the controller, no alert shows, and every
// set given with them is released.
TEST_F(ViVavidSessionTest, ReportsOfAReplacedSessionAreDropped) {
  ReadySlideShow(2);
  if (HasFatalFailure()) return;
  SE_Ref<SE_C2P2::ISE_C2P2MediaSession> old = m_vm->viVavidController()->mMediaSession;
  OpenSlideShow(2);
  if (HasFatalFailure()) return;
  ASSERT_NE(m_vm->viVavidController()->mMediaSession.Get(), old.Get());
  // The engine's threads fill the queue under the view manager's monitor: it is read under it too.
  ASSERT_TRUE(Poll([&] {
    PL::MonitorGuard g(m_vm->mMonitor);
    return m_vm->viVavidController()->mC2P2RequestCompleteQueue.empty();
  }));
  PL::AnalyticsClient::Clear();
  NUIPending::Clear();
  PL::AlertView::ClearVisible();
  NUI_Test::ProgressRecorder viewer;
  viewer.Attach(Controller());
  Controller()->mReports.mCurrentErrorType = -1;

  constexpr int kThreads = 4, kEach = 25;
  const std::vector<SE_Ref<ISE_KeyValueSet>> sets = EmptySets(kThreads * kEach * 2);
  // The old session's end with a reason, as the device reports it when it ends a session.
  std::vector<SE_Ref<ISE_KeyValueSet>> ends;
  for (int i = 0; i < kThreads * kEach; ++i) {
    SE_Ref<CSE_KeyValueSet> set = ParseJson(R"({"reason":"taken over"})");
    ASSERT_TRUE(set);
    set->SetLocalKeyDetails(SE_C2P2::C2P2SessionClosedKeyTable, SE_C2P2::kC2P2SessionClosedKeyEnd);
    ends.push_back(SE_Ref<ISE_KeyValueSet>(set.Get()));
  }
  CUISDKC2P2EventHandler* handler = m_vm->viVavidController()->mC2P2EventHandler.Get();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        ISE_KeyValueSet* a = sets[(t * kEach + i) * 2].Get();
        ISE_KeyValueSet* b = sets[(t * kEach + i) * 2 + 1].Get();
        ISE_KeyValueSet* e = ends[t * kEach + i].Get();
        a->AddRef();  // each report comes with a reference for the handler
        b->AddRef();
        e->AddRef();
        handler->OnRequestComplete(old.Get(), SE_C2P2::C2P2_REQ_STOP, 0, a);
        handler->OnError(old.Get(), SE_C2P2::C2P2_ERROR_2XX, b);
        handler->OnEvent(old.Get(), SE_C2P2::C2P2_EVENT_SESSION_CLOSED, e);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  ASSERT_TRUE(Poll([&] {
    PL::MonitorGuard g(m_vm->mMonitor);
    return m_vm->viVavidController()->mC2P2RequestCompleteQueue.empty() &&
           m_vm->viVavidController()->mC2P2ErrorQueue.empty() && m_vm->viVavidController()->mC2P2EventQueue.empty();
  }));
  Turn();
  EXPECT_EQ(AnalyticsErrors("Vi Vavid: media session is not valid."), size_t(kThreads * kEach));
  // No error or end reached the controller or the viewer.
  EXPECT_EQ(Controller()->mReports.mCurrentErrorType, -1);
  EXPECT_EQ(viewer.Count("handlePlayToErrorEvent"), 0u);
  EXPECT_TRUE(PL::AlertView::Visible().empty());
  for (const auto& s : sets) EXPECT_EQ(s->SE_RefCount(), 1);
  for (const auto& s : ends) EXPECT_EQ(s->SE_RefCount(), 1);
  // The stop completions asked for no clear of the old session.
  EXPECT_TRUE(Requests("/playto/s1/player/playlist", "POST").size() == 1u);
  old.Reset();
}

// Errors a closed session still reports: its last events request may already be on its way when the user
// closes it, and fails once the device has closed the session (error 204). They come after the user has
// asked for the next play-to and before a device is chosen (the session is not replaced yet) and are
// dropped silently: no alert, no viewer called, and the session type stays play-to, so the device chosen
// next opens the new session. The new session's own errors reach the screens again.
TEST_F(ViVavidSessionTest, ErrorsOfAClosedSessionAreDropped) {
  NUI_Test::ProgressRecorder viewer;
  ReadySlideShow(2, &viewer);
  if (HasFatalFailure()) return;
  CopyToPlayToController* c = Controller();
  NUIViVavidController* vc = m_vm->viVavidController();
  const SE_Ref<SE_C2P2::ISE_C2P2MediaSession> closed = vc->mMediaSession;
  ASSERT_TRUE(closed);
  // Back from the viewer: the session is closed at the device; then the play-to button again.
  c->setMCurrentMediaSessionType(EMediaSessionNone);
  c->updateMediaSessionStateWith(EUserBoxActionCloseAndClear, EMediaSessionPlayTo);
  ASSERT_TRUE(WaitRequests("/playto/s1", "DELETE", 1));
  c->setMCurrentMediaSessionType(EMediaSessionPlayTo);
  PL::AlertView::ClearVisible();
  c->mReports.mCurrentErrorType = -1;

  // Errors as the engine reports them, from a worker thread, each set with a reference for the handler.
  struct Case {
    SE_C2P2::_C2P2_ERROR_TYPE_E kind;
    uint32_t id;
  };
  const Case cases[] = {{SE_C2P2::C2P2_ERROR_2XX, 204}, {SE_C2P2::C2P2_ERROR_2XX, 201}, {SE_C2P2::C2P2_ERROR_3XX, 350}};
  auto report = [&](const SE_Ref<SE_C2P2::ISE_C2P2MediaSession>& session, const Case& e) {
    SE_Ref<CSE_KeyValueSet> set = SE_Ref<CSE_KeyValueSet>::Adopt(CSE_KeyValueSet::GetInstance(nullptr, 0, 0));
    set->SetLocalKeyDetails(SE_C2P2::C2P2ErrorKeyTable, SE_C2P2::kC2P2ErrorKeyEnd);
    set->AppendKeyValue(SE_C2P2::C2P2_KEY_ERROR_ID, e.id);
    set->AddRef();
    CUISDKC2P2EventHandler* handler = vc->mC2P2EventHandler.Get();
    std::thread([&] { handler->OnError(session.Get(), e.kind, set.Get()); }).join();
    EXPECT_TRUE(Poll([&] {
      PL::MonitorGuard g(m_vm->mMonitor);
      return vc->mC2P2ErrorQueue.empty();
    }));
    Turn();
    EXPECT_EQ(set->SE_RefCount(), 1);
  };
  for (const Case& e : cases) {
    SCOPED_TRACE(e.id);
    report(closed, e);
    ASSERT_EQ(c->mCurrentMediaSessionType(), EMediaSessionPlayTo);
    EXPECT_EQ(c->mReports.mCurrentErrorType, -1);
    EXPECT_TRUE(PL::AlertView::Visible().empty());
    EXPECT_EQ(viewer.Count("handlePlayToErrorEvent"), 0u);
  }

  // The device chosen opens the new session, whose own error ends it with its alert.
  c->sendSelectedPhotosForSlideShowForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
  ASSERT_TRUE(WaitRequests("/playto/s2/player", "PUT", 1));
  ASSERT_NE(vc->mMediaSession.Get(), closed.Get());
  report(vc->mMediaSession, cases[0]);
  EXPECT_EQ(c->mCurrentMediaSessionType(), EMediaSessionNone);
  EXPECT_EQ(c->mReports.mCurrentErrorType, 2);
  EXPECT_EQ(PL::AlertView::Visible().size(), 1u);
  EXPECT_EQ(viewer.Count("handlePlayToErrorEvent"), 1u);
  PL::AlertView::ClearVisible();
}

// Events a closed session still reports: its events request may have been answered just before the user
// left the viewer, and the events it brought are drained only after the close. The device's end with a
// reason, a player status and the end of the playlist are each queued at the device for the open session,
// taken up by the engine into the application's queue, and the session is closed before the main thread
// drains it: none of them reaches the viewer, no alert shows, and the session type stays play-to, so the
// device chosen next opens the new session. The new session's own end with a reason reaches the viewer
// with its alert.
TEST_F(ViVavidSessionTest, EventsOfAClosedSessionAreDropped) {
  struct Case {
    const char* name;
    const char* event;  // one raw item of the device's events list
    SE_C2P2::_C2P2_EVENT_TYPE_E kind;
  };
  const Case cases[] = {
      {"end with a reason", R"({"sessionclosed":{"reason":"taken over"}})", SE_C2P2::C2P2_EVENT_SESSION_CLOSED},
      {"player status", R"({"playerstatus":{"state":"playing","currentfileid":"1"}})",
       SE_C2P2::C2P2_EVENT_PLAYER_STATUS},
      {"end of the playlist", R"({"playliststatus":{"endofplaylist":1}})", SE_C2P2::C2P2_EVENT_PLAYLIST_STATUS},
  };
  NUI_Test::ProgressRecorder viewer;
  ReadySlideShow(2, &viewer);
  if (HasFatalFailure()) return;
  CopyToPlayToController* c = Controller();
  NUIViVavidController* vc = m_vm->viVavidController();
  // True once the engine has put an event of this kind of the current session in the application's queue;
  // the main loop is not run, so the queue is not drained meanwhile.
  auto queued = [&](SE_C2P2::_C2P2_EVENT_TYPE_E kind) {
    PL::MonitorGuard g(m_vm->mMonitor);
    for (const auto& taken : vc->mC2P2EventQueue) {
      auto* record = dynamic_cast<NUIC2P2Event*>(taken.Get());
      if (record && record->mEventType == kind && record->mMediaSession.Get() == vc->mMediaSession.Get()) return true;
    }
    return false;
  };
  auto deviceEvent = [&](int sid, const char* event) {
    return SE_Test::ReplyOk(m_dev.Control(R"({"cmd":"c2p2_event","session":)" + std::to_string(sid) +
                                          R"(,"event":)" + event + "}"));
  };
  int sid = 1;
  // The device chosen opens the next session, which starts playing.
  auto openNext = [&] {
    c->sendSelectedPhotosForSlideShowForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
    ASSERT_TRUE(WaitRequests("/playto/s" + std::to_string(sid) + "/player", "PUT", 1));
  };
  for (const Case& e : cases) {
    SCOPED_TRACE(e.name);
    if (sid > 1) {
      openNext();
      if (HasFatalFailure()) return;
    }
    const SE_Ref<SE_C2P2::ISE_C2P2MediaSession> closed = vc->mMediaSession;
    ASSERT_TRUE(closed);
    // What the open session reported so far reaches the viewer first: its start's completion among them.
    ASSERT_TRUE(Poll([&] {
      PL::MonitorGuard g(m_vm->mMonitor);
      return viewer.Count("handlePlayToSessionCreationEvent") >= static_cast<size_t>(sid) &&
             vc->mC2P2EventQueue.empty() && vc->mC2P2RequestCompleteQueue.empty();
    }));
    Turn();
    PL::AlertView::ClearVisible();
    c->mReports.mCurrentErrorType = -1;
    ASSERT_TRUE(deviceEvent(sid, e.event));
    ASSERT_TRUE(SE_Test::WaitUntil([&] { return queued(e.kind); }, 60s));
    // Back from the viewer: the session is closed at the device before its event is drained.
    const size_t seen = viewer.calls.size();
    c->setMCurrentMediaSessionType(EMediaSessionNone);
    c->updateMediaSessionStateWith(EUserBoxActionCloseAndClear, EMediaSessionPlayTo);
    c->setMCurrentMediaSessionType(EMediaSessionPlayTo);
    ASSERT_TRUE(WaitRequests("/playto/s" + std::to_string(sid), "DELETE", 1));
    ASSERT_TRUE(Poll([&] {
      PL::MonitorGuard g(m_vm->mMonitor);
      return vc->mC2P2EventQueue.empty();
    }));
    Turn();
    EXPECT_EQ(std::vector<std::string>(viewer.calls.begin() + seen, viewer.calls.end()), std::vector<std::string>{});
    EXPECT_TRUE(PL::AlertView::Visible().empty());
    EXPECT_EQ(c->mCurrentMediaSessionType(), EMediaSessionPlayTo);
    ++sid;
  }

  // The device chosen opens the new session, whose own end with a reason reaches the viewer with its alert.
  openNext();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(deviceEvent(sid, cases[0].event));
  EXPECT_TRUE(Poll([&] { return viewer.Count("handlePlayToErrorEvent") == 1; }));
  EXPECT_EQ(PL::AlertView::Visible().size(), 1u);
  PL::AlertView::ClearVisible();
}

// Completions a closed session still reports: a reply the device sent just before the user left the viewer
// is put in the application's queue and drained only after the close. Each row has its reply taken up by
// the engine into the application's queue (a start's or an upload's reply held at the device until its
// request has been sent, then let go), and the session is closed before the main thread drains it, as
// leaving the viewer does, with the next play-to asked for: nothing reaches the viewer, no alert shows, no
// view command is sent (a start's stopped the device discovery the user chooses the next device from),
// the idle timer stays on, nothing more is sent for the closed session, the local server serves no items,
// and the session type stays play-to. The next session's own creation and start reach the viewer.
TEST_F(ViVavidSessionTest, CompletionsOfAClosedSessionAreDropped) {
  struct Case {
    const char* name;
    SE_C2P2::_C2P2_REQ_TYPE_E kind;  // the completion drained after the close
    const char* refuse;              // a c2p2_refuse command for the creation, or nullptr
    const char* method;              // the request whose reply the device holds, or nullptr
    const char* reply;               // its reply
  };
  const Case cases[] = {
      {"creation made", SE_C2P2::C2P2_REQ_CREATE_SESSION, nullptr, nullptr, nullptr},
      {"creation refused", SE_C2P2::C2P2_REQ_CREATE_SESSION,
       R"({"cmd":"c2p2_refuse","at":"create","errorid":202,"status":500,"count":1})", nullptr, nullptr},
      {"upload refused", SE_C2P2::C2P2_REQ_APPEND, nullptr, "POST",
       R"({"status":500,"json":{"error":{"errorid":202,"errorstring":"failed"}}})"},
      {"start done", SE_C2P2::C2P2_REQ_START, nullptr, "PUT", R"({"json":{}})"},
      {"start refused", SE_C2P2::C2P2_REQ_START, nullptr, "PUT",
       R"({"status":409,"json":{"error":{"errorid":205,"errorstring":"taken over"}}})"},
  };
  CommandLog log;
  NUI_Test::ProgressRecorder viewer;
  Ready(2, &log, &viewer);
  if (HasFatalFailure()) return;
  CopyToPlayToController* c = Controller();
  NUIViVavidController* vc = m_vm->viVavidController();
  c->updateAllAssetsSelectionState(true);
  // True once the engine has put a completion of this kind of the current session in the application's
  // queue; the main loop is not run, so the queue is not drained meanwhile.
  auto queued = [&](SE_C2P2::_C2P2_REQ_TYPE_E kind) {
    PL::MonitorGuard g(m_vm->mMonitor);
    for (const auto& taken : vc->mC2P2RequestCompleteQueue) {
      auto* record = dynamic_cast<NUIC2P2OperationCompleteEvent*>(taken.Get());
      if (record && record->mRequestType == kind && record->mMediaSession.Get() == vc->mMediaSession.Get())
        return true;
    }
    return false;
  };
  int hold = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PL::AlertView::ClearVisible();
    c->mErrorAlert.mC2P2ErrorAlert.Reset();
    const std::string name = "late" + std::to_string(++hold);
    if (k.refuse) ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(k.refuse)));
    if (k.method) {
      // The next request of this method on a session's paths: the prefix leaves out the creation (POST /playto).
      ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(std::string(R"({"cmd":"route","path":"/playto/s","match":"prefix",)") +
                                                  R"("method":")" + k.method + R"(","times":1,"reply":)" +
                                                  std::string(k.reply).insert(1, R"("hold":")" + name + "\",") +
                                                  "}")));
    }
    c->setMCurrentMediaSessionType(EMediaSessionPlayTo);
    c->sendSelectedPhotosForSlideShowForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
    if (k.method) {
      // The session is made and its list sent (the main loop runs); the held reply is let go once asked for.
      ASSERT_TRUE(WaitRequests("/playto/s", k.method, Requests("/playto/s", k.method).size() + 1));
      ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(R"({"cmd":"release","name":")" + name + "\"}")));
    }
    ASSERT_TRUE(SE_Test::WaitUntil([&] { return queued(k.kind); }, 60s));
    const SE_Ref<SE_C2P2::ISE_C2P2MediaSession> closed = vc->mMediaSession;
    const size_t seen = viewer.calls.size();
    const size_t commands = log.commands.size();
    PL::Application::Shared().SetIdleTimerDisabled(false);
    // Back from the viewer before the completion is drained; then the play-to button again.
    c->setMCurrentMediaSessionType(EMediaSessionNone);
    c->updateMediaSessionStateWith(EUserBoxActionCloseAndClear, EMediaSessionPlayTo);
    c->setMCurrentMediaSessionType(EMediaSessionPlayTo);
    const size_t closing = Requests("/playto").size();
    ASSERT_TRUE(Poll([&] {
      PL::MonitorGuard g(m_vm->mMonitor);
      return vc->mC2P2RequestCompleteQueue.empty();
    }));
    Turn();
    EXPECT_EQ(vc->mMediaSession.Get(), closed.Get());
    EXPECT_EQ(std::vector<std::string>(viewer.calls.begin() + seen, viewer.calls.end()), std::vector<std::string>{});
    EXPECT_EQ(std::vector<int32_t>(log.commands.begin() + commands, log.commands.end()), std::vector<int32_t>{});
    EXPECT_TRUE(PL::AlertView::Visible().empty());
    EXPECT_FALSE(PL::Application::Shared().IdleTimerDisabled());
    EXPECT_EQ(c->mCurrentMediaSessionType(), EMediaSessionPlayTo);
    {
      PL::MonitorGuard cg(c->Lock());
      EXPECT_TRUE(c->mSelectedAssetPlaylist.empty());
    }
    // Nothing but the close's DELETE went out after the close.
    const std::vector<Req> after = Requests("/playto");
    for (size_t i = closing; i < after.size(); ++i) EXPECT_EQ(after[i].method, "DELETE") << after[i].path;
  }

  // The device chosen opens the next session: its creation and start reach the viewer.
  const size_t seen = viewer.calls.size();
  const size_t commands = log.commands.size();
  c->setMCurrentMediaSessionType(EMediaSessionPlayTo);
  c->sendSelectedPhotosForSlideShowForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
  // The start's completion tells the viewer it started (a status of no failure).
  auto creation = [&] {
    return std::find_if(viewer.calls.begin() + seen, viewer.calls.end(), [](const std::string& call) {
      return call.rfind("handlePlayToSessionCreationEvent ", 0) == 0;
    });
  };
  ASSERT_TRUE(Poll([&] { return creation() != viewer.calls.end(); }));
  EXPECT_NE(creation()->rfind("handlePlayToSessionCreationEvent -", 0), 0u) << *creation();
  EXPECT_EQ(std::vector<int32_t>(log.commands.begin() + commands, log.commands.end()),
            std::vector<int32_t>{EStopLANDiscoveryCmd});
  EXPECT_TRUE(PL::Application::Shared().IdleTimerDisabled());
  EXPECT_TRUE(PL::AlertView::Visible().empty());
}

// A first upload with nothing to send closes the session; for auto copy-to the state also goes to 0.
TEST_F(ViVavidSessionTest, FailedFirstUploadClosesTheSession) {
  CommandLog log;
  NUI_Test::ProgressRecorder viewer;
  Ready(2, &log, &viewer);
  if (HasFatalFailure()) return;
  CopyToPlayToController* c = Controller();
  c->setMAutoCopyState(2);
  c->setMCurrentMediaSessionType(1);
  c->sendSelectedPhotosForSlideShowForBoxAddress(std::string("127.0.0.1"), m_dev.Port());  // nothing selected
  ASSERT_TRUE(WaitRequests("/playto/s1", "DELETE", 1));
  EXPECT_TRUE(Poll([&] {
    return viewer.Count("handlePlayToSessionCreationEvent " + std::to_string(SE_C2P2::SE_C2P2_FAIL)) == 1;
  }));
  EXPECT_TRUE(Requests("/playto/s1/player", "").empty());

  // Auto copy-to with every item already copied to this device: nothing to send, the state goes to 0.
  for (const auto& item : Items()) item->mMediaAssetManualCopyState = 4;
  c->setMLastConnectedBoxId("");
  c->setMAutoCopyState(1);
  c->setMCurrentMediaSessionType(2);
  c->uploadAllMediaAssetsForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
  ASSERT_TRUE(WaitRequests("/copyto/s2", "DELETE", 1));
  EXPECT_TRUE(Poll([&] { return c->mAutoCopyState() == 0; }));
  EXPECT_EQ(m_vm->mHandles.mDataArchiver->mPrevAutoCopyToData->mLastAutoCopyToState, 0);
}

// Opening with port 0 or a negative port goes to the device's default port 5200; an empty address or an
// unknown action opens nothing; without a session every request answers 0x80190000.
TEST_F(ViVavidSessionTest, OpeningEdgesAndMissingSession) {
  Ready(1);
  if (HasFatalFailure()) return;
  CopyToPlayToController* c = Controller();
  c->updateAllAssetsSelectionState(true);
  c->setMCurrentMediaSessionType(1);
  for (int32_t action : {1, 9, 42, -1})
    m_vm->viVavidController()->triggerUserActionOfType(action, std::string("127.0.0.1"), m_dev.Port(), 1);
  m_vm->viVavidController()->triggerUserActionOfType(0, std::string(""), m_dev.Port(), 1);
  m_vm->viVavidController()->triggerUserActionOfType(0, std::nullopt, m_dev.Port(), 1);
  EXPECT_FALSE(m_vm->viVavidController()->mMediaSession);
  const SE::SE_Result fail = SE_C2P2::SE_C2P2_FAIL;
  EXPECT_EQ(m_vm->viVavidController()->start(0, 0, false), fail);
  EXPECT_EQ(m_vm->viVavidController()->rotate(0, 1), fail);
  EXPECT_EQ(m_vm->viVavidController()->remove({"0"}), fail);
  EXPECT_EQ(m_vm->viVavidController()->stop(), fail);
  EXPECT_EQ(m_vm->viVavidController()->pause(), fail);
  EXPECT_EQ(m_vm->viVavidController()->resume(), fail);
  EXPECT_EQ(m_vm->viVavidController()->clearPlaylist(), fail);
  EXPECT_EQ(m_vm->viVavidController()->getState(), fail);
  EXPECT_EQ(m_vm->viVavidController()->closeSession(), fail);
  EXPECT_EQ(m_vm->viVavidController()->openSessionWithTakeOver(true), fail);
  EXPECT_EQ(m_vm->viVavidController()->addPlaylistToTavrabox(), fail);
  EXPECT_EQ(m_vm->viVavidController()->uploadAssetsInBoxPlaylist(), fail);
  EXPECT_EQ(m_vm->viVavidController()->createSession("", 1), fail);

  // The capabilities question reaches the device; its answer belongs to no session and is dropped by the
  // bridge. Reports of no session, from a worker thread, are never queued and their sets are released.
  PL::AnalyticsClient::Clear();
  EXPECT_TRUE(SE::SE_Succeeded(m_vm->viVavidController()->getServerCaps("127.0.0.1:" + std::to_string(m_dev.Port()), 1)));
  ASSERT_TRUE(WaitRequests("/capabilities", "GET", 1));
  {
    const std::vector<SE_Ref<ISE_KeyValueSet>> sets = EmptySets(3);
    CUISDKC2P2EventHandler* handler = m_vm->viVavidController()->mC2P2EventHandler.Get();
    std::thread worker([&] {
      for (auto& set : sets) set->AddRef();  // each report comes with a reference for the handler
      handler->OnRequestComplete(nullptr, SE_C2P2::C2P2_REQ_GET_STATE, 0, sets[0].Get());
      handler->OnEvent(nullptr, SE_C2P2::C2P2_EVENT_PLAYER_STATUS, sets[1].Get());
      handler->OnError(nullptr, SE_C2P2::C2P2_ERROR_2XX, sets[2].Get());
    });
    worker.join();
    PL::MonitorGuard g(m_vm->mMonitor);
    EXPECT_TRUE(m_vm->viVavidController()->mC2P2EventQueue.empty());
    EXPECT_TRUE(m_vm->viVavidController()->mC2P2ErrorQueue.empty());
    for (const auto& set : sets) EXPECT_EQ(set->SE_RefCount(), 1);
  }
  Turn();
  EXPECT_EQ(AnalyticsErrors("Vi Vavid: media session is not valid."), 0u);

  if (!m_dev2.Start("c2p2fake.py", {"--port", "5200", "--poll-hold-ms", "300"})) GTEST_SKIP() << "port 5200 is taken";
  for (int32_t port : {0, -3}) {
    SCOPED_TRACE(port);
    const size_t before = Requests("/playto", "POST", &m_dev2).size();
    m_vm->viVavidController()->triggerUserActionOfType(0, std::string("127.0.0.1"), port, 1);
    EXPECT_TRUE(WaitRequests("/playto", "POST", before + 1, &m_dev2));
  }
  // The take-over opening of the current session says so.
  EXPECT_EQ(m_vm->viVavidController()->openSessionWithTakeOver(true), SE_C2P2::SE_C2P2_OK);
  EXPECT_TRUE(Poll([&] {
    for (const Req& r : Requests("/playto", "POST", &m_dev2))
      if (r.body.find("\"takeover\":1") != std::string::npos) return true;
    return false;
  }));
}

// The device fetches every playlist item through the real local server (whole, and the ranges
// "bytes=100-" and "bytes=0-4000"), byte for byte; a library item not on the playlist is not found, a
// HEAD answers the length alone, and after the session closed nothing is served.
TEST_F(ViVavidSessionTest, DeviceFetchesPlaylistItemsOnly) {
  Ready(3);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(SE_Test::ReplyOk(
      m_dev.Control(R"({"cmd":"c2p2_config","fetch_ranges":["bytes=100-","bytes=0-4000"]})")));
  CopyToPlayToController* c = Controller();
  const MediaAssetList items = Items();
  items[0]->mIsAssetSelected = true;
  items[2]->mIsAssetSelected = true;
  OpenSlideShow();
  if (HasFatalFailure()) return;
  const std::string done =
      m_dev.Control(R"({"cmd":"c2p2_wait_fetches","count":6,"timeout_ms":30000})", std::chrono::seconds(60));
  ASSERT_TRUE(SE_Test::ReplyOk(done)) << done;
  // As a slide show (not a video play-to) the photos are served as their own bytes.
  c->setMCurrentMediaSessionType(EMediaSessionSlideShow);
  const std::string all = m_dev.Control(R"({"cmd":"c2p2_fetches","since":0})");
  const std::string base = "http://127.0.0.1:" + std::to_string(m_vm->viVavidController()->mC2P2MediaServerPort) + "/vivavid/";
  for (int index : {0, 2}) {
    SCOPED_TRACE(index);
    const std::vector<uint8_t> own = Photo_Test::ReadBytes(items[index]->mMediaAsset->File().path);
    ASSERT_GT(own.size(), 100u);
    const std::string url = base + items[index]->mMediaAssetURL;
    EXPECT_NE(all.find(url), std::string::npos) << all;
    const Fetched whole = DeviceFetch(url);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.length, static_cast<long>(own.size()));
    EXPECT_EQ(whole.sha256, Sha256(own));
    const Fetched tail = DeviceFetch(url, "bytes=100-");
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.sha256, Sha256(std::vector<uint8_t>(own.begin() + 100, own.end())));
    const Fetched head = DeviceFetch(url, "bytes=0-4000");
    EXPECT_EQ(head.status, 206);
    const size_t n = std::min<size_t>(4001, own.size());
    EXPECT_EQ(head.sha256, Sha256(std::vector<uint8_t>(own.begin(), own.begin() + n)));
    const Fetched bare = DeviceFetch(url, "", "HEAD");
    EXPECT_EQ(bare.status, 200);
    EXPECT_EQ(bare.length, 0);
  }
  // The item left out of the playlist was never fetched and is not found.
  const std::string outside = base + items[1]->mMediaAssetURL;
  EXPECT_EQ(all.find(outside), std::string::npos);
  EXPECT_EQ(DeviceFetch(outside).status, 404);
  EXPECT_EQ(DeviceFetch(outside + "/thumbnail").status, 404);
  // Paths that name nothing.
  EXPECT_EQ(DeviceFetch(base + "0/0/photo/0").status, 404);
  EXPECT_EQ(DeviceFetch(base + "0/0/photo/0/x/thumbnail/y").status, 404);

  // Closed: nothing is served any more.
  c->updateMediaSessionStateWith(EUserBoxActionCloseAndClear, 4);
  ASSERT_TRUE(WaitRequests("/playto/s1", "DELETE", 1));
  EXPECT_EQ(DeviceFetch(base + items[0]->mMediaAssetURL).status, 404);
  {
    PL::MonitorGuard g(c->Lock());
    EXPECT_TRUE(c->mSelectedAssetPlaylist.empty());
  }
}

// A manual copy-to with the real client: the device's copier status events mark the first item being
// copied at 50 % and the second copied at 100 % (recorded in the archive, the device being the archived
// one in another case), and the end of the copy list reaches the grid. The device's error events then reach their alerts.
TEST_F(ViVavidSessionTest, CopyToProgressAndDeviceErrors) {
  NUI_Test::ProgressRecorder grid;
  Ready(2, nullptr, &grid);
  if (HasFatalFailure()) return;
  CopyToPlayToController* c = Controller();
  // The device is the one archived (the start's result and the copier's events may come in any order).
  c->setMLastConnectedBoxId("BOX-1");
  m_vm->mHandles.mDataArchiver->mPrevAutoCopyToData->mLastConnectedBoxId = "box-1";
  c->updateAllAssetsSelectionState(true);
  c->setMCurrentMediaSessionType(3);
  c->uploadSelectedPhotosForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
  ASSERT_TRUE(Poll([&] { return grid.Count("handleCopyToOperationCompletedForSessionType 3") == 1; }, 60s));
  EXPECT_GE(grid.Count("handleCopyToSessionCreationEvent "), 1u);
  const MediaAssetList items = Items();
  EXPECT_EQ(items[0]->mMediaAssetUIState, 3);
  EXPECT_FLOAT_EQ(items[0]->mCopyProgressVal, 0.5f);
  EXPECT_EQ(items[1]->mMediaAssetUIState, 4);
  EXPECT_EQ(items[1]->mMediaAssetManualCopyState, 4);
  MediaAssetsModel* model = c->mMediaAssetsModel();
  EXPECT_FALSE(model->isAssetAlreadyCopied(items[0].Get()));
  EXPECT_TRUE(model->isAssetAlreadyCopied(items[1].Get()));
  EXPECT_EQ(grid.Count("copyToProgressedToVal 50 0"), 1u);
  EXPECT_EQ(grid.Count("copyToProgressedToVal 100 1"), 1u);

  // Errors of the device's event list: an id outside every range shows nothing, a copier error the copier
  // alert (the grid told, the session no longer wanted).
  PL::AlertView::ClearVisible();
  ASSERT_TRUE(SE_Test::ReplyOk(
      m_dev.Control(R"({"cmd":"c2p2_event","session":1,"event":{"error":{"errorid":449,"errorstring":"x"}}})")));
  ASSERT_TRUE(SE_Test::ReplyOk(
      m_dev.Control(R"({"cmd":"c2p2_event","session":1,"event":{"error":{"errorid":450,"errorstring":"disk"}}})")));
  ASSERT_TRUE(Poll([&] { return c->mErrorAlert.mC2P2ErrorAlert && c->mErrorAlert.mC2P2ErrorAlert->IsVisible(); }));
  EXPECT_EQ(PL::AlertView::Visible().size(), 1u);
  EXPECT_EQ(c->mErrorAlert.mC2P2ErrorAlert->Title(), UILocalizedString("ViVavidC2P2CopierErrorTitle"));
  EXPECT_EQ(c->mErrorAlert.mC2P2ErrorAlert->Message(), UILocalizedString("ViVavidC2P2CopierErrorText"));
  EXPECT_EQ(grid.Count("handleManualCopyToErrorEvent"), 1u);
  EXPECT_EQ(c->mCurrentMediaSessionType(), 0);
  PL::AlertView::ClearVisible();
}

// Player events of the current session raised from a worker thread before the main thread runs are
// handled by the drain in arrival order, each reaching the viewer with its item.
TEST_F(ViVavidSessionTest, EventsAreHandledInArrivalOrder) {
  NUI_Test::ProgressRecorder viewer;
  ReadySlideShow(4, &viewer);
  if (HasFatalFailure()) return;
  SE_Ref<SE_C2P2::ISE_C2P2MediaSession> session = m_vm->viVavidController()->mMediaSession;
  ASSERT_TRUE(session);
  const std::vector<int> order = {3, 1, 2, 1, 3};
  std::vector<SE_Ref<ISE_KeyValueSet>> sets;
  for (int id : order) {
    SE_Ref<CSE_KeyValueSet> set =
        ParseJson(R"({"state":2,"currentfileid":")" + std::to_string(id) + R"(","playbacktimeinsecs":0})");
    ASSERT_TRUE(set);
    set->SetLocalKeyDetails(SE_C2P2::C2P2PlayerStatusKeyTable, SE_C2P2::kC2P2PlayerStatusKeyEnd);
    sets.push_back(SE_Ref<ISE_KeyValueSet>(set.Get()));
  }
  CUISDKC2P2EventHandler* handler = m_vm->viVavidController()->mC2P2EventHandler.Get();
  std::thread worker([&] {
    for (auto& set : sets) {
      set->AddRef();  // the report's reference, for the handler
      handler->OnEvent(session.Get(), SE_C2P2::C2P2_EVENT_PLAYER_STATUS, set.Get());
    }
  });
  worker.join();
  ASSERT_TRUE(Poll([&] {
    PL::MonitorGuard g(m_vm->mMonitor);
    return m_vm->viVavidController()->mC2P2EventQueue.empty();
  }));
  // The device's own reports are about item 0; ours come in the order raised.
  std::vector<std::string> seen;
  for (const std::string& call : viewer.calls)
    if (call.rfind("playToStateUpdatedForAssetAtIndex ", 0) == 0 && call != "playToStateUpdatedForAssetAtIndex 0")
      seen.push_back(call.substr(call.rfind(' ') + 1));
  EXPECT_EQ(seen, (std::vector<std::string>{"3", "1", "2", "1", "3"}));
  for (int id : {1, 2, 3}) EXPECT_EQ(Items()[id]->mMediaAssetPlayBackState, 3);
}

// The album grid over a manual copy-to with the device fake: the grid goes to mode 2 when the session is
// created, its tiles show the copier's progress (1.0 turns the tile into the check), and the end of the copy
// brings it back to mode 0 and closes the session at the device (close and clear).
class WatchedGrid : public AlbumContentsViewController {
 public:
  void copyToProgressedToVal(float value, int32_t index) override {
    AlbumContentsViewController::copyToProgressedToVal(value, index);
    const int32_t n = mC2P2Controller()->mThumbnailsPerRow;
    AlbumContentsTableViewCell* cell = mGridTable.VisibleCell(index / n);
    std::string tile = "none";
    if (cell) {
      ThumbnailImageView& t = *cell->mPhotoArray[index % n];
      tile = t.mChecked()->IsHidden() ? "bar " + std::to_string(static_cast<int>(t.mProgressView()->Progress() * 100))
                                      : "check";
    }
    seen.push_back("progress " + std::to_string(index) + " mode " + std::to_string(mTabButtonState) + " " + tile);
  }
  void handleCopyToOperationCompletedForSessionType(int32_t type) override {
    AlbumContentsViewController::handleCopyToOperationCompletedForSessionType(type);
    seen.push_back("end " + std::to_string(type) + " mode " + std::to_string(mTabButtonState));
  }
  std::vector<std::string> seen;
};

TEST_F(ViVavidSessionTest, AlbumGridManualCopyShowsProgressAndEnds) {
  Ready(2);
  if (HasFatalFailure()) return;
  CopyToPlayToController* c = Controller();
  c->setMAutoCopyState(2);
  auto grid = PL::Make<WatchedGrid>();
  grid->setMC2P2Controller(c);
  auto nav = PL::Make<PL::NavigationController>(grid);
  nav->GetView();
  nav->ViewWillAppear(false);
  nav->ViewDidAppear(false);
  ASSERT_EQ(c->mCopyToProgressDelegate, static_cast<CopyToProgressUpdateDelegate*>(grid.Get()));
  // What the view manager does for one device: every item selected, then the upload.
  c->setMCurrentMediaSessionType(3);
  grid->handleHazelPresentState();
  c->uploadSelectedPhotosForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
  ASSERT_TRUE(Poll([&] { return !grid->seen.empty() && grid->seen.back().rfind("end ", 0) == 0; }, 60s));
  // Reports that arrive before the session's creation result (mode 0) are ignored by the grid; the device
  // may report an item at 0 first. What each tile showed last while copying, and the end in mode 0:
  std::map<std::string, std::string> last;
  for (const std::string& s : grid->seen) {
    if (s.rfind("progress ", 0) != 0 || s.find(" mode 2 ") == std::string::npos) continue;
    const size_t sp = s.find(' ', 9);
    last[s.substr(9, sp - 9)] = s.substr(s.find(" mode 2 ") + 8);
  }
  EXPECT_EQ(last, (std::map<std::string, std::string>{{"0", "bar 50"}, {"1", "check"}}));
  EXPECT_EQ(grid->seen.back(), "end 3 mode 0");
  EXPECT_EQ(std::count_if(grid->seen.begin(), grid->seen.end(), [](const std::string& s) { return s.rfind("end ", 0) == 0; }), 1);
  EXPECT_EQ(c->mCurrentMediaSessionType(), 0);
  EXPECT_EQ(grid->Title(), grid->mC2P2Controller()->mSelectedAssetGroup()->Name());
  // Action 6: the device's session is closed.
  ASSERT_TRUE(WaitRequests("/copyto/s1", "DELETE", 1));
  c->mCopyToProgressDelegate = nullptr;
}

// The photo viewer as the remote control of a play-to slide show of n photos: pushed in play-to state above
// an album grid, the session opened with the device (its end of list held back, so the viewer stays), the
// session's start handled by the viewer.
struct ViewerOnDevice {
  PL::Ref<AlbumContentsViewController> grid;
  PL::Ref<PL::NavigationController> nav;
  PL::Ref<PhotoDisplayViewController> viewer;
  ~ViewerOnDevice() { Close(); }
  void Close() {
    if (nav)
      while (nav->ViewControllers().size() > 1) nav->Pop(false);
    viewer.Reset();
    nav.Reset();
    grid.Reset();
  }
};

class ViewerSessionTest : public ViVavidSessionTest {
 protected:
  void OpenViewer(int photos) {
    Ready(photos);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(R"({"cmd":"c2p2_config","end_of_list":false})")));
    CopyToPlayToController* c = Controller();
    c->updateAllAssetsSelectionState(true);
    c->mSelectedMediaAssetId = 0;
    c->mIsAutoAdvanceRequired = true;  // a slide show, as the album grid asks for it
    PushViewer(c, false);
    ASSERT_EQ(c->mPlayToProgressDelegate, m_view.viewer.Get());
    OpenSlideShow();
    if (HasFatalFailure()) return;
    // The start's result and the device's first status (which takes the spinner away) reached the viewer.
    // They come on different connections, so either may come first; the result must be in before the
    // test goes on, since it pauses whatever item is on screen when it arrives.
    ASSERT_TRUE(Poll([&] { return StartResults() == 1 && !m_view.viewer->mSpinners.mProgressView; }));
    ASSERT_TRUE(Poll([&] { return !m_view.viewer->WorkersBusy(); }));
    Turn();
  }
  void TearDown() override {
    if (m_vm) Dismiss();
    m_view.Close();
    Turn();
    ViVavidSessionTest::TearDown();
  }
  // The successful start results the viewer has handled.
  static size_t StartResults() {
    size_t n = 0;
    for (const auto& call : PL::AnalyticsClient::Calls())
      n += call.method == "LogEvent" && call.name == "PlayTo: Session Creation Success";
    return n;
  }
  // The player requests (PUT) the device received, bodies only.
  std::vector<std::string> PlayerBodies() {
    std::vector<std::string> out;
    for (const Req& r : Requests("/playto/s1/player", "PUT"))
      if (r.path == "/playto/s1/player") out.push_back(r.body);
    return out;
  }
  static size_t Matching(const std::vector<std::string>& bodies, const std::string& part) {
    return static_cast<size_t>(
        std::count_if(bodies.begin(), bodies.end(), [&](const std::string& b) { return b.find(part) != std::string::npos; }));
  }
  void AdvanceAndSettle(std::chrono::microseconds d) {
    ASSERT_TRUE(Loop().Advance(d));
    ASSERT_TRUE(Poll([&] { return !m_view.viewer || !m_view.viewer->WorkersBusy(); }));
    Turn();
  }
  // A tap through the view manager's window at the middle of a view (it lands on whatever is on top there).
  PL::Ref<PL::View> TapOn(PL::View* v) {
    const PL::Rect f = v->Frame();
    const PL::Point at = v->ConvertToWindow(PL::Point(f.Width() / 2, f.Height() / 2));
    return m_window->Tap(at);
  }
  // A press of a bottom-bar control (its touch-up-inside), which must be shown and enabled for the user.
  void Press(PL::Control* b, int line = __builtin_LINE()) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(b->IsHidden());
    EXPECT_TRUE(b->IsEnabled());
    for (PL::View* x = b; x; x = x->Superview()) EXPECT_TRUE(x->IsUserInteractionEnabled()) << x->ClassName();
    b->SendActions(PL::ControlEvent::kTouchUpInside);
  }
  // Shows the navigation of the test modally over the view manager, as Vi Vavid is shown.
  void Present(const PL::Ref<PL::NavigationController>& nav) {
    // The view manager's own screens are not switched in this fixture; its root takes touches as after a
    // switch.
    Root()->SetUserInteractionEnabled(true);
    m_vm->mViewController->PresentModal(nav, false, PL::ModalTransitionStyle::CrossDissolve,
                                        PL::ModalPresentationStyle::CurrentContext);
    Turn();
  }
  // The album grid in a navigation, shown over the view manager (present) or only on screen (pushed screens
  // load and appear), with the viewer of c's first item pushed on it in play-to state.
  void PushViewer(CopyToPlayToController* c, bool present) {
    m_view.grid = PL::Make<AlbumContentsViewController>("AlbumContentsViewController");
    m_view.nav = PL::Make<PL::NavigationController>(m_view.grid);
    if (present)
      Present(m_view.nav);
    else
      m_view.nav->GetView();
    m_view.viewer = PL::Make<PhotoDisplayViewController>();
    m_view.viewer->setMC2P2Controller(c);
    m_view.viewer->mCurrentState = 0;
    m_view.viewer->mSelectedImgIndex = 0;
    m_view.nav->Push(m_view.viewer, false);
    Turn();
  }
  void Dismiss() {
    if (m_vm->mViewController->PresentedViewController()) m_vm->mViewController->DismissModal(false);
    Turn();
  }
  // The album's n videos of 5 s (beside two photos) in the viewer, shown over the view manager, and a
  // play-to session of them with the device reporting its times; the device's first report of the opened
  // video has reached the viewer.
  void OpenVideoViewer(int videos) {
    for (int i = 0; i < videos; ++i)
      m_folder.Put("saved", "Camera Roll", "v" + std::to_string(i) + ".mp4", Media::Get().video5);
    Ready(2);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(R"({"cmd":"c2p2_config","end_of_list":false,"times":true})")));
    CopyToPlayToController* c = Controller();
    c->setMAlbumAssetType(1);
    c->mMediaAssetsModel()->setMCurrentSelectedAlbumType(1);
    ASSERT_EQ(Items().size(), static_cast<size_t>(videos));
    for (const auto& item : Items()) ASSERT_GE(item->mVideoPlayBackDuration, 4.9);
    c->updateAllAssetsSelectionState(true);
    c->mSelectedMediaAssetId = Items()[0]->mMediaAssetIndex;
    c->mIsAutoAdvanceRequired = false;
    PushViewer(c, true);
    ASSERT_EQ(c->mPlayToProgressDelegate, m_view.viewer.Get());
    c->setMCurrentMediaSessionType(1);
    c->sendSelectedVideosForPlaybackForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
    ASSERT_TRUE(WaitRequests("/playto/s1/player", "PUT", 1));
    // The start's result (the viewer logs it) and the device's first report (which takes the spinner away).
    ASSERT_TRUE(Poll([&] {
      size_t started = 0;
      for (const auto& call : PL::AnalyticsClient::Calls())
        started += call.method == "LogEvent" && call.name == "PlayTo: Session Creation Success";
      return started == 1 && !m_view.viewer->mSpinners.mProgressView && Items()[0]->mMediaAssetPlayBackState == 2;
    }));
    ASSERT_TRUE(Poll([&] { return !m_view.viewer->WorkersBusy(); }));
    Turn();
  }
  // The device reports item fid playing at these times (one burst), and the viewer has handled the last one.
  // Reports are handled in the order the device queued them, so that is when the item first plays at the
  // last time: its time alone does not tell, since a report queued before the burst may still be on its way
  // with the same time (the device's report of a pause the user has already undone carries the time it
  // paused at, and sets the item paused).
  void Progress(int fid, const std::vector<int>& times) {
    MediaAssetMetaData* item = nullptr;
    for (const auto& i : Items())
      if (i->mMediaAssetIndex == fid) item = i.Get();
    ASSERT_TRUE(item);
    ASSERT_FALSE(times.empty());
    const float last = static_cast<float>(times.back());
    auto handled = [&] { return item->mMediaAssetPlayBackState == 2 && item->mVideoPlayBackProgress == last; };
    ASSERT_FALSE(handled()) << "already playing at " << times.back() << ": the burst's last report would not show";
    std::string list;
    for (int t : times) list += (list.empty() ? "" : ",") + std::to_string(t);
    ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(R"({"cmd":"c2p2_progress","session":1,"fileid":)" + std::to_string(fid) +
                                                R"(,"times":[)" + list + "]}")));
    ASSERT_TRUE(Poll(handled));
    Turn();
  }
  // Player requests of session 1 after the first n.
  std::vector<std::string> PlayerBodiesAfter(size_t n) {
    std::vector<std::string> all = PlayerBodies();
    if (all.size() <= n) return {};
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(n), all.end());
  }
  // The device's requests (long polls left out) and the analytics calls, for failure messages.
  std::string Transcript() {
    std::string out;
    for (const Req& r : Requests("/playto", "")) out += r.method + " " + r.path + " " + r.body + "\n";
    for (const auto& call : PL::AnalyticsClient::Calls()) out += "A " + call.method + " " + call.name + "\n";
    return out;
  }
  bool WaitPlayerBodies(size_t n) { return Poll([&] { return PlayerBodies().size() >= n; }); }
  // Waits until the device's player of session 1 is in state with item fid at whole second t; its report
  // of that is then queued before anything the test has the device report afterwards.
  bool WaitDevice(const std::string& state, int fid, int t) {
    const std::regex re("\\{\"id\":1,\"kind\":\"playto\",\"state\":\"([a-z]+)\".*?\"current\":\"([0-9]*)\",\"position\":([0-9]+)");
    return Poll([&] {
      const std::string reply = m_dev.Control(R"({"cmd":"c2p2_sessions"})");
      std::smatch m;
      return std::regex_search(reply, m, re) && m[1] == state && m[2] == std::to_string(fid) && m[3] == std::to_string(t);
    });
  }
  ViewerOnDevice m_view;
};

// Four turns of an upright photo reach the device as right, down, left and up (3, 1, 2, 0; in the request
// as orientation 6, 3, 8 and 1); the running slide show is paused first.
TEST_F(ViewerSessionTest, RotationReachesTheDevice) {
  OpenViewer(3);
  if (HasFatalFailure()) return;
  PhotoDisplayViewController* v = m_view.viewer.Get();
  const size_t before = PlayerBodies().size();
  for (int i = 0; i < 4; ++i) v->rotateBtnClicked();
  EXPECT_FALSE(v->mPlayToRemote.mSlideshowPlaying);
  ASSERT_TRUE(Poll([&] { return PlayerBodies().size() >= before + 5; }));
  std::vector<std::string> bodies = PlayerBodies();
  bodies.erase(bodies.begin(), bodies.begin() + static_cast<std::ptrdiff_t>(before));
  std::vector<std::string> orientations;
  for (const std::string& b : bodies) {
    std::smatch m;
    if (std::regex_search(b, m, std::regex("\"orientation\":([0-9]+)"))) orientations.push_back(m[1]);
  }
  // Each request goes on its own connection, so they may arrive in any order.
  std::sort(orientations.begin(), orientations.end());
  EXPECT_EQ(orientations, (std::vector<std::string>{"1", "3", "6", "8"}));
  EXPECT_EQ(Matching(bodies, R"("state":"paused")"), 1u);
}

// A page change by a skip button reports the new item 0.3 s after the page settled; a second change
// within that time (a drag on to the next page, reported at once) drops the waiting report, so the device
// is told to start only the last item.
TEST_F(ViewerSessionTest, ProgrammaticPageChangesReportAfterTheDelay) {
  OpenViewer(4);
  if (HasFatalFailure()) return;
  PhotoDisplayViewController* v = m_view.viewer.Get();
  // Skip forward: reported 0.3 s after the page settled.
  v->mPlayToRemote.skipFwdBtnClicked();
  AdvanceAndSettle(std::chrono::milliseconds(350));
  EXPECT_EQ(v->PageOnScreen(), 1);
  EXPECT_TRUE(v->mPlayToRemote.mIsDelayedUpdatePending);
  AdvanceAndSettle(std::chrono::milliseconds(300));
  EXPECT_FALSE(v->mPlayToRemote.mIsDelayedUpdatePending);
  ASSERT_TRUE(Poll([&] { return Matching(PlayerBodies(), R"("fileid":1,)") == 1; })) << Transcript();
  // Its result too, before the next skip (the result pauses the item then on screen).
  ASSERT_TRUE(Poll([&] { return StartResults() == 2; }));

  // Skip forward again, then within 0.3 s of its settling a drag on to page 3.
  v->mPlayToRemote.skipFwdBtnClicked();
  AdvanceAndSettle(std::chrono::milliseconds(350));
  EXPECT_EQ(v->PageOnScreen(), 2);
  EXPECT_TRUE(v->mPlayToRemote.mIsDelayedUpdatePending);
  v->ScrollViewWillBeginDragging(*v->mScrollView);
  v->mScrollView->SetContentOffset(PL::Point(3 * v->PagePitch(), 0), false);
  v->ScrollViewDidEndDecelerating(*v->mScrollView);
  EXPECT_FALSE(v->mPlayToRemote.mIsDelayedUpdatePending);
  AdvanceAndSettle(std::chrono::seconds(1));
  EXPECT_EQ(v->PageOnScreen(), 3);
  // The start of item 3 arrives; by then the three pauses sent before it (skip, skip, drag) have too.
  ASSERT_TRUE(Poll([&] {
    return Matching(PlayerBodies(), R"("fileid":3,)") >= 1 && Matching(PlayerBodies(), R"("state":"paused")") >= 3;
  })) << Transcript();
  const std::vector<std::string> bodies = PlayerBodies();
  EXPECT_EQ(Matching(bodies, R"("fileid":3,)"), 1u);
  EXPECT_EQ(Matching(bodies, R"("fileid":2,)"), 0u);
  EXPECT_EQ(Matching(bodies, R"("fileid":1,)"), 1u);
}

// The device moving on by itself moves the viewer, which sends nothing back for that move.
TEST_F(ViewerSessionTest, DeviceDrivenPageChangeIsNotEchoed) {
  OpenViewer(4);
  if (HasFatalFailure()) return;
  PhotoDisplayViewController* v = m_view.viewer.Get();
  CopyToPlayToController* c = Controller();
  ASSERT_TRUE(c->mIsAutoAdvanceRequired);
  const size_t before = PlayerBodies().size();
  ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(
      R"({"cmd":"c2p2_event","session":1,"event":{"playerstatus":{"state":"playing","currentfileid":"2"}}})")));
  ASSERT_TRUE(Poll([&] { return v->mIsScrollViewAnimating; }));
  EXPECT_EQ(v->mSelectedImgIndex, 2);
  AdvanceAndSettle(std::chrono::milliseconds(350));
  AdvanceAndSettle(std::chrono::milliseconds(600));
  EXPECT_EQ(v->PageOnScreen(), 2);
  EXPECT_FALSE(v->mPlayToRemote.mIsDelayedUpdatePending);
  // A pause by the user is the next thing the device hears.
  v->mPlayToRemote.mSlideshowPlaying = true;
  v->mPlayToRemote.slideshowBtnClicked();
  EXPECT_FALSE(v->mPlayToRemote.mSlideshowPlaying);
  ASSERT_TRUE(Poll([&] { return PlayerBodies().size() >= before + 1; }));
  std::vector<std::string> bodies = PlayerBodies();
  bodies.erase(bodies.begin(), bodies.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(bodies, std::vector<std::string>{R"({"state":"paused"})"});
  EXPECT_EQ(Items()[2]->mMediaAssetPlayBackState, 3);
}

// A play-to session of the album's videos driven from the viewer: the device's player status with file ids
// and times moves the time line and its text; the play button, tapped through the window, pauses (showing
// the picture of the time line's second, not the first one), resumes where the device stopped, or restarts
// at the time line when it was moved; a seek by the time line reaches the device, whose stale reports are
// not followed; and the video played to its end by the device's own clock at its fastest pace returns the
// viewer to browsing, with nothing sent back.
TEST_F(ViewerSessionTest, VideoPlayToFollowsAndDrivesTheDevice) {
  OpenVideoViewer(2);
  if (HasFatalFailure()) return;
  PhotoDisplayViewController* v = m_view.viewer.Get();
  MediaAssetMetaData* item = Items()[0].Get();
  const int fid = item->mMediaAssetIndex;
  const std::string f = "\"fileid\":" + std::to_string(fid);
  ASSERT_TRUE(WaitPlayerBodies(1));
  EXPECT_EQ(PlayerBodies()[0], "{" + f + R"(,"autoadvance":0,"playbacktimeinsecs":0,"state":"playing"})");
  EXPECT_EQ(v->mTimeLineSlider->MaximumValue(), 5.0f);

  ASSERT_TRUE(WaitDevice("playing", fid, 0));
  Progress(fid, {1, 2, 3});
  EXPECT_EQ(v->mTimeLineSlider->Value(), 3.0f);
  EXPECT_FALSE(v->mTimeLineSlider->IsHidden());
  EXPECT_EQ(v->mPlaybackTimeLabel->Text(), "0:03 / " + item->mVideoPlayBackDurationDisplay);
  EXPECT_FALSE(v->mPlaybackTimeLabel->IsHidden());
  ASSERT_TRUE(v->mLocalVideo.mBigPlayBtn2);
  EXPECT_TRUE(v->mLocalVideo.mBigPlayBtn2->IsHidden());

  // Pause.
  size_t n = PlayerBodies().size();
  Press(v->mPlayBtn.Get());
  EXPECT_EQ(item->mMediaAssetPlayBackState, 3);
  EXPECT_EQ(v->mPlayLabel->Text(), UILocalizedString("ViVavidViewPlayButtonText"));
  ASSERT_TRUE(WaitPlayerBodies(n + 1));
  EXPECT_EQ(PlayerBodiesAfter(n), std::vector<std::string>{R"({"state":"paused"})"});
  ASSERT_TRUE(Poll([&] { return v->mPlayToRemote.mLastPosterFrame && !v->WorkersBusy(); }));
  Turn();
  {
    PL::AssetImageGenerator g(PL::Make<PL::URLAsset>(item->mMediaAsset->DefaultRepresentation()->Url()));
    g.appliesPreferredTrackTransform = true;
    g.maximumSize = PL::Size(Controller()->mCurrentDeviceWidth, Controller()->mCurrentDeviceHeight);
    const PL::Ref<PL::Image> at3 = g.CopyImageAtTime(PL::MediaTime::WithSeconds(3, 600), nullptr);
    const PL::Ref<PL::Image> at0 = g.CopyImageAtTime(PL::MediaTime::WithSeconds(0, 600), nullptr);
    ASSERT_TRUE(at3 && at0);
    EXPECT_EQ(v->mPlayToRemote.mLastPosterFrame->Pixels(), at3->Pixels());
    EXPECT_NE(v->mPlayToRemote.mLastPosterFrame->Pixels(), at0->Pixels());
    EXPECT_EQ(v->mImageView2->GetImage(), v->mPlayToRemote.mLastPosterFrame.Get());
  }

  // Play with the time line where the device stopped: resume; the device plays on.
  ASSERT_TRUE(WaitDevice("paused", fid, 3));
  n = PlayerBodies().size();
  Press(v->mPlayBtn.Get());
  EXPECT_EQ(item->mMediaAssetPlayBackState, 4);
  ASSERT_TRUE(WaitPlayerBodies(n + 1));
  EXPECT_EQ(PlayerBodiesAfter(n), std::vector<std::string>{R"({"state":"resume"})"});
  ASSERT_TRUE(WaitDevice("playing", fid, 3));
  ASSERT_TRUE(Poll([&] { return item->mMediaAssetPlayBackState == 2; }));

  // Pause, move the time line back to 1 (nothing sent while paused) and play: restart at 1. The next events
  // poll that reaches the device stalls for a second and brings nothing, so the device's report of the
  // pause (paused at 3), taken by the poll already waiting, reaches the viewer after the restart and a
  // second before the restart's report, as over a slow network.
  n = PlayerBodies().size();
  ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(
      R"({"cmd":"route","path":"/playto/s1/events","method":"GET","times":1,"reply":{"delay_ms":1000,"json":{"events":[]}}})")));
  Press(v->mPlayBtn.Get());
  PL::Slider* line = v->mTimeLineSlider.Get();
  line->SendActions(PL::ControlEvent::kTouchDown);
  line->SetValue(1);
  line->SendActions(PL::ControlEvent::kValueChanged);
  line->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(v->mPlaybackTimeLabel->Text(), "0:01 / " + item->mVideoPlayBackDurationDisplay);
  Press(v->mPlayBtn.Get());
  EXPECT_EQ(item->mMediaAssetPlayBackState, 2);
  ASSERT_TRUE(WaitPlayerBodies(n + 2));
  EXPECT_EQ(PlayerBodiesAfter(n), (std::vector<std::string>{
                                      R"({"state":"paused"})",
                                      "{" + f + R"(,"autoadvance":0,"playbacktimeinsecs":1,"state":"playing"})"}));

  // The device's report of the restart, then one more: followed.
  ASSERT_TRUE(WaitDevice("playing", fid, 1));
  Progress(fid, {3});
  EXPECT_EQ(line->Value(), 3.0f);

  // A seek to 4 while playing: the device's report of it and a stale one are not followed, the next one is.
  n = PlayerBodies().size();
  line->SendActions(PL::ControlEvent::kTouchDown);
  line->SetValue(4);
  line->SendActions(PL::ControlEvent::kValueChanged);
  line->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(v->mPlayToRemote.mEventSkipCounter, 2);
  ASSERT_TRUE(WaitPlayerBodies(n + 1));
  EXPECT_EQ(PlayerBodiesAfter(n),
            std::vector<std::string>{"{" + f + R"(,"autoadvance":0,"playbacktimeinsecs":4,"state":"playing"})"});
  ASSERT_TRUE(WaitDevice("playing", fid, 4));
  Progress(fid, {2});
  EXPECT_EQ(line->Value(), 4.0f);
  EXPECT_EQ(v->mPlayToRemote.mEventSkipCounter, 0);
  Progress(fid, {3});
  EXPECT_EQ(line->Value(), 3.0f);

  // The device's clock at its fastest pace: a seek to 2 plays on to the length (5 s) and stops there.
  ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(R"({"cmd":"c2p2_config","clock":{"step_ms":1,"step_s":1,"lengths":{")" +
                                              std::to_string(fid) + R"(":5}}})")));
  n = PlayerBodies().size();
  line->SendActions(PL::ControlEvent::kTouchDown);
  line->SetValue(2);
  line->SendActions(PL::ControlEvent::kValueChanged);
  line->SendActions(PL::ControlEvent::kTouchUpInside);
  ASSERT_TRUE(Poll([&] { return v->mCurrentState == 1; }));
  Turn();
  EXPECT_EQ(line->Value(), 0.0f);
  EXPECT_FALSE(v->mLocalVideo.mBigPlayBtn2->IsHidden());
  EXPECT_FALSE(v->mPlayToBtn->IsHidden());
  EXPECT_TRUE(v->mPlayBtn->IsHidden());
  EXPECT_TRUE(v->mPlaybackTimeLabel->IsHidden());
  // The stopped report that follows changes nothing, and nothing went back to the device but the seek.
  ASSERT_TRUE(Poll([&] { return item->mMediaAssetPlayBackState == 1; }));
  Turn();
  EXPECT_EQ(v->mCurrentState, 1);
  EXPECT_EQ(PlayerBodiesAfter(n),
            std::vector<std::string>{"{" + f + R"(,"autoadvance":0,"playbacktimeinsecs":2,"state":"playing"})"});
}

// Skipping to the next video: the page's activity indicator shows and the play button waits for the
// device; 0.3 s after the page settled the device is told to start that video, and its first report of
// it (arriving after a stalled events poll) takes the indicator away; the time line then follows.
TEST_F(ViewerSessionTest, VideoSkipWaitsForTheDevice) {
  OpenVideoViewer(2);
  if (HasFatalFailure()) return;
  PhotoDisplayViewController* v = m_view.viewer.Get();
  const int second = Items()[1]->mMediaAssetIndex;
  size_t n = PlayerBodies().size();
  Press(v->mSkipFwdBtn.Get());
  AdvanceAndSettle(std::chrono::milliseconds(350));
  EXPECT_EQ(v->PageOnScreen(), 1);
  ASSERT_TRUE(v->mSpinners.mActivityIndicator);
  EXPECT_FALSE(v->mPlayBtn->IsEnabled());
  EXPECT_FALSE(v->mTimeLineSlider->IsEnabled());
  // The next events poll stalls for a second and brings nothing; the reports wait at the device.
  ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(
      R"({"cmd":"route","path":"/playto/s1/events","method":"GET","times":1,"reply":{"delay_ms":1000,"json":{"events":[]}}})")));
  AdvanceAndSettle(std::chrono::milliseconds(300));
  ASSERT_TRUE(WaitPlayerBodies(n + 2));
  EXPECT_EQ(PlayerBodiesAfter(n), (std::vector<std::string>{
                                      R"({"state":"paused"})",
                                      "{\"fileid\":" + std::to_string(second) +
                                          R"(,"autoadvance":0,"playbacktimeinsecs":0,"state":"playing"})"}));
  ASSERT_TRUE(Poll([&] { return !v->mSpinners.mActivityIndicator; }));
  EXPECT_TRUE(v->mPlayBtn->IsEnabled());
  EXPECT_TRUE(v->mTimeLineSlider->IsEnabled());
  EXPECT_FALSE(v->mTimeLineSlider->IsHidden());
  EXPECT_EQ(Items()[0]->mMediaAssetPlayBackState, 0);
  Progress(second, {1});  // the second report after the page change is still skipped
  EXPECT_EQ(v->mTimeLineSlider->Value(), 0.0f);
  Progress(second, {2});
  EXPECT_EQ(v->mTimeLineSlider->Value(), 2.0f);
  EXPECT_EQ(v->mPlaybackTimeLabel->Text(), "0:02 / " + Items()[1]->mVideoPlayBackDurationDisplay);
}

// The device's conflict ids reach the viewer end to end: a creation refused with 203 (busy with another
// phone) asks whether to take over; Yes opens the session again with the take-over flag, which the device
// accepts, and the session runs; No, or an answer after the viewer stopped following the session, does
// not; 205 (taken over) and 206 (update in progress), at the creation or the start, show their alert and
// leave the viewer.
TEST_F(ViewerSessionTest, ConflictsFromTheDevice) {
  Ready(2);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(R"({"cmd":"c2p2_config","end_of_list":false})")));
  CopyToPlayToController* c = Controller();
  struct Case {
    const char* name;
    const char* at;
    int errorid;
    int answer;           // conflict alert: -1 none, 0 Yes, 1 No, 2 Yes after the viewer stopped following
    const char* title;    // the controller's alert, or ""
    const char* message;
    bool left;            // the viewer left
    bool takeOver;        // a creation with the take-over flag reached the device
  } cases[] = {
      {"203 yes", "create", 203, 0, "", "", false, true},
      {"203 no", "create", 203, 1, "", "", true, false},
      {"203 answered late", "create", 203, 2, "", "", false, false},
      {"205 at the start", "start", 205, -1, "ViVavidC2P2ConflictTitle", "ViVavidC2P2SessionTakenOverError", true, false},
      {"206 at the creation", "create", 206, -1, "ViVavidC2P2SessionErrorTitle", "ViVavidC2P2SessionCBFUInProgressError",
       true, false},
      {"206 at the start", "start", 206, -1, "ViVavidC2P2SessionErrorTitle", "ViVavidC2P2SessionCBFUInProgressError",
       true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PL::AlertView::ClearVisible();
    c->mErrorAlert.mC2P2ErrorAlert.Reset();
    const size_t creations = Requests("/playto", "POST").size();
    const size_t starts = Requests("/playto/s", "PUT").size();
    ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(std::string(R"({"cmd":"c2p2_refuse","at":")") + k.at +
                                                R"(","errorid":)" + std::to_string(k.errorid) +
                                                R"(,"count":1,"takeover_passes":true})")));
    c->updateAllAssetsSelectionState(true);
    c->mSelectedMediaAssetId = 0;
    c->mIsAutoAdvanceRequired = true;
    PushViewer(c, true);
    PhotoDisplayViewController* v = m_view.viewer.Get();
    c->setMCurrentMediaSessionType(1);
    c->sendSelectedPhotosForSlideShowForBoxAddress(std::string("127.0.0.1"), m_dev.Port());
    if (k.answer >= 0) {
      PL::Ref<PL::AlertView>& conflict = v->mPlayToRemote.mConflictAlert;
      ASSERT_TRUE(Poll([&] { return conflict && conflict->IsVisible(); }));
      EXPECT_FALSE(v->mSpinners.mProgressView);
      EXPECT_EQ(conflict->Title(), UILocalizedString("ViVavidConflictAlertTitle"));
      EXPECT_EQ(conflict->Message(), UILocalizedString("ViVavidConflictAlertText"));
      if (k.answer == 2) c->mPlayToProgressDelegate = nullptr;
      ASSERT_TRUE(conflict->PressButton(k.answer == 1 ? 1 : 0));
      EXPECT_FALSE(conflict);
      if (k.answer == 0) {
        ASSERT_TRUE(WaitRequests("/playto/s", "PUT", starts + 1));
        ASSERT_TRUE(Poll([&] { return !v->mSpinners.mProgressView; }));  // the device's first report
      }
    } else {
      ASSERT_TRUE(Poll([&] { return c->mErrorAlert.mC2P2ErrorAlert && c->mErrorAlert.mC2P2ErrorAlert->IsVisible(); }));
      EXPECT_EQ(c->mErrorAlert.mC2P2ErrorAlert->Title(), UILocalizedString(k.title));
      EXPECT_EQ(c->mErrorAlert.mC2P2ErrorAlert->Message(), UILocalizedString(k.message));
      EXPECT_FALSE(v->mPlayToRemote.mConflictAlert);
    }
    Advance(std::chrono::seconds(1));
    Turn();
    const bool onStack = m_view.nav->TopViewController() == v;
    EXPECT_EQ(!onStack, k.left);
    if (k.left) {
      EXPECT_EQ(c->mCurrentMediaSessionType(), 0);
      EXPECT_EQ(c->mPlayToProgressDelegate, nullptr);
    }
    std::vector<Req> made = Requests("/playto", "POST");
    size_t flagged = 0;
    for (size_t i = creations; i < made.size(); ++i)
      if (made[i].path == "/playto" && made[i].body.find("\"takeover\":1") != std::string::npos) ++flagged;
    EXPECT_EQ(flagged, k.takeOver ? 1u : 0u);
    // Close what is left: the session and the screens.
    c->mPlayToProgressDelegate = nullptr;
    c->setMCurrentMediaSessionType(0);
    Dismiss();
    m_view.Close();
    Turn();
  }
  PL::AlertView::ClearVisible();
}

// From the album list to the device: the library's two albums are listed and one is chosen by a tap on its
// row; the grid's play-to with two media-capable devices on the local network opens the device chooser,
// where a tap on the simulator's row (after the row's 0.3 s) opens the session there and pushes the viewer,
// which follows and drives the slide show; then the album's videos the same way, the device reporting
// times; and with one device the viewer opens straight away, without a chooser.
TEST_F(ViewerSessionTest, AlbumListAndChooserLeadToThePlayToSession) {
  m_folder.Put("albums", "Trip", "t.jpg", Media::Get().jpg);
  m_folder.Put("saved", "Camera Roll", "v0.mp4", Media::Get().video5);
  Ready(3);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(R"({"cmd":"c2p2_config","end_of_list":false,"times":true})")));
  CopyToPlayToController* c = Controller();
  c->mIsCopyToEnabled = true;
  c->mIsVideoPlayToEnabled = true;  // as the configuration allows it
  auto device = [](const std::string& fid, int32_t port) {
    auto r = PL::Make<NUITavraBoxItem>();
    r->mBoxFinderId = fid;
    r->mBoxLANAdd = "127.0.0.1";
    r->mBoxC2P2Port = port;
    r->mIsHazel = true;
    r->mIsOnLAN = true;
    r->mBoxImage = std::string("Hazel.png");
    return r;
  };
  const std::string sim = "00112233445566778899aabbccddeeff";
  const PL::Ref<NUITavraBoxItem> simRow = device(sim, m_dev.Port());
  m_vm->mDirectory->mLan.mLANOnlyHazelsArray = {
      PL::Ref<PL::Object>(device("ffeeddccbbaa99887766554433221100", SE_Test::ClosedPort())),
      PL::Ref<PL::Object>(simRow)};
  m_vm->mStage->mMainState = EMainStateViVavid;

  // The view manager's own screens are not switched in this fixture; its root takes touches as after a switch.
  Root()->SetUserInteractionEnabled(true);
  m_vm->screenMaking()->createViVavidViewController();
  Advance(std::chrono::seconds(1));
  auto* nav = dynamic_cast<PL::NavigationController*>(m_vm->mViewController->PresentedViewController());
  ASSERT_TRUE(nav);
  auto* list = dynamic_cast<ViVavidRootViewController*>(nav->TopViewController());
  ASSERT_TRUE(list);
  PL::TableView* table = list->tableView();
  ASSERT_EQ(table->NumberOfRows(0), 2);
  int32_t rollRow = -1;
  for (int32_t r = 0; r < 2; ++r)
    if (table->CellForRow({0, r})->TextLabel()->Text().rfind("Camera Roll (", 0) == 0) rollRow = r;
  ASSERT_GE(rollRow, 0);
  ASSERT_TRUE(TapOn(table->CellForRow({0, rollRow})));
  Advance(std::chrono::seconds(1));
  auto* grid = dynamic_cast<AlbumContentsViewController*>(nav->TopViewController());
  ASSERT_TRUE(grid);
  ASSERT_EQ(c->mSelectedAssetGroup()->Name(), "Camera Roll");

  // Play-to of the photos: two devices, so the chooser; a tap on the simulator's row.
  auto playTo = [&]() -> DirectoryViewContoller* {
    Press(dynamic_cast<PL::Control*>(grid->mToolbar.mToolBarButton3->CustomView()));
    Advance(std::chrono::seconds(1));
    return dynamic_cast<DirectoryViewContoller*>(nav->TopViewController());
  };
  auto choose = [&](DirectoryViewContoller* chooser) {
    PL::TableView* rows = chooser->mDirectoryView->mTableView.Get();
    ASSERT_EQ(rows->NumberOfRows(0), 2);
    TapOn(rows->CellForRow({0, 1}));
    EXPECT_FALSE(chooser->mDirectoryView->IsUserInteractionEnabled());  // the row shows chosen for 0.3 s
    EXPECT_EQ(dynamic_cast<DirectoryViewContoller*>(nav->TopViewController()), chooser);
    Advance(std::chrono::milliseconds(350));
    Advance(std::chrono::seconds(1));
  };
  DirectoryViewContoller* chooser = playTo();
  ASSERT_TRUE(chooser);
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateDirectory);
  choose(chooser);
  if (HasFatalFailure()) return;
  EXPECT_EQ(c->mLastConnectedBoxId(), sim);
  auto* viewer = dynamic_cast<PhotoDisplayViewController*>(nav->TopViewController());
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->mCurrentState, 0);
  EXPECT_EQ(c->mPlayToProgressDelegate, viewer);
  ASSERT_TRUE(WaitRequests("/playto/s1/player", "PUT", 1));
  EXPECT_EQ(Requests("/playto/s1/player", "PUT")[0].body,
            R"({"fileid":0,"autoadvance":0,"playbacktimeinsecs":0,"state":"playing"})");
  // The viewer has handled the start's result too: the device's first report, which takes the spinner away,
  // can come before it on a loaded machine, and the result pauses the page then shown (a skip made before it
  // would have its new page paused, and the report of that page would pause the device).
  ASSERT_TRUE(Poll([&] { return StartResults() == 1 && !viewer->mSpinners.mProgressView && !viewer->WorkersBusy(); }));
  Turn();
  EXPECT_EQ(viewer->Count(), 3);
  // The viewer drives the device: a skip forward reaches it 0.3 s after the page settled.
  size_t n = PlayerBodies().size();
  // Each step waits for the viewer's page workers too (a loaded machine may not have drawn the next page's
  // picture yet, and the page settles only once it has).
  Press(viewer->mSkipFwdBtn.Get());
  for (int step = 0; step < 2; ++step) {
    Advance(std::chrono::milliseconds(350));
    ASSERT_TRUE(Poll([&] { return !viewer->WorkersBusy(); }));
    Turn();
  }
  ASSERT_TRUE(WaitPlayerBodies(n + 2));
  EXPECT_EQ(Matching(PlayerBodiesAfter(n), R"({"fileid":1,"autoadvance":0,)"), 1u) << Transcript();
  // Back to the grid: the session is closed at the device.
  viewer->handleBack();
  Advance(std::chrono::seconds(1));
  ASSERT_EQ(nav->TopViewController(), static_cast<PL::ViewController*>(grid));
  ASSERT_TRUE(WaitRequests("/playto/s1", "DELETE", 1));

  // The album's videos: the segment switched by the user, the same way to the device.
  grid->mSegmentedControl->SetSelectedSegmentIndex(1);
  grid->mSegmentedControl->SendActions(PL::ControlEvent::kValueChanged);
  ASSERT_EQ(Items().size(), 1u);
  chooser = playTo();
  ASSERT_TRUE(chooser);
  choose(chooser);
  if (HasFatalFailure()) return;
  viewer = dynamic_cast<PhotoDisplayViewController*>(nav->TopViewController());
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(WaitRequests("/playto/s2/player", "PUT", 1));
  const int video = Items()[0]->mMediaAssetIndex;
  EXPECT_EQ(Requests("/playto/s2/player", "PUT")[0].body,
            "{\"fileid\":" + std::to_string(video) + R"(,"autoadvance":0,"playbacktimeinsecs":0,"state":"playing"})");
  ASSERT_TRUE(Poll([&] { return !viewer->mSpinners.mProgressView; }));
  ASSERT_TRUE(SE_Test::ReplyOk(m_dev.Control(R"({"cmd":"c2p2_progress","session":2,"fileid":)" + std::to_string(video) +
                                              R"(,"times":[1,2]})")));
  ASSERT_TRUE(Poll([&] { return viewer->mTimeLineSlider->Value() == 2.0f; }));
  viewer->handleBack();
  Advance(std::chrono::seconds(1));
  ASSERT_EQ(nav->TopViewController(), static_cast<PL::ViewController*>(grid));
  ASSERT_TRUE(WaitRequests("/playto/s2", "DELETE", 1));

  // One device: no chooser, the viewer at once and the session at the device.
  m_vm->mDirectory->mLan.mLANOnlyHazelsArray = {PL::Ref<PL::Object>(simRow)};
  Press(dynamic_cast<PL::Control*>(grid->mToolbar.mToolBarButton3->CustomView()));
  Advance(std::chrono::seconds(1));
  for (const auto& vc : nav->ViewControllers()) EXPECT_FALSE(dynamic_cast<DirectoryViewContoller*>(vc.Get()));
  viewer = dynamic_cast<PhotoDisplayViewController*>(nav->TopViewController());
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(WaitRequests("/playto/s3/player", "PUT", 1));
  ASSERT_TRUE(Poll([&] { return !viewer->mSpinners.mProgressView; }));
  viewer->handleBack();
  Advance(std::chrono::seconds(1));
  ASSERT_TRUE(WaitRequests("/playto/s3", "DELETE", 1));
  m_vm->mDirectory->mLan.mLANOnlyHazelsArray.clear();
}

}  // namespace
}  // namespace NUI_Test
