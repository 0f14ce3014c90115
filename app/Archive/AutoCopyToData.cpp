/*
 * Saves and restores the copy-to records through the keyed archiver. The key string alone links a
 * stored value to its field, so each Encode and its Decode must agree on both key and value type.
 * Each Decode makes a default record and then assigns all its archived fields, so the defaults of
 * a new record do not survive a missing key.
 */
#include "Archive/AutoCopyToData.h"

#include "platform/RunLoop.h"

// ---- UIAssetCopiedMetaData

UIAssetCopiedMetaData::UIAssetCopiedMetaData() : mMediaAssetDate(SE_Platform::RunLoop::Main().WallNow()) {}

void UIAssetCopiedMetaData::Encode(PL::KeyedArchiver& coder) const {
  coder.EncodeString("mMediaAssetFileName", mMediaAssetFileName);
  coder.EncodeDouble("mMediaAssetDate", mMediaAssetDate);
  coder.EncodeInt64("mMediaAssetSize", mMediaAssetSize);
}

PL::Ref<PL::Coding> UIAssetCopiedMetaData::Decode(PL::KeyedUnarchiver& coder) {
  auto r = PL::Make<UIAssetCopiedMetaData>();
  r->mMediaAssetFileName = coder.DecodeString("mMediaAssetFileName").value_or(std::string());
  // Replaces the current time set by the constructor: without the key the date becomes 0, the
  // start of 1970, not the time of loading.
  r->mMediaAssetDate = coder.DecodeDouble("mMediaAssetDate");
  r->mMediaAssetSize = coder.DecodeInt64("mMediaAssetSize");
  return r;
}

// ---- UIAutoCopyToData

void UIAutoCopyToData::Encode(PL::KeyedArchiver& coder) const {
  coder.EncodeArray(kCopiedAssetsKey, mAlreadyCopiedAssets);
}

PL::Ref<PL::Coding> UIAutoCopyToData::Decode(PL::KeyedUnarchiver& coder) {
  auto r = PL::Make<UIAutoCopyToData>();
  r->mAlreadyCopiedAssets = coder.DecodeArrayOf<UIAssetCopiedMetaData>(kCopiedAssetsKey);
  return r;
}

// ---- UIPrevAutoCopyToData

void UIPrevAutoCopyToData::Encode(PL::KeyedArchiver& coder) const {
  coder.EncodeString("mLastConnectedBoxId", mLastConnectedBoxId);
  coder.EncodeInt64("mLastAutoCopyToState", mLastAutoCopyToState);
}

PL::Ref<PL::Coding> UIPrevAutoCopyToData::Decode(PL::KeyedUnarchiver& coder) {
  auto r = PL::Make<UIPrevAutoCopyToData>();
  r->mLastConnectedBoxId = coder.DecodeString("mLastConnectedBoxId").value_or(std::string());
  // A missing key gives 0 here, not the -1 of a new record, so it does not read as never decided.
  r->mLastAutoCopyToState = coder.DecodeInt64("mLastAutoCopyToState");
  return r;
}
