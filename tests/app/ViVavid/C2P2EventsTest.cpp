// The controller's handling of the device's reports over a real folder library: the error table with its
// alerts and per-session reactions, creation and start results, copier and player status with item states
// and the copied-items archive, end of lists, a closed session and removals. The key-value sets are the
// engine's own, parsed from the device's JSON with the copy-to/play-to key tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Archive/AutoCopyToData.h"
#include "Archive/SettingsRecords.h"
#include "C2P2/C2P2KeyValueSet.h"
#include "C2P2/C2P2Notify.h"
#include "C2P2/C2P2Results.h"
#include "Common/UIText.h"
#include "Directory/NUITavraBoxItem.h"
#include "Json/JsonValue.h"
#include "Json/KeyValueSet.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViewManager/ViewCommands.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/ViVavid/ProgressRecorder.h"
#include "photos/PhotoFixtures.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"
#include "ui/UiFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace SE_C2P2;
using NUI_Test::ProgressRecorder;
using Photo_Test::LibraryFolder;
using Photo_Test::Media;

constexpr SE::SE_Result kFail = SE_C2P2_FAIL;

// The device's JSON as the engine hands it over: a set that answers by the table's key ids.
SE_Ref<ISE_KeyValueSet> SetOf(const std::string& json, const _KEY_VALUE_KEY_TABLE_X* table, uint32_t end) {
  SE_Json::SE_JSON_Parser parser;
  SE_Json::SE_Value* root = nullptr;
  if (SE::SE_Failed(parser.SE_Parse(CSE_UAL_Desc8(json.c_str()), &root)) || !root) return {};
  CSE_KeyValueSet* set = CSE_KeyValueSet::GetInstance(root, 0, 0);
  delete root;
  if (!set) return {};
  set->SetLocalKeyDetails(table, end);
  return SE_Ref<ISE_KeyValueSet>::Adopt(set);
}
SE_Ref<ISE_KeyValueSet> ErrorSet(const std::string& json) { return SetOf(json, C2P2ErrorKeyTable, kC2P2ErrorKeyEnd); }
SE_Ref<ISE_KeyValueSet> CopierSet(const std::string& json) {
  return SetOf(json, C2P2CopierStatusKeyTable, kC2P2CopierStatusKeyEnd);
}
SE_Ref<ISE_KeyValueSet> PlayerSet(const std::string& json) {
  return SetOf(json, C2P2PlayerStatusKeyTable, kC2P2PlayerStatusKeyEnd);
}

using Commands = UI_Test::ViewSwitchingStandIn;

// The alert on screen as "<title> / <message>", or "" without one.
std::string AlertShown() {
  const auto visible = PL::AlertView::Visible();
  if (visible.empty()) return "";
  return visible.back()->Title() + " / " + visible.back()->Message();
}
std::string Texts(const char* title, const char* message) {
  return UILocalizedString(title) + " / " + UILocalizedString(message);
}

class C2P2EventsTest : public PL_Test::UiTest {
 protected:
  void SetUp() override {
    PL_Test::UiTest::SetUp();
    ASSERT_TRUE(Media::Get().ok) << "the ffmpeg program could not make the test media";
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) m_folder.Put("saved", "Camera Roll", name, Media::Get().jpg);
    m_folder.Put("saved", "Camera Roll", "v.mp4", Media::Get().video5);
    PL::AssetsLibrary::SetDefaultRoot(m_folder.Root());
    m_prev = PL::Make<UIPrevAutoCopyToData>();
    m_controller = PL::Make<CopyToPlayToController>(&m_commands, nullptr, m_prev.Get());
    m_settings = PL::Make<NUISettingsViewData>();
    m_controller->mReports.setMSettingsViewData(m_settings);
    MediaAssetsModel* model = m_controller->mMediaAssetsModel();
    model->fetchMediaAssetsForAssetType(2);
    ASSERT_TRUE(Loop().RunUntil([&] { return !model->IsReading() && !model->mIsInitialAssetFetch(); }, 30s));
    Loop().RunPending();
    const auto groups = model->mAssetGroups();
    ASSERT_FALSE(groups.empty());
    m_group = groups.front();
    m_controller->setMSelectedAssetGroup(m_group);
    m_controller->setMAutoCopyAssetGroup(m_group);
    m_photos = model->GetMediaAssetsForAssetGroup(m_group.Get(), 0).value_or(MediaAssetList());
    m_videos = model->GetMediaAssetsForAssetGroup(m_group.Get(), 1).value_or(MediaAssetList());
    ASSERT_EQ(m_photos.size(), 3u);
    ASSERT_EQ(m_videos.size(), 1u);
    m_rec.Attach(m_controller.Get());
    PL::AlertView::ClearVisible();
    PL::AnalyticsClient::Clear();
  }
  void TearDown() override {
    PL::AlertView::ClearVisible();
    m_controller.Reset();
    PL::AssetsLibrary::SetDefaultRoot({});
    PL_Test::UiTest::TearDown();
  }
  bool Copied(const PL::Ref<MediaAssetMetaData>& item) {
    return m_controller->mMediaAssetsModel()->isAssetAlreadyCopied(item.Get());
  }
  std::string Id(const PL::Ref<MediaAssetMetaData>& item) { return std::to_string(item->mMediaAssetIndex); }

  LibraryFolder m_folder;
  Commands m_commands;
  ProgressRecorder m_rec;
  PL::Ref<UIPrevAutoCopyToData> m_prev;
  PL::Ref<NUISettingsViewData> m_settings;
  PL::Ref<CopyToPlayToController> m_controller;
  PL::Ref<PL::AssetsGroup> m_group;
  MediaAssetList m_photos, m_videos;
};

