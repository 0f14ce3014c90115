// Favourites editing inside the guide container: the list editor's delete and move against what Done sends
// (view command 107 only when the list changed), the add editor's hearts and index-bar jumps with a guide,
// and the keypad numbering of ticked channels without one. The lists are the account client's own.
#include "Common/NUIProgressView.h"
#include "Common/UIText.h"
#include "app/Guide/GuideSubViewsFixture.h"

namespace NUI_Test {
namespace {

class FavouritesEditingTest : public GuideSubViewsTest {
 protected:
  // A container opened in favourites editing (mode 2) with the stored favourites shown in the list editor.
  NUIEPGEditFavDeleteView* Open(const std::vector<Station>& favourites, bool withGuide) {
    data.mIsFavoriteEPG = withGuide;
    stored = StationList(favourites);
    guide = PL::Make<NUIEPGView>(&vm, 2, &data, stored.Get());
    RootView()->AddSubview(guide);
    guide->updateRefreshedUserFavList(stored.Get());
    return ListEditor();
  }
  NUIEPGEditFavDeleteView* ListEditor() const { return dynamic_cast<NUIEPGEditFavDeleteView*>(guide->mEditFavDeleteView.Get()); }
  NUIEPGEditFavAddView* AddEditor() const { return dynamic_cast<NUIEPGEditFavAddView*>(guide->mEditFavAddView.Get()); }
  // The texts of a label of each shown row of a table.
  template <class Cell>
  static std::vector<std::string> Column(PL::TableView& t, PL::Label* (Cell::*label)() const) {
    std::vector<std::string> out;
    for (const PL::IndexPath& p : t.VisibleRows())
      if (auto* c = dynamic_cast<Cell*>(t.CellForRow(p))) out.push_back((c->*label)()->Text());
    return out;
  }
  // Opens the add editor from the list editor (the master list is there).
  NUIEPGEditFavAddView* Plus(const std::vector<Station>& master) {
    masterList = StationList(master);
    guide->mMasterFavList = masterList;
    ListEditor()->plusButtonClicked();
    Advance(std::chrono::seconds(2));
    return AddEditor();
  }
  void TearDown() override {
    if (guide) guide->RemoveFromSuperview();
    guide.Reset();
    GuideSubViewsTest::TearDown();
  }

