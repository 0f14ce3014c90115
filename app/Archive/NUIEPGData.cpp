/*
 * Writes the guide state to the keyed archive and rebuilds it, with Encode and Decode using the
 * same literal keys. A key changed on one side only raises no error: the member just reads as 0,
 * NO or empty.
 */
#include "Archive/NUIEPGData.h"

void NUIEPGData::Encode(PL::KeyedArchiver& coder) const {
  coder.EncodeInt64("mLastConnectedBoxId", mLastConnectedBoxId);
  coder.EncodeInt32("mInputType", mInputType);
  coder.EncodeString("mFinderId", mFinderId);
  coder.EncodeString("mLineUpId", mLineUpId);
  coder.EncodeBool("mDoesBoxCountrySupportEpg", mDoesBoxCountrySupportEpg);
  coder.EncodeBool("mIsDVR", mIsDVR);
  coder.EncodeBool("mIsFavoriteEPG", mIsFavoriteEPG);
  coder.EncodeBool("mDoesInputSupportEPG", mDoesInputSupportEPG);
  coder.EncodeBool("mFirstTimeLaunchTipDisplayed", mFirstTimeLaunchTipDisplayed);
}

// Missing members replace the constructor's defaults: without its key, mLastConnectedBoxId becomes
// 0 rather than -1, and mDoesInputSupportEPG becomes false rather than true.
PL::Ref<PL::Coding> NUIEPGData::Decode(PL::KeyedUnarchiver& coder) {
  auto r = PL::Make<NUIEPGData>();
  r->mLastConnectedBoxId = coder.DecodeInt64("mLastConnectedBoxId");
  r->mInputType = coder.DecodeInt32("mInputType");
  r->mFinderId = coder.DecodeString("mFinderId").value_or(std::string());
  r->mLineUpId = coder.DecodeString("mLineUpId").value_or(std::string());
  r->mDoesBoxCountrySupportEpg = coder.DecodeBool("mDoesBoxCountrySupportEpg");
  r->mIsDVR = coder.DecodeBool("mIsDVR");
  r->mIsFavoriteEPG = coder.DecodeBool("mIsFavoriteEPG");
  r->mDoesInputSupportEPG = coder.DecodeBool("mDoesInputSupportEPG");
  r->mFirstTimeLaunchTipDisplayed = coder.DecodeBool("mFirstTimeLaunchTipDisplayed");
  return r;
}
