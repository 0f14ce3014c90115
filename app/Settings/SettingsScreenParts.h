// Pieces the settings screen and the screens behind it share: rectangles from a layout entry, the white
// labelled image button, the white bold title and the right-aligned black value label. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Common/NUICustomButtonView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Value.h"

namespace NUISettingsParts {

// The rectangle of the entry's control key, laid out for the screen with the alignment.
PL::Rect EntryRect(const PL::Value& dict, const char* key, int32_t alignment);

// A NUICustomButtonView at frame showing picture (as the button's image, or as its background picture
// when asBackground), with the white label of labelKey; action runs on touch-up inside.
PL::Ref<NUICustomButtonView> MakeButton(PL::Rect frame, const char* picture, const char* labelKey,
                                        std::function<void()> action, bool asBackground = false);

// A title: the text of key, bold system font 16, white, centred, clear background.
PL::Ref<PL::Label> MakeTitle(PL::Rect frame, const char* key);

// The top of a list screen: the black title bar at the entry's "TopBarRect", the title of titleKey at
// "TitleRect" and the return button at "ReturnButtonFrame" labelled returnKey, added to screen in that order.
struct TopBar {
  PL::Ref<PL::ImageView> bar;
  PL::Ref<PL::Label> title;
  PL::Ref<NUICustomButtonView> back;
};
TopBar AddTopBar(PL::View& screen, const PL::Value& dict, const char* titleKey, const char* returnKey,
                 std::function<void()> onReturn);

// A value label: black (also when highlighted) on clear, system font 16, right-aligned.
PL::Ref<PL::Label> MakeValueLabel(PL::Rect frame);

}  // namespace NUISettingsParts
