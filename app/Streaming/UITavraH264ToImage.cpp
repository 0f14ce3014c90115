/*
 * Decodes one segment in a single synchronous pass: startDecode copies the bytes,
 * downloadAndDecode runs the one-shot decoder over them, reorders the colours and hands the result
 * to the delegate through Report. Failures are reported as null, while missing bytes or a missing
 * delegate end the call silently. stopDecode sets a flag that no method here resets, so later
 * starts on the same object report null.
 */
#include "Streaming/UITavraH264ToImage.h"

#include <cstdlib>
#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/photos/H264OneShotDecoder.h"

UITavraH264ToImage::~UITavraH264ToImage() {
  mDelegate = nullptr;
  stopDecode();
}

void* UITavraH264ToImage::UIMemoryCallBack(size_t size) { return std::malloc(size); }
void UITavraH264ToImage::UIMemoryFree(void* pointer) { std::free(pointer); }

void UITavraH264ToImage::startDecode(const std::vector<uint8_t>* data) {
  if (!data) return;
  mData = *data;
  downloadAndDecode();
}

void UITavraH264ToImage::stopDecode() { mThreadCancelled = true; }

void UITavraH264ToImage::Report(PL::Image* image) {
  if (mDelegate) mDelegate->decodeComleted(image);
}

void UITavraH264ToImage::downloadAndDecode() {
  if (!mData || !mDelegate) return;
  if (mThreadCancelled || mData->empty()) {
    Report(nullptr);
    return;
  }
  const PL::H264DecoderConfig config;
  void* kit = PL::SE_h264d_API_decoderInit(&config, &UIMemoryCallBack, &UIMemoryFree);
  if (!kit) {
    Report(nullptr);
    return;
  }
  // 320 * 240 * 4 = 307200 bytes, four for each pixel.
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
  std::vector<uint8_t> output(bytes, 0);
  std::vector<uint8_t> input(*mData);
  PL::H264DecodeRequest request;
  request.input = input.data();
  request.inputLength = static_cast<uint32_t>(std::min<size_t>(input.size(), UINT32_MAX));
  request.width = kWidth;
  request.height = kHeight;
  request.output = output.data();
  request.pictureWritten = 0;
  const int32_t result = PL::SE_h264d_API_decode(kit, &request);
  PL::Ref<PL::Image> picture;
  if (result == 0 && request.pictureWritten) {
    // Blue, green, red and an unused byte per pixel: the view layer's pictures are red, green, blue, alpha.
    std::vector<uint8_t> rgba(bytes);
    // A pixel 10, 20, 30, x becomes 30, 20, 10, 255.
    for (size_t i = 0; i < bytes; i += 4) {
      rgba[i] = output[i + 2];
      rgba[i + 1] = output[i + 1];
      rgba[i + 2] = output[i];
      rgba[i + 3] = 0xff;
    }
    picture = PL::Image::Create(PL::Size{static_cast<double>(kWidth), static_cast<double>(kHeight)}, 1, std::move(rgba));
  }
  // The picture owns its pixels by now, so the kit can go before the delegate is called.
  PL::SE_h264d_API_decoderDeInit(kit);
  Report(picture.Get());
}
