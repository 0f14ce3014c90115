// The player's state machine on its own: every row of its table, the events it ignores, the queries the
// player asks it, the markers beside the state, the start's outcome, and a stop racing the start's
// completion on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "Player/PlayerStateMachine.h"

namespace {

using namespace SE_PlayerFlag;
using E = SE_PlayerEvent;

// Brings a fresh machine to word through events only. A stop asked for is kept when the session wanted goes
// (an open failing during a stop leaves it so), so StopRequested without SessionWanted is reached that way.
void Reach(CSE_PlayerStateMachine& m, uint32_t word) {
  if (word & StopRequested) {
    m.SE_Fire(E::SessionWanted);
    m.SE_Fire(E::StopRequested);
    if (!(word & SessionWanted)) m.SE_Fire(E::ConnectRefused);
  } else if (word & SessionWanted) {
    m.SE_Fire(E::SessionWanted);
  }
  // Each of these only sets its bit.
  const std::pair<uint32_t, E> setters[] = {
      {Initialised, E::Initialised},       {UnInitialising, E::UnInitialise}, {StartInProgress, E::StartBegins},
      {OpenOutstanding, E::OpenSent},      {InputLoaded, E::InputLoaded},     {StreamStarted, E::StreamStarted},
      {StreamBusy, E::StreamRefusedBusy},  {Stopping, E::StopPosted},         {StoppedIdle, E::StoppedIdle},
      {KeepSession, E::SessionKept},
  };
  for (const auto& [bit, event] : setters)
    if (word & bit) m.SE_Fire(event);
  m.SE_SetMarkers(word & Markers, true);
  ASSERT_EQ(m.SE_Flags(0xffffffffu), word);
}

struct Row {
  uint32_t from;
  E event;
  uint32_t to;
  bool applied;
};

TEST(PlayerStateMachine, EveryRowOfTheTable) {
  constexpr uint32_t kAll = Initialised | SessionWanted | Stopping | StopRequested | StreamStarted | InputLoaded |
                            StreamBusy | StoppedIdle | KeepSession | UnInitialising | StartInProgress |
                            OpenOutstanding;
  constexpr uint32_t kStarted = Initialised | SessionWanted | InputLoaded | StreamStarted;
  const Row rows[] = {
      // life
      {UnInitialising | Initialised, E::InitialiseBegins, Initialised, true},
      {0, E::Initialised, Initialised, true},
      {Initialised | SessionWanted, E::UnInitialise, Initialised | SessionWanted | UnInitialising, true},
      // a start
      {Initialised | StoppedIdle | StreamBusy, E::StartTaken, Initialised | StreamBusy, true},
      {Initialised | InputLoaded | StoppedIdle, E::InputForgotten, Initialised | StoppedIdle, true},
      {Initialised | SessionWanted, E::StartBegins, Initialised | SessionWanted | StartInProgress, true},
      // a connect road wants a session and forgets the last session's stop, stream and open
      {Initialised | Stopping | StopRequested | StreamStarted | OpenOutstanding | InputLoaded | StreamBusy |
           KeepSession,
       E::SessionWanted, Initialised | SessionWanted | InputLoaded | StreamBusy | KeepSession, true},
      {Initialised | SessionWanted | InputLoaded, E::ConnectRefused, Initialised | InputLoaded, true},
      {Initialised | SessionWanted, E::OpenSent, Initialised | SessionWanted | OpenOutstanding, true},
      {kStarted | StartInProgress, E::StartEnded, kStarted, true},
      {Initialised | SessionWanted | StartInProgress | OpenOutstanding, E::AutoConnectFailed,
       Initialised | OpenOutstanding, true},
      {kAll, E::OpenFailed, Initialised | StopRequested | StreamBusy | StoppedIdle | KeepSession | UnInitialising,
       true},
      {Initialised | SessionWanted, E::InputLoaded, Initialised | SessionWanted | InputLoaded, true},
      {Initialised | SessionWanted | OpenOutstanding, E::OpenStepEnded, Initialised | SessionWanted, true},
      {Initialised | SessionWanted | StreamBusy, E::StreamStarted, Initialised | SessionWanted | StreamStarted, true},
      {Initialised | SessionWanted, E::StreamRefusedBusy, Initialised | SessionWanted | StreamBusy, true},
      // a stop
      {kStarted | StartInProgress | StoppedIdle | StreamBusy, E::StopCalled, kStarted, true},
      {kStarted, E::StopRequested, kStarted | StopRequested, true},
      {kStarted | StopRequested, E::StopPosted, kStarted | StopRequested | Stopping, true},
      {kStarted | StartInProgress, E::StopPlayer, kStarted | Stopping, true},
      {Initialised | Stopping, E::StoppedIdle, Initialised | Stopping | StoppedIdle, true},
      {kStarted | Stopping, E::SessionKept, kStarted | Stopping | KeepSession, true},
      {kStarted | Stopping | KeepSession, E::SessionLetGo, kStarted | Stopping, true},
      {kStarted | Stopping | StopRequested | OpenOutstanding | KeepSession, E::StreamStopped,
       Initialised | SessionWanted | InputLoaded | KeepSession, true},
      {kAll, E::Closed, Initialised | StreamBusy | StoppedIdle | UnInitialising | StartInProgress, true},
      {kAll, E::SessionLost, Initialised | StreamBusy | StoppedIdle | KeepSession | UnInitialising, true},
      // ignored: no stop without a session wanted (Stop fails), the busy refusal only once
      {Initialised | StreamStarted, E::StopRequested, Initialised | StreamStarted, false},
      {0, E::StopRequested, 0, false},
      {Initialised | SessionWanted | StreamBusy, E::StreamRefusedBusy, Initialised | SessionWanted | StreamBusy,
       false},
  };
  bool seen[static_cast<size_t>(E::Count)] = {};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "event " << static_cast<int>(row.event) << " from 0x" << std::hex
                                    << row.from);
    seen[static_cast<size_t>(row.event)] = true;
    for (uint32_t markers : {0u, Markers}) {
      CSE_PlayerStateMachine m;
      Reach(m, row.from | markers);
      const CSE_PlayerStateMachine::SE_FireResult r = m.SE_Fire(row.event);
      EXPECT_EQ(r.applied, row.applied);
      EXPECT_EQ(r.before, row.from | markers);
      // The markers stay as they were whatever the event.
      EXPECT_EQ(m.SE_Flags(0xffffffffu), row.to | markers);
      bool matched = !row.applied;
      EXPECT_EQ(SE_PlayerNext(row.from | markers, row.event, &matched), row.to | markers);
      EXPECT_EQ(matched, row.applied);
    }
  }
  for (size_t i = 0; i < static_cast<size_t>(E::Count); ++i) EXPECT_TRUE(seen[i]) << "no row for event " << i;
}

