// The view-command numbers, their range, their groups, and the check each group's command table makes.
#include "ViewManager/ViewCommands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Pins the command numbers and the functions built on them. The valid numbers run from 1 to 132
// with a hole at 43 and 44; UIIsCommandInRange answers for that range, UICommandGroupOf splits it
// into four groups, and UIHasOneRowPerCommand uses a group to judge a command table. The tests tie
// these together: the group sizes 38, 70, 11 and 11 add up to the 130 numbers that the range test
// counts.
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
  // The numbers are compared as literals, so a command inserted in the middle of the enumeration,
  // which would shift the ones after it, fails here.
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
  // Scanning past both ends finds holes that the single rows would miss: 132 numbers less 43 and
  // 44 leave 130.
  for (int32_t n = -5; n <= 140; ++n) count += UIIsCommandInRange(n) ? 1 : 0;
  EXPECT_EQ(count, 130);
  EXPECT_EQ(kUIFirstCommand, 1);
  EXPECT_EQ(kUILastCommand, 132);
}

TEST(EUICommand, Groups) {
  using G = EUICommandGroup;
  struct Case {
    int32_t number;
    G group;
  };
  // Each group's first and last numbers, and the numbers around them.
  const Case cases[] = {
      {INT32_MIN, G::None},        {-1, G::None},          {0, G::None},           {1, G::Account},
      {32, G::Account},            {33, G::Streaming},     {42, G::Streaming},     {43, G::None},
      {44, G::None},               {45, G::Streaming},     {53, G::Streaming},     {54, G::Account},
      {55, G::Account},            {56, G::Streaming},     {79, G::Streaming},     {80, G::Account},
      {83, G::Account},            {84, G::Streaming},     {105, G::Streaming},    {106, G::Guide},
      {116, G::Guide},             {117, G::Streaming},    {121, G::Streaming},    {122, G::ViVavidSharing},
      {132, G::ViVavidSharing},    {133, G::None},         {INT32_MAX, G::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(UICommandGroupOf(c.number), c.group);
    // Both functions must draw the same border: a number has no group exactly when it is out of
    // range.
    EXPECT_EQ(UICommandGroupOf(c.number) != G::None, UIIsCommandInRange(c.number));
  }
  std::map<G, int32_t> sizes;
  // The sizes catch a wrong number inside a run, where the rows above do not look. Account, for
  // example, is 1 to 32, 54 to 55 and 80 to 83: 32 + 2 + 4 = 38.
  for (int32_t n = -5; n <= 140; ++n) ++sizes[UICommandGroupOf(n)];
  EXPECT_EQ(sizes[G::Account], 38);
  EXPECT_EQ(sizes[G::Streaming], 70);
  EXPECT_EQ(sizes[G::Guide], 11);
  EXPECT_EQ(sizes[G::ViVavidSharing], 11);
}

// The tables' check: every command of the group exactly once and nothing else.
TEST(EUICommand, OneRowPerCommandOfTheGroup) {
  using G = EUICommandGroup;
  struct Row {
    int32_t command;
  };
  constexpr Row complete[] = {{122}, {123}, {124}, {125}, {126}, {127}, {128}, {129}, {130}, {131}, {132}};
  // The check must stay usable in a constant expression, so that a table can be verified while
  // compiling.
  static_assert(UIHasOneRowPerCommand(complete, G::ViVavidSharing));
  constexpr Row shuffled[] = {{132}, {122}, {131}, {123}, {130}, {124}, {129}, {125}, {128}, {126}, {127}};
  // Number 131 is left out.
  constexpr Row missing[] = {{122}, {123}, {124}, {125}, {126}, {127}, {128}, {129}, {130}, {132}};
  // All eleven commands are present and 127 comes a second time, so looking only for absent
  // commands would not be enough.
  constexpr Row twice[] = {{122}, {123}, {124}, {125}, {126}, {127}, {128}, {129}, {130}, {131}, {132}, {127}};
  // The extra 116 is a valid command, but it belongs to the Guide group.
  constexpr Row foreign[] = {{122}, {123}, {124}, {125}, {126}, {127}, {128}, {129}, {130}, {131}, {132}, {116}};
  constexpr Row notACommand[] = {{122}, {123}, {124}, {125}, {126}, {127}, {128}, {129}, {130}, {131}, {132}, {133}};
  EXPECT_TRUE(UIHasOneRowPerCommand(complete, G::ViVavidSharing));
  EXPECT_TRUE(UIHasOneRowPerCommand(shuffled, G::ViVavidSharing));
  EXPECT_FALSE(UIHasOneRowPerCommand(complete, G::Guide));
  // A group without commands does not accept a table that has rows of another group.
  EXPECT_FALSE(UIHasOneRowPerCommand(complete, G::None));
  EXPECT_FALSE(UIHasOneRowPerCommand(missing, G::ViVavidSharing));
  EXPECT_FALSE(UIHasOneRowPerCommand(twice, G::ViVavidSharing));
  EXPECT_FALSE(UIHasOneRowPerCommand(foreign, G::ViVavidSharing));
  EXPECT_FALSE(UIHasOneRowPerCommand(notACommand, G::ViVavidSharing));
}

}  // namespace
