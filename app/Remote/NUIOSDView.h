// The D-pad tab of the remote bar: four arrow keys and two page keys that repeat while held, a select key,
// and a column of function keys (record, live TV, exit or menu in its place, jump), each sending the view
// command of its remote function (88-99) to the view manager.
//
// Which keys work comes from the visibility record: an arrow or page key whose function the remote lacks
// stays on the pad dimmed (alpha 0.5, with its caption for the page keys) and takes no touches; a function
// key whose function the remote lacks is not made at all. Menu takes the exit key's place only when there
// is no exit key.
//
// Select and the function keys send their command without data. A held key reports, when released, how
// many times it repeated (NUICustomTouchButton); a count of 1-9 is sent as a pointer to that 32-bit count,
// so the view manager sends the function that many times; 0 or more than 9 sends nothing.
//
// The view manager is not retained; the record is held for the life of the pad. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/NUICustomButtonView.h"
#include "Remote/NUICustomTouchButton.h"
#include "Remote/NUIOSDViewVisibility.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class NUIOSDView : public PL::View, public NUICustomTouchButtonDelegate {
 public:
  // initWithProtocolObject:AndVisibilityData: (a null record shows every optional key dimmed or absent).
  NUIOSDView(NUIViewSwitching* protocolObject, PL::Ref<NUIOSDViewVisibility> visibility);
  ~NUIOSDView() override;
  std::string ClassName() const override { return "NUIOSDView"; }

  void osdButtonClicked(PL::Button* key);
  void TouchEndedInButton(NUICustomTouchButton* button, uint32_t count) override;

  NUIViewSwitching* mProtocolObject() const { return m_protocol; }
  NUIOSDViewVisibility* mVisibilityData() const { return m_visibility.Get(); }
  NUICustomTouchButton* mUpArrow() const { return m_up.Get(); }
  NUICustomTouchButton* mDownArrow() const { return m_down.Get(); }
  NUICustomTouchButton* mRightArrow() const { return m_right.Get(); }
  NUICustomTouchButton* mLeftArrow() const { return m_left.Get(); }
  NUICustomTouchButton* mPageUpArrow() const { return m_pageUp.Get(); }
  NUICustomTouchButton* mPageDownArrow() const { return m_pageDown.Get(); }
  PL::Button* mSelectButton() const { return m_select.Get(); }
  PL::Label* mPageUpLabel() const { return m_pageUpLabel.Get(); }
  PL::Label* mPageDownLabel() const { return m_pageDownLabel.Get(); }
  NUICustomButtonView* mRecordButton() const { return m_record.Get(); }
  NUICustomButtonView* mLiveTVButton() const { return m_liveTV.Get(); }
  // The exit key, or the menu key in its place.
  NUICustomButtonView* mExitButton() const { return m_exit.Get(); }
  NUICustomButtonView* mJumpButton() const { return m_jump.Get(); }

 private:
  void createControls();
  PL::Ref<NUICustomTouchButton> createTouchButton(PL::Rect frame, const char* picture, const char* heldPicture,
                                                  int32_t style, int32_t tag, bool usable);
  PL::Ref<PL::Label> createPageLabel(PL::Rect frame, bool usable);
  PL::Ref<NUICustomButtonView> createFunctionKey(PL::Rect frame, const char* picture, int32_t tag, const char* captionKey);

  NUIViewSwitching* m_protocol;
  PL::Ref<NUIOSDViewVisibility> m_visibility;
  PL::Ref<NUICustomTouchButton> m_up, m_down, m_right, m_left, m_pageUp, m_pageDown;
  PL::Ref<PL::Button> m_select;
  PL::Ref<PL::Label> m_pageUpLabel, m_pageDownLabel;
  PL::Ref<NUICustomButtonView> m_record, m_liveTV, m_exit, m_jump;
};
