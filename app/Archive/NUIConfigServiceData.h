// The user interface's own copy of the values it takes from the configuration service: page addresses,
// encode limits, the HTTP-live-streaming buffering values and a few switches. One record of the settings
// archive, under "mConfigData", so the values are at hand before the engine runs and survive a restart.
//
// The record is described by one table (Fields()): for each member its archive key (the member's name),
// its kind, the member, and the configuration set, resource and attribute whose value replaces it when the
// record is refreshed from the configuration service. Encoding and decoding walk that table. A new record
// holds the defaults; the six page addresses are settings (engine settings "ui.*_url") whose defaults are
// reserved example names. A decoded record holds what the archive says: a member the archive lacks is 0,
// NO or an empty text until the next refresh fills it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/KeyedArchive.h"

class NUIConfigServiceData final : public PL::Coding {
 public:
  static constexpr const char* kClassName = "NUIConfigServiceData";

  enum class Kind { Text, Integer, Boolean };
  struct Field {
    const char* key;  // the member's name: its archive key
    Kind kind;
    std::string NUIConfigServiceData::*text;
    int32_t NUIConfigServiceData::*integer;
    bool NUIConfigServiceData::*boolean;
    // Where a refresh takes the value from (configuration set, resource, attribute; language variants of
    // the resource are the refresh's concern).
    const char* set;
    const char* resource;
    const char* attribute;
  };
  // Every member, in declaration order.
  static const std::vector<Field>& Fields();

  NUIConfigServiceData();
  static PL::Ref<PL::Coding> Decode(PL::KeyedUnarchiver& coder);

  std::string ClassName() const override { return kClassName; }
  void Encode(PL::KeyedArchiver& coder) const override;

  std::string mHelpUrl;
  std::string mFwUpdateUrl;
  std::string mLegacyBoxUpdateUrl;
  std::string mPrivacyPolicyUrl;
  std::string mTacCreateUrl;
  std::string mTavraBoxUrl;
  int32_t mHQHeight = 240;
  int32_t mHQWidth = 320;
  int32_t mSQHeight = 192;
  int32_t mSQWidth = 256;
  int32_t m3GAudioBitRate = 16;
  int32_t mMonoHighAudioBitRate = 16;
  int32_t mMonoLowAudioBitRate = 8;
  int32_t mStereoHighAudioBitRate = 48;
  int32_t mStereoLowAudioBitRate = 32;
  int32_t m3gAudioOnlyBitRate = 96;
  int32_t mWifiAudioOnlyBitRate = 96;
  int32_t m3gAvBitRate = 250;
  int32_t mWifiAvBitRate = 500;
  int32_t m3gFps = 15;
  int32_t mWifiFps = 15;
  int32_t mHttpAVBitRate3G = 800;
  int32_t mHttpAVBitRateWifi = 500;
  bool m3gEnabled = true;
  bool mShowStreamStats = false;
  int32_t mBufferingPauseTime = 0;
  int32_t mPrechargeDuration = 0;
  int32_t mPrechargePercentage = 100;
  int32_t mMari3SupportedForASF = 0;
  int32_t mMari3MaxResForASF = 6;
  bool mStartHttpOverRelay = false;
  bool mIsCopyToEnabled = false;
  bool mIsVideoPlayToEnabled = false;
  int32_t mWaitForMPSeekInLowBandwidthCase = 10;
  int32_t mMaxVidResMari3ForLANH264 = 5;
  int32_t mMaxVidResMari3ForWANH264 = 5;
  int32_t mMaxVidResMari2ForLANH264 = 5;
  int32_t mMaxVidResMari2ForWANH264 = 5;
  int32_t mMaxFPSCellularH264 = 30;
  int32_t mMaxFPSWifiH264 = 30;
  int32_t mMaxBitrateCellularH264 = 2048;
  int32_t mMaxBitrateWifiH264 = 4096;
  int32_t mBitrateCellHigh = 2048;
  int32_t mBitrateCellLow = 1024;
  int32_t mBitrateWifiHigh = 2048;
  int32_t mBitrateWifiLow = 1024;
  int32_t mFramerateHigh = 30;
  int32_t mFramerateLow = 15;
  int32_t mH264ProfileHigh = 4;
  int32_t mH264ProfileLow = 3;
  int32_t mMariHigh = 3;
  int32_t mMariLow = 2;
  int32_t mResolutionHigh = 6;
  int32_t mResolutionLow = 1;
};
