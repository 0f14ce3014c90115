// UITavraH264ToImage: turns one H.264 segment into a 320 x 240 picture (the sharing road's picture while
// the movie player plays an HTTP live stream and no frame can be read back). startDecode keeps the bytes
// and decodes them at once on the calling thread; the delegate (not retained) is told exactly once per
// start with bytes: the picture, or null for empty, damaged or foreign bytes. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Object.h"

class UITavraH264ToImageProtocol {
 public:
  virtual ~UITavraH264ToImageProtocol() = default;
  // The picture, or null; the receiver adds its own reference to keep it.
  virtual void decodeComleted(PL::Image* image) = 0;
};

class UITavraH264ToImage : public PL::Object {
 public:
  static constexpr uint32_t kWidth = 320;
  static constexpr uint32_t kHeight = 240;

  explicit UITavraH264ToImage(UITavraH264ToImageProtocol* delegate) : mDelegate(delegate) {}
  ~UITavraH264ToImage() override;

  // Null does nothing; otherwise the bytes replace the kept ones and are decoded at once.
  void startDecode(const std::vector<uint8_t>* data);
  void downloadAndDecode();
  // Stops a worker that has not finished (this system never starts one).
  void stopDecode();

  // The kit's allocation calls.
  static void* UIMemoryCallBack(size_t size);
  static void UIMemoryFree(void* pointer);

  UITavraH264ToImageProtocol* mDelegate;
  std::optional<std::vector<uint8_t>> mData;
  bool mThreadCancelled = false;

 private:
  void Report(PL::Image* image);
};
