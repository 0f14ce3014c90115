// The session record (ViewManager/NUISessionState.h) for a navigator double: the double holds its own record,
// at the record's defaults, and hands it out as the view manager does. A test sets the fields its case needs
// before the act and reads those the controller wrote after it.
#pragma once

#include "ViewManager/NUISessionState.h"

namespace UI_Test {

class SessionStateStandIn : public virtual NUISessionNavigator {
 public:
  NUISessionState& session() override { return mSessionState; }

  NUISessionState mSessionState;
};

}  // namespace UI_Test
