// CSE_PlayerStateMachine: the player's life and start/stop state, changed only by named events through one
// table, and the start's outcome (owed, then reported once).
//
// The state is the player's flag word (SE_PlayerFlag). Its values are what SE_GetFlags answers to the
// analytics helper, to the connected-device facade and to whoever reads the player's flags, so every bit
// keeps its value and meaning. The start/stop bits are independent of each other (a session can be wanted
// while a stop is requested, the stream started and the input loaded, all at once), so a row of the table
// matches a pattern of the word rather than one named state: the bits the event needs set and needs clear.
// An event whose pattern does not match is ignored, as the player ignored it before there was a table. A
// matching event clears and sets its bits in one atomic step and answers the word as it was before.
//
// Once-only markers (input details, line-up and resolution logged) live in the same word, so one read
// answers both, but no event touches them: the analytics code sets and clears them with SE_SetMarkers, or
// through the flag interface the analytics helper is given (SE_SetFlags), which sets or clears whatever mask
// it is handed as it always did; the helper hands it markers only.
//
// Thread-safe: every change is one compare-and-change of the word, and the outcome one compare-and-change
// of its own word. Deciding together with other state (the request table, the event sink) is the caller's
// business, under the caller's lock (the player's connect lock).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// Player flags (SE_GetFlags / SE_SetFlags).
namespace SE_PlayerFlag {
constexpr uint32_t Initialised = 0x1;
constexpr uint32_t SessionWanted = 0x2;
constexpr uint32_t Stopping = 0x4;
constexpr uint32_t StopRequested = 0x8;
constexpr uint32_t StreamStarted = 0x10;
constexpr uint32_t InputLoaded = 0x20;
constexpr uint32_t StreamBusy = 0x40;
constexpr uint32_t StoppedIdle = 0x80;
constexpr uint32_t KeepSession = 0x100;
constexpr uint32_t InputLogged = 0x200;
constexpr uint32_t LineupLogged = 0x400;
constexpr uint32_t UnInitialising = 0x800;
constexpr uint32_t StartInProgress = 0x8000;
constexpr uint32_t ResolutionLogged = 0x20000;
constexpr uint32_t OpenOutstanding = 0x40000;
// The flags each connect road clears when it sets SessionWanted.
constexpr uint32_t ConnectClears = Stopping | StopRequested | StreamStarted | OpenOutstanding;
// The once-only markers of the analytics: not part of the start/stop state.
constexpr uint32_t Markers = InputLogged | LineupLogged | ResolutionLogged;
}  // namespace SE_PlayerFlag

// What happens to the player, in the order a session usually sees it.
enum class SE_PlayerEvent : uint8_t {
  InitialiseBegins,   // Initialize runs (again): the player is no longer being torn down
  Initialised,        // Initialize made everything
  UnInitialise,       // the teardown began
  StartTaken,         // Start got past its busy check
  InputForgotten,     // Start on a device that is not connected: the input is loaded again
  StartBegins,        // a start goes on (on the connected session, or its connect road was taken)
  SessionWanted,      // a connect road was taken
  ConnectRefused,     // the connect road refused at once
  OpenSent,           // the device session's open was asked for
  StartEnded,         // the start's outcome is settled (or the start was let go)
  AutoConnectFailed,  // the connect after a discovery failed
  OpenFailed,         // the open failed while the start was going on
  InputLoaded,        // the current input's configuration arrived
  OpenStepEnded,      // the open's last step (the input's configuration) ended
  StreamStarted,      // the stream started
  StreamRefusedBusy,  // the device refused the stream as busy (the first time)
  StopCalled,         // Stop was called
  StopRequested,      // Stop found a session wanted
  StopPosted,         // Stop handed the stop to the engine thread
  StopPlayer,         // the engine thread stops the player
  StoppedIdle,        // stopped with no stream-stop or close outstanding
  SessionKept,        // the stop keeps the device session open
  SessionLetGo,       // the stop closes the device session
  StreamStopped,      // the stream stopped on a stop that keeps the session
  Closed,             // the device session's close ended
  SessionLost,        // the device session ended under a start
  Count
};

// One row: when the word has every bit of needSet and none of needClear, event clears clear and sets set.
struct SE_PlayerTransition {
  SE_PlayerEvent event;
  uint32_t needSet;
  uint32_t needClear;
  uint32_t clear;
  uint32_t set;
};