// Each row of the error table: the alert shown (or none), the screen told, the session type wanted reset,
// and auto copy-to's state.
TEST_F(C2P2EventsTest, ErrorTable) {
  struct Row {
    int32_t errorClass;
    const char* set;       // the error's JSON, or null for no set
    int32_t wanted;        // the controller's session type before
    int32_t engineType;    // of the session that failed
    const char* title;     // null: no alert
    const char* message;
    const char* screen;    // the delegate call expected, or ""
    int32_t autoCopyAfter;  // auto copy-to state after (starting from 1)
  };
  const char* kSession = "ViVavidC2P2SessionErrorTitle";
  const Row rows[] = {
      {0, R"({"errorid":11})", 1, 1, "ViVavidC2P2GenericErrorTitle", "ViVavidC2P2GenericErrorText", "handlePlayToErrorEvent", 1},
      {0, R"({"errorid":50})", 3, 3, "ViVavidC2P2GenericErrorTitle", "ViVavidC2P2GenericLowMemoryErrorText", "handleManualCopyToErrorEvent", 1},
      {0, R"({"errorid":97})", 4, 1, "ViVavidC2P2GenericErrorTitle", "ViVavidC2P2GenericUnknownPlayerErrorText", "handlePlayToErrorEvent", 1},
      {0, R"({"errorid":98})", 3, 3, "ViVavidC2P2GenericErrorTitle", "ViVavidC2P2GenericUnexpectedErrorText", "handleManualCopyToErrorEvent", 1},
      {0, R"({"errorid":12})", 1, 1, nullptr, nullptr, "", 1},
      {1, R"({"errorid":100})", 1, 1, "ViVavidC2P2JSONDataErrorTitle", "ViVavidC2P2JSONDataErrorText", "handlePlayToErrorEvent", 1},
      {1, R"({"errorid":199})", 3, 3, "ViVavidC2P2JSONDataErrorTitle", "ViVavidC2P2JSONDataErrorText", "handleManualCopyToErrorEvent", 1},
      {1, R"({"errorid":200})", 1, 1, nullptr, nullptr, "", 1},
      {2, R"({"errorid":201})", 1, 1, kSession, "ViVavidC2P2SessionNotFoundError", "handlePlayToErrorEvent", 1},
      {2, R"({"errorid":202})", 3, 3, kSession, "ViVavidC2P2SessionCreationFailedError", "handleManualCopyToErrorEvent", 1},
      {2, R"({"errorid":204})", 4, 1, kSession, "ViVavidC2P2SessionTimedOut", "handlePlayToErrorEvent", 1},
      {2, R"({"errorid":205})", 1, 1, "ViVavidC2P2ConflictTitle", "ViVavidC2P2SessionTakenOverError", "handlePlayToErrorEvent", 1},
      {2, R"({"errorid":206})", 1, 1, kSession, "ViVavidC2P2SessionCBFUInProgressError", "handlePlayToErrorEvent", 1},
      {2, R"({"errorid":250})", 1, 1, kSession, "ViVavidC2P2SessionErrorText", "handlePlayToErrorEvent", 1},
      {2, R"({"errorid":203})", 1, 1, nullptr, nullptr, "", 1},
      {2, R"({"errorid":300})", 1, 1, nullptr, nullptr, "", 1},
      {2, R"({"errorid":199})", 1, 1, nullptr, nullptr, "", 1},
      // Auto copy-to (and no session wanted) fails silently on session errors.
      {2, R"({"errorid":204})", 2, 2, nullptr, nullptr, "", 1},
      {2, R"({"errorid":201})", 0, 1, nullptr, nullptr, "", 1},
      {3, R"({"errorid":350})", 1, 1, "ViVavidC2P2PlayerErrorTitle", "ViVavidC2P2PlayerErrorText", "handlePlayToErrorEvent", 1},
      {3, R"({"errorid":351})", 1, 1, nullptr, nullptr, "", 1},
      // Auto copy-to: a copier or generic error leaves it on (0), any other turns it off (2).
      {4, R"({"errorid":450})", 2, 2, "ViVavidC2P2CopierErrorTitle", "ViVavidC2P2CopierErrorText", "updateAutoCopyState 0", 0},
      {0, R"({"errorid":11})", 2, 2, "ViVavidC2P2GenericErrorTitle", "ViVavidC2P2GenericErrorText", "updateAutoCopyState 0", 0},
      {3, R"({"errorid":350})", 2, 2, "ViVavidC2P2PlayerErrorTitle", "ViVavidC2P2PlayerErrorText", "updateAutoCopyState 2", 2},
      {4, R"({"errorid":449})", 3, 3, nullptr, nullptr, "", 1},
      {5, R"({"errorid":501})", 3, 3, kSession, "ViVavidC2P2USBNotDetectedError", "handleManualCopyToErrorEvent", 1},
      {5, R"({"errorid":502})", 3, 3, kSession, "ViVavidC2P2USBFormatNotSupportedError", "handleManualCopyToErrorEvent", 1},
      {5, R"({"errorid":503})", 3, 3, kSession, "ViVavidC2P2USBNoSpaceError", "handleManualCopyToErrorEvent", 1},
      {5, R"({"errorid":599})", 3, 3, "ViVavidC2P2USBErrorTitle", "ViVavidC2P2USBErrorText", "handleManualCopyToErrorEvent", 1},
      {5, R"({"errorid":600})", 3, 3, nullptr, nullptr, "", 1},
      {6, R"({"errorid":650})", 3, 3, nullptr, nullptr, "", 1},
      {-1, R"({"errorid":11})", 3, 3, nullptr, nullptr, "", 1},
      {0, R"({"errorstring":"no id"})", 1, 1, nullptr, nullptr, "", 1},
      {2, nullptr, 1, 1, nullptr, nullptr, "", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.errorClass) + " " + (row.set ? row.set : "no set") + " wanted " +
                 std::to_string(row.wanted));
    PL::AlertView::ClearVisible();
    m_rec.calls.clear();
    m_controller->setMAutoCopyState(1);
    m_prev->mLastAutoCopyToState = 1;
    m_controller->setMCurrentMediaSessionType(row.wanted);
    SE_Ref<ISE_KeyValueSet> set = row.set ? ErrorSet(row.set) : SE_Ref<ISE_KeyValueSet>();
    if (row.set) {
      ASSERT_TRUE(set);
    }
    m_controller->mReports.handleErrorWithErrorType(row.errorClass, row.engineType, set.Get());
    EXPECT_EQ(m_controller->mReports.mCurrentErrorType, row.errorClass);
    EXPECT_EQ(m_controller->mReports.mCurrentSessionType, row.engineType);
    if (row.title) {
      EXPECT_EQ(AlertShown(), Texts(row.title, row.message));
      ASSERT_TRUE(m_controller->mErrorAlert.mC2P2ErrorAlert);
      EXPECT_EQ(m_controller->mErrorAlert.mC2P2ErrorAlert->ButtonTitles(),
                std::vector<std::string>{UILocalizedString("OKText")});
      EXPECT_EQ(m_controller->mCurrentMediaSessionType(), 0);
      EXPECT_EQ(m_rec.calls, std::vector<std::string>{row.screen});
    } else {
      EXPECT_EQ(AlertShown(), "");
      EXPECT_EQ(m_controller->mCurrentMediaSessionType(), row.wanted);
      EXPECT_TRUE(m_rec.calls.empty());
    }
    EXPECT_EQ(m_controller->mAutoCopyState(), row.autoCopyAfter);
    EXPECT_EQ(m_prev->mLastAutoCopyToState, row.autoCopyAfter);
  }
  // The OK button lets the alert go.
  m_controller->setMCurrentMediaSessionType(1);
  m_controller->mReports.handleErrorWithErrorType(3, 1, ErrorSet(R"({"errorid":350})").Get());
  ASSERT_TRUE(m_controller->mErrorAlert.mC2P2ErrorAlert);
  EXPECT_TRUE(m_controller->mErrorAlert.mC2P2ErrorAlert->PressButton(0));
  EXPECT_FALSE(m_controller->mErrorAlert.mC2P2ErrorAlert);
}

