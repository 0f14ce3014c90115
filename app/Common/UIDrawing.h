// Drawing helpers: the rounded-rectangle path and image scaling.
#pragma once

#include <cstdint>

#include "platform/ui/Geometry.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

// Adds a closed rounded-rectangle path to the context: x, y, width and height are cut to whole numbers
// (towards zero) first; the corners are arcs of the radius, starting on the left edge at y + radius.
void UICGContextAddRoundedRect(PL::GraphicsContext& context, PL::Rect rect, int32_t radius);

// The image made smaller, keeping its proportions, to fit within the target size (never larger than it
// was): divided by the larger of width / target width, height / target height and 1. Null without an
// image or with a target side that is not above 0.
PL::Ref<PL::Image> scaleToSize(const PL::Image* image, PL::Size target);
