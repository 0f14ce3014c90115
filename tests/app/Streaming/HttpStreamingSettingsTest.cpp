// The HTTP-streaming test settings: the record's defaults and archive round trip under its members' names,
// and the settings view's text-field rules.
#include <gtest/gtest.h>

#include "Streaming/NUIAppleHttpStreamSettingsView.h"
#include "Streaming/NUIHttpStreamingData.h"
#include "app/Streaming/StreamingFixture.h"
#include "platform/ui/KeyedArchive.h"

namespace Streaming_Test {
namespace {

// Each value set in the second half differs from the default checked in the first, so a field that
// Encode or Decode left out cannot pass by still holding its default. The play rate, for example,
// starts at 100, is archived as 90 and has to come back as 90.
TEST(HttpStreamingData, DefaultsAndArchiveRoundTrip) {
  auto data = PL::Make<NUIHttpStreamingData>();
  EXPECT_EQ(data->getMCsvBitRates(), "2048");
  EXPECT_EQ(data->getMSegmentDuration(), 1);
  EXPECT_TRUE(data->getMWifiHttpSupported());
  EXPECT_TRUE(data->getM3GHttpSupported());
  EXPECT_EQ(data->getMPlayRate(), 100);
  EXPECT_EQ(data->getMMariProfile(), 0);
  EXPECT_EQ(data->getMVideoRes(), 1);
  EXPECT_FALSE(data->getMUseHttpStreamSettings());

  data->setMCsvBitRates("512,1024");
  data->setMSegmentDuration(4);
  data->setMWifiHttpSupported(false);
  data->setM3GHttpSupported(false);
  data->setMPlayRate(90);
  data->setMMariProfile(3);
  data->setMVideoRes(12);
  data->setMUseHttpStreamSettings(true);
  PL::KeyedArchiver archiver;
  data->Encode(archiver);
  // The keys are looked up in the archiver's own tree before Finish. A key renamed alike in Encode
  // and Decode would survive the round trip, and only this check would notice the changed archive
  // format.
  const PL::Value& root = archiver.Root();
  for (const char* key : {"mCsvBitRates", "mSegmentDuration", "mWifiHttpSupported", "m3GHttpSupported", "mPlayRate",
                          "mMariProfile", "mVideoRes", "mUseHttpStreamSettings"})
    EXPECT_TRUE(root.Find(key)) << key;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(archiver.Finish(&bytes), 0);
  PL::KeyedUnarchiver unarchiver;
  ASSERT_EQ(unarchiver.Open(bytes), 0);
  PL::Ref<PL::Coding> decoded = NUIHttpStreamingData::Decode(unarchiver);
  // The cast is unchecked and the pointer borrowed: decoded has to stay in scope for as long as
  // back is used.
  auto* back = static_cast<NUIHttpStreamingData*>(decoded.Get());
  EXPECT_EQ(back->getMCsvBitRates(), "512,1024");
  EXPECT_EQ(back->getMSegmentDuration(), 4);
  EXPECT_FALSE(back->getMWifiHttpSupported());
  EXPECT_FALSE(back->getM3GHttpSupported());
  EXPECT_EQ(back->getMPlayRate(), 90);
  EXPECT_EQ(back->getMMariProfile(), 3);
  EXPECT_EQ(back->getMVideoRes(), 12);
  EXPECT_TRUE(back->getMUseHttpStreamSettings());
}

class HttpStreamSettingsView : public StreamingTest {};

TEST_F(HttpStreamSettingsView, BuildsItsControlsAndFieldRules) {
  auto data = PL::Make<NUIHttpStreamingData>();
  auto view = PL::Make<NUIAppleHttpStreamSettingsView>(&m_commands, data.Get());
  // This has to stop the test, because the field is dereferenced further down.
  ASSERT_TRUE(view->mBitRateTextField);
  EXPECT_EQ(view->mTitleLabel->Text(), "Change config version");
  EXPECT_EQ(view->mBitRateLabel->Text(), "Config Version:");
  EXPECT_EQ(view->mReturnButton->mLabel()->Text(), "Settings");
  // The view has members for these two controls but leaves them empty, so code that uses them must
  // test them first.
  EXPECT_FALSE(view->mWifiSwitch);
  EXPECT_FALSE(view->mMariProfileTextField);
  // The return button does nothing.
  view->mReturnButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_TRUE(m_commands.commands.empty());

  PL::TextField& bitRate = *view->mBitRateTextField;
  // This field is not one of the view's own, so it gets the rule for other fields, which is
  // stricter: no dot, and no fourth character.
  auto other = PL::Make<PL::TextField>();
  struct Row {
    const char* name;
    PL::TextField* field;
    const char* before;
    PL::TextRange range;
    const char* typed;
    bool allowed;
  };
  // A range is a start and a length. {2, 0} on "20" inserts at the end, while {1, 1} with empty
  // text deletes the "0". A digit typed over a selected character is refused in both fields, even
  // where "12" would become "32" and keep its length.
  const Row rows[] = {
      {"bit rate: digit", &bitRate, "20", {2, 0}, "4", true},
      {"bit rate: dot", &bitRate, "2", {1, 0}, ".", true},
      {"bit rate: letter", &bitRate, "2", {1, 0}, "a", false},
      {"bit rate: comma", &bitRate, "2", {1, 0}, ",", false},
      {"bit rate: deletion", &bitRate, "20", {1, 1}, "", true},
      {"bit rate: over a selection", &bitRate, "20", {0, 1}, "3", false},
      {"other: digit into two", other.Get(), "12", {2, 0}, "3", true},
      {"other: digit into three", other.Get(), "123", {3, 0}, "4", false},
      {"other: dot", other.Get(), "1", {1, 0}, ".", false},
      {"other: over a selection", other.Get(), "12", {0, 1}, "3", false},
      {"other: deletion", other.Get(), "123", {2, 1}, "", true},
  };
  for (const Row& r : rows) {
    // Each row sets its own starting text, since both fields are shared between rows. The call
    // only returns a verdict, and the test never applies the edit.
    r.field->SetText(r.before);
    EXPECT_EQ(view->ShouldChangeCharacters(*r.field, r.range, r.typed), r.allowed) << r.name;
  }
  EXPECT_TRUE(view->ShouldReturn(bitRate));
}

}  // namespace
}  // namespace Streaming_Test
