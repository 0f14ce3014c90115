// Favourites edited in the guide's list editor in the real window, by mouse alone: the account's list (the
// account fake on loopback, through the real engine) shown with a delete control and a handle on each row; a
// favourite deleted by its delete control and then the confirmation, another moved by dragging its handle,
// and Done sends the edited list, which the fake then holds in that order. The plus button opens the add
// editor, whose hearts lie clear of its index bar and tick by a click. Every screen is checked and
// photographed (window-shots under the build folder).
#include <SDL.h>

#include <string>
#include <vector>

#include "Archive/NUIEPGData.h"
#include "Archive/SettingsRecords.h"
#include "Common/UILayout.h"
#include "Common/UIViewHelpers.h"
#include "Guide/NUIEPGRecords.h"
#include "Guide/NUIEPGSubViews.h"
#include "Guide/NUIEPGView.h"
#include "app/Guide/GuideAccountFake.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "platform/sdl/Input.h"
#include "platform/sdl/Presenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "window/WindowDriver.h"

namespace AppSdl_Test {
namespace {

using namespace std::chrono_literals;
using Window_Test::ExpectScreenPasses;
using Window_Test::OutputPixel;
using Window_Test::WindowDriver;

constexpr const char* kFinderId = "00112233445566778899AABBCCDDEEFF";
// The account's favourites: three channels of the fake's line-up.
constexpr const char* kThreeFavourites =
    R"({"cmd":"favs_set","list":{"favouriteListId":7,"favouriteListName":"Mine","channels":[)"
    R"({"favouriteStationId":501,"stationId":4401,"stationNumber":"9.1","callSign":"KQED","stationName":"KQED Public"},)"
    R"({"favouriteStationId":502,"stationId":4402,"stationNumber":"4","callSign":"KRON","stationName":"KRON 4"},)"
    R"({"favouriteStationId":503,"stationId":4403,"stationNumber":"2","callSign":"KTVU","stationName":"KTVU Fox"}]}})";

class FavouritesWindow : public NUI_Test::HeadlessViewManagerTest {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    HeadlessViewManagerTest::SetUp();
  }
  void TearDown() override {
    m_driver.reset();
    m_presenter.reset();
    if (m_guide) m_guide->RemoveFromSuperview();
    m_guide.Reset();
    if (NUIViewManager* vm = VM()) {
      vm->mEPGView.Reset();
      ReleaseFavoriteLists(vm);
    }
    HeadlessViewManagerTest::TearDown();
    m_account.Stop();
  }
  // The launched application signed in to the account fake, with the guide's record of the device and
  // its line-up, and the account's three favourites and the line-up's channels downloaded.
  NUIViewManager* LaunchWithFavourites() {
    StartConfigFake();
    EXPECT_TRUE(m_account.Start(m_fake));
    EXPECT_TRUE(SE_Test::ReplyOk(m_account.Control(kThreeFavourites)));
    LaunchWithFakeConfig();
    NUIViewManager* vm = VM();
    if (!vm || !Poll([vm] { return static_cast<bool>(vm->mHandles.mSDK_TACSession); })) return nullptr;
    EXPECT_TRUE(NUI_Test::GuideAccountFake::LogIn(vm));
    vm->mLifeCycle->m_bFirstTime = false;
    NUIEPGData& d = *vm->mHandles.mDataArchiver->mEPGData;
    d.mInputType = 0;
    d.mFinderId = kFinderId;
    d.mLineUpId = "L-1";
    d.mIsFavoriteEPG = true;
    vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = true;
    vm->mHandles.mDataArchiver->mSettingsViewData->mIsEPGFirstTime = false;
    if (!vm->favoritesController()->downloadFavList(true)) return nullptr;
    if (!Poll([&] { return UIChannelListCount(Favourites(vm)) == 3; }, 30s)) return nullptr;
    Turn();
    if (!vm->favoritesController()->downloadFavList(false)) return nullptr;
    if (!Poll([&] { return UIChannelListCount(Master(vm)) == 3; }, 30s)) return nullptr;
    Turn();
    return vm;
  }
  static SE::ISE_TACChannelList* Favourites(NUIViewManager* vm) {
    PL::MonitorGuard g(vm->mMonitor);
    return vm->mHandles.mUserFavoriteList.Get();
  }
  static SE::ISE_TACChannelList* Master(NUIViewManager* vm) {
    PL::MonitorGuard g(vm->mMonitor);
    return vm->mHandles.mMasterFavList.Get();
  }
  // The guide opened straight in favourites editing (as the view manager opens it), alone on the screen,
  // and the window over it: a 960 x 640 software presenter, each pump a frame of the main loop's clock.
  void OpenTheEditor(NUIViewManager* vm) {
    PL::View* root = vm->mViewController->GetView();
    for (const auto& v : std::vector<PL::Ref<PL::View>>(root->Subviews())) v->RemoveFromSuperview();
    PL::AlertView::ClearVisible();
    m_guide = PL::Make<NUIEPGView>(vm->guideController(), 2, vm->mHandles.mDataArchiver->mEPGData.Get(), Favourites(vm));
    vm->mEPGView = m_guide;
    m_guide->mMasterFavList = SE_Ref<SE::ISE_TACChannelList>(Master(vm));
    root->AddSubview(m_guide);
    m_guide->updateRefreshedUserFavList(Favourites(vm));
    PL::Sdl::PresenterOptions o;
    o.width = 960;
    o.height = 640;
    o.software = true;
    std::string error;
    m_presenter = PL::Sdl::Presenter::Create(o, &error);
    ASSERT_TRUE(m_presenter) << error;
    WindowDriver::ClearMissingPictures();
    WindowDriver::Options wo;
    wo.pump = [this] {
      PL::Sdl::DispatchEvents(*m_presenter, m_mapper, GetWindow(), {});
      Loop().Advance(std::chrono::microseconds(16667));
      Loop().RunPending();
      m_presenter->Draw(GetWindow());
    };
    wo.alertClasses = {"NUICustomAlertView"};
    m_driver = std::make_unique<WindowDriver>(*m_presenter, [this] { return GetWindow(); }, wo);
  }
  PL::Window* GetWindow() const { return m_delegate ? m_delegate->window.Get() : nullptr; }
  NUIEPGEditFavDeleteView* ListEditor() const { return dynamic_cast<NUIEPGEditFavDeleteView*>(m_guide->mEditFavDeleteView.Get()); }
  NUIEPGEditFavAddView* AddEditor() const { return dynamic_cast<NUIEPGEditFavAddView*>(m_guide->mEditFavAddView.Get()); }
  // Pumps until pred holds; bounded.
  template <class P>
  bool Until(P pred, int pumps = 600) {
    for (int i = 0; i < pumps; ++i) {
      m_driver->Pump();
      if (pred()) return true;
    }
    return false;
  }
  // The call signs of the list editor's rows, top to bottom.
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    NUIEPGEditFavDeleteView* editor = ListEditor();
    if (!editor) return out;
    for (const PL::IndexPath& p : editor->mTableView->VisibleRows())
      if (auto* c = dynamic_cast<NUIEPGEditFavDeleteCell*>(editor->mTableView->CellForRow(p))) out.push_back(c->mCallSign()->Text());
    return out;
  }
  // The list editor's row showing a call sign.
  PL::TableViewCell* Row(const std::string& callSign) const {
    NUIEPGEditFavDeleteView* editor = ListEditor();
    for (const PL::IndexPath& p : editor ? editor->mTableView->VisibleRows() : std::vector<PL::IndexPath>{})
      if (auto* c = dynamic_cast<NUIEPGEditFavDeleteCell*>(editor->mTableView->CellForRow(p)); c && c->mCallSign()->Text() == callSign)
        return c;
    return nullptr;
  }
  // The station ids of the fake's favourite list, in order.
  std::vector<int64_t> FakeStations() {
    const std::string state = m_account.Control(R"({"cmd":"account_state"})");
    const size_t from = state.find("\"favs\"");
    const size_t to = state.find("\"etags\"", from == std::string::npos ? 0 : from);
    std::vector<int64_t> out;
    if (from == std::string::npos) return out;
    const std::string favs = state.substr(from, to == std::string::npos ? std::string::npos : to - from);
    const std::string key = "\"stationId\":";
    for (size_t at = favs.find(key); at != std::string::npos; at = favs.find(key, at + 1))
      out.push_back(std::stoll(favs.substr(at + key.size())));
    return out;
  }