// Errors during auto copy-to, from each starting state: session errors (class 2) show nothing and leave the
// state as it was, nothing written; a copier (4 / 450) or generic error leaves auto copy-to on (0), any other
// alert turns it off (2); a changed state is written to the archive (command 122) and the grid told.
TEST_F(C2P2EventsTest, AutoCopyToErrorTable) {
  struct Row {
    int32_t errorClass, errorId, stateBefore;
    const char* title;  // null: no alert
    const char* message;
    int32_t stateAfter;
  };
  const char* kSession = "ViVavidC2P2SessionErrorTitle";
  const Row rows[] = {
      {2, 201, 1, nullptr, nullptr, 1},
      {2, 202, 1, nullptr, nullptr, 1},
      {2, 204, 1, nullptr, nullptr, 1},  // the failed long poll of the device's events
      {2, 205, 1, nullptr, nullptr, 1},
      {2, 206, 1, nullptr, nullptr, 1},
      {2, 250, 1, nullptr, nullptr, 1},
      {2, 204, 0, nullptr, nullptr, 0},
      {2, 201, 2, nullptr, nullptr, 2},
      {4, 450, 1, "ViVavidC2P2CopierErrorTitle", "ViVavidC2P2CopierErrorText", 0},
      {4, 450, 0, "ViVavidC2P2CopierErrorTitle", "ViVavidC2P2CopierErrorText", 0},
      {4, 449, 1, nullptr, nullptr, 1},
      {0, 50, 1, "ViVavidC2P2GenericErrorTitle", "ViVavidC2P2GenericLowMemoryErrorText", 0},
      {1, 150, 1, "ViVavidC2P2JSONDataErrorTitle", "ViVavidC2P2JSONDataErrorText", 2},
      {3, 350, 1, "ViVavidC2P2PlayerErrorTitle", "ViVavidC2P2PlayerErrorText", 2},
      {5, 503, 1, kSession, "ViVavidC2P2USBNoSpaceError", 2},
      {5, 540, 0, "ViVavidC2P2USBErrorTitle", "ViVavidC2P2USBErrorText", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.errorClass) + "/" + std::to_string(row.errorId) + " from state " +
                 std::to_string(row.stateBefore));
    PL::AlertView::ClearVisible();
    m_rec.calls.clear();
    m_commands.commands.clear();
    m_controller->setMAutoCopyState(row.stateBefore);
    m_prev->mLastAutoCopyToState = row.stateBefore;
    m_controller->setMCurrentMediaSessionType(EMediaSessionAutoCopyTo);
    m_controller->mReports.handleErrorWithErrorType(row.errorClass, 2,
                                           ErrorSet(R"({"errorid":)" + std::to_string(row.errorId) + "}").Get());
    EXPECT_EQ(m_controller->mAutoCopyState(), row.stateAfter);
    EXPECT_EQ(m_prev->mLastAutoCopyToState, row.stateAfter);
    const bool archived =
        std::find(m_commands.commands.begin(), m_commands.commands.end(), 122) != m_commands.commands.end();
    if (row.title) {
      EXPECT_EQ(AlertShown(), Texts(row.title, row.message));
      EXPECT_EQ(m_controller->mCurrentMediaSessionType(), EMediaSessionNone);
      EXPECT_EQ(m_rec.calls, std::vector<std::string>{"updateAutoCopyState " + std::to_string(row.stateAfter)});
      EXPECT_TRUE(archived);
    } else {
      EXPECT_EQ(AlertShown(), "");
      EXPECT_EQ(m_controller->mCurrentMediaSessionType(), EMediaSessionAutoCopyTo);
      EXPECT_TRUE(m_rec.calls.empty());
      EXPECT_FALSE(archived);
    }
  }
}

