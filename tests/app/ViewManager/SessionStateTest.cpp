// The session record on its own (ViewManager/NUISessionState.h): the values a new session starts with, the
// stream-start flags a started stream clears (those two and nothing else), and the stream values it lends,
// which are its own fields.
#include <gtest/gtest.h>

#include <cstdint>

#include "ViewManager/NUISessionState.h"

namespace UI_Test {
namespace {

// Each test makes its own NUISessionState on the stack, so nothing carries over from one test to
// the next. The first compares a const record with tables of literal values, the second turns the
// flags away from their defaults and calls clearStreamStartFlags, and the third matches addresses
// from streamValues against the record's fields. A field added to the record is covered once it
// has a row or an expectation of its own.
TEST(SessionState, StartsWithTheDefaults) {
  const NUISessionState s;
  const struct {
    const char* name;
    bool value, expected;
  } flags[] = {
      {"stop completed", s.mStopCompleted.load(), false},
      {"logs sent on exit", s.m_bLogsSentOnAppExit, false},
      {"input changed", s.mIsInputChanged, false},
      {"first action after streaming on", s.mFirstActionAfterStreamingOn, false},
      {"D-pad during the start", s.mShowDPadDuringStreamStart, false},
      {"send analytics", s.m_bSendAnalytics, true},
      {"bare video next", s.mShowFSV, false},
      {"HD supported", s.mHDSupported, false},
      {"load only", s.bLoadOnlyMode, false},
  };
  for (const auto& f : flags) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.value, f.expected);
  }
  const struct {
    const char* name;
    int32_t value, expected;
  } numbers[] = {
      {"video quality", s.mVideoQualityType, 0},
      {"listen-only kind", s.mListenOnlyViewType, 0},
      {"possible mode", s.mPossibleStreamMode, 0},
      {"first profile mode", s.mMariProfileFirstMode, 0},
      {"second profile mode", s.mMariProfileSecondMode, 0},
      {"product id", s.mProductID, -1},
      {"live stream profile", s.mHLSMariProfile, 0},
      {"connect type", s.mConnectType, 0},
      {"start-up step", s.mViewToLaunchAtStartUp, 5},
      {"account error", s.mTacError, 0},
  };
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(n.value, n.expected);
  }
  EXPECT_TRUE(s.mSizeDict.IsNull());
  EXPECT_TRUE(s.mControllerDict.IsNull());
  EXPECT_TRUE(s.mFeedbackSubjects.empty());
  EXPECT_TRUE(s.mRecordedCalls.empty());
}

TEST(SessionState, AStartedStreamClearsTheFirstActionAndTheInputChangeOnly) {
  NUISessionState s;
  // The nine flags are given the opposite of their defaults first. A call that reset the whole
  // record would then show: m_bSendAnalytics would come back true and the flags expected to stay
  // true would read false.
  s.mStopCompleted = true;
  s.m_bLogsSentOnAppExit = s.mIsInputChanged = s.mFirstActionAfterStreamingOn = s.mShowDPadDuringStreamStart = true;
  s.mShowFSV = s.mHDSupported = s.bLoadOnlyMode = true;
  s.m_bSendAnalytics = false;
  s.clearStreamStartFlags();
  EXPECT_FALSE(s.mIsInputChanged);
  EXPECT_FALSE(s.mFirstActionAfterStreamingOn);
  EXPECT_TRUE(s.mStopCompleted.load());
  // These five flags share one expectation, so a failure tells that one of them was cleared but
  // not which.
  EXPECT_TRUE(s.m_bLogsSentOnAppExit && s.mShowDPadDuringStreamStart && s.mShowFSV && s.mHDSupported &&
              s.bLoadOnlyMode);
  EXPECT_FALSE(s.m_bSendAnalytics);
}

TEST(SessionState, TheStreamValuesAreItsOwnFields) {
  NUISessionState s;
  // The lent members are references, which is why they can be written below although v is const.
  // They are bound to s, so v must not be used after s is gone.
  const NUIStreamValues v = s.streamValues();
  const struct {
    const char* name;
    // The address of a reference is the address of what it is bound to. Equal values would prove
    // less: several of these fields start at 0, so two swapped ones would still compare equal.
    const void* lent;
    const void* field;
  } rows[] = {
      {"possible mode", &v.mPossibleStreamMode, &s.mPossibleStreamMode},
      {"first profile mode", &v.mMariProfileFirstMode, &s.mMariProfileFirstMode},
      {"second profile mode", &v.mMariProfileSecondMode, &s.mMariProfileSecondMode},
      {"HD supported", &v.mHDSupported, &s.mHDSupported},
      {"product id", &v.mProductID, &s.mProductID},
      {"video quality", &v.mVideoQualityType, &s.mVideoQualityType},
      {"live stream profile", &v.mHLSMariProfile, &s.mHLSMariProfile},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.lent, r.field);
  }
  // A start's writes through the lent values are the record's.
  v.mPossibleStreamMode = 1, v.mProductID = 7, v.mHDSupported = true;
  EXPECT_EQ(s.mPossibleStreamMode, 1);
  EXPECT_EQ(s.mProductID, 7);
  EXPECT_TRUE(s.mHDSupported);
}

}  // namespace
}  // namespace UI_Test
