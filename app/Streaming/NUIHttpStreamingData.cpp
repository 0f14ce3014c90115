/*
 * Writes and reads a settings record under string keys; Encode and Decode must use the same key
 * and type for each member, or the value is lost on the way back.
 */
#include "Streaming/NUIHttpStreamingData.h"

void NUIHttpStreamingData::Encode(PL::KeyedArchiver& coder) const {
  coder.EncodeString("mCsvBitRates", mCsvBitRates);
  coder.EncodeInt32("mSegmentDuration", mSegmentDuration);
  coder.EncodeBool("mWifiHttpSupported", mWifiHttpSupported);
  coder.EncodeBool("m3GHttpSupported", m3GHttpSupported);
  coder.EncodeInt32("mPlayRate", mPlayRate);
  coder.EncodeInt32("mMariProfile", mMariProfile);
  coder.EncodeInt32("mVideoRes", mVideoRes);
  coder.EncodeBool("mUseHttpStreamSettings", mUseHttpStreamSettings);
}

// Each setter overwrites the member's initial value with what the coder returns. An archive
// without the bit-rate string therefore gives an empty string, not the initial "2048".
PL::Ref<PL::Coding> NUIHttpStreamingData::Decode(PL::KeyedUnarchiver& coder) {
  auto r = PL::Make<NUIHttpStreamingData>();
  r->setMCsvBitRates(coder.DecodeString("mCsvBitRates").value_or(std::string()));
  r->setMSegmentDuration(coder.DecodeInt32("mSegmentDuration"));
  r->setMWifiHttpSupported(coder.DecodeBool("mWifiHttpSupported"));
  r->setM3GHttpSupported(coder.DecodeBool("m3GHttpSupported"));
  r->setMPlayRate(coder.DecodeInt32("mPlayRate"));
  r->setMMariProfile(coder.DecodeInt32("mMariProfile"));
  r->setMVideoRes(coder.DecodeInt32("mVideoRes"));
  r->setMUseHttpStreamSettings(coder.DecodeBool("mUseHttpStreamSettings"));
  return r;
}
