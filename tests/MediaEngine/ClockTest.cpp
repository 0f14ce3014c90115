/*
 * Drives a clock component through its commands and through the parameters of its port 0, then
 * checks the offset it reports for a sample time. A query normally gives sample time minus media
 * time, where the media time runs on from the last base, but some states give a fixed 500 or -1000
 * instead. The clock must be prepared and run, and given a base, before it counts. Real ticks pass
 * between calls, so running offsets are checked against bounds, not exact values.
 */
#include <gtest/gtest.h>

#include "ComponentHarness.h"
#include "MediaEngine/Clock.h"
#include "OSAL/Sys.h"

using namespace SE_Test;

namespace {

class ClockFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_clock.Attach(SE_Clock::CreateComponent(&m_events));
    ASSERT_TRUE(m_clock);
    ASSERT_EQ(m_clock->GetPort(0, &m_port), 0);
  }
  void Run() {
    m_clock->HandleCommand(SE_CMD_PREPARE);
    m_clock->HandleCommand(SE_CMD_RUN);
  }
  void SetBase(uint32_t ms) {
    // The base record is four 32-bit words with the base time in the last one; the others are left
    // at 0 here.
    uint32_t rec[4] = {0, 0, 0, ms};
    ASSERT_EQ(m_port->SetParameter(SE_ME_CLOCK_SET_BASE, sizeof(rec), rec), 0);
  }
  void Set(SE_ME_TypeIndexE id, uint8_t byte) { ASSERT_EQ(m_port->SetParameter(id, 1, &byte), 0); }
  // One structure serves both ways: the sample time goes in, and the offset, media time, base and
  // start tick come back.
  SE_ME_MediaClockType Query(uint32_t sampleTime) {
    SE_ME_MediaClockType r;
    r.sampleTime = sampleTime;
    EXPECT_EQ(m_port->GetParameter(SE_ME_CLOCK_MEDIA_TIME, sizeof(r), &r), 0);
    return r;
  }
  SE_Clock* Clock() { return static_cast<SE_Clock*>(m_clock.Get()); }

  ComponentHarness m_events;  // only its event recording is used
  SE_Ref<ISE_Component> m_clock;
  ISE_Port* m_port = nullptr;
};

