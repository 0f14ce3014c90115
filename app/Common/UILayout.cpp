/*
 * Finds a view's layout entry in the bundle, reads rectangles from such entries and shifts or
 * scales them to the main screen. UIGetLayoutListName() picks the list that UIGetViewDict() loads;
 * UIGetRectFromDictionary() turns a control's entry into a rectangle, and its aligned form ends in
 * getAdjustedRectForControl(). No state is kept here, so the screen's bounds are asked for anew
 * whenever they are needed.
 */
#include "Common/UILayout.h"

#include <algorithm>

#include "platform/ui/Bundle.h"
#include "platform/ui/Results.h"
#include "platform/ui/Screen.h"

namespace {
constexpr double kLayoutWidth = 480;
constexpr double kLayoutHeight = 320;

double Number(const PL::Value& entry, const char* key) {
  const PL::Value* v = entry.Find(key);
  return v && v->IsNumber() ? v->AsReal() : 0;
}
}  // namespace

std::string UIGetFilePathForMainBundle(const std::string& fileName) { return PL::Bundle::Main().PathForFile(fileName); }

std::string UIGetLayoutListName() {
  const PL::Rect b = PL::Screen::Main().Bounds();
  const double w = b.Width(), h = b.Height();
  if (w == 320 && h == 480) return "Size";
  if (w == 768 && h == 1024) return "Size_iPad";
  // Bounds of zero fall to "Size", as a square must have a positive side to count.
  return w > 0 && h == w ? "Size_iPad" : "Size";
}

PL::Value UIGetViewDict(const std::string& viewClass) {
  PL::Value list;
  if (PL::Bundle::Main().PropertyList(UIGetLayoutListName(), &list) == PL::kOK) {
    // entry points into the local list, so its value is returned by copy before the list goes
    // away.
    if (const PL::Value* entry = list.Find(viewClass); entry && entry->IsDict()) return *entry;
  }
  return PL::Value(PL::Value::DictType{});
}

PL::Rect UIGetRectFromDictionary(const PL::Value* entry) {
  if (!entry || !entry->IsDict()) return {};
  return PL::Rect(Number(*entry, "XOffset"), Number(*entry, "YOffset"), Number(*entry, "Width"), Number(*entry, "Height"));
}

PL::Rect UIGetRectFromDictionary(const PL::Value* entry, int32_t alignment) {
  return getAdjustedRectForControl(UIGetRectFromDictionary(entry), alignment);
}

PL::Rect getAdjustedRectForControl(PL::Rect rect, int32_t alignment) {
  const PL::Rect b = PL::Screen::Main().Bounds();
  // Sorting the sides makes portrait and landscape bounds give the same result.
  const double longer = std::max(b.Width(), b.Height()), shorter = std::min(b.Width(), b.Height());
  switch (alignment) {
    case EControlAlignmentRight:
      rect.origin.x += longer - kLayoutWidth;
      break;
    case EControlAlignmentBottom:
      rect.origin.y += shorter - kLayoutHeight;
      break;
    case EControlAlignmentCenter:
      // On a 1024 x 768 screen this adds 272 to x and 224 to y.
      rect.origin.x += (longer - kLayoutWidth) / 2;
      rect.origin.y += (shorter - kLayoutHeight) / 2;
      break;
    case EControlAlignmentScale:
      rect.origin.x *= longer / kLayoutWidth;
      rect.size.width *= longer / kLayoutWidth;
      rect.size.height *= shorter / kLayoutHeight;
      break;
    default:
      break;
  }
  return rect;
}
