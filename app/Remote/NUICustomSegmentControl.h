// A row of tab buttons, one per title, of which at most one is selected: the remote bar's tabs (mode 0,
// the bar's pictures) and the guide's three-part switches (mode 1, with a divider before every segment
// but the first).
//
// The row is divided evenly between the titles; segment i is a NUICustomButtonView tagged i whose type is
// 0 for the first segment, 1 for the last and 2 for those in between (a single segment is type 0), showing
// the normal or selected picture of its mode and type. A touch on a segment selects it through setIndex:
// an index that is already current changes nothing; any other index (also one outside the row, which then
// selects nothing) gives every segment its normal picture but the chosen one, becomes the current index
// and is reported to the delegate. setIndex(-1) clears the selection and reports -1.
//
// The delegate is not retained. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/NUICustomButtonView.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

class NUICustomSegmentControlProtocol {
 public:
  virtual ~NUICustomSegmentControlProtocol() = default;
  virtual void segmentClicked(int32_t index) = 0;
};

class NUICustomSegmentControl : public PL::View {
 public:
  // The segment types.
  static constexpr int32_t kTypeFirst = 0;
  static constexpr int32_t kTypeLast = 1;
  static constexpr int32_t kTypeMiddle = 2;

  // initWithFrame:AndTextArray:AndSegmentToSelect:AndMode: (index -1 selects none).
  NUICustomSegmentControl(PL::Rect frame, std::vector<std::string> titles, int32_t segmentToSelect, int32_t mode);
  std::string ClassName() const override { return "NUICustomSegmentControl"; }

  // The picture of a segment type in a mode, normal or selected; empty for an unknown mode or type.
  static std::string PictureName(int32_t mode, int32_t type, bool selected);

  void setDelegate(NUICustomSegmentControlProtocol* delegate) { m_delegate = delegate; }
  NUICustomSegmentControlProtocol* mDelegate() const { return m_delegate; }
  void setIndex(int32_t index);
  int32_t getCurrentIndex() const { return m_currentIndex; }
  // The title at index; empty outside the row.
  std::string titleForSegmentAtIndex(int32_t index) const;
  void buttonClicked(PL::Button* button);

  int32_t mMode() const { return m_mode; }
  double mButtonWidth() const { return m_buttonWidth; }
  double mButtonHeight() const { return m_buttonHeight; }
  double mXOffset() const { return m_xOffset; }
  const std::vector<PL::Ref<NUICustomButtonView>>& mViewArray() const { return m_segments; }
  const std::vector<std::string>& mTextArray() const { return m_titles; }
  // The dividers of mode 1, in row order.
  const std::vector<PL::Ref<PL::ImageView>>& Dividers() const { return m_dividers; }

 private:
  void createButtonWithText(const std::string& title, int32_t type, int32_t tag, bool selected);
  void ShowPicture(NUICustomButtonView* segment, bool selected);

  NUICustomSegmentControlProtocol* m_delegate = nullptr;
  int32_t m_mode;
  double m_buttonWidth = 0, m_buttonHeight = 0, m_xOffset = 0;
  std::vector<PL::Ref<NUICustomButtonView>> m_segments;
  std::vector<PL::Ref<PL::ImageView>> m_dividers;
  int32_t m_currentIndex;
  std::vector<std::string> m_titles;
};