  NUI_Test::GuideAccountFake m_account;
  PL::Ref<NUIEPGView> m_guide;
  std::unique_ptr<PL::Sdl::Presenter> m_presenter;
  PL::Sdl::InputMapper m_mapper;
  std::unique_ptr<WindowDriver> m_driver;
};

TEST_F(FavouritesWindow, AFavouriteDeletedAndOneMovedByMouseChangeTheAccountsList) {
  NUIViewManager* vm = LaunchWithFavourites();
  ASSERT_TRUE(vm);
  OpenTheEditor(vm);
  ASSERT_FALSE(HasFatalFailure());
  // Shown once the container's switch to it has ended (the container takes no touches meanwhile).
  ASSERT_TRUE(Until([this] {
    return ListEditor() && Rows().size() == 3 && m_driver->FindKey("EPGEditFavDelDoneText") && m_guide->IsUserInteractionEnabled();
  }));
  m_driver->Pump(2);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"KQED", "KRON", "KTVU"}));
  for (const std::string& sign : Rows()) {
    PL::TableViewCell* row = Row(sign);
    ASSERT_TRUE(row && row->EditControl() && row->ReorderControl()) << sign;
    EXPECT_TRUE(m_driver->IsShown(*row->EditControl()));
    EXPECT_TRUE(m_driver->IsShown(*row->ReorderControl()));
  }
  ExpectScreenPasses(*m_driver, "favourites-edit");

  // KRON's delete control shows its confirmation; the confirmation deletes it.
  m_driver->Click(*Row("KRON")->EditControl());
  ASSERT_TRUE(Until([this] { return Row("KRON")->DeleteConfirmationButton() && m_driver->FindText("Delete"); }));
  m_driver->Pump(2);
  EXPECT_EQ(Rows().size(), 3u);
  ExpectScreenPasses(*m_driver, "favourites-delete-confirmation");
  m_driver->Click(*m_driver->FindText("Delete"));
  ASSERT_TRUE(Until([this] { return Rows() == std::vector<std::string>{"KQED", "KTVU"}; })) << Rows().size();
  m_driver->Pump(2);
  ExpectScreenPasses(*m_driver, "favourites-deleted");

  // KQED's handle dragged a row and a bit down: KQED goes below KTVU.
  PL::View* handle = Row("KQED")->ReorderControl();
  ASSERT_TRUE(handle);
  const OutputPixel from = m_driver->CentreOf(*handle);
  const PL::Point at = handle->ConvertToWindow({handle->Bounds().MidX(), handle->Bounds().MidY()});
  m_driver->Drag(from, m_driver->PixelAt({at.x, at.y + 60}), 8);
  ASSERT_TRUE(Until([this] { return Rows() == std::vector<std::string>{"KTVU", "KQED"}; })) << Rows().front();
  m_driver->Pump(2);
  ExpectScreenPasses(*m_driver, "favourites-moved");
  EXPECT_EQ(FakeStations(), (std::vector<int64_t>{4401, 4402, 4403})) << "sent before Done";

  // Done: the edited list goes to the account, which then holds it in the new order.
  PL::View* done = m_driver->FindKey("EPGEditFavDelDoneText");
  ASSERT_TRUE(done);
  m_driver->Click(*done);
  std::vector<int64_t> held;
  ASSERT_TRUE(Poll(
      [&] {
        m_driver->Pump();
        held = FakeStations();
        return held == std::vector<int64_t>{4403, 4401};
      },
      30s))
      << m_account.Requests();
}