// Status events of the copier (and what is not one) by session type: the item's UI state and progress, the
// grid's calls, and the copied-items record, written only at exactly 100 % and, for manual copy-to, only
// while the archived last device id matches the current one (in any case). Percentages above 100, unknown
// or missing file ids, sessions of no copy type and other event types change nothing.
TEST_F(C2P2EventsTest, CopierStatusTable) {
  constexpr int kPhoto = 0, kUnknown = -1;
  struct Row {
    int32_t eventType, engineType;
    int item;          // kPhoto (the album's first photo) or kUnknown (file id 999)
    const char* json;  // the set's members after the file id ("" for none), or null for no set
    const char* archivedId;
    int32_t uiState;   // of the photo after (it starts at 0 with progress 0)
    int progress;      // percent
    bool recorded;     // in the copied-items archive
    std::vector<std::string> calls;
  };
  const int32_t kCopier = C2P2_EVENT_COPIER_STATUS;
  const Row rows[] = {
      {kCopier, 3, kPhoto, R"("state":0,"copypercentage":50)", "box-1", 3, 50, false, {"copyToProgressedToVal 50 0"}},
      {kCopier, 3, kPhoto, R"("state":1,"copypercentage":0)", "box-1", 3, 0, false, {"copyToProgressedToVal 0 0"}},
      {kCopier, 3, kPhoto, R"("state":2,"copypercentage":99)", "box-1", 3, 99, false, {"copyToProgressedToVal 99 0"}},
      {kCopier, 3, kPhoto, R"("state":3,"copypercentage":20)", "box-1", 5, 20, false, {"copyToProgressedToVal 20 0"}},
      {kCopier, 3, kPhoto, R"("state":7,"copypercentage":20)", "box-1", 0, 20, false, {"copyToProgressedToVal 20 0"}},
      // Exactly 100: copied, recorded only for the archived device.
      {kCopier, 3, kPhoto, R"("state":1,"copypercentage":100)", "box-1", 4, 100, true, {"copyToProgressedToVal 100 0"}},
      {kCopier, 3, kPhoto, R"("state":1,"copypercentage":100)", "BOX-1", 4, 100, true, {"copyToProgressedToVal 100 0"}},
      {kCopier, 3, kPhoto, R"("state":1,"copypercentage":100)", "BOX-2", 4, 100, false, {"copyToProgressedToVal 100 0"}},
      {kCopier, 3, kPhoto, R"("state":1,"copypercentage":100)", "", 4, 100, false, {"copyToProgressedToVal 100 0"}},
      {kCopier, 3, kPhoto, R"("copypercentage":"100")", "box-1", 4, 100, true, {"copyToProgressedToVal 100 0"}},
      // Above 100: the progress stays.
      {kCopier, 3, kPhoto, R"("state":0,"copypercentage":101)", "box-1", 3, 0, false, {"copyToProgressedToVal 0 0"}},
      {kCopier, 3, kPhoto, R"("state":0,"copypercentage":4294967295)", "box-1", 3, 0, false, {"copyToProgressedToVal 0 0"}},
      {kCopier, 3, kPhoto, R"("state":0,"copypercentage":"1000")", "box-1", 3, 0, false, {"copyToProgressedToVal 0 0"}},
      // Auto copy-to: no state change before 100; at 100 copied and recorded whatever the device.
      {kCopier, 2, kPhoto, R"("state":0,"copypercentage":60)", "BOX-2", 0, 60, false, {}},
      {kCopier, 2, kPhoto, R"("state":0,"copypercentage":100)", "BOX-2", 4, 100, true, {}},
      {kCopier, 2, kPhoto, R"("state":0,"copypercentage":150)", "box-1", 0, 0, false, {}},
      // Unknown or missing file ids, no set, sessions of no copy type, other event types.
      {kCopier, 3, kUnknown, R"("state":0,"copypercentage":100)", "box-1", 0, 0, false, {}},
      {kCopier, 2, kUnknown, R"("state":0,"copypercentage":100)", "box-1", 0, 0, false, {}},
      {kCopier, 3, kPhoto, nullptr, "box-1", 0, 0, false, {}},
      {kCopier, 0, kPhoto, R"("state":0,"copypercentage":100)", "box-1", 0, 0, false, {}},
      {kCopier, 4, kPhoto, R"("state":0,"copypercentage":100)", "box-1", 0, 0, false, {}},
      {kCopier, -1, kPhoto, R"("state":0,"copypercentage":100)", "box-1", 0, 0, false, {}},
      {kCopier, 1, kPhoto, R"("state":0,"copypercentage":100)", "box-1", 0, 0, false, {}},  // play-to reads another id
      {9, 3, kPhoto, R"("state":0,"copypercentage":100)", "box-1", 0, 0, false, {}},
      {0, 3, kPhoto, R"("state":0,"copypercentage":100)", "box-1", 0, 0, false, {}},
  };
  m_controller->setMLastConnectedBoxId("BOX-1");
  const PL::Ref<MediaAssetMetaData> photo = m_photos[0];
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.eventType) + " " + std::to_string(row.engineType) + " " +
                 (row.json ? row.json : "no set") + " archived " + row.archivedId);
    m_controller->eraseArchievedAssetMetaData();
    ASSERT_FALSE(Copied(photo));
    photo->mMediaAssetUIState = 0;
    photo->mMediaAssetManualCopyState = 0;
    photo->mCopyProgressVal = 0;
    m_prev->mLastConnectedBoxId = row.archivedId;
    m_rec.calls.clear();
    SE_Ref<ISE_KeyValueSet> set;
    if (row.json) {
      const std::string id = row.item == kPhoto ? Id(photo) : "999";
      std::string json = R"({"currentfileid":")" + id + "\"";
      if (*row.json) json += std::string(",") + row.json;
      set = CopierSet(json + "}");
      ASSERT_TRUE(set);
    }
    m_controller->mReports.handleEventWithEventType(row.eventType, row.engineType, set.Get());
    EXPECT_EQ(photo->mMediaAssetUIState, row.uiState);
    EXPECT_EQ(photo->mMediaAssetManualCopyState, row.uiState == 4 ? 4 : 0);
    EXPECT_FLOAT_EQ(photo->mCopyProgressVal, row.progress / 100.0f);
    EXPECT_EQ(Copied(photo), row.recorded);
    EXPECT_EQ(m_rec.calls, row.calls);
  }
}

