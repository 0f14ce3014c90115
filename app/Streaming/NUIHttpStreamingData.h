// NUIHttpStreamingData: a record of HTTP-live-streaming test settings (bit rates, segment duration,
// networks allowed, play rate, profile, resolution, whether to use them). Archivable, every member under
// its own name. Nothing in the program creates, archives or shows it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/KeyedArchive.h"

class NUIHttpStreamingData final : public PL::Coding {
 public:
  static constexpr const char* kClassName = "NUIHttpStreamingData";
  static PL::Ref<PL::Coding> Decode(PL::KeyedUnarchiver& coder);
  std::string ClassName() const override { return kClassName; }
  void Encode(PL::KeyedArchiver& coder) const override;

  const std::string& getMCsvBitRates() const { return mCsvBitRates; }
  void setMCsvBitRates(const std::string& v) { mCsvBitRates = v; }
  int32_t getMSegmentDuration() const { return mSegmentDuration; }
  void setMSegmentDuration(int32_t v) { mSegmentDuration = v; }
  bool getMWifiHttpSupported() const { return mWifiHttpSupported; }
  void setMWifiHttpSupported(bool v) { mWifiHttpSupported = v; }
  bool getM3GHttpSupported() const { return m3GHttpSupported; }
  void setM3GHttpSupported(bool v) { m3GHttpSupported = v; }
  int32_t getMPlayRate() const { return mPlayRate; }
  void setMPlayRate(int32_t v) { mPlayRate = v; }
  int32_t getMMariProfile() const { return mMariProfile; }
  void setMMariProfile(int32_t v) { mMariProfile = v; }
  int32_t getMVideoRes() const { return mVideoRes; }
  void setMVideoRes(int32_t v) { mVideoRes = v; }
  bool getMUseHttpStreamSettings() const { return mUseHttpStreamSettings; }
  void setMUseHttpStreamSettings(bool v) { mUseHttpStreamSettings = v; }

 private:
  std::string mCsvBitRates = "2048";
  int32_t mSegmentDuration = 1;
  bool mWifiHttpSupported = true;
  bool m3GHttpSupported = true;
  int32_t mPlayRate = 100;
  int32_t mMariProfile = 0;
  int32_t mVideoRes = 1;
  bool mUseHttpStreamSettings = false;
};
