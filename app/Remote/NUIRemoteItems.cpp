#include "Remote/NUIRemoteItems.h"

#include "Common/UIText.h"

NUIIrRemoteItem::NUIIrRemoteItem(SE_RCIL::ISE_RemoteCommand* command)
    : m_command(SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(command)) {}

void NUIIrRemoteItem::setMRemoteCommand(SE_RCIL::ISE_RemoteCommand* command) {
  // Adopt first: the caller's new reference keeps the object alive even when it is the one held now.
  SE_Ref<SE_RCIL::ISE_RemoteCommand> taken = SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(command);
  m_command = std::move(taken);
}

NUIGuideRemoteItem::NUIGuideRemoteItem() : m_name(UILocalizedString("EPGButtonText")), m_image(kImageName) {}