// Creation and start results by session type.
TEST_F(C2P2EventsTest, CreationAndStartResults) {
  // Copy-to: the first success records the device; the grid hears of every result.
  m_controller->setMLastConnectedBoxId("BOX-1");
  m_prev->mLastConnectedBoxId = "";
  m_controller->mReports.handleSessionCreationEventForSessionType(3, 0, true, nullptr);
  EXPECT_EQ(m_prev->mLastConnectedBoxId, "BOX-1");
  m_controller->setMLastConnectedBoxId("BOX-2");
  m_controller->mReports.handleSessionCreationEventForSessionType(3, 0, false, nullptr);
  EXPECT_EQ(m_prev->mLastConnectedBoxId, "BOX-1");
  m_controller->mReports.handleSessionCreationEventForSessionType(3, kFail, false, nullptr);
  EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"handleCopyToSessionCreationEvent 0 3 1",
                                                   "handleCopyToSessionCreationEvent 0 3 0",
                                                   "handleCopyToSessionCreationEvent " + std::to_string(kFail) + " 3 0"}));

  // Auto copy-to: the state follows the result; a new device forgets what was copied to the old one.
  m_rec.calls.clear();
  m_controller->appendCopiedAssetMetaDataInArchiver(0, m_group.Get(), 0);
  ASSERT_TRUE(Copied(m_photos[0]));
  m_controller->mReports.handleSessionCreationEventForSessionType(2, kFail, false, nullptr);
  EXPECT_EQ(m_controller->mAutoCopyState(), 0);
  EXPECT_EQ(m_prev->mLastAutoCopyToState, 0);
  EXPECT_TRUE(Copied(m_photos[0]));
  m_controller->setMLastConnectedBoxId("box-1");  // the same device, in another case
  m_controller->mReports.handleSessionCreationEventForSessionType(2, 0, false, nullptr);
  EXPECT_EQ(m_controller->mAutoCopyState(), 1);
  EXPECT_TRUE(Copied(m_photos[0]));
  m_controller->setMLastConnectedBoxId("BOX-3");
  m_controller->mReports.handleSessionCreationEventForSessionType(2, 0, false, nullptr);
  EXPECT_FALSE(Copied(m_photos[0]));
  EXPECT_EQ(m_prev->mLastConnectedBoxId, "BOX-3");
  EXPECT_EQ(m_rec.Count("updateAutoCopyState"), 3u);
  size_t failed = 0, succeeded = 0;
  for (const auto& call : PL::AnalyticsClient::Calls()) {
    failed += call.method == "LogEvent" && call.name == "Auto CopyTo: Session Creation Failed";
    succeeded += call.method == "LogEvent" && call.name == "Auto CopyTo: Session Creation Success";
  }
  EXPECT_EQ(failed, 1u);
  EXPECT_EQ(succeeded, 2u);
  // Nothing is logged while the user does not allow usage counting.
  m_settings->mIsPrivacyPolicyEnabled = false;
  PL::AnalyticsClient::Clear();
  m_controller->mReports.handleSessionCreationEventForSessionType(2, 0, false, nullptr);
  EXPECT_TRUE(PL::AnalyticsClient::Calls().empty());

  // Play-to: by the error id of the start's reply.
  struct Case {
    const char* set;
    SE::SE_Result status;
    std::string call;
    const char* title;
    const char* message;
  };
  m_controller->mIsAutoAdvanceRequired = true;
  const Case cases[] = {
      {nullptr, 0, "handlePlayToSessionCreationEvent 0 1 1", nullptr, nullptr},
      {R"({"errorid":205})", kFail, "handlePlayToErrorEvent", "ViVavidC2P2ConflictTitle", "ViVavidC2P2SessionTakenOverError"},
      {R"({"errorid":203})", kFail, "handlePlayToConflict", nullptr, nullptr},
      {R"({"errorid":206})", kFail, "handlePlayToErrorEvent", "ViVavidC2P2SessionErrorTitle", "ViVavidC2P2SessionCBFUInProgressError"},
      {R"({"errorid":409})", kFail, "handlePlayToSessionCreationEvent " + std::to_string(kFail) + " 0 1", nullptr, nullptr},
      {R"({"autoadvance":1})", 0, "handlePlayToSessionCreationEvent 0 1 1", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set ? c.set : "no set");
    PL::AlertView::ClearVisible();
    m_rec.calls.clear();
    SE_Ref<ISE_KeyValueSet> set;
    // A refused start carries the device's error; a started one the reply with its keys.
    if (c.set)
      set = std::string(c.set).find("errorid") != std::string::npos ? ErrorSet(c.set)
                                                                     : SetOf(c.set, C2P2MainKeyTable, kC2P2MainKeyEnd);
    m_controller->mReports.handleSessionCreationEventForSessionType(1, c.status, true, set.Get());
    EXPECT_EQ(m_rec.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(AlertShown(), c.title ? Texts(c.title, c.message) : "");
  }
  // Without a viewer nothing happens.
  m_rec.calls.clear();
  m_controller->mPlayToProgressDelegate = nullptr;
  m_controller->mReports.handleSessionCreationEventForSessionType(1, kFail, true, ErrorSet(R"({"errorid":205})").Get());
  EXPECT_TRUE(m_rec.calls.empty());
}

