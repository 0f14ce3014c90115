// The login, connect and directory screens on a real view manager (H1): typing limits and selections,
// command 2 versus 3 and what the credentials record keeps, the connect screen's spinner and cancel, the
// directory's placeholders, the 0.3 s choice, the guide-or-watch sheet, the refresh progress and the Vi Vavid
// chooser modes.
#include <string>

#include "Account/NUIConnectView.h"
#include "Account/NUITACLoginView.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Directory/NUIDirectoryView.h"
#include "Directory/NUITavraBoxItem.h"
#include "Archive/NUIEPGData.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "platform/ui/Layer.h"

namespace NUI_Test {
namespace {

// Drives the screens the way a user would: it fills text fields, sends button touches, moves the
// clock forward, then checks the main state, the alerts and the commands that result. Login and
// connect tests go through the view manager itself. Directory tests mostly hand the view a
// Recorder, so a choice is noted down instead of switching screens. Views pile up under the one
// root view, so the loops that build a screen per row call ClearScreen first, and delayed steps
// need Advance or Settle before their result can be checked.
class AccountScreensTest : public HeadlessViewManagerTest {
 protected:
  void SetUp() override {
    HeadlessViewManagerTest::SetUp();
    MakeViewManager();
  }
  PL::View* Root() const { return m_vm->mViewController->GetView(); }
  // Looks only at direct subviews of the root and skips alerts without a message. It returns text
  // keys, so expectations do not depend on the localized wording. The alerts stay on screen, so a
  // second call reports them again until ClearScreen runs.
  std::vector<std::string> Alerts() const {
    std::vector<std::string> out;
    for (const auto& s : Root()->Subviews())
      if (auto* a = dynamic_cast<NUICustomAlertView*>(s.Get()); a && a->mMessage()) out.push_back(KeyOfText(a->mMessage()->Text()));
    return out;
  }
  // The loop runs over a copy of the list because RemoveFromSuperview changes the root's own list.
  // The copied references also keep each view alive while it is being removed.
  void ClearScreen() {
    for (const auto& v : std::vector<PL::Ref<PL::View>>(Root()->Subviews())) v->RemoveFromSuperview();
  }
  // Runs four rounds of one Turn and one second, 4 s of clock time in all, so that a step which
  // starts another step gets its turn too. A single round could stop halfway through a chain of
  // screen changes.
  void Settle() {
    for (int i = 0; i < 4; ++i) {
      Turn();
      Advance(std::chrono::seconds(1));
    }
  }
  // The screen takes its field texts from the stored credentials when it is made, so a test that
  // needs certain values must store them before calling this. The result is null if the view
  // manager made some other kind of view, which is why callers assert it before use.
  PL::Ref<NUITACLoginView> LoginScreen() {
    m_vm->mAccount->createTACLoginView();
    PL::Ref<NUITACLoginView> v(dynamic_cast<NUITACLoginView*>(m_vm->mTACLoginView.Get()));
    Root()->AddSubview(v);
    return v;
  }
};

// ---- Login screen

TEST_F(AccountScreensTest, LoginFieldLimitsAndSelections) {
  PL::Ref<NUITACLoginView> v = LoginScreen();
  ASSERT_TRUE(v);
  // The rows separate three rules. Typing with nothing selected is accepted while the field is
  // below its limit: 49 held plus one gives 50, and the next is refused. Deleting is accepted even
  // at the limit. Typing over a selection is refused even with room to spare: 10 held, 3 selected
  // and "x" typed would leave only 8, yet the answer is false.
  struct Row {
    const char* name;
    bool email;
    size_t start;             // characters already typed
    PL::TextRange range;      // at the end when length 0 and location npos
    std::string replacement;
    bool accepted;
  } rows[] = {
      {"49th e-mail character", true, 48, {48, 0}, "a", true},
      {"50th e-mail character", true, 49, {49, 0}, "a", true},
      {"51st e-mail character", true, 50, {50, 0}, "a", false},
      {"deleting at the e-mail limit", true, 50, {49, 1}, "", true},
      {"typing over a selection below the limit", true, 10, {2, 3}, "x", false},
      {"20th password character", false, 19, {19, 0}, "p", true},
      {"21st password character", false, 20, {20, 0}, "p", false},
      {"deleting at the password limit", false, 20, {0, 20}, "", true},
      {"password over a selection", false, 5, {0, 5}, "p", false},
      {"two-byte characters count once", true, 0, {0, 0}, "\xc3\xa9", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PL::TextField& f = r.email ? *v->mUserNameTextField : *v->mPasswwordTextField;
    f.SetText(std::string(r.start, 'a'));
    ASSERT_TRUE(f.BecomeFirstResponder());
    EXPECT_EQ(f.ReplaceCharacters(r.range, r.replacement), r.accepted);
    f.ResignFirstResponder();
  }
  // A 50-character e-mail of two-byte characters is full.
  std::string wide;
  // Gives 100 bytes but 50 characters, which is exactly the e-mail limit, so the single "a" typed
  // below has no room left.
  for (int i = 0; i < 50; ++i) wide += "\xc3\xa9";
  v->mUserNameTextField->SetText(wide);
  ASSERT_TRUE(v->mUserNameTextField->BecomeFirstResponder());
  EXPECT_FALSE(v->mUserNameTextField->TypeText("a"));
  EXPECT_TRUE(v->mUserNameTextField->PressReturn());
  EXPECT_FALSE(v->mUserNameTextField->IsEditing());
  EXPECT_TRUE(v->mPasswwordTextField->IsSecureTextEntry());
  EXPECT_EQ(v->mUserNameTextField->Placeholder(), UILocalizedString("UserNameTextFieldPlaceHolder"));
}

TEST_F(AccountScreensTest, LoginCommandsAndTheStoredCredentials) {
  struct Row {
    const char* name;
    std::string email, password;
    bool newUser;       // command 3 (data of the previous account cleared)
    const char* alert;  // null: the login command goes
  } rows[] = {
      {"same e-mail in another case", "ANN@example.TEST", "pw", false, nullptr},
      {"another e-mail", "bob@example.test", "pw", true, nullptr},
      {"blank e-mail", "   ", "pw", false, "TACLoginViewNoEmailMsg"},
      {"empty password", "ann@example.test", "", false, "TACLoginViewNoPasswordMsg"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ClearScreen();
    m_vm->mSession.mRecordedCalls.clear();
    // Guide data of the account logged in before: a new account forgets it.
    m_vm->mHandles.mDataArchiver->mEPGData->mLineUpId = "L1";
    // Both guide values are set again for each row because the new-account row wipes them. The
    // wiped state is an empty line-up id and a box id of -1, which is what the check after the
    // login touch looks for.
    m_vm->mHandles.mDataArchiver->mEPGData->mLastConnectedBoxId = 41;
    m_vm->setMainState(EMainStateLoginScreen, 0, 0);
    // Must come before LoginScreen, since the new view copies these two values into its fields, as
    // the checks right after its creation confirm.
    m_vm->mHandles.mDataArchiver->mTACLoginViewData->mTACLoginName = "ann@example.test";
    m_vm->mHandles.mDataArchiver->mTACLoginViewData->mTACLoginPassWord = "old";
    PL::Ref<NUITACLoginView> v = LoginScreen();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->mUserNameTextField->Text(), "ann@example.test");
    EXPECT_EQ(v->mPasswwordTextField->Text(), "old");
    v->mUserNameTextField->SetText(r.email);
    v->mPasswwordTextField->SetText(r.password);
    // The password field is put into editing on purpose, so that the check after the touch shows
    // the login button ends it.
    ASSERT_TRUE(v->mPasswwordTextField->BecomeFirstResponder());
    v->mLoginButtonView->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
    EXPECT_FALSE(v->mPasswwordTextField->IsEditing());
    // Stored at once, valid or not.
    EXPECT_EQ(m_vm->mHandles.mDataArchiver->mTACLoginViewData->mTACLoginName, r.email);
    EXPECT_EQ(m_vm->mHandles.mDataArchiver->mTACLoginViewData->mTACLoginPassWord, r.password);
    const bool cleared = m_vm->mHandles.mDataArchiver->mEPGData->mLineUpId.empty() &&
                         m_vm->mHandles.mDataArchiver->mEPGData->mLastConnectedBoxId == -1;
    EXPECT_EQ(cleared, r.newUser);
    if (r.alert) {
      EXPECT_EQ(m_vm->mStage->mMainState, EMainStateLoginScreen);
      EXPECT_EQ(Alerts(), std::vector<std::string>{r.alert});
      continue;
    }
    // The login command: logging in on the connect screen; the archive holds the typed credentials.
    EXPECT_EQ(m_vm->mStage->mMainState, EMainStateLoggingIn);
    ASSERT_TRUE(m_vm->mConnectView);
    EXPECT_EQ(m_vm->mConnectView->TextKey(), "TACLoginText");
    // A newly made archiver has to get its values from storage, so this shows the credentials were
    // saved and not merely changed in the view manager's own archiver.
    auto stored = PL::Make<NUIDataArchiver>();
    EXPECT_EQ(stored->mTACLoginViewData->mTACLoginName, r.email);
    EXPECT_EQ(stored->mTACLoginViewData->mTACLoginPassWord, r.password);
    Settle();  // no account session: the login road ends on a fresh login screen
    EXPECT_EQ(m_vm->mStage->mMainState, EMainStateLoginScreen);
    // Comparing addresses is sound here because v still holds the first screen, so a new view
    // cannot have been placed at the same address.
    EXPECT_NE(m_vm->mTACLoginView.Get(), v.Get());
  }
  // The password never reaches the usage analytics.
  for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls()) {
    EXPECT_EQ(c.name.find("old"), std::string::npos);
    for (const auto& [k, value] : c.parameters) EXPECT_NE(value, "pw");
  }
}

// ---- Connect screen

TEST_F(AccountScreensTest, ConnectScreenSpinnerTextAndCancel) {
  auto v = PL::Make<NUIConnectView>("LocatingText", m_vm.Get(), UIGetViewDict("NUIConnectView"));
  EXPECT_EQ(v->mLabel->Text(), UILocalizedString("LocatingText"));
  ASSERT_TRUE(v->mAnimImageView);
  auto* spin = dynamic_cast<PL::BasicAnimation*>(v->mAnimImageView->GetLayer()->AnimationForKey("360"));
  ASSERT_TRUE(spin);
  EXPECT_DOUBLE_EQ(spin->From(), 0);
  // From 0 to two pi is one full turn. With a duration of 3 s at speed 2, a turn takes 1.5 s on
  // screen.
  EXPECT_NEAR(spin->To(), 6.2831855, 1e-6);
  EXPECT_DOUBLE_EQ(spin->Duration(), 3.0);
  EXPECT_DOUBLE_EQ(spin->Speed(), 2.0);
  EXPECT_EQ(v->mCancelButton->mLabel()->Text(), UILocalizedString("CancelText"));
  v->setLabelText("ConnectingText");
  EXPECT_EQ(v->TextKey(), "ConnectingText");
  v->hideCancelBtn(true);
  EXPECT_TRUE(v->mCancelButton->IsHidden());
  EXPECT_EQ(v->mCancelButton->mLabel()->Superview(), v->mCancelButton.Get());  // the label goes with it
  v->hideCancelBtn(false);
  EXPECT_FALSE(v->mCancelButton->IsHidden());
  // Taken before stopAnimation, which empties mAnimImageView. The picture stays a subview of v,
  // and that keeps this plain pointer valid for the check below.
  PL::ImageView* spinner = v->mAnimImageView.Get();
  v->stopAnimation();
  EXPECT_FALSE(v->mAnimImageView);
  EXPECT_FALSE(v->mImg1);
  EXPECT_EQ(spinner->Superview(), v.Get());

  // Cancel while logging in: logged out, back on a login screen.
  m_vm->setMainState(EMainStateLoggingIn, 0, 0);
  // Set to true first, so that finding it false after the cancel proves the logout cleared it.
  m_vm->setBooleanState(EBooleanStateLoginDone, true);
  // The view was built by hand, so it is made the view manager's current connect screen before the
  // cancel touch.
  m_vm->mConnectView = v;
  Root()->AddSubview(v);
  v->mCancelButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  Settle();
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateLoginScreen);
  EXPECT_FALSE(m_vm->getBoolFlagValue(EBooleanStateLoginDone));
  EXPECT_TRUE(dynamic_cast<NUITACLoginView*>(m_vm->mTACLoginView.Get()));
}

// ---- Directory screen

// What the directory sends, by command and row.
class Recorder final : public UI_Test::ViewSwitchingStandIn, public NUIDirectoryChooserProtocol {
 public:
  // Receives what a mode 1 directory sends. The row is copied out during the call, so nothing kept
  // here points into the caller's data. A command without a row is noted as -100, which no table
  // row can have.
  void handleCommand(int32_t command, NUICommandData data) override {
    const int32_t* row = data.As<const int32_t>();
    sent.push_back({command, row ? *row : -100});
  }
  void handleDirectoryCommand(int32_t command, NUICommandData data) override {
    const int32_t* row = data.As<const int32_t>();
    chosen.push_back({command, row ? *row : -100});
  }
  std::vector<std::pair<int32_t, int32_t>> sent, chosen;
};

// Builds one item per id. A negative id makes a placeholder with no picture and no name set, while
// id 42 becomes "Box 42". Id 7 gets a different model's picture from the other devices.
NUIDirectoryView::Rows Rows(std::initializer_list<int64_t> ids) {
  NUIDirectoryView::Rows out;
  for (int64_t id : ids) {
    auto r = PL::Make<NUITavraBoxItem>();
    r->mBoxId = id;
    if (id >= 0) {
      r->mBoxImage = NUITavraBoxItem::PictureForModel(id == 7 ? 18 : 1);
      r->mBoxName = "Box " + std::to_string(id);
    } else {
      r->mBoxImage.reset();
    }
    out.push_back(r);
  }
  return out;
}

class DirectoryScreenTest : public AccountScreensTest {
 protected:
  void SetUp() override {
    AccountScreensTest::SetUp();
    // The bundle's pictures the rows name (their contents do not matter here).
    for (const char* name : {"tavrabox_birch.png", "tavrabox_hazel.png", "cellBg.png", "cellBGHighlighted.png"})
      WriteFile(Resource(name), "picture");
  }
  // Recorder implements both interfaces, so the cast decides which constructor is used. Mode 1
  // reports through handleCommand, and the other modes report through handleDirectoryCommand.
  PL::Ref<NUIDirectoryView> Make(int32_t mode, NUIDirectoryView::Rows rows) {
    PL::Ref<NUIDirectoryView> v = mode == 1 ? PL::Make<NUIDirectoryView>(rows, static_cast<NUIViewSwitching*>(&m_rec), m_guide, mode)
                                            : PL::Make<NUIDirectoryView>(rows, static_cast<NUIDirectoryChooserProtocol*>(&m_rec), m_guide, mode);
    Root()->AddSubview(v);
    return v;
  }
  Recorder m_rec;
  PL::Ref<NUIEPGData> m_guide = PL::Make<NUIEPGData>();
};

TEST_F(DirectoryScreenTest, PlaceholdersCannotBeChosenAndOtherDevicesAreSelectedAfterTheDelay) {
  PL::Ref<NUIDirectoryView> v = Make(1, Rows({41, 42, -2, -2, -2}));
  ASSERT_EQ(v->mTableView->NumberOfRows(0), 5);
  EXPECT_TRUE(v->mReturnButton && v->mRefreshBtn && v->mTitleLabel);
  auto* placeholder = dynamic_cast<NUITavraboxCell*>(v->mTableView->CellForRow({0, 3}));
  ASSERT_TRUE(placeholder);
  EXPECT_FALSE(placeholder->mBoxView->GetImage());
  EXPECT_TRUE(placeholder->mBoxNameLabel->Text().empty());
  EXPECT_FALSE(placeholder->mLaunchText()->Superview());
  EXPECT_TRUE(placeholder->mDontHightLight);
  EXPECT_EQ(placeholder->GetSelectionStyle(), PL::TableViewCell::SelectionStyle::None);
  v->mTableView->SelectRow({0, 3});
  EXPECT_TRUE(v->IsUserInteractionEnabled());
  // One second is well past the 0.3 s delay, so an empty list means no choice was pending, not
  // that one was still waiting.
  Advance(std::chrono::seconds(1));
  EXPECT_TRUE(m_rec.sent.empty());

  auto* cell = dynamic_cast<NUITavraboxCell*>(v->mTableView->CellForRow({0, 1}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->mBoxView->ImageName(), "tavrabox_birch.png");
  EXPECT_EQ(cell->mBoxNameLabel->Text(), "Box 42");
  v->mTableView->SelectRow({0, 1});
  EXPECT_FALSE(v->IsUserInteractionEnabled());
  EXPECT_EQ(cell->mBgView->ImageName(), "cellBGHighlighted.png");
  // The two steps bracket the 0.3 s delay: nothing is sent at 250 ms, and the command has gone by
  // 350 ms. Touches are off in between, so a second row cannot be chosen meanwhile.
  Advance(std::chrono::milliseconds(250));
  EXPECT_TRUE(m_rec.sent.empty());
  Advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(v->IsUserInteractionEnabled());
  // The number sent is the row index 1, not the box id 42.
  EXPECT_EQ(m_rec.sent, (std::vector<std::pair<int32_t, int32_t>>{{EDirectoryViewSelectBoxCmd, 1}}));
  v->mReturnButton->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(m_rec.sent.back().first, EDirectoryViewReturnCmd);
}

TEST_F(DirectoryScreenTest, TheGuideDeviceOffersGuideOrWatch) {
  // Matches the second row's id, which makes that row the guide device.
  m_guide->mLastConnectedBoxId = 42;
  // The sheet appears only when both flags are true. Otherwise the watch command goes out directly
  // after the delay, and the button value 9 is never used.
  struct Row {
    bool country, input;
    int32_t button;  // -1: a touch elsewhere closes the sheet
    std::vector<int32_t> sent;
  } rows[] = {{true, true, 0, {EDirectoryViewLaunchGuideCmd}},
              {true, true, 1, {EDirectoryViewWatchCmd}},
              {true, true, -1, {}},
              {true, false, 9, {EDirectoryViewWatchCmd}},
              {false, true, 9, {EDirectoryViewWatchCmd}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.country << r.input << r.button);
    ClearScreen();
    m_rec.sent.clear();
    m_guide->mDoesBoxCountrySupportEpg = r.country;
    m_guide->mDoesInputSupportEPG = r.input;
    PL::Ref<NUIDirectoryView> v = Make(1, Rows({41, 42}));
    auto* cell = dynamic_cast<NUITavraboxCell*>(v->mTableView->CellForRow({0, 1}));
    ASSERT_TRUE(cell);
    // The country flag alone picks this label, whereas the sheet also depends on the input flag.
    EXPECT_EQ(cell->mLaunchText()->Text(),
              UILocalizedString(r.country ? "DirectoryViewLaunchTPMText" : "DirectoryViewLaunchTPMTextWatchTV"));
    v->mTableView->SelectRow({0, 1});
    Advance(std::chrono::milliseconds(350));
    const bool sheet = r.country && r.input;
    ASSERT_EQ(static_cast<bool>(v->mActionSheet), sheet);
    if (sheet) {
      EXPECT_TRUE(m_rec.sent.empty());
      EXPECT_EQ(v->mActionSheet->ButtonTitle(0), UILocalizedString("DirectoryViewLaunchGuideText"));
      EXPECT_EQ(v->mActionSheet->ButtonTitle(1), UILocalizedString("DirectoryViewWatchTVText"));
      if (r.button >= 0) {
        EXPECT_TRUE(v->mActionSheet->PressButton(r.button));
      } else {
        PL::Touch t;
        t.view = v.Get();
        // The touch is on the directory view itself, so it counts as outside the sheet: the sheet
        // closes and no command is sent.
        v->TouchesBegan(t);
      }
      EXPECT_FALSE(v->mActionSheet);
      // The chosen row's selection is cleared however the sheet closed.
      EXPECT_FALSE(cell->IsSelected());
      EXPECT_EQ(cell->mBgView->ImageName(), "cellBg.png");
    }
    std::vector<int32_t> sent;
    for (const auto& [command, row] : m_rec.sent) {
      sent.push_back(command);
      EXPECT_EQ(row, 1);
    }
    EXPECT_EQ(sent, r.sent);
  }
}

TEST_F(DirectoryScreenTest, RefreshKeepsTouchesOffUntilTheNewRows) {
  PL::Ref<NUIDirectoryView> v = Make(1, Rows({41, -2, -2, -2, -2}));
  v->mRefreshBtn->SendActions(PL::ControlEvent::kTouchUpInside);
  ASSERT_TRUE(v->mProgressView);
  EXPECT_EQ(v->mProgressView->Superview(), v.Get());
  EXPECT_EQ(v->mProgressView->mMsgLabel()->Text(), UILocalizedString("DirectoryViewGettingTavraboxText"));
  EXPECT_FALSE(v->IsUserInteractionEnabled());
  EXPECT_EQ(m_rec.sent, (std::vector<std::pair<int32_t, int32_t>>{{EDirectoryViewRefreshCmd, -100}}));
  // Time alone does not end the wait. After 30 s touches are still off, and it is refreshTable
  // that turns them back on.
  Advance(std::chrono::seconds(30));
  EXPECT_FALSE(v->IsUserInteractionEnabled());
  // Keeps the progress view alive after the directory lets go of it, so its missing superview can
  // still be checked.
  PL::Ref<PL::View> progress = v->mProgressView;
  v->refreshTable(Rows({41, 42, 43, 44, 45, 46}));
  EXPECT_FALSE(v->mProgressView);
  EXPECT_FALSE(progress->Superview());
  EXPECT_TRUE(v->IsUserInteractionEnabled());
  EXPECT_EQ(v->mTableView->NumberOfRows(0), 6);

  // Through the view manager: a refused refresh (no player) also ends in refreshTable.
  m_vm->setMainState(EMainStateDirectory, 0, 0);
  // createDirectoryViewWithMode is given no rows, so the list is put in place before the call.
  // This view reports to the view manager, not to m_rec.
  m_vm->mDirectory->mTACTavraBoxItemsArray = Rows({41, -2, -2, -2, -2});
  m_vm->screenMaking()->createDirectoryViewWithMode(1);
  auto* real = dynamic_cast<NUIDirectoryView*>(m_vm->mDirectoryView.Get());
  ASSERT_TRUE(real);
  Root()->AddSubview(real);
  real->refreshBtnClicked();
  EXPECT_TRUE(real->IsUserInteractionEnabled());
  EXPECT_FALSE(real->mProgressView);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"TACServerDownMsg"});
}

TEST_F(DirectoryScreenTest, ChooserModesHandTheRowToTheChooser) {
  // Covers modes other than 1, which have neither a return nor a refresh button and use a table
  // frame of their own.
  for (int32_t mode : {0, 2, 3}) {
    SCOPED_TRACE(mode);
    ClearScreen();
    m_rec.chosen.clear();
    PL::Ref<NUIDirectoryView> v = Make(mode, Rows({7, 8}));
    EXPECT_FALSE(v->mReturnButton);
    EXPECT_FALSE(v->mRefreshBtn);
    EXPECT_EQ(v->mTableView->Frame(),
              UIGetRectFromDictionary(UIGetViewDict("NUIDirectoryView").Find("HazelTableViewRect"), EControlAlignmentScale));
    v->mTableView->SelectRow({0, 1});
    Advance(std::chrono::milliseconds(350));
    // The first 1 is the command and the second is the row index. The same 0.3 s delay applies as
    // in mode 1, hence the 350 ms step.
    EXPECT_EQ(m_rec.chosen, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
    EXPECT_TRUE(m_rec.sent.empty());
  }
}

}  // namespace
}  // namespace NUI_Test