  GuideCommandRecorder vm;
  NUIEPGData data;
  SE_Ref<SE::ISE_TACChannelList> stored, masterList;
  PL::Ref<NUIEPGView> guide;
};

// Done sends the edited list when it differs from the stored one, and leaves editing when it does not.
TEST_F(FavouritesEditingTest, DeleteAndMoveAgainstWhatDoneSends) {
  struct Move {
    int32_t from, to;
  };
  struct Case {
    const char* name;
    std::vector<int32_t> deletes;  // rows, in order
    std::vector<Move> moves;
    std::optional<std::vector<std::string>> sent;  // none: nothing sent, editing left (command 72)
  } cases[] = {
      {"untouched", {}, {}, std::nullopt},
      {"delete all", {0, 0, 0}, {}, std::vector<std::string>{}},
      {"delete one", {1}, {}, std::vector<std::string>{"K2", "K4"}},
      {"move", {}, {{0, 2}}, std::vector<std::string>{"K3", "K4", "K2"}},
      {"move and back", {}, {{0, 2}, {2, 0}}, std::nullopt},
      {"move onto itself", {}, {{1, 1}}, std::nullopt},
      {"move then delete", {0}, {{2, 0}}, std::vector<std::string>{"K2", "K3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vm.commands.clear();
    NUIEPGEditFavDeleteView* editor = Open(Stations(3), true);
    ASSERT_TRUE(editor);
    PL::TableView& table = *editor->mTableView;
    EXPECT_TRUE(table.IsEditing());
    EXPECT_EQ(Column(table, &NUIEPGEditFavDeleteCell::mCallSign), (std::vector<std::string>{"K2", "K3", "K4"}));
    for (const Move& m : c.moves) ASSERT_TRUE(table.MoveRowByUser({0, m.from}, {0, m.to}));
    for (int32_t row : c.deletes) ASSERT_TRUE(table.CommitDelete({0, row}));
    EXPECT_EQ(table.NumberOfRows(0), static_cast<int32_t>(3 - c.deletes.size()));
    editor->doneButtonClicked();
    const GuideCommandRecorder::Command* sent = vm.Last(EEPGViewUpdateFavoritesCmd);
    if (c.sent) {
      ASSERT_TRUE(sent);
      EXPECT_EQ(sent->callSigns, c.sent);
      EXPECT_TRUE(guide->mProgressView);
      EXPECT_EQ(vm.Last(EEPGViewFavoritesDoneCmd), nullptr);
    } else {
      EXPECT_EQ(sent, nullptr);
      EXPECT_EQ(vm.Numbers().back(), EEPGViewFavoritesDoneCmd);
    }
    guide->RemoveFromSuperview();
    Advance(std::chrono::seconds(3));
  }
}

// A channel without a name shows its call sign as the name in the list editor and no name in the add
// editor; its picture is named by the affiliate id.
TEST_F(FavouritesEditingTest, NamelessChannels) {
  const std::vector<Station> stations = {{"5", "KNON", "", 5005, 0}, {"6", "KSIX", "Six", 5006, 812}};
  NUIEPGEditFavDeleteView* editor = Open(stations, true);
  ASSERT_TRUE(editor);
  auto* first = dynamic_cast<NUIEPGEditFavDeleteCell*>(editor->mTableView->CellForRow({0, 0}));
  auto* second = dynamic_cast<NUIEPGEditFavDeleteCell*>(editor->mTableView->CellForRow({0, 1}));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->mChannelName()->Text(), "KNON");
  EXPECT_EQ(first->mChannelNumber()->Text(), "5");
  EXPECT_EQ(second->mChannelName()->Text(), "Six");

  NUIEPGEditFavAddView* add = Plus(stations);
  ASSERT_TRUE(add);
  auto* row = dynamic_cast<NUIEPGEditFavAddCell*>(add->mTableView->CellForRow({0, 0}));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->mChannelName()->Text(), "");
  EXPECT_EQ(row->mCallSign()->Text(), "KNON");
}

// With a guide: the line-up's favourites come ticked; hearts tick and untick; the index bar jumps; Done
// makes the ticked channels (in line-up order) the favourites, and the list editor's Done sends them.
TEST_F(FavouritesEditingTest, HeartsAndIndexBarWithAGuide) {
  std::vector<Station> master = Stations(60, 2);
  Open({master[10], master[3]}, true);
  NUIEPGEditFavAddView* add = Plus(master);
  ASSERT_TRUE(add);
  EXPECT_TRUE(add->mIsEPG);
  EXPECT_FALSE(add->mChannelEntryView);
  ASSERT_EQ(add->mTableView->NumberOfRows(0), 60);
  std::vector<int32_t> ticked;
  for (int32_t r = 0; r < 60; ++r)
    if (add->itemAt(r)->mChecked) ticked.push_back(r);
  EXPECT_EQ(ticked, (std::vector<int32_t>{3, 10}));

  // The index bar: six entries over the line-up; each jumps to its first channel.
  ASSERT_TRUE(add->mChannelBarView);
  ASSERT_EQ(add->mChannelBarArray.size(), 6u);
  EXPECT_EQ(add->mChannelBarView->Subviews().size(), 12u);
  for (int32_t k : {3, 0, 5}) {
    add->labelTouchedWithIndex(k);
    const int32_t row = add->mChannelBarArray[static_cast<size_t>(k)]->mIndexInMasterList;
    const double top = std::min(add->mTableView->RectForRow({0, row}).Y(),
                                add->mTableView->ContentHeight() - add->mTableView->Frame().Height());
    EXPECT_EQ(add->mTableView->ContentOffset().y, top) << k;
  }
  const double before = add->mTableView->ContentOffset().y;
  add->mChannelBarArray[1]->mIndexInMasterList = 60;  // beyond the rows: no jump
  add->labelTouchedWithIndex(1);
  add->labelTouchedWithIndex(6);
  EXPECT_EQ(add->mTableView->ContentOffset().y, before);

  // Hearts: the cell's check button flips it and ticks the item.
  add->labelTouchedWithIndex(0);
  auto heart = [&](int32_t r) {
    auto* cell = dynamic_cast<NUIEPGEditFavAddCell*>(add->mTableView->CellForRow({0, r}));
    ASSERT_TRUE(cell) << r;
    cell->mCheckButton()->SendActions(PL::ControlEvent::kTouchDown);
  };
  heart(3);  // off
  heart(1);  // on
  heart(0);  // on
  EXPECT_FALSE(add->itemAt(3)->mChecked);
  auto* cell0 = dynamic_cast<NUIEPGEditFavAddCell*>(add->mTableView->CellForRow({0, 0}));
  EXPECT_TRUE(cell0->isChecked());

  add->doneButtonClicked();
  Advance(std::chrono::seconds(2));
  NUIEPGEditFavDeleteView* list = ListEditor();
  ASSERT_TRUE(list);
  EXPECT_EQ(Column(*list->mTableView, &NUIEPGEditFavDeleteCell::mCallSign), (std::vector<std::string>{"K2", "K3", "K12"}));
  list->doneButtonClicked();
  const GuideCommandRecorder::Command* sent = vm.Last(EEPGViewUpdateFavoritesCmd);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->callSigns, (std::vector<std::string>{"K2", "K3", "K12"}));
}

// The add editor's Cancel comes back to the list as it stood (its deletions kept); Done with nothing ticked
// empties the favourites.
TEST_F(FavouritesEditingTest, AddEditorCancelKeepsEditsAndDoneWithNothingTicked) {
  std::vector<Station> master = Stations(5, 2);
  NUIEPGEditFavDeleteView* list = Open({master[0], master[1], master[2]}, true);
  ASSERT_TRUE(list->mTableView->CommitDelete({0, 1}));
  NUIEPGEditFavAddView* add = Plus(master);
  ASSERT_TRUE(add);
  add->viewCancelButtonClicked();
  Advance(std::chrono::seconds(2));
  list = ListEditor();
  ASSERT_TRUE(list);
  EXPECT_EQ(Column(*list->mTableView, &NUIEPGEditFavDeleteCell::mCallSign), (std::vector<std::string>{"K2", "K4"}));

  add = Plus(master);
  ASSERT_TRUE(add);
  for (int32_t r = 0; r < 5; ++r)
    if (add->itemAt(r)->mChecked) add->cellClickedAtIndex(r, false);
  add->doneButtonClicked();
  Advance(std::chrono::seconds(2));
  ASSERT_TRUE(ListEditor());
  EXPECT_EQ(ListEditor()->mTableView->NumberOfRows(0), 0);
  ListEditor()->doneButtonClicked();
  ASSERT_TRUE(vm.Last(EEPGViewUpdateFavoritesCmd));
  EXPECT_EQ(vm.Last(EEPGViewUpdateFavoritesCmd)->callSigns, std::vector<std::string>{});
}

// Without a guide: ticking a heart slides the keypad up and ticks nothing yet; Go ticks the row with the
// typed number, Cancel unticks it; Done merges the numbered channels into the favourites.
TEST_F(FavouritesEditingTest, KeypadNumberingWithoutAGuide) {
  std::vector<Station> master = Stations(4, 2);
  Open({master[0]}, false);
  NUIEPGEditFavAddView* add = Plus(master);
  ASSERT_TRUE(add);
  EXPECT_FALSE(add->mIsEPG);
  EXPECT_FALSE(add->mChannelBarView);
  NUIChannelEntryView* keypad = add->mChannelEntryView.Get();
  ASSERT_TRUE(keypad);
  EXPECT_EQ(keypad->Frame().Y(), NUIEPGEditFavAddView::kKeypadHiddenY);
  EXPECT_FALSE(add->mChannelEntryViewVisisble);
  for (int32_t r = 0; r < 4; ++r) EXPECT_FALSE(add->itemAt(r)->mChecked) << r;  // never pre-ticked

  auto heart = [&](int32_t r) {
    auto* cell = dynamic_cast<NUIEPGEditFavAddCell*>(add->mTableView->CellForRow({0, r}));
    ASSERT_TRUE(cell);
    cell->checkAction();
  };
  auto type = [&](const std::string& digits) {
    for (char d : digits) keypad->onKeyboardAction(d == '.' ? NUIChannelEntryView::kDotKey : d - '0');
  };

  heart(2);
  EXPECT_TRUE(add->mChannelEntryViewVisisble);
  EXPECT_FALSE(add->IsUserInteractionEnabled());
  Advance(std::chrono::seconds(1));
  EXPECT_TRUE(add->IsUserInteractionEnabled());
  EXPECT_EQ(keypad->Frame(), add->mChannelEntryViewFrame);
  EXPECT_EQ(add->mClickIndex, 2);
  EXPECT_FALSE(add->itemAt(2)->mChecked);
  type("45.1");
  keypad->onGoAction();
  Advance(std::chrono::seconds(1));
  EXPECT_FALSE(add->mChannelEntryViewVisisble);
  EXPECT_EQ(keypad->Frame().Y(), NUIEPGEditFavAddView::kKeypadHiddenY);
  EXPECT_TRUE(add->itemAt(2)->mChecked);
  EXPECT_EQ(add->itemAt(2)->mChannelNoForNonEPG, "45.1");

  heart(3);
  Advance(std::chrono::seconds(1));
  type("9");
  keypad->onCancelAction();
  Advance(std::chrono::seconds(1));
  EXPECT_FALSE(add->mChannelEntryViewVisisble);
  EXPECT_FALSE(add->itemAt(3)->mChecked);
  EXPECT_EQ(add->itemAt(3)->mChannelNoForNonEPG, "");

  // Unticking a numbered row clears its number; ticking it again asks again.
  heart(2);
  EXPECT_FALSE(add->itemAt(2)->mChecked);
  EXPECT_EQ(add->itemAt(2)->mChannelNoForNonEPG, "");
  heart(2);
  Advance(std::chrono::seconds(1));
  type("12");
  keypad->onGoAction();
  Advance(std::chrono::seconds(1));

  // A new line-up while the keypad is up puts the keypad away.
  heart(1);
  Advance(std::chrono::seconds(1));
  EXPECT_TRUE(add->mChannelEntryViewVisisble);
  std::vector<PL::Ref<PL::Object>> same = add->mUIList;
  add->updateUIList(same, {});
  Advance(std::chrono::seconds(1));
  EXPECT_FALSE(add->mChannelEntryViewVisisble);
  EXPECT_EQ(keypad->Frame().Y(), NUIEPGEditFavAddView::kKeypadHiddenY);
  EXPECT_FALSE(add->itemAt(1)->mChecked);

  add->doneButtonClicked();
  Advance(std::chrono::seconds(2));
  ASSERT_TRUE(ListEditor());
  ListEditor()->doneButtonClicked();
  const GuideCommandRecorder::Command* sent = vm.Last(EEPGViewUpdateFavoritesCmd);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->callSigns, (std::vector<std::string>{"K2", "K4"}));
  EXPECT_EQ(sent->numbers, (std::vector<std::string>{"2", "12"}));
  // The line-up's own channel keeps its number: the favourite is a copy.
  EXPECT_EQ(UIPropText(UIChannelListAt(masterList.Get(), 2).Get(), 505), "4");
}

}  // namespace
}  // namespace NUI_Test
