// The copy-to/play-to controller with a recorder of the view commands it sends and of the device choices
// it asks for, the archive records it keeps, and its screens presented over the key window's root as the
// application presents them.
#pragma once

#include <chrono>

#include "Archive/AutoCopyToData.h"
#include "ViVavid/CopyToPlayToController.h"
#include "app/Common/CommonFixture.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/ViVavid/UserBoxRecorder.h"
#include "photos/PhotoFixtures.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace NUI_Test {

class ControllerScreensTest : public UI_Test::CommonTest {
 protected:
  using Protocol = UI_Test::ViewSwitchingStandIn;

  void TearDown() override {
    PL::AlertView::ClearVisible();
    m_nav.Reset();
    m_controller.Reset();
    PL::AssetsLibrary::SetDefaultRoot({});
    UI_Test::CommonTest::TearDown();
  }

  // The controller, its archive records and its device-choice delegate.
  void MakeController() {
    m_prev = PL::Make<UIPrevAutoCopyToData>();
    m_controller = PL::Make<CopyToPlayToController>(&m_protocol, PL::Make<UIAutoCopyToData>().Get(), m_prev.Get());
    m_controller->setMUserBoxInteractionDelegate(&m_box);
  }
  // The controller's model reads the library (every kind of item) to the end.
  void ReadAlbums() {
    MediaAssetsModel* model = m_controller->mMediaAssetsModel();
    model->fetchMediaAssetsForAssetType(2);
    ASSERT_TRUE(Loop().RunUntil([&] { return !model->IsReading() && !model->mIsInitialAssetFetch(); },
                                std::chrono::seconds(30)));
    Turn();
  }
  // The navigation presented over the window's root, with root at its bottom.
  void Present(const PL::Ref<PL::ViewController>& root) {
    m_nav = PL::Make<PL::NavigationController>(root);
    ShowRootWindow();
    Host()->PresentModal(m_nav, false, PL::ModalTransitionStyle::CrossDissolve,
                         PL::ModalPresentationStyle::CurrentContext);
    Turn();
    Turn();
  }

  // The controller presenting Vi Vavid: the key window's root.
  static PL::ViewController* Host() { return PL::Application::Shared().KeyWindow()->RootViewController(); }

  Photo_Test::LibraryFolder m_folder;
  Protocol m_protocol;
  NUI_Test::UserBoxRecorder m_box;
  PL::Ref<UIPrevAutoCopyToData> m_prev;
  PL::Ref<CopyToPlayToController> m_controller;
  PL::Ref<PL::NavigationController> m_nav;
};

}  // namespace NUI_Test
