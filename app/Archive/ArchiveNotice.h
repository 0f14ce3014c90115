// What the application says about its own files when it drops, keeps aside or cannot read one (a damaged
// settings archive, a key file it cannot use, a stored password it cannot open): one line on the standard
// error and the same line in the engine's log. The text names the file and the cause; it never holds a
// secret.
#pragma once

#include <string>

void NUIArchiveNotice(const std::string& text);
