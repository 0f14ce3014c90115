// SE_VideoData: how decoded pictures reach the user interface.
//
// The user interface fills it and hands it to the video controls, which copy it. The draw function is
// called on the main thread from the video renderer's presentation timer; the picture's bytes are valid
// only during the call. The aspect function is called on a media thread whenever a new picture format
// arrives; colour format 16 means 32-bit pixels in BGRA byte order, any other value 16-bit RGB565.
#pragma once

#include <cstdint>

// A rectangle: x, y, width, height.
struct _SE_Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// (user pointer, width of plane 1, width of plane 2 (0 with one plane), height, buffer 1, buffer 2 (null
// with one plane)).
using SE_DrawFunction = void (*)(void* user, uint32_t width1, uint32_t width2, uint32_t height,
                                 const uint8_t* buffer1, const uint8_t* buffer2);
// (user pointer, picture width, picture height, aspect width, aspect height, display rectangle, video
// present, colour format).
using SE_AspectFunction = void (*)(void* user, float width, float height, float aspectWidth, float aspectHeight,
                                   _SE_Rect display, uint8_t videoPresent, uint32_t colourFormat);

struct SE_VideoData {
  void* mRunLoopRef = nullptr;  // the main thread's run loop
  SE_DrawFunction mDrawFunctionPtr = nullptr;
  SE_AspectFunction mSetAspectRatioFuncPtr = nullptr;
  void* mUserInfo = nullptr;    // passed back to both functions
};