// Manual copy-to: the copier's state and percentage reach the item; at 100 % it is copied, and recorded
// in the archive only while the last device ids match. Percentages above 100 and unknown file ids change
// nothing.
TEST_F(C2P2EventsTest, CopierStatus) {
  m_controller->setMLastConnectedBoxId("BOX-1");
  m_prev->mLastConnectedBoxId = "box-1";
  const PL::Ref<MediaAssetMetaData> a = m_photos[0], b = m_photos[1];
  auto event = [&](const std::string& json) {
    m_controller->mReports.handleEventWithEventType(C2P2_EVENT_COPIER_STATUS, 3, CopierSet(json).Get());
  };
  event(R"({"state":0,"currentfileid":")" + Id(a) + R"(","copypercentage":50})");
  EXPECT_EQ(a->mMediaAssetUIState, 3);
  EXPECT_FLOAT_EQ(a->mCopyProgressVal, 0.5f);
  event(R"({"state":1,"currentfileid":")" + Id(a) + R"(","copypercentage":150})");
  EXPECT_FLOAT_EQ(a->mCopyProgressVal, 0.5f);
  EXPECT_FALSE(Copied(a));
  event(R"({"state":1,"currentfileid":")" + Id(a) + R"(","copypercentage":100})");
  EXPECT_EQ(a->mMediaAssetUIState, 4);
  EXPECT_EQ(a->mMediaAssetManualCopyState, 4);
  EXPECT_TRUE(Copied(a));
  EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"copyToProgressedToVal 50 0", "copyToProgressedToVal 50 0",
                                                   "copyToProgressedToVal 100 0"}));
  // Another device than the archived one: copied on screen, not recorded.
  m_prev->mLastConnectedBoxId = "BOX-2";
  event(R"({"state":2,"currentfileid":")" + Id(b) + R"(","copypercentage":100})");
  EXPECT_EQ(b->mMediaAssetUIState, 4);
  EXPECT_FALSE(Copied(b));
  // A failed copy (state 3).
  const PL::Ref<MediaAssetMetaData> c = m_photos[2];
  event(R"({"state":3,"currentfileid":")" + Id(c) + R"(","copypercentage":0})");
  EXPECT_EQ(c->mMediaAssetUIState, 5);
  // Unknown, missing or junk file ids change nothing.
  m_rec.calls.clear();
  event(R"({"state":0,"currentfileid":"999","copypercentage":10})");
  event(R"({"state":0,"copypercentage":10})");
  event(R"({"state":0,"currentfileid":"-1","copypercentage":10})");
  m_controller->mReports.handleEventWithEventType(C2P2_EVENT_COPIER_STATUS, 3, nullptr);
  m_controller->mReports.handleEventWithEventType(9, 3, CopierSet(R"({"currentfileid":")" + Id(c) + R"("})").Get());
  EXPECT_TRUE(m_rec.calls.empty());
  EXPECT_EQ(c->mMediaAssetUIState, 5);
}

