// Layout from the bundle's layout lists, and rectangles laid out for the 480 x 320 landscape screen made to
// follow the real one.
//
// The layout lists are the property lists "Size" and "Size_iPad" of the application's bundle: a dictionary
// by view class name; a class's entry is a dictionary of control entries, each holding the numbers
// "XOffset", "YOffset", "Width" and "Height" for a 480 x 320 screen (and other values some screens read).
// "Size_iPad" serves a 768 x 1024 screen and square screens, "Size" every other one. The list is read from
// the bundle at each call.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/Value.h"

// How a rectangle laid out for 480 x 320 follows the main screen, with L and S its longer and shorter side.
enum EControlAlignment : int32_t {
  EControlAlignmentNone = 0,    // unchanged
  EControlAlignmentRight = 1,   // x + (L - 480)
  EControlAlignmentTop = 2,     // unchanged
  EControlAlignmentBottom = 3,  // y + (S - 320)
  EControlAlignmentCenter = 4,  // x + (L - 480) / 2, y + (S - 320) / 2
  EControlAlignmentScale = 5,   // x and width times L / 480, height times S / 320, y unchanged
};

// The path of a file in the application's bundle; empty for a name that is empty, "." or "..", or holds
// "/", "\" or NUL (such a name never leaves the bundle's folder).
std::string UIGetFilePathForMainBundle(const std::string& fileName);

// The name of the layout list the main screen uses: "Size" or "Size_iPad".
std::string UIGetLayoutListName();

// A copy of the view class's entry of the layout list (the caller owns it); an empty dictionary when the
// list or the entry is missing or the entry is not a dictionary.
PL::Value UIGetViewDict(const std::string& viewClass);

// The rectangle of a control entry: x, y, width and height from "XOffset", "YOffset", "Width" and
// "Height" (a missing or non-numeric value reads as 0); a zero rectangle without an entry (null or not a
// dictionary).
PL::Rect UIGetRectFromDictionary(const PL::Value* entry);
// The same rectangle passed through getAdjustedRectForControl.
PL::Rect UIGetRectFromDictionary(const PL::Value* entry, int32_t alignment);

// The rectangle following the main screen as the alignment says (EControlAlignment); any other alignment
// leaves it unchanged.
PL::Rect getAdjustedRectForControl(PL::Rect rect, int32_t alignment);
