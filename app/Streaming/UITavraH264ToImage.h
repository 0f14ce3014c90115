// UITavraH264ToImage: turns one H.264 segment into a still picture for sharing. This declares its
// initialiser and start; the decoding comes with the sharing screen, so until then the bytes are only kept
// and no picture is reported. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/Object.h"

class NUIViewManager;

class UITavraH264ToImage : public PL::Object {
 public:
  explicit UITavraH264ToImage(NUIViewManager* delegate) : mDelegate(delegate) {}
  void startDecode(std::vector<uint8_t> bytes) { mBytes = std::move(bytes); }

  NUIViewManager* mDelegate;  // told decodeComleted: (not retained)
  std::vector<uint8_t> mBytes;
};