// Auto copy-to: the item is found among the auto copy-to album's photos and videos; at 100 % it is copied
// and recorded; the grid hears of it only while it shows that album and kind.
TEST_F(C2P2EventsTest, AutoCopyToProgressAndEndOfList) {
  const PL::Ref<MediaAssetMetaData> video = m_videos[0], photo = m_photos[1];
  m_controller->setMAlbumAssetType(0);
  m_rec.shown = m_group.Get();
  m_controller->mReports.handleEventWithEventType(C2P2_EVENT_COPIER_STATUS, 2,
                                         CopierSet(R"({"state":0,"currentfileid":")" + Id(video) + R"(","copypercentage":100})").Get());
  EXPECT_EQ(video->mMediaAssetUIState, 4);
  EXPECT_TRUE(Copied(video));
  EXPECT_TRUE(m_rec.calls.empty());  // the grid shows photos
  m_controller->mReports.handleEventWithEventType(C2P2_EVENT_COPIER_STATUS, 2,
                                         CopierSet(R"({"state":0,"currentfileid":")" + Id(photo) + R"(","copypercentage":40})").Get());
  EXPECT_FLOAT_EQ(photo->mCopyProgressVal, 0.4f);
  EXPECT_EQ(photo->mMediaAssetUIState, 0);  // auto copy-to leaves the state until done
  m_controller->mReports.handleEventWithEventType(C2P2_EVENT_COPIER_STATUS, 2,
                                         CopierSet(R"({"state":0,"currentfileid":")" + Id(photo) + R"(","copypercentage":100})").Get());
  EXPECT_EQ(m_rec.calls, std::vector<std::string>{"updateAssetAtIndex 1"});
  EXPECT_TRUE(Copied(photo));

  // End of the lists, by session type; a flag of 0 means nothing.
  m_rec.calls.clear();
  m_controller->setMAutoCopyState(1);
  auto end = [&](int32_t type, int32_t engine, const char* json) {
    m_controller->mReports.handleEventWithEventType(type, engine,
                                           SetOf(json, type == C2P2_EVENT_PLAYLIST_STATUS ? C2P2PlaylistEndKeyTable
                                                                                          : C2P2CopylistEndKeyTable,
                                                 type == C2P2_EVENT_PLAYLIST_STATUS ? kC2P2PlaylistEndKeyEnd
                                                                                    : kC2P2CopylistEndKeyEnd)
                                               .Get());
  };
  end(C2P2_EVENT_COPYLIST_STATUS, 2, R"({"endofcopylist":0})");
  end(C2P2_EVENT_PLAYLIST_STATUS, 1, R"({"endofplaylist":0})");
  EXPECT_TRUE(m_rec.calls.empty());
  end(C2P2_EVENT_COPYLIST_STATUS, 2, R"({"endofcopylist":1})");
  EXPECT_EQ(m_controller->mAutoCopyState(), 0);
  EXPECT_EQ(m_prev->mLastAutoCopyToState, 0);
  end(C2P2_EVENT_COPYLIST_STATUS, 3, R"({"endofcopylist":1})");
  end(C2P2_EVENT_PLAYLIST_STATUS, 1, R"({"endofplaylist":1})");
  EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"updateAutoCopyState 0", "handleCopyToOperationCompletedForSessionType 3",
                                                   "handleEndOfPlaylistEvent"}));
}