// A session from its start to its close, the word after each event.
TEST(PlayerStateMachine, ASessionFromStartToClose) {
  const std::pair<E, uint32_t> steps[] = {
      {E::Initialised, Initialised},
      {E::StartTaken, Initialised},
      {E::InputForgotten, Initialised},
      {E::SessionWanted, Initialised | SessionWanted},
      {E::StartBegins, Initialised | SessionWanted | StartInProgress},
      {E::OpenSent, Initialised | SessionWanted | StartInProgress | OpenOutstanding},
      {E::InputLoaded, Initialised | SessionWanted | StartInProgress | OpenOutstanding | InputLoaded},
      {E::OpenStepEnded, Initialised | SessionWanted | StartInProgress | InputLoaded},
      {E::StreamStarted, Initialised | SessionWanted | StartInProgress | InputLoaded | StreamStarted},
      {E::StartEnded, Initialised | SessionWanted | InputLoaded | StreamStarted},
      {E::StopCalled, Initialised | SessionWanted | InputLoaded | StreamStarted},
      {E::StopRequested, Initialised | SessionWanted | InputLoaded | StreamStarted | StopRequested},
      {E::StopPosted, Initialised | SessionWanted | InputLoaded | StreamStarted | StopRequested | Stopping},
      {E::StopPlayer, Initialised | SessionWanted | InputLoaded | StreamStarted | StopRequested | Stopping},
      {E::StoppedIdle,
       Initialised | SessionWanted | InputLoaded | StreamStarted | StopRequested | Stopping | StoppedIdle},
      {E::SessionLetGo,
       Initialised | SessionWanted | InputLoaded | StreamStarted | StopRequested | Stopping | StoppedIdle},
      {E::Closed, Initialised | StoppedIdle},
      {E::StopRequested, Initialised | StoppedIdle},  // ignored: nothing wanted any more
      {E::UnInitialise, Initialised | StoppedIdle | UnInitialising},
  };
  CSE_PlayerStateMachine m;
  for (const auto& [event, word] : steps) {
    m.SE_Fire(event);
    EXPECT_EQ(m.SE_Flags(0xffffffffu), word) << "after event " << static_cast<int>(event);
  }
}

