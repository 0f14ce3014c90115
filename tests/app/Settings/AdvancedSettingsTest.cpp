// The advanced settings record and page (no caller in the application): the bounds of the three typed
// values and the order of their alerts, the typing rules of the fields, the pickers storing their rows,
// the segments, and the record's archive round trip.
#include <string>
#include <vector>

#include "Settings/NUIAdvancedSettingView.h"
#include "app/AppFixture.h"
#include "platform/ui/AlertView.h"

namespace NUI_Test {
namespace {

// Drives the advanced settings page as a user would, by typing into its fields, picking rows and
// pressing its return button, then reads the result from the record the page was given. A page
// edits that record in place, so each test keeps a reference to it and compares its members.
// Alerts are read from a static list of visible ones shared by all tests, which is why the fixture
// empties it before and after each test.
class AdvancedSettingsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    PL::AlertView::ClearVisible();
  }
  void TearDown() override {
    PL::AlertView::ClearVisible();
    AppTest::TearDown();
  }
  // Joins title and message in one string, so that a single comparison checks the number of
  // alerts, their order and their wording.
  static std::vector<std::string> AlertTitles() {
    std::vector<std::string> out;
    for (const auto& a : PL::AlertView::Visible()) out.push_back(a->Title() + " / " + a->Message());
    return out;
  }
};

// Both ends of a range are accepted: 250 and 10000, 0 and 25, 5 and 30. Where two values are out
// of range only the first is reported, buffering before stretch before rate: "249" with rate "31"
// gives just the buffering alert. An empty buffering field counts as out of range.
TEST_F(AdvancedSettingsTest, TypedValuesCheckedInOrderAtTheirBounds) {
  struct Row {
    const char* buffer;
    const char* stretch;
    const char* rate;
    const char* alert;  // null: stored
  } rows[] = {
      {"250", "0", "5", nullptr},
      {"10000", "25", "30", nullptr},
      {"249", "10", "20", "Check Buffering Data! / Buffering time should be within 250 and 10000"},
      {"10001", "10", "20", "Check Buffering Data! / Buffering time should be within 250 and 10000"},
      {"249", "10", "31", "Check Buffering Data! / Buffering time should be within 250 and 10000"},
      {"", "10", "20", "Check Buffering Data! / Buffering time should be within 250 and 10000"},
      {"1000", "26", "4", "Check Audio Stretch Data! / Percenatge audio stretch should be within 0 and 25"},
      {"1000", "25", "4", "Check Frame Rate Data! / Frame rate should be within 5 and 30"},
      {"1000", "25", "31", "Check Frame Rate Data! / Frame rate should be within 5 and 30"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.buffer) + "/" + r.stretch + "/" + r.rate);
    // Without this an alert from the previous row would still be listed and break the exact
    // comparison below.
    PL::AlertView::ClearVisible();
    auto data = PL::Make<NUIAdvancedSettingsData>();
    auto page = PL::Make<NUIAdvancedSettingView>(nullptr, data.Get());
    EXPECT_EQ(page->mBuffTimeTextField->Text(), "1000");
    page->mBuffTimeTextField->SetText(r.buffer);
    page->mAudioStrechTextField->SetText(r.stretch);
    page->mFrameRateTextField->SetText(r.rate);
    page->returnBtnClicked();
    if (r.alert) {
      EXPECT_EQ(AlertTitles(), std::vector<std::string>{r.alert});
      // A refused page stores nothing, not even the values that passed: with stretch "25" and rate
      // "31" the stretch stays at its initial 10, so the checks must all come before the first
      // store.
      EXPECT_EQ(data->mBufferTimeInMiliSec, 1000);
      EXPECT_EQ(data->mPercentageAudioStrech, 10);
      EXPECT_EQ(data->mFrameRate, 20);
    } else {
      EXPECT_TRUE(AlertTitles().empty());
      EXPECT_EQ(data->mBufferTimeInMiliSec, std::stoi(r.buffer));
      EXPECT_EQ(data->mPercentageAudioStrech, std::stoi(r.stretch));
      EXPECT_EQ(data->mFrameRate, std::stoi(r.rate));
    }
  }
}

