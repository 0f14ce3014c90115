// The guide controller's own work over the recording navigator (no view manager): a chosen programme while
// streaming (the row's channel, then the remote's guide key and the row's right-cursor presses in requests
// of at most 48 codes, each counted only while usage counting is allowed, then the guide leaves the video),
// a connection from the guide without a player (nothing set), the start keys, the connected device's
// directory row and the launch preference's fall-back in the archive's file. (The user's favourite list's
// answer is the favourites controller's: FavoritesControllerTest.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Analytics/NUIReporterCount.h"
#include "Archive/NUIDataArchiver.h"
#include "Archive/NUIEPGData.h"
#include "Archive/SettingsRecords.h"
#include "Directory/NUITavraBoxItem.h"
#include "Guide/NUIEPGRecords.h"
#include "Guide/NUIGuideController.h"
#include "RCIL/RCILResults.h"
#include "RCIL/RefusingDevice.h"
#include "RCIL/RemoteControl.h"
#include "RCIL/RemoteFixtures.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/ViewSwitching.h"
#include "app/AppFixture.h"
#include "app/Guide/RecordingGuideNavigator.h"
#include "app/Remote/RemoteCacheFixture.h"
#include "support/HttpLayer.h"

namespace NUI_Test {
namespace {

using Call = RecordingGuideNavigator::Call;
using SE_RemoteTest::D8;
using SE_RemoteTest::KeyMapJson;
using SE_RemoteTest::KmEntry;

class GuideProgrammeKeysTest : public RemoteCacheTest {};

// A row chosen while streaming, by the remote's keys, the right presses and usage counting. The guide key
// is code 1 and the right cursor code 2 where the remote has both; code 1 is the right cursor where it has
// only that.
TEST_F(GuideProgrammeKeysTest, WhileStreamingTunesSendsTheKeysAndTakesTheGuideOff) {
  const std::vector<std::string> both = {"F_PROGUIDE", "F_CURSOR_RIGHT"};
  const std::vector<std::string> rightOnly = {"F_CURSOR_RIGHT"};
  enum Remote { kNone, kBoth, kRightOnly };
  struct Case {
    Remote remote;
    int32_t rightClicks;
    bool counting;
    std::vector<Call> keys;  // between the channel and the sub-state
    uint8_t rightCode;
  } cases[] = {
      {kBoth, 0, true, {}, 2},
      {kBoth, -3, true, {}, 2},
      {kBoth, 1, false, {{"sendIrCommand", 1}, {"sendIrCommandArrayWithCount", 1}}, 2},
      {kBoth, 48, false, {{"sendIrCommand", 1}, {"sendIrCommandArrayWithCount", 48}}, 2},
      {kBoth,
       49,
       true,
       {{"sendIrCommand", 1},
        {"remoteControlPressed:F_PROGUIDE", 1},
        {"sendIrCommandArrayWithCount", 48},
        {"remoteControlPressed:F_CURSOR_RIGHT", 48},
        {"sendIrCommandArrayWithCount", 1},
        {"remoteControlPressed:F_CURSOR_RIGHT", 1}},
       2},
      {kBoth,
       96,
       false,
       {{"sendIrCommand", 1}, {"sendIrCommandArrayWithCount", 48}, {"sendIrCommandArrayWithCount", 48}},
       2},
      {kRightOnly, 3, true, {{"sendIrCommandArrayWithCount", 3}, {"remoteControlPressed:F_CURSOR_RIGHT", 3}}, 1},
      {kNone, 3, true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.remote << " " << c.rightClicks << " " << c.counting);
    if (c.remote != kNone) Load(c.remote == kBoth ? both : rightOnly);
    RecordingGuideNavigator navigator;
    navigator.remote = c.remote == kNone ? nullptr : m_remote.Get();
    navigator.countingAllowed = c.counting;
    navigator.mSessionState.mShowDPadDuringStreamStart = c.rightClicks == 0;  // the opposite of what follows
    NUIGuideController controller(navigator);
    auto item = PL::Make<NUIEPGCellItem>();
    item->mChannelNumber = "705";
    item->mNoOfRightClicks = c.rightClicks;
    controller.handleEPGCellCliCkedWhileStreaming(*item);

    // The D-pad comes up with the stream when the row has right clicks (the session's flag).
    EXPECT_EQ(navigator.mSessionState.mShowDPadDuringStreamStart, c.rightClicks > 0);
    std::vector<Call> expected = {{"switchToChannelNumber:705"}};
    expected.insert(expected.end(), c.keys.begin(), c.keys.end());
    expected.push_back({"setSubState", EStreamingSubStateVideoOnly});
    expected.push_back({"removeStreamingSubView", EViewTransitionStreamingFade, &navigator.guideSlot});
    EXPECT_EQ(navigator.calls, expected);
    for (const std::vector<uint8_t>& codes : navigator.sentArrays)
      EXPECT_EQ(codes, std::vector<uint8_t>(codes.size(), c.rightCode));
  }
}

// From the guide screen the row's channel and keys go to the player's start options: without a player
// nothing is set, not even the D-pad's coming up.
TEST(GuideProgrammeKeys, FromTheGuideWithoutAPlayerSetsNothing) {
  RecordingGuideNavigator navigator;
  NUIGuideController controller(navigator);
  auto item = PL::Make<NUIEPGCellItem>();
  item->mChannelNumber = "12";
  item->mNoOfRightClicks = 2;
  controller.sendRightClicksForItem(*item);
  EXPECT_TRUE(navigator.calls.empty());
  EXPECT_FALSE(navigator.mSessionState.mShowDPadDuringStreamStart);
}

// The remote functions a connection from a guide row sends after the start, by the screen-saver bypass
// setting and the right presses.
TEST(GuideStartKeys, ByBypassAndRightPresses) {
  struct Case {
    bool bypass;
    int32_t rightClicks;
    const char* keys;
  } cases[] = {
      {false, 0, ""},
      {true, 0, "F_LIVETV,F_SELECT"},
      {false, 2, "F_PROGUIDE,F_CURSOR_RIGHT,F_CURSOR_RIGHT"},
      {true, 1, "F_SELECT,F_PROGUIDE,F_CURSOR_RIGHT"},
      {false, -1, ""},
      {true, -1, "F_LIVETV,F_SELECT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bypass << " " << c.rightClicks);
    EXPECT_EQ(NUIGuideController::guideStartKeyFunctions(c.bypass, c.rightClicks), c.keys);
  }
}

// Without a player or a connected device: the last connected device's directory row gives the archived
// device id (a row out of range or of another kind leaves it), a launch preference of the guide falls back
// to the player when the archived device or input has no guide, and the archive is written to its file.
class GuideStoredDataTest : public AppTest {};

TEST_F(GuideStoredDataTest, DirectoryRowAndLaunchPreferenceGoIntoTheArchivesFile) {
  struct Case {
    int32_t index;
    bool rowIsDevice;
    bool countryHasGuide, inputHasGuide;
    int64_t boxId;
    int32_t launchPref;
  } cases[] = {
      {0, true, true, true, 41, 1},  {1, true, true, true, 42, 1},    {2, true, false, true, -1, 0},
      {-1, true, true, false, -1, 0}, {0, false, true, true, -1, 1}, {1, true, false, false, 42, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " " << c.rowIsDevice << " " << c.countryHasGuide << " "
                                    << c.inputHasGuide);
    auto archiver = PL::Make<NUIDataArchiver>();
    ASSERT_TRUE(archiver->mEPGData && archiver->mSettingsViewData);
    archiver->mEPGData->mLastConnectedBoxId = -1;
    archiver->mEPGData->mDoesBoxCountrySupportEpg = c.countryHasGuide;
    archiver->mEPGData->mDoesInputSupportEPG = c.inputHasGuide;
    archiver->mSettingsViewData->mLaunchPref = 1;
    RecordingGuideNavigator navigator;
    navigator.archiver = archiver.Get();
    for (int64_t id : {41, 42}) {
      if (!c.rowIsDevice) {
        navigator.deviceItems.push_back(PL::Make<PL::Object>());
        continue;
      }
      auto row = PL::Make<NUITavraBoxItem>();
      row->mBoxId = id;
      navigator.deviceItems.push_back(row);
    }
    navigator.lastConnectedIndex = c.index;
    NUIGuideController controller(navigator);
    controller.storeBoxSpecificEPGData();

    EXPECT_EQ(archiver->mEPGData->mLastConnectedBoxId, c.boxId);
    EXPECT_EQ(archiver->mSettingsViewData->mLaunchPref, c.launchPref);
    EXPECT_TRUE(navigator.calls.empty());
    auto stored = PL::Make<NUIDataArchiver>();
    ASSERT_TRUE(stored->mEPGData && stored->mSettingsViewData);
    EXPECT_EQ(stored->mEPGData->mLastConnectedBoxId, c.boxId);
    EXPECT_EQ(stored->mSettingsViewData->mLaunchPref, c.launchPref);
  }
}

}  // namespace
}  // namespace NUI_Test