TEST(PlayerStateMachine, Queries) {
  struct QueryRow {
    uint32_t word;
    bool proceed;       // SE_ShouldStartProceed
    bool errorReport;   // SE_ErrorReportWanted
    bool startReport;   // SE_StartReportWanted(false)
    bool connectOnly;   // SE_StartReportWanted(true)
    bool busyOffline;   // SE_StartBusy(false)
    bool busyOnline;    // SE_StartBusy(true)
  };
  const QueryRow rows[] = {
      {0, false, false, false, false, false, false},
      {SessionWanted, true, true, false, false, true, false},
      {SessionWanted | Stopping, false, true, false, false, true, false},
      {SessionWanted | StopRequested, true, false, false, false, true, false},
      {SessionWanted | InputLoaded, true, true, false, true, true, false},
      {SessionWanted | InputLoaded | StreamStarted, true, true, true, true, true, false},
      {SessionWanted | InputLoaded | StreamStarted | Stopping, false, true, false, false, true, false},
      {InputLoaded | StreamStarted, false, false, true, true, false, false},
      {StreamStarted, false, false, false, false, false, false},
      {StartInProgress, false, false, false, false, true, true},
      {SessionWanted | StartInProgress, true, true, false, false, true, true},
  };
  for (const QueryRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << row.word);
    CSE_PlayerStateMachine m;
    Reach(m, row.word);
    EXPECT_EQ(m.SE_ShouldStartProceed(), row.proceed);
    EXPECT_EQ(m.SE_ErrorReportWanted(), row.errorReport);
    EXPECT_EQ(m.SE_StartReportWanted(false), row.startReport);
    EXPECT_EQ(m.SE_StartReportWanted(true), row.connectOnly);
    EXPECT_EQ(m.SE_StartBusy(false), row.busyOffline);
    EXPECT_EQ(m.SE_StartBusy(true), row.busyOnline);
    EXPECT_EQ(m.SE_Stopping(), (row.word & Stopping) != 0);
    EXPECT_EQ(m.SE_StopRequested(), (row.word & StopRequested) != 0);
    EXPECT_EQ(m.SE_StartInProgress(), (row.word & StartInProgress) != 0);
  }
}

TEST(PlayerStateMachine, MarkersLeaveTheStateAlone) {
  CSE_PlayerStateMachine m;
  Reach(m, Initialised | SessionWanted | Stopping);
  // The analytics clear and set their markers with any mask; the state's bits in it are not touched.
  m.SE_SetMarkers(0xffffffffu, true);
  EXPECT_EQ(m.SE_Flags(0xffffffffu), Initialised | SessionWanted | Stopping | Markers);
  m.SE_SetMarkers(ResolutionLogged | InputLogged | LineupLogged | SessionWanted, false);
  EXPECT_EQ(m.SE_Flags(0xffffffffu), Initialised | SessionWanted | Stopping);
  m.SE_SetMarkers(ResolutionLogged, true);
  EXPECT_EQ(m.SE_Flags(ResolutionLogged | InputLogged), ResolutionLogged);
}

// The flag interface (SE_SetFlags) sets and clears exactly the mask it is handed, whatever its bits.
TEST(PlayerStateMachine, TheFlagInterfaceSetsAndClearsItsMask) {
  const std::tuple<uint32_t, uint32_t, bool, uint32_t> rows[] = {
      {Initialised | SessionWanted, ResolutionLogged | InputLogged | LineupLogged, true,
       Initialised | SessionWanted | Markers},
      {Initialised | SessionWanted | Markers, ResolutionLogged | InputLogged | LineupLogged, false,
       Initialised | SessionWanted},
      {Initialised | SessionWanted | Stopping | KeepSession, KeepSession, false,
       Initialised | SessionWanted | Stopping},
      {Initialised, KeepSession, true, Initialised | KeepSession},
  };
  for (const auto& [from, mask, set, to] : rows) {
    CSE_PlayerStateMachine m;
    Reach(m, from);
    m.SE_SetFlags(mask, set);
    EXPECT_EQ(m.SE_Flags(0xffffffffu), to) << std::hex << from << " " << mask;
  }
}

TEST(PlayerStateMachine, OutcomeIsSettledOnce) {
  using M = CSE_PlayerStateMachine;
  M m;
  EXPECT_EQ(m.SE_Outcome(), M::kOutcomeNone);
  EXPECT_FALSE(m.SE_SettleOutcome(0));  // nothing owed
  m.SE_OweOutcome();
  EXPECT_EQ(m.SE_Outcome(), M::kOutcomeOwed);
  EXPECT_TRUE(m.SE_SettleOutcome(5));
  EXPECT_FALSE(m.SE_SettleOutcome(0));
  EXPECT_EQ(m.SE_Outcome(), 5);
  m.SE_ForgetOutcome();  // reported outcomes are not forgotten
  EXPECT_EQ(m.SE_Outcome(), 5);
  m.SE_OweOutcome();
  m.SE_ForgetOutcome();
  EXPECT_EQ(m.SE_Outcome(), M::kOutcomeNone);
  EXPECT_FALSE(m.SE_SettleOutcome(0));
}

