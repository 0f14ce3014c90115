// The view-command numbers and their range.
#include "ViewManager/ViewCommands.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(EUICommand, NumbersOfTheGroups) {
  struct Case {
    EUICommand command;
    int32_t number;
  };
  const Case cases[] = {
      {EConnectViewCancelCmd, 1},         {EHelpViewCloseCmd, 32},           {EGestureViewCloseCmd, 33},
      {EStreamingBarOptionsCmd, 42},      {EStreamingBarVideoQualityCmd, 45}, {EStreamingViewNaturalSizeCmd, 53},
      {EHomeChannelViewReturnCmd, 54},    {EHomeChannelViewSetCmd, 55},      {EOptionsBarBackCmd, 56},
      {EAskPasswordViewCancelCmd, 79},    {EEulaViewAcceptCmd, 80},          {EVideoQualityScreenReturnCmd, 83},
      {ERemoteBarCloseCmd, 84},           {EDVRBarTouchOutsideCmd, 87},      {EOSDViewRecordCmd, 88},
      {EOSDViewSelectCmd, 93},            {EOSDViewCursorUpCmd, 94},         {EOSDViewPageDownCmd, 99},
      {ERemoteBarTouchOutsideCmd, 105},   {EEPGViewCloseCmd, 106},           {ELaunchEPGCmd, 116},
      {EConnectionLostCmd, 117},          {EChangeVideoQualityViewHelpCmd, 121}, {ECommitDataCmd, 122},
      {EViVavidUserActionCmd, 123},       {ELogEventCmd, 132},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(static_cast<int32_t>(c.command), c.number);
    EXPECT_TRUE(UIIsCommandInRange(c.command));
  }
}

TEST(EUICommand, RangeRule) {
  struct Case {
    int32_t number;
    bool inRange;
  };
  const Case cases[] = {{0, false},  {-1, false}, {INT32_MIN, false}, {1, true},    {42, true},        {43, false},
                        {44, false}, {45, true},  {132, true},        {133, false}, {INT32_MAX, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(UIIsCommandInRange(c.number), c.inRange);
  }
  int32_t count = 0;
  for (int32_t n = -5; n <= 140; ++n) count += UIIsCommandInRange(n) ? 1 : 0;
  EXPECT_EQ(count, 130);
  EXPECT_EQ(kUIFirstCommand, 1);
  EXPECT_EQ(kUILastCommand, 132);
}

}  // namespace