TEST_F(ClockFixture, SpecialOffsetTable) {
  struct Case {
    const char* name;
    bool run;
    bool base;
    uint8_t frozen;    // 2: leave as it is
    uint8_t disabled;
    int32_t hold;
    int32_t expected;
  };
  // Disabling or a hold count above zero gives -1000, and disabling wins over a freeze. Otherwise
  // a clock that is not running, has no base yet or is frozen gives 500. A count below zero does
  // not hold the clock, so the last case gives the frozen-like 500 too.
  const Case cases[] = {
      {"before the first base", true, false, 2, 0, 0, 500},
      {"not running", false, true, 2, 0, 0, 500},
      {"frozen", true, true, 1, 0, 0, 500},
      {"disabled wins over everything", true, true, 1, 1, 1, -1000},
      {"disabled while running", true, true, 0, 1, 0, -1000},
      {"held once", true, true, 0, 0, 1, -1000},
      {"held below zero", true, true, 0, 0, -1, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Makes a fresh clock for each case, so that a freeze, a hold or a base from the case before
    // cannot leak in.
    SetUp();
    if (c.run) Run();
    if (c.base) SetBase(10000);
    if (c.frozen != 2) Set(SE_ME_CLOCK_FREEZE, c.frozen);
    Set(SE_ME_CLOCK_DISABLE, c.disabled);
    for (int32_t i = 0; i < c.hold; ++i) m_port->SetParameter(SE_ME_CLOCK_HOLD, 0, nullptr);
    for (int32_t i = 0; i > c.hold; --i) m_port->SetParameter(SE_ME_CLOCK_UNHOLD, 0, nullptr);
    EXPECT_EQ(Query(10000).offset, c.expected);
  }
}

TEST_F(ClockFixture, OffsetIsSampleTimeMinusMediaTime) {
  Run();
  SetBase(50000);
  // The media time runs on from the base with the tick; read it back and place samples around it.
  SE_ME_MediaClockType now = Query(0);
  ASSERT_GE(now.currentMediaTime, 50000u);
  EXPECT_EQ(now.sampleTime, 0u);  // comes back as 0
  EXPECT_EQ(now.baseMediaTime, 50000u);
  EXPECT_EQ(now.unused, 0u);
  // Ticks move between the two reads, so allow the clock to advance by a bounded amount meanwhile.
  auto early = Query(now.currentMediaTime + 30 + 0);
  // If k ms pass between the reads, the offset is 30 - k: at most 30, and with up to 5000 ms
  // allowed, at least -4970. The late sample gives -60 - k in the same way.
  EXPECT_LE(early.offset, 30);
  EXPECT_GE(early.offset, 30 - 5000);
  const uint32_t t = Query(0).currentMediaTime;
  auto late = Query(t - 60);
  EXPECT_LE(late.offset, -60);
}

TEST_F(ClockFixture, FrozenClockReportsItsBaseAndHoldsTheMediaTime) {
  Run();
  SetBase(7000);
  Set(SE_ME_CLOCK_FREEZE, 1);
  auto r = Query(7000);
  EXPECT_EQ(r.offset, 500);
  EXPECT_EQ(r.currentMediaTime, 7000u);
  // A new base while frozen does not unfreeze a started clock.
  SetBase(8000);
  EXPECT_EQ(Query(8000).offset, 500);
  Set(SE_ME_CLOCK_FREEZE, 0);
  // The media time is now at least the base of 8000, so the difference cannot be positive; the
  // fixed 500 would fail here.
  EXPECT_LE(Query(8000).offset, 0);
}

TEST_F(ClockFixture, FlushStopsTheClockUntilTheNextBase) {
  Run();
  SetBase(1000);
  m_port->SetParameter(SE_ME_CLOCK_HOLD, 0, nullptr);
  ASSERT_EQ(Clock()->HoldCount(), 1);
  ASSERT_EQ(m_clock->HandleCommand(SE_CMD_FLUSH), 0);
  EXPECT_EQ(Clock()->HoldCount(), 0);
  EXPECT_EQ(m_clock->GetState(), SE_STATE_RUNNING);  // state unchanged
  EXPECT_EQ(Query(1000).offset, 500);                // not started
  // Read before the new base is set, so a start tick at or after it shows that the clock was
  // restarted.
  const uint32_t before = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  SetBase(2000);  // restarts and unfreezes
  auto r = Query(2000);
  EXPECT_LE(r.offset, 0);
  EXPECT_GE(r.startTick, before);
  EXPECT_TRUE(m_events.WaitEvent(SE_EVT_COMMAND_DONE, SE_CMD_FLUSH));
}

TEST_F(ClockFixture, CommandsAndTheirEvents) {
  struct Case {
    SE_ME_Command command;
    int32_t state;  // after the command
    bool event;
  };
  // One clock goes through the cases in order, so each state builds on the one before: stop and
  // flush both leave the 3 set by pause. Stop is the one command here that reports no event.
  const Case cases[] = {{SE_CMD_PREPARE, 1, true}, {SE_CMD_RUN, 2, true},  {SE_CMD_PAUSE, 3, true},
                        {SE_CMD_STOP, 3, false},   {SE_CMD_FLUSH, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    m_events.ClearEvents();
    EXPECT_EQ(m_clock->HandleCommand(c.command), 0);
    EXPECT_EQ(m_clock->GetState(), c.state);
    EXPECT_EQ(m_events.EventCount(SE_EVT_COMMAND_DONE), c.event ? 1u : 0u);
  }
}

TEST_F(ClockFixture, PortsAndParameters) {
  ISE_Port* p = nullptr;
  EXPECT_EQ(m_clock->GetPort(2, &p), SE::SE_ME_FAIL);
  ISE_Port* p1 = nullptr;
  ASSERT_EQ(m_clock->GetPort(1, &p1), 0);
  EXPECT_NE(p1, m_port);
  // Filled with non-zero values first, so a sum of 0 shows that the call cleared the fields.
  SE_ME_BufferReqts r{9, 9, 9, 1, 1};
  EXPECT_EQ(m_port->GetParameter(SE_ME_BUFFER_REQTS, sizeof(r), &r), 0);
  EXPECT_EQ(r.count + r.size + r.headerSize + r.allocateHere, 0u);
  EXPECT_EQ(m_port->AllocateBuffer(), 0);  // nothing to negotiate on a clock link
  EXPECT_EQ(m_port->SetParameter(SE_ME_CLOCK_SET_BASE, 16, nullptr), SE::SE_ME_FAIL);
  EXPECT_EQ(m_port->SetParameter(SE_ME_DATA_BUFFER, 0, nullptr), SE::SE_ME_FAIL);
}

}  // namespace
