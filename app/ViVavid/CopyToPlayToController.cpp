#include "ViVavid/CopyToPlayToController.h"

#include "Common/UIText.h"
#include "platform/RunLoop.h"
#include "platform/ui/AlertView.h"

CopyToPlayToController::CopyToPlayToController(NUIViewSwitching* protocolObject, UIAutoCopyToData* autoCopyData,
                                               UIPrevAutoCopyToData* prevAutoCopyData)
    : m_protocol(protocolObject),
      m_autoCopyData(autoCopyData ? PL::Ref<UIAutoCopyToData>(autoCopyData) : PL::Make<UIAutoCopyToData>()),
      m_prevData(prevAutoCopyData ? PL::Ref<UIPrevAutoCopyToData>(prevAutoCopyData)
                                  : PL::Make<UIPrevAutoCopyToData>()) {
  m_model = MediaAssetsModel::initWithLastCopiedData(m_autoCopyData.Get(), m_prevData.Get());
  m_model->setMAutoCopyToDelegate(this);
}

CopyToPlayToController::~CopyToPlayToController() {
  m_alive->store(false);
  // The model may outlive this controller for a moment (a post to the main loop holds it): its reading
  // thread is stopped first, and it must not call back into a controller that is gone.
  m_model->cancelReading();
  m_model->setMAutoCopyToDelegate(nullptr);
}

void CopyToPlayToController::handleAutoCopyStateForLastConnectedBox() {
  m_modelCreationComplete.store(true);
  if (m_prevData->mLastAutoCopyToState == 2) return;
  m_sessionType.store(2);
  SendCommand(EViVavidUserActionCmd);
}

void CopyToPlayToController::commitRefreshedArchieve() { SendCommand(ECommitDataCmd); }

void CopyToPlayToController::SendCommand(int32_t command) {
  NUIViewSwitching* protocol = m_protocol;
  if (!protocol) return;
  auto alive = m_alive;
  SE_Platform::RunLoop::Main().Perform([alive, protocol, command] {
    if (alive->load()) protocol->handleCommand(command, nullptr);
  });
}

void CopyToPlayToController::showAlertWithTitle(const std::string& titleKey, const std::string& messageKey) {
  auto alert = PL::Make<PL::AlertView>(UILocalizedString(titleKey), UILocalizedString(messageKey), nullptr,
                                       std::string("OK"), std::vector<std::string>{});
  alert->Show();
}