// The table, one row per event in the order of SE_PlayerEvent.
namespace SE_PlayerTable {
using namespace SE_PlayerFlag;
using E = SE_PlayerEvent;
inline constexpr std::array<SE_PlayerTransition, static_cast<size_t>(E::Count)> kRows{{
    {E::InitialiseBegins, 0, 0, UnInitialising, 0},
    {E::Initialised, 0, 0, 0, Initialised},
    {E::UnInitialise, 0, 0, 0, UnInitialising},
    {E::StartTaken, 0, 0, StoppedIdle, 0},
    {E::InputForgotten, 0, 0, InputLoaded, 0},
    {E::StartBegins, 0, 0, 0, StartInProgress},
    {E::SessionWanted, 0, 0, ConnectClears, SessionWanted},
    {E::ConnectRefused, 0, 0, SessionWanted, 0},
    {E::OpenSent, 0, 0, 0, OpenOutstanding},
    {E::StartEnded, 0, 0, StartInProgress, 0},
    {E::AutoConnectFailed, 0, 0, SessionWanted | StartInProgress, 0},
    {E::OpenFailed, 0, 0, SessionWanted | Stopping | StreamStarted | InputLoaded | StartInProgress | OpenOutstanding,
     0},
    {E::InputLoaded, 0, 0, 0, InputLoaded},
    {E::OpenStepEnded, 0, 0, OpenOutstanding, 0},
    {E::StreamStarted, 0, 0, StreamBusy, StreamStarted},
    {E::StreamRefusedBusy, 0, StreamBusy, 0, StreamBusy},
    {E::StopCalled, 0, 0, StartInProgress | StoppedIdle | StreamBusy, 0},
    {E::StopRequested, SessionWanted, 0, 0, StopRequested},
    {E::StopPosted, 0, 0, 0, Stopping},
    {E::StopPlayer, 0, 0, StartInProgress, Stopping},
    {E::StoppedIdle, 0, 0, 0, StoppedIdle},
    {E::SessionKept, 0, 0, 0, KeepSession},
    {E::SessionLetGo, 0, 0, KeepSession, 0},
    {E::StreamStopped, 0, 0, Stopping | StopRequested | StreamStarted | OpenOutstanding, 0},
    {E::Closed, 0, 0,
     StopRequested | SessionWanted | Stopping | StreamStarted | InputLoaded | OpenOutstanding | KeepSession, 0},
    {E::SessionLost, 0, 0,
     SessionWanted | Stopping | StopRequested | StreamStarted | InputLoaded | OpenOutstanding | StartInProgress, 0},
}};

constexpr bool RowsInOrder() {
  for (size_t i = 0; i < kRows.size(); ++i) {
    const SE_PlayerTransition& r = kRows[i];
    if (static_cast<size_t>(r.event) != i) return false;
    // No event touches a marker, and a row never both needs and changes a bit in contradictory ways.
    if ((r.clear | r.set | r.needSet | r.needClear) & Markers) return false;
    if ((r.clear & r.set) || (r.needSet & r.needClear)) return false;
  }
  return true;
}
static_assert(RowsInOrder(), "the player's transition table is out of order or touches a marker");
}  // namespace SE_PlayerTable

// The word after event in state word (unchanged when the row does not match); matched tells which.
constexpr uint32_t SE_PlayerNext(uint32_t word, SE_PlayerEvent event, bool* matched = nullptr) {
  const SE_PlayerTransition& r = SE_PlayerTable::kRows[static_cast<size_t>(event)];
  const bool ok = (word & r.needSet) == r.needSet && (word & r.needClear) == 0;
  if (matched) *matched = ok;
  return ok ? ((word & ~r.clear) | r.set) : word;
}

class CSE_PlayerStateMachine {
 public:
  struct SE_FireResult {
    bool applied;     // the row matched and the word changed to its next value
    uint32_t before;  // the word as the event found it
  };

  // Applies event in one atomic step.
  SE_FireResult SE_Fire(SE_PlayerEvent event);

  // The word under mask (SE_GetFlags).
  uint32_t SE_Flags(uint32_t mask) const { return m_word.load() & mask; }
  // Sets (or clears) the markers of mask; other bits of mask are not the markers' and stay as they are.
  void SE_SetMarkers(uint32_t mask, bool set);
  // The flag interface's set or clear of every bit of mask in one atomic step (SE_SetFlags).
  void SE_SetFlags(uint32_t mask, bool set);

  bool SE_Initialised() const { return Has(SE_PlayerFlag::Initialised); }
  bool SE_Closing() const { return Has(SE_PlayerFlag::UnInitialising); }
  bool SE_Stopping() const { return Has(SE_PlayerFlag::Stopping); }
  bool SE_StopRequested() const { return Has(SE_PlayerFlag::StopRequested); }
  bool SE_StreamBusy() const { return Has(SE_PlayerFlag::StreamBusy); }
  bool SE_StoppedIdle() const { return Has(SE_PlayerFlag::StoppedIdle); }
  bool SE_StartInProgress() const { return Has(SE_PlayerFlag::StartInProgress); }
  // A start goes on: a session is wanted and no stop is under way.
  bool SE_ShouldStartProceed() const;
  // A failure is reported: a session is wanted and no stop was asked for.
  bool SE_ErrorReportWanted() const;
  // The start's success is reported: the input is loaded (and, unless connect-only, the stream started) and
  // no stop is under way.
  bool SE_StartReportWanted(bool connectOnly) const;
  // Start is refused as busy: a start is in progress, or a session is wanted while not connected.
  bool SE_StartBusy(bool connected) const;

  // The start's outcome. Owe marks a start accepted; Forget takes that back (a start refused after all);
  // Settle records result when it is owed and tells whether this call did (the caller reports it then).
  void SE_OweOutcome() { m_outcome.store(kOutcomeOwed); }
  void SE_ForgetOutcome();
  bool SE_SettleOutcome(int32_t result);
  // The last start's outcome: kOutcomeNone, kOutcomeOwed or the result reported (0 success).
  int32_t SE_Outcome() const { return m_outcome.load(); }
  static constexpr int32_t kOutcomeNone = -1;
  static constexpr int32_t kOutcomeOwed = -2;

 private:
  bool Has(uint32_t bit) const { return (m_word.load() & bit) != 0; }

  std::atomic<uint32_t> m_word{0};
  std::atomic<int32_t> m_outcome{kOutcomeNone};
};
