/*
 * Holds remote commands, the categories that group them and the lists of functions a command
 * performs. Texts with several values stay stored as one comma-separated string, which
 * ForEachPiece splits on demand for counting, indexing and matching. Factories hand out an object
 * only once its init step has succeeded, with one reference for the caller. The replaceable name
 * and shortcut are copied under the command's lock and then matched on the copy, while the
 * constant texts are read without it.
 */
#include "RCIL/RemoteCommand.h"

#include <memory>
#include <new>

#include "RCIL/RCILResults.h"

namespace SE_RCIL {
namespace {

// Calls f(piece) for each non-empty piece of text between delimiters, in order, until f returns true;
// true when it did.
template <class F>
bool ForEachPiece(const CSE_UAL_Desc8& text, char delimiter, F&& f) {
  // The delimiter is set on a copy because the caller's text is const.
  CSE_UAL_Desc8 copy(text);
  copy.SetDelimitor(delimiter);
  uint32_t position = 0;
  while (position < copy.Length()) {
    const uint32_t before = position;
    // GetSubString moves position past the piece it returns, and the caller owns that piece. A
    // call that leaves position where it was ends the loop, which would otherwise never finish.
    std::unique_ptr<CSE_UAL_Desc8> piece(copy.GetSubString(position));
    if (position == before) break;  // nothing left
    if (piece && f(*piece)) return true;
  }
  return false;
}

}  // namespace

// ---- CSE_TB_RemoteFunctions

CSE_TB_RemoteFunctions* CSE_TB_RemoteFunctions::GetInstance(const CSE_UAL_Desc8& text) {
  if (text.Length() == 0) return nullptr;
  return SE_MakeInit<CSE_TB_RemoteFunctions>([](CSE_TB_RemoteFunctions* o) { return o->m_text.Length() != 0; }, text)
      .Detach();
}

uint8_t CSE_TB_RemoteFunctions::GetFunctionNameByIndex(uint16_t index, CSE_UAL_Desc8& out) const {
  uint32_t at = 0;
  return ForEachPiece(m_text, kDelimiter, [&](const CSE_UAL_Desc8& piece) {
           // With index 1 and "F_CHUP,F_ENTER", the first piece compares 0 and raises at to 1,
           // then the second matches and is copied to out.
           if (at++ != index) return false;
           out = piece;
           return true;
         })
             ? 1
             : 0;
}

uint16_t CSE_TB_RemoteFunctions::GetFunctionCount() const {
  uint32_t n = 0;
  // Stops at 65535, because a larger count would wrap in the 16-bit result: 65536 names would come
  // out as 0.
  ForEachPiece(m_text, kDelimiter, [&](const CSE_UAL_Desc8&) { return ++n == 0xffffu; });
  return static_cast<uint16_t>(n);
}

// ---- CSE_RemoteCommand

CSE_RemoteCommand* CSE_RemoteCommand::GetInstance(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& shortcut,
                                                  const CSE_UAL_Desc8& icon, const CSE_UAL_Desc8& functions,
                                                  const CSE_UAL_Desc8& nextMenu, uint8_t code) {
  if (name.Length() == 0 || code == 0) return nullptr;
  auto init = [](CSE_RemoteCommand* c) {
    c->m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
    return static_cast<bool>(c->m_lock) && c->m_name.Length() != 0;
  };
  return SE_MakeInit<CSE_RemoteCommand>(init, name, shortcut, icon, functions, nextMenu, code).Detach();
}

CSE_UAL_Desc8 CSE_RemoteCommand::GetName() const {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return m_name;
}

CSE_UAL_Desc8 CSE_RemoteCommand::GetShortCut() const {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return m_shortcut;
}

ISE_TB_RemoteFunctions* CSE_RemoteCommand::GetRemoteFunctions() const {
  // No lock is needed, since m_functions is const.
  return CSE_TB_RemoteFunctions::GetInstance(m_functions);
}

void CSE_RemoteCommand::SetCommandName(const CSE_UAL_Desc8& name) {
  if (name.Length() == 0) return;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  // Writes only while the lock is really held, so that a reader copying the name never meets a
  // half-replaced one.
  if (g) m_name = name;
}

void CSE_RemoteCommand::SetShortcut(const CSE_UAL_Desc8& shortcut) {
  if (shortcut.Length() == 0) return;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (g) m_shortcut = shortcut;
}

bool CSE_RemoteCommand::MatchesListText(const CSE_UAL_Desc8& whole, const CSE_UAL_Desc8& text) {
  // Comparing the whole first lets a text that contains "," match itself: "Guide,Menu" is matched
  // by "Guide,Menu", "Guide" and "Menu", but not by "Gui".
  if (whole == text) return true;
  if (whole.Find(',') < 0) return false;
  return ForEachPiece(whole, ',', [&](const CSE_UAL_Desc8& piece) { return piece == text; });
}

// GetName returns a copy, so the lock is already free while the pieces are compared.
bool CSE_RemoteCommand::NameMatches(const CSE_UAL_Desc8& text) const { return MatchesListText(GetName(), text); }

bool CSE_RemoteCommand::ShortcutMatches(const CSE_UAL_Desc8& text) const {
  return MatchesListText(GetShortCut(), text);
}

bool CSE_RemoteCommand::HasFunction(const CSE_UAL_Desc8& function) const {
  if (function.Length() == 0) return false;
  return ForEachPiece(m_functions, CSE_TB_RemoteFunctions::kDelimiter,
                      [&](const CSE_UAL_Desc8& piece) { return piece == function; });
}

// ---- CSE_RemoteCategory

CSE_RemoteCategory* CSE_RemoteCategory::GetInstance(const CSE_UAL_Desc8& name) {
  if (name.Length() == 0) return nullptr;
  auto init = [](CSE_RemoteCategory* c) {
    c->m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
    return static_cast<bool>(c->m_lock);
  };
  return SE_MakeInit<CSE_RemoteCategory>(init, name).Detach();
}

ISE_RemoteCommand* CSE_RemoteCategory::GetCommandByIndex(uint16_t index) const {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g || index >= m_commands.size()) return nullptr;
  // The temporary reference is detached, which leaves the added count to the caller.
  return SE_Ref<ISE_RemoteCommand>(m_commands[index]).Detach();
}

uint16_t CSE_RemoteCategory::GetCommandCount() const {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return g ? static_cast<uint16_t>(m_commands.size()) : 0;
}

SE::SE_Result CSE_RemoteCategory::AppendCommand(ISE_RemoteCommand* command) {
  if (!command) return SE_RCIL_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return SE_RCIL_FAIL;
  // The list entry takes its own reference and the caller keeps the one it had. Duplicates are not
  // looked for.
  m_commands.emplace_back(command);
  return SE_RCIL_OK;
}

}  // namespace SE_RCIL
