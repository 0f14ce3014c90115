// The player's state machine: the table applied in one compare-and-change, the queries and the outcome.
#include "Player/PlayerStateMachine.h"

using namespace SE_PlayerFlag;

CSE_PlayerStateMachine::SE_FireResult CSE_PlayerStateMachine::SE_Fire(SE_PlayerEvent event) {
  uint32_t word = m_word.load();
  for (;;) {
    bool matched = false;
    const uint32_t next = SE_PlayerNext(word, event, &matched);
    if (!matched) return {false, word};
    // A failed exchange reloads word, so the row is matched again against what another thread just
    // wrote. An event that changes no bit still counts as applied.
    if (m_word.compare_exchange_weak(word, next)) return {true, word};
  }
}

void CSE_PlayerStateMachine::SE_SetMarkers(uint32_t mask, bool set) {
  // A mask of 0x202 is cut to 0x200 here, so SessionWanted cannot be changed this way.
  const uint32_t markers = mask & Markers;
  if (set)
    m_word.fetch_or(markers);
  else
    m_word.fetch_and(~markers);
}

void CSE_PlayerStateMachine::SE_SetFlags(uint32_t mask, bool set) {
  if (set)
    m_word.fetch_or(mask);
  else
    m_word.fetch_and(~mask);
}

bool CSE_PlayerStateMachine::SE_ShouldStartProceed() const {
  const uint32_t f = m_word.load();
  return (f & SessionWanted) && !(f & Stopping);
}

bool CSE_PlayerStateMachine::SE_ErrorReportWanted() const {
  const uint32_t f = m_word.load();
  // Stop sets StopRequested before Stopping, so failures go quiet while SE_ShouldStartProceed may
  // still answer true.
  return (f & SessionWanted) && !(f & StopRequested);
}

bool CSE_PlayerStateMachine::SE_StartReportWanted(bool connectOnly) const {
  const uint32_t f = m_word.load();
  if (connectOnly) return !(f & Stopping) && (f & InputLoaded);
  return (f & InputLoaded) && (f & StreamStarted) && !(f & Stopping);
}

bool CSE_PlayerStateMachine::SE_StartBusy(bool connected) const {
  const uint32_t f = m_word.load();
  // A wanted session that is already connected is not busy, which lets Start reuse it.
  return (f & StartInProgress) || ((f & SessionWanted) && !connected);
}

void CSE_PlayerStateMachine::SE_ForgetOutcome() {
  int32_t owed = kOutcomeOwed;
  // A result already settled stays, since only the owed value is replaced.
  m_outcome.compare_exchange_strong(owed, kOutcomeNone);
}

bool CSE_PlayerStateMachine::SE_SettleOutcome(int32_t result) {
  int32_t owed = kOutcomeOwed;
  // Of two racing calls only one finds -2 and gets true; result must not itself be -2, or the
  // outcome would stay owed.
  return m_outcome.compare_exchange_strong(owed, result);
}