// Play-to: the player's state maps to the playback state, the time of a video is taken within its
// duration, and the viewer hears of the item.
TEST_F(C2P2EventsTest, PlayerStatus) {
  MediaAssetsModel* model = m_controller->mMediaAssetsModel();
  model->setMCurrentSelectedAlbumType(1);
  const PL::Ref<MediaAssetMetaData> video = m_videos[0];
  ASSERT_GT(video->mVideoPlayBackDuration, 3.0);
  struct Case {
    std::string json;
    int32_t playback;
    float progress;
    bool seek;
  };
  const std::string id = Id(video);
  const Case cases[] = {
      {R"({"state":1,"playbacktimeinsecs":3,"seeksupported":1,"currentfileid":")" + id + "\"}", 2, 3.0f, true},
      {R"({"state":2,"playbacktimeinsecs":1000,"currentfileid":")" + id + "\"}", 3, 3.0f, true},  // past the end
      {R"({"state":3,"seeksupported":0,"currentfileid":")" + id + "\"}", 1, 3.0f, false},
      {R"({"state":0,"playbacktimeinsecs":0,"currentfileid":")" + id + "\"}", 0, 0.0f, false},
      {R"({"state":7,"currentfileid":")" + id + "\"}", 0, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    m_rec.calls.clear();
    m_controller->mReports.handleEventWithEventType(C2P2_EVENT_PLAYER_STATUS, 1, PlayerSet(c.json).Get());
    EXPECT_EQ(video->mMediaAssetPlayBackState, c.playback);
    EXPECT_FLOAT_EQ(video->mVideoPlayBackProgress, c.progress);
    EXPECT_EQ(video->mIsSeekSupported, c.seek);
    EXPECT_EQ(m_rec.calls, std::vector<std::string>{"playToStateUpdatedForAssetAtIndex 0"});
  }
  // A file id not in the shown album changes nothing.
  m_rec.calls.clear();
  m_controller->mReports.handleEventWithEventType(C2P2_EVENT_PLAYER_STATUS, 1,
                                         PlayerSet(R"({"state":1,"currentfileid":")" + Id(m_photos[0]) + "\"}").Get());
  EXPECT_TRUE(m_rec.calls.empty());
}

// A closed session with a reason tells the viewer and replaces any error alert; without a reason nothing.
TEST_F(C2P2EventsTest, SessionClosedAndRemovals) {
  auto closed = [&](const char* json) {
    m_controller->mReports.handleEventWithEventType(C2P2_EVENT_SESSION_CLOSED, 1,
                                           SetOf(json, C2P2SessionClosedKeyTable, kC2P2SessionClosedKeyEnd).Get());
  };
  closed("{}");
  EXPECT_TRUE(m_rec.calls.empty());
  m_controller->setMCurrentMediaSessionType(1);
  m_controller->mReports.handleErrorWithErrorType(3, 1, ErrorSet(R"({"errorid":350})").Get());
  m_rec.calls.clear();
  closed(R"({"reason":"taken over"})");
  EXPECT_EQ(m_rec.calls, std::vector<std::string>{"handlePlayToErrorEvent"});
  EXPECT_EQ(PL::AlertView::Visible().size(), 1u);
  EXPECT_EQ(AlertShown(), Texts("ViVavidSessionTakenOverAlertTitle", "ViVavidSessionTakenOverAlertText"));

  // Removal results: a selected or copying item is marked removed; others stay.
  m_rec.calls.clear();
  m_photos[0]->mMediaAssetUIState = 2;
  m_photos[0]->mIsAssetSelected = true;
  m_photos[0]->mCopyProgressVal = 0.3f;
  m_photos[1]->mMediaAssetUIState = 0;
  m_controller->mReports.handleMediaAssetRemoveStatusEvent(m_photos[0]->mMediaAssetIndex, 0);
  m_controller->mReports.handleMediaAssetRemoveStatusEvent(m_photos[1]->mMediaAssetIndex, 0);
  m_controller->mReports.handleMediaAssetRemoveStatusEvent(999, 0);
  m_photos[2]->mMediaAssetUIState = 3;
  m_controller->mReports.handleMediaAssetRemoveStatusEvent(m_photos[2]->mMediaAssetIndex, kFail);
  EXPECT_EQ(m_photos[0]->mMediaAssetUIState, 5);
  EXPECT_FALSE(m_photos[0]->mIsAssetSelected);
  EXPECT_EQ(m_photos[0]->mCopyProgressVal, 0.0f);
  EXPECT_EQ(m_photos[1]->mMediaAssetUIState, 0);
  EXPECT_EQ(m_photos[2]->mMediaAssetUIState, 3);
  EXPECT_EQ(m_rec.calls, std::vector<std::string>{"updateAssetAtIndex 0"});
}

}  // namespace