TEST_F(FavouritesWindow, TheAddEditorsHeartsLieClearOfItsIndexBarAndTickByAClick) {
  NUIViewManager* vm = LaunchWithFavourites();
  ASSERT_TRUE(vm);
  OpenTheEditor(vm);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(Until([this] { return ListEditor() && Rows().size() == 3 && m_guide->IsUserInteractionEnabled(); }));
  ASSERT_TRUE(ListEditor()->mPlusButton);
  m_driver->Click(*ListEditor()->mPlusButton);
  // Shown once the container's switch to it has ended (the container takes no touches meanwhile).
  ASSERT_TRUE(Until([this] {
    return AddEditor() && AddEditor()->mChannelBarView && m_driver->IsShown(*AddEditor()->mTableView) && m_guide->IsUserInteractionEnabled();
  }));
  m_driver->Pump(2);
  ExpectScreenPasses(*m_driver, "favourites-add");
  NUIEPGEditFavAddView* add = AddEditor();
  const PL::Rect bar = m_driver->ShownRect(*add->mChannelBarView);
  ASSERT_FALSE(bar.IsEmpty());
  const std::vector<PL::IndexPath> rows = add->mTableView->VisibleRows();
  ASSERT_EQ(rows.size(), 3u);
  for (const PL::IndexPath& p : rows) {
    auto* cell = dynamic_cast<NUIEPGEditFavAddCell*>(add->mTableView->CellForRow(p));
    ASSERT_TRUE(cell);
    PL::Button* heart = cell->mCheckButton();
    ASSERT_TRUE(heart);
    const PL::Rect shown = m_driver->ShownRect(*heart);
    SCOPED_TRACE(p.row);
    // Shown whole, and not under the index bar.
    EXPECT_EQ(shown.Width(), heart->Frame().Width());
    EXPECT_EQ(shown.Height(), heart->Frame().Height());
    EXPECT_FALSE(shown.Intersects(bar));
    // The account's favourites come ticked; a click turns the heart over.
    EXPECT_TRUE(cell->isChecked());
    m_driver->Click(*heart);
    m_driver->Pump(2);
    EXPECT_FALSE(cell->isChecked());
  }
  ExpectScreenPasses(*m_driver, "favourites-add-unticked");
}

}  // namespace
}  // namespace AppSdl_Test