// Stop (on the user interface's thread) and the stream's start completing (on the engine thread) race under
// the connect lock: the completion decides to report the start and ends it in one step under the lock, so
// either it reported and the stop found no start in progress, or the stop came first and nothing was
// reported. The report itself is made after the lock and is made once.
TEST(PlayerStateMachine, StopRacingTheStartsCompletionDecidesOnce) {
  constexpr int kRounds = 2000;
  int reported = 0;
  int stoppedFirst = 0;
  for (int round = 0; round < kRounds; ++round) {
    CSE_PlayerStateMachine m;
    Reach(m, Initialised | SessionWanted | InputLoaded);
    m.SE_Fire(E::StartBegins);
    m.SE_OweOutcome();
    std::mutex connectLock;
    uint32_t stopFound = 0;
    bool stopPosted = false;
    int reports = 0;
    std::thread stopper([&] {
      std::lock_guard<std::mutex> g(connectLock);
      stopFound = m.SE_Fire(E::StopCalled).before;
      const CSE_PlayerStateMachine::SE_FireResult asked = m.SE_Fire(E::StopRequested);
      if (asked.applied && !(asked.before & Stopping)) {
        m.SE_Fire(E::StopPosted);
        stopPosted = true;
      }
    });
    std::thread engine([&] {
      m.SE_Fire(E::StreamStarted);
      bool report = false;
      {
        std::lock_guard<std::mutex> g(connectLock);
        if (m.SE_StartReportWanted(false)) {
          m.SE_Fire(E::StartEnded);
          report = true;
        }
      }
      if (report && m.SE_SettleOutcome(0)) ++reports;
      // A failure road after it (the stop's stream stop failing) finds the outcome settled or unwanted.
      if (m.SE_ErrorReportWanted() && m.SE_SettleOutcome(1)) ++reports;
    });
    stopper.join();
    engine.join();
    ASSERT_TRUE(stopPosted);
    ASSERT_LE(reports, 1);
    // Reported exactly when the stop found the start ended; not reported exactly when it found it going on.
    ASSERT_EQ(reports == 1, (stopFound & StartInProgress) == 0) << "round " << round;
    ASSERT_EQ(m.SE_Outcome(), reports == 1 ? 0 : CSE_PlayerStateMachine::kOutcomeOwed);
    EXPECT_EQ(m.SE_Flags(StartInProgress | Stopping | StopRequested), Stopping | StopRequested);
    reported += reports;
    stoppedFirst += 1 - reports;
  }
  EXPECT_EQ(reported + stoppedFirst, kRounds);
}

// Several roads settle one start at once (a failure of the stream and the session's end): one wins.
TEST(PlayerStateMachine, ConcurrentRoadsSettleOneOutcome) {
  constexpr int kRounds = 500;
  constexpr int kRoads = 4;
  for (int round = 0; round < kRounds; ++round) {
    CSE_PlayerStateMachine m;
    m.SE_OweOutcome();
    std::atomic<int> wins{0};
    std::vector<std::thread> roads;
    for (int i = 0; i < kRoads; ++i)
      roads.emplace_back([&, i] {
        if (m.SE_SettleOutcome(i + 1)) wins.fetch_add(1);
      });
    for (std::thread& t : roads) t.join();
    ASSERT_EQ(wins.load(), 1) << "round " << round;
    ASSERT_GE(m.SE_Outcome(), 1);
    ASSERT_LE(m.SE_Outcome(), kRoads);
  }
}

// Events fired from many threads at once each apply whole: bits that no event of the burst clears stay,
// and none is lost between two threads' compare-and-change.
TEST(PlayerStateMachine, BurstsOfEventsApplyWhole) {
  CSE_PlayerStateMachine m;
  Reach(m, Initialised);
  constexpr int kPerThread = 5000;
  std::thread a([&] {
    for (int i = 0; i < kPerThread; ++i) {
      m.SE_Fire(E::OpenSent);
      m.SE_Fire(E::OpenStepEnded);
    }
    m.SE_Fire(E::OpenSent);
  });
  std::thread b([&] {
    for (int i = 0; i < kPerThread; ++i) {
      m.SE_Fire(E::StoppedIdle);
      m.SE_Fire(E::StartTaken);
    }
    m.SE_Fire(E::StoppedIdle);
  });
  std::thread c([&] {
    for (int i = 0; i < kPerThread; ++i) m.SE_SetMarkers(InputLogged, (i & 1) == 0);
    m.SE_SetMarkers(InputLogged, true);
  });
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(m.SE_Flags(0xffffffffu), Initialised | OpenOutstanding | StoppedIdle | InputLogged);
}

}  // namespace
