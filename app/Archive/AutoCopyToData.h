// The copy-to records of the settings archive: the items already copied to the device by auto copy-to
// ("mAutoCopyData": a list of UIAssetCopiedMetaData under "mCopiedAssets"), and the last device and auto
// copy-to state ("mPrevAutoCopyToData"). A new record holds the defaults; a decoded one what the archive
// says (a missing member is 0, an empty text or an empty list). Dates are seconds since 1970.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/KeyedArchive.h"

// One copied item: its file name, date and size.
class UIAssetCopiedMetaData final : public PL::Coding {
 public:
  static constexpr const char* kClassName = "UIAssetCopiedMetaData";
  // A new record is dated now (the main loop's calendar clock).
  UIAssetCopiedMetaData();
  static PL::Ref<PL::Coding> Decode(PL::KeyedUnarchiver& coder);

  std::string ClassName() const override { return kClassName; }
  void Encode(PL::KeyedArchiver& coder) const override;

  std::string mMediaAssetFileName;
  double mMediaAssetDate = 0;
  int64_t mMediaAssetSize = 0;
};

class UIAutoCopyToData final : public PL::Coding {
 public:
  static constexpr const char* kClassName = "UIAutoCopyToData";
  static constexpr const char* kCopiedAssetsKey = "mCopiedAssets";
  UIAutoCopyToData() = default;
  static PL::Ref<PL::Coding> Decode(PL::KeyedUnarchiver& coder);

  std::string ClassName() const override { return kClassName; }
  void Encode(PL::KeyedArchiver& coder) const override;

  std::vector<PL::Ref<UIAssetCopiedMetaData>> mAlreadyCopiedAssets;
};

class UIPrevAutoCopyToData final : public PL::Coding {
 public:
  static constexpr const char* kClassName = "UIPrevAutoCopyToData";
  UIPrevAutoCopyToData() = default;
  static PL::Ref<PL::Coding> Decode(PL::KeyedUnarchiver& coder);

  std::string ClassName() const override { return kClassName; }
  void Encode(PL::KeyedArchiver& coder) const override;

  std::string mLastConnectedBoxId;      // finder id of the last device
  int64_t mLastAutoCopyToState = -1;    // -1: never decided
};
