/*
 * Builds the labels, image buttons and top bar for the settings screens from layout entries and
 * localised text keys. AddTopBar combines the other helpers: it takes rectangles from EntryRect,
 * then adds the results of MakeTitle and MakeButton to the given screen. The pieces are also
 * returned, so the caller can keep them and place its own content below the bar.
 */
#include "Settings/SettingsScreenParts.h"

#include <utility>

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "platform/ui/Image.h"

namespace NUISettingsParts {

PL::Rect EntryRect(const PL::Value& dict, const char* key, int32_t alignment) {
  return UIGetRectFromDictionary(dict.Find(key), alignment);
}

PL::Ref<NUICustomButtonView> MakeButton(PL::Rect frame, const char* picture, const char* labelKey,
                                        std::function<void()> action, bool asBackground) {
  auto b = PL::Make<NUICustomButtonView>(frame);
  if (asBackground)
    b->mButton()->SetBackgroundImage(PL::Image::Named(picture));
  else
    b->mButton()->SetImage(PL::Image::Named(picture));
  b->mLabel()->SetText(UILocalizedString(labelKey));
  b->mLabel()->SetTextColor(PL::Color::WhiteColor());
  // The action is moved into the handler and called unchecked, so it must not be empty; whatever
  // it captures must still exist when the button is touched.
  b->mButton()->AddTarget(b.Get(), [fn = std::move(action)](PL::Control&) { fn(); }, PL::ControlEvent::kTouchUpInside);
  return b;
}

PL::Ref<PL::Label> MakeTitle(PL::Rect frame, const char* key) {
  auto l = PL::Make<PL::Label>(frame);
  l->SetText(UILocalizedString(key));
  l->SetFont(PL::Font::BoldSystem(16));
  l->SetTextColor(PL::Color::WhiteColor());
  l->SetAlignment(PL::TextAlignment::Center);
  l->SetBackgroundColor(PL::Color::Clear());
  return l;
}

TopBar AddTopBar(PL::View& screen, const PL::Value& dict, const char* titleKey, const char* returnKey,
                 std::function<void()> onReturn) {
  TopBar t;
  // The bar is added first so that the title and the return button lie above it.
  t.bar = PL::Make<PL::ImageView>(EntryRect(dict, "TopBarRect", EControlAlignmentScale));
  t.bar->SetImage(PL::Image::Named("Black_Title_Bar.png"));
  screen.AddSubview(t.bar);
  t.title = MakeTitle(EntryRect(dict, "TitleRect", EControlAlignmentScale), titleKey);
  screen.AddSubview(t.title);
  t.back = MakeButton(EntryRect(dict, "ReturnButtonFrame", EControlAlignmentNone), "80x40_return_button.png",
                      returnKey, std::move(onReturn));
  screen.AddSubview(t.back);
  return t;
}

PL::Ref<PL::Label> MakeValueLabel(PL::Rect frame) {
  auto l = PL::Make<PL::Label>(frame);
  l->SetTextColor(PL::Color::Black());
  // Setting the highlighted colour too keeps the value black while its row is highlighted.
  l->SetHighlightedTextColor(PL::Color::Black());
  l->SetBackgroundColor(PL::Color::Clear());
  l->SetFont(PL::Font::System(16));
  l->SetAlignment(PL::TextAlignment::Right);
  return l;
}

}  // namespace NUISettingsParts
