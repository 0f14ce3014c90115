// Operations of other groups of the view manager that the account, directory, home and settings commands
// and the password prompts call: screen creation and teardown, usage analytics, small utilities and the
// connection to a device record. Until their groups land they are here in their smallest working form:
// the screens are made in their fields (the old one released first), and every call is recorded in
// mRecordedCalls by name and non-secret arguments.
#include <cstdio>
#include <string>

#include "Account/NUIAddTavraboxView.h"
#include "Directory/NUIDirectoryView.h"
#include "Account/NUIConnectView.h"
#include "Home/NUINonStreamingView.h"
#include "Archive/NUIConfigServiceData.h"
#include "Archive/NUIEPGData.h"
#include "Archive/SettingsRecords.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "SM/Data.h"
#include "Settings/NUISettingsView.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "ViewManager/NUIViewManager.h"

bool NUIViewManager::convertFinderIdToByteArray(const std::string& text, uint8_t (&bytes)[16]) {
  if (text.size() != 32) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 16; ++i) {
    const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

