// The remote's keys that the D-pad tab's buttons and the window's keyboard press, one row a key, read left to
// right as a press travels: the window's key (None for a key the keyboard does not have), the view command
// its button or key sends, the remote's function name, and the switch of the D-pad's visibility record that
// shows its button (none for select, whose button always shows). The connected device's remote control
// answers the infrared code of a function name from its loaded key map (the engine's own table).
//
// The window's keys (AppWindow), the D-pad's sending (NUIStreamingController::handleDPadTabCmd) and the filling of
// the visibility record (NUIRemoteController::populateOSDViewVisibilityData) all read this one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "Remote/NUIOSDViewVisibility.h"
#include "ViewManager/ViewCommands.h"
#include "platform/sdl/KeyCommand.h"

struct NUIRemoteKey {
  PL::Sdl::KeyCommand windowKey;
  int32_t command;
  const char* function;
  bool NUIOSDViewVisibility::*shownBy;
};

namespace NUIRemoteKeys {

using PL::Sdl::KeyCommand;

inline constexpr NUIRemoteKey kKeys[] = {
    {KeyCommand::None, EOSDViewRecordCmd, "F_RECORD", &NUIOSDViewVisibility::mRecordButtonVisible},
    {KeyCommand::None, EOSDViewLiveTVCmd, "F_LIVETV", &NUIOSDViewVisibility::mLiveTVAvailable},
    {KeyCommand::None, EOSDViewExitCmd, "F_EXIT", &NUIOSDViewVisibility::mExitButtonVisible},
    {KeyCommand::None, EOSDViewMenuCmd, "F_MENU", &NUIOSDViewVisibility::mShowMenuIfNoExit},
    {KeyCommand::None, EOSDViewJumpCmd, "F_JUMP", &NUIOSDViewVisibility::mShowJumpButton},
    {KeyCommand::Select, EOSDViewSelectCmd, "F_SELECT", nullptr},
    {KeyCommand::Up, EOSDViewCursorUpCmd, "F_CURSOR_UP", &NUIOSDViewVisibility::mCursorUpVisible},
    {KeyCommand::Down, EOSDViewCursorDownCmd, "F_CURSOR_DOWN", &NUIOSDViewVisibility::mCursorDownVisible},
    {KeyCommand::Left, EOSDViewCursorLeftCmd, "F_CURSOR_LEFT", &NUIOSDViewVisibility::mCursorLeftVisible},
    {KeyCommand::Right, EOSDViewCursorRightCmd, "F_CURSOR_RIGHT", &NUIOSDViewVisibility::mCursorRightVisible},
    {KeyCommand::None, EOSDViewPageUpCmd, "F_PGUP", &NUIOSDViewVisibility::mPageUpVisible},
    {KeyCommand::None, EOSDViewPageDownCmd, "F_PGDOWN", &NUIOSDViewVisibility::mPageDownVisible},
};

// One row a view command, a function name and a window key.
constexpr bool HasOneRowEach() {
  auto same = [](const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
  };
  for (size_t i = 0; i < std::size(kKeys); ++i)
    for (size_t j = i + 1; j < std::size(kKeys); ++j)
      if (kKeys[i].command == kKeys[j].command || same(kKeys[i].function, kKeys[j].function) ||
          (kKeys[i].windowKey != KeyCommand::None && kKeys[i].windowKey == kKeys[j].windowKey))
        return false;
  return true;
}
static_assert(HasOneRowEach());

// The row of a view command; null for a command that presses no remote key.
constexpr const NUIRemoteKey* ForCommand(int32_t command) {
  for (const NUIRemoteKey& k : kKeys)
    if (k.command == command) return &k;
  return nullptr;
}

// The row of a window key; null for a key that is no remote key (None, Back, the digits).
constexpr const NUIRemoteKey* ForWindowKey(KeyCommand key) {
  if (key == KeyCommand::None) return nullptr;
  for (const NUIRemoteKey& k : kKeys)
    if (k.windowKey == key) return &k;
  return nullptr;
}

}  // namespace NUIRemoteKeys
