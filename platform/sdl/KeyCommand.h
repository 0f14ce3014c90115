// The keyboard's keys as the window hands them on: the arrow keys, Enter (select), Escape/Backspace (back)
// and the digits. Input.cpp maps SDL's keys onto these; the application maps these onto its remote's keys
// (app/Remote/NUIRemoteKeys.h). A header of its own so that the application's table names the window's
// keys without the window's SDL code.
#pragma once

namespace PL::Sdl {

enum class KeyCommand { None, Up, Down, Left, Right, Select, Back, Digit };

}  // namespace PL::Sdl
