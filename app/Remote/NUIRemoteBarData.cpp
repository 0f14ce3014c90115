#include "Remote/NUIRemoteBarData.h"

void NUIDVRBarBtnItem::setMRemoteCmd(SE_RCIL::ISE_RemoteCommand* command) {
  // Adopt first: the caller's new reference keeps the object alive even when it is the one held now.
  SE_Ref<SE_RCIL::ISE_RemoteCommand> taken = SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(command);
  m_command = std::move(taken);
}