// The range is a start and a length, so {1, 1} on "12" deletes the "2". The buffering field holds
// five digits and the stretch field two.
TEST_F(AdvancedSettingsTest, FieldsTakeDigitsUpToTheirLength) {
  auto data = PL::Make<NUIAdvancedSettingsData>();
  auto page = PL::Make<NUIAdvancedSettingView>(nullptr, data.Get());
  struct Row {
    const char* name;
    bool buffer;
    std::string text;
    PL::TextRange range;
    std::string replacement;
    bool accepted;
  } rows[] = {
      {"fifth buffering digit", true, "1234", {4, 0}, "5", true},
      {"sixth buffering digit", true, "12345", {5, 0}, "6", false},
      {"third stretch digit", false, "12", {2, 0}, "3", false},
      {"second stretch digit", false, "1", {1, 0}, "2", true},
      {"a letter", false, "", {0, 0}, "a", false},
      {"a sign", true, "", {0, 0}, "-", false},
      {"over a selection", true, "12", {0, 1}, "3", false},
      {"deleting", false, "12", {1, 1}, "", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PL::TextField& f = r.buffer ? *page->mBuffTimeTextField : *page->mAudioStrechTextField;
    // Sets the row's starting text directly, so no row depends on what an earlier one left in the
    // shared fields.
    f.SetText(r.text);
    EXPECT_EQ(page->ShouldChangeCharacters(f, r.range, r.replacement), r.accepted);
  }
}

TEST_F(AdvancedSettingsTest, PickersSegmentsAndTheRecordRoundTrip) {
  auto data = PL::Make<NUIAdvancedSettingsData>();
  auto page = PL::Make<NUIAdvancedSettingView>(nullptr, data.Get());
  EXPECT_EQ(page->mVidResPicker->Titles(0),
            (std::vector<std::string>{"320 x 240", "256 x 192", "224 x 176", "160 x 120", "128 x 96"}));
  EXPECT_EQ(page->mDisplaySizePicker->Titles(0), (std::vector<std::string>{"Actual Size", "320 x 240", "FullScreen"}));
  EXPECT_FALSE(page->mVidResPicker->IsHidden());
  EXPECT_TRUE(page->mDisplaySizePicker->IsHidden());
  // The arguments are the row, then the component. The record keeps the row's index, not its size:
  // 3 stands for "160 x 120".
  ASSERT_TRUE(page->mVidResPicker->UserSelectRow(3, 0));
  EXPECT_EQ(data->mVideoResolution, 3);
  page->mSegControl->UserSelectSegment(2);
  EXPECT_TRUE(page->mVidResPicker->IsHidden());
  EXPECT_FALSE(page->mDisplaySizePicker->IsHidden());
  // No display row has been picked yet, so 2 ("FullScreen") is the initial choice; picking row 0
  // next therefore proves a real change.
  EXPECT_EQ(page->mDisplaySizePicker->SelectedRow(0), 2);
  ASSERT_TRUE(page->mDisplaySizePicker->UserSelectRow(0, 0));
  EXPECT_EQ(data->mDisplaySize, 0);
  page->mSegControl->UserSelectSegment(1);
  EXPECT_FALSE(page->mBuffTimeTextField->IsHidden());
  EXPECT_FALSE(page->mAudioStrechTextField->IsHidden());
  EXPECT_TRUE(page->mFrameRateTextField->IsHidden());
  page->mSegControl->UserSelectSegment(3);
  EXPECT_FALSE(page->mFrameRateTextField->IsHidden());
  EXPECT_TRUE(page->mBuffTimeTextField->IsHidden());

  // These differ from the initial 1000 and 20, so the decoded values can only have come from the
  // archive.
  data->mBufferTimeInMiliSec = 250;
  data->mFrameRate = 30;
  PL::KeyedArchiver out;
  data->Encode(out);
  PL::KeyedUnarchiver in;
  in.OpenRoot(out.Root());
  // The cast yields null if decoding produced another type, which the assertion catches before any
  // member is read.
  auto back = PL::Ref<NUIAdvancedSettingsData>(dynamic_cast<NUIAdvancedSettingsData*>(NUIAdvancedSettingsData::Decode(in).Get()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->mVideoResolution, 3);
  EXPECT_EQ(back->mDisplaySize, 0);
  EXPECT_EQ(back->mBufferTimeInMiliSec, 250);
  EXPECT_EQ(back->mPercentageAudioStrech, 10);
  EXPECT_EQ(back->mFrameRate, 30);
  // No defaults when decoding: a record without the keys reads 0.
  PL::KeyedUnarchiver empty;
  empty.OpenRoot(PL::KeyedArchiver().Root());
  auto zero = PL::Ref<NUIAdvancedSettingsData>(dynamic_cast<NUIAdvancedSettingsData*>(NUIAdvancedSettingsData::Decode(empty).Get()));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->mDisplaySize, 0);
  EXPECT_EQ(zero->mBufferTimeInMiliSec, 0);
}

}  // namespace
}  // namespace NUI_Test
