// The album grid's tile: visible layers for every item state, photo or video, copied earlier or not;
// touches (ignored without an image), the delete button, progress, and a reused tile.
#include <gtest/gtest.h>

#include "app/Common/CommonFixture.h"
#include "ViVavid/ThumbnailImageView.h"

namespace {

// Drives single tiles directly and checks what they show and what they report. A test sets the
// tile's state fields, calls updateThumbnailView and reads the layers back through the fixture's
// Visible, or sends touches and compares the text this delegate collected. The fields alone are
// not enough: the update call comes after them and before the checks or touches that depend on
// them. Each tile is built anew, so no layer or selection carries over from an earlier case.
class Delegate : public ThumbnailImageViewSelectionDelegate {
 public:
  void thumbnailImageView(ThumbnailImageView*, bool selected, bool isTouchUp) override {
    calls.push_back(std::string(selected ? "selected" : "not selected") + (isTouchUp ? " up" : " down"));
  }
  void cancelPressedForAssetAtIndex(int32_t index) override { calls.push_back("cancel " + std::to_string(index)); }
  std::vector<std::string> calls;
};

class ThumbnailImageViewTest : public UI_Test::CommonTest {
 protected:
  void SetUp() override {
    UI_Test::CommonTest::SetUp();
    // These are the picture names that the layout test expects to find on the layers.
    for (const char* p : {"white.png", "black.png", "Plus.png", "Camera_Icon.png", "Green_Check.png", "delete.png"})
      WritePicture(p);
  }
  // The visible layers as letters: H highlight, D dimming, S plus sign, B strip, V camera icon and duration,
  // C check, X delete button, P progress bar.
  static std::string Visible(ThumbnailImageView& t) {
    // Letters are added in one fixed order, so a whole string can be compared: a tile being copied
    // gives "BXP", whatever order its layers were shown in.
    std::string s;
    if (!t.mHighlightView()->IsHidden()) s += 'H';
    if (!t.mDimmedView()->IsHidden()) s += 'D';
    if (!t.mSelectedView()->IsHidden()) s += 'S';
    if (!t.mStateBackgroundView()->IsHidden()) s += 'B';
    // Icon and duration share the letter V, so a tile showing just one of them has to fail here;
    // the string would not reveal it.
    EXPECT_EQ(t.mVideoModeIcon()->IsHidden(), t.mVideoPlayBackDuration()->IsHidden());
    if (!t.mVideoModeIcon()->IsHidden()) s += 'V';
    if (!t.mChecked()->IsHidden()) s += 'C';
    if (!t.mDeleteButton()->IsHidden()) s += 'X';
    if (!t.mProgressView()->IsHidden()) s += 'P';
    return s;
  }
};

TEST_F(ThumbnailImageViewTest, LayersAreLaidOutForTheTileAndHidden) {
  auto t = ThumbnailImageView::initThumbnailViewWithRect(PL::Rect(10, 20, 76, 76));
  EXPECT_EQ(t->Frame(), PL::Rect(10, 20, 76, 76));
  EXPECT_EQ(t->mAssetIndex, -1);
  EXPECT_FALSE(t->mIsSelected);
  EXPECT_TRUE(t->IsExclusiveTouch());
  // Frames are in the tile's own coordinates, so the tile's origin of 10, 20 plays no part. The
  // strip starts at 52 and is 24 high, which ends it at the tile's bottom edge, 76; the check ends
  // at 74, leaving a margin of 2.
  const struct {
    PL::View* v;
    PL::Rect frame;
    std::string picture;
  } layers[] = {
      {t->mHighlightView(), {0, 0, 76, 76}, "white.png"},
      {t->mDimmedView(), {0, 0, 76, 76}, "black.png"},
      {t->mSelectedView(), {2, 2, 72, 72}, "Plus.png"},
      {t->mStateBackgroundView(), {0, 52, 76, 24}, "black.png"},
      {t->mVideoModeIcon(), {2, 58, 20, 12}, "Camera_Icon.png"},
      {t->mVideoPlayBackDuration(), {24, 54, 50, 20}, ""},
      {t->mChecked(), {54, 54, 20, 20}, "Green_Check.png"},
      {t->mDeleteButton(), {2, 2, 40, 40}, ""},
      {t->mProgressView(), {2, 59, 72, 10}, ""},
  };
  for (const auto& l : layers) {
    SCOPED_TRACE(l.v->ClassName() + " " + l.picture);
    EXPECT_EQ(l.v->Frame(), l.frame);
    EXPECT_TRUE(l.v->IsHidden());
    // The cast below is unchecked and valid only for image views; rows with an empty picture name
    // skip it.
    if (!l.picture.empty()) {
      EXPECT_EQ(static_cast<PL::ImageView*>(l.v)->ImageName(), l.picture);
    }
  }
  EXPECT_EQ(t->mDeleteButton()->GetImage()->Name(), "delete.png");
  // Check and delete button start at a tenth of their size; the state test expects full size once
  // they are visible.
  EXPECT_EQ(t->mChecked()->Transform(), PL::AffineTransform::Scale(0.1, 0.1));
  EXPECT_EQ(t->mDeleteButton()->Transform(), PL::AffineTransform::Scale(0.1, 0.1));
  EXPECT_EQ(t->mVideoPlayBackDuration()->Alignment(), PL::TextAlignment::Right);
}

TEST_F(ThumbnailImageViewTest, VisibleLayersByStateTypeAndEarlierCopy) {
  // Per state 0-5: {photo, video, photo copied earlier, video copied earlier}.
  const char* want[6][4] = {
      {"", "BV", "BC", "BVC"},      // 0 plain
      {"", "BV", "BC", "BVC"},      // 1 selectable
      {"DS", "DS", "DS", "DS"},     // 2 selected: no check even when copied earlier
      {"BXP", "BXP", "BXP", "BXP"}, // 3 being copied
      {"BC", "BC", "BC", "BC"},     // 4 copied
      {"", "", "BC", "BC"},         // 5 removed from the copy list
  };
  for (int32_t state = 0; state <= 5; ++state) {
    for (int variant = 0; variant < 4; ++variant) {
      // The variant number encodes the table's column: 3 gives type 1 and copied earlier, the last
      // column.
      const int32_t type = variant % 2;
      const bool copiedEarlier = variant >= 2;
      SCOPED_TRACE("state " + std::to_string(state) + " type " + std::to_string(type) + (copiedEarlier ? " copied" : ""));
      auto t = ThumbnailImageView::initThumbnailViewWithRect(PL::Rect(0, 0, 76, 76));
      t->mAssetState = state;
      t->mAlbumAssetType = type;
      t->mAssetCopyToState = copiedEarlier ? 4 : 0;
      // Set for every state, so the zero expected outside state 3 shows that the bar takes this
      // value only while copying.
      t->mCopyPorgressVal = 0.5f;
      t->updateThumbnailView();
      Turn();
      EXPECT_EQ(Visible(*t), want[state][variant]);
      EXPECT_EQ(t->mIsSelected, state == 2);
      if (!t->mChecked()->IsHidden()) {
        EXPECT_TRUE(t->mChecked()->Transform().IsIdentity());
      }
      if (!t->mDeleteButton()->IsHidden()) {
        EXPECT_TRUE(t->mDeleteButton()->Transform().IsIdentity());
      }
      EXPECT_FLOAT_EQ(t->mProgressView()->Progress(), state == 3 ? 0.5f : 0.0f);
    }
  }
}

TEST_F(ThumbnailImageViewTest, TouchesReportOnlyWithAnImage) {
  const PL::Ref<PL::Image> picture = PL::Image::Create(PL::Size{75, 75});
  // The reported flag is the selection the touch leads to, so a tile in state 2 reports "not
  // selected". Only state 0 with an image lights the highlight.
  const struct {
    const char* name;
    bool image;
    int32_t state;
    std::vector<std::string> calls;
    bool highlightWhileDown;
  } cases[] = {
      {"no image", false, 0, {}, false},
      {"plain", true, 0, {"selected down", "selected up"}, true},
      {"selectable", true, 1, {"selected down", "selected up"}, false},
      {"selected", true, 2, {"not selected down", "not selected up"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = ThumbnailImageView::initThumbnailViewWithRect(PL::Rect(0, 0, 76, 76));
    Delegate d;
    t->delegate = &d;
    if (c.image) t->SetImage(picture);
    t->mAssetState = c.state;
    t->updateThumbnailView();
    PL::Touch touch;
    touch.view = t.Get();
    t->TouchesBegan(touch);
    EXPECT_EQ(!t->mHighlightView()->IsHidden(), c.highlightWhileDown);
    t->TouchesEnded(touch);
    // Holds for every row, including those where the highlight never appeared.
    EXPECT_TRUE(t->mHighlightView()->IsHidden());
    EXPECT_EQ(d.calls, c.calls);
  }
}

TEST_F(ThumbnailImageViewTest, CancelledTouchHidesTheHighlightAndDeleteReportsTheIndex) {
  auto t = ThumbnailImageView::initThumbnailViewWithRect(PL::Rect(0, 0, 76, 76));
  Delegate d;
  t->delegate = &d;
  t->SetImage(PL::Image::Create(PL::Size{75, 75}));
  // Differs from the initial -1, so "cancel 7" can only come from this assignment.
  t->mAssetIndex = 7;
  PL::Touch touch;
  t->TouchesBegan(touch);
  t->TouchesCancelled(touch);
  EXPECT_TRUE(t->mHighlightView()->IsHidden());
  // State 3 is the one that shows the delete button.
  t->mAssetState = 3;
  t->updateThumbnailView();
  t->mDeleteButton()->SendActions(PL::ControlEvent::kTouchDown);
  // The cancelled touch adds no entry of its own: the list goes straight from the touch's start to
  // the button's report.
  EXPECT_EQ(d.calls, (std::vector<std::string>{"selected down", "cancel 7"}));
}

TEST_F(ThumbnailImageViewTest, AReusedTileStartsBlank) {
  auto t = ThumbnailImageView::initThumbnailViewWithRect(PL::Rect(0, 0, 76, 76));
  t->SetImage(PL::Image::Create(PL::Size{75, 75}));
  // Gives the reset something to undo: strip, delete button and progress bar are visible before
  // it.
  t->mAssetState = 3;
  t->mAlbumAssetType = 1;
  t->mCopyPorgressVal = 0.8f;
  t->updateThumbnailView();
  // Set by hand because the update leaves it false in state 3; without this the check after the
  // reset would prove nothing.
  t->mIsSelected = true;
  t->clearReusedThumbnailView();
  EXPECT_EQ(Visible(*t), "");
  EXPECT_FALSE(t->GetImage());
  EXPECT_FALSE(t->mIsSelected);
  EXPECT_FLOAT_EQ(t->mProgressView()->Progress(), 0.0f);
}

}  // namespace
