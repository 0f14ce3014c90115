/*
 * Holds the service configuration and archives it from one table. Each row of Fields() joins an
 * archive key to a pointer to the member it fills, and Encode and Decode walk the same rows, so a
 * field is saved and restored under the same key and type. A new object takes its links from the
 * current settings; a decoded one is built the same way first and then overwritten row by row. The
 * set, resource and attribute names in a row play no part in archiving.
 */
#include "Archive/NUIConfigServiceData.h"

#include "platform/ui/Settings.h"

namespace {

using C = NUIConfigServiceData;
using K = NUIConfigServiceData::Kind;

// The three builders fill the row by position, so their order must follow the members of Field.
// Each sets the one member pointer that matches its kind and leaves the other two null. The typed
// parameter m makes the compiler reject a row whose builder does not fit the member's type.
C::Field Text(const char* key, std::string C::*m, const char* set, const char* resource) {
  return {key, K::Text, m, nullptr, nullptr, set, resource, "content"};
}
// The attribute is "content" unless a row names another. This tells apart two rows with the same
// set and resource: mHttpAVBitRate3G and mHttpAVBitRateWifi both use "applehttp" and
// "video-bitrate-wan", but the second passes "wifi".
C::Field Int(const char* key, int32_t C::*m, const char* set, const char* resource, const char* attribute = "content") {
  return {key, K::Integer, nullptr, m, nullptr, set, resource, attribute};
}
C::Field Bool(const char* key, bool C::*m, const char* set, const char* resource) {
  return {key, K::Boolean, nullptr, nullptr, m, set, resource, "content"};
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// and pointers to its rows stay valid.
const std::vector<C::Field>& NUIConfigServiceData::Fields() {
  // A new member needs a row here to be archived; without one it is neither saved nor restored.
  // Changing a key cuts off the value stored under the old one, and changing a builder changes the
  // archive type that is written and asked for. The builder follows the member's type, not its
  // name: mMari3SupportedForASF is an integer row.
  static const std::vector<Field> fields = {
      Text("mHelpUrl", &C::mHelpUrl, "support", "help-url"),
      Text("mFwUpdateUrl", &C::mFwUpdateUrl, "support", "fw-update-url"),
      Text("mLegacyBoxUpdateUrl", &C::mLegacyBoxUpdateUrl, "support", "legacy-box-update-url"),
      Text("mPrivacyPolicyUrl", &C::mPrivacyPolicyUrl, "support", "privacy-policy-url"),
      Text("mTacCreateUrl", &C::mTacCreateUrl, "support", "tac-create-url"),
      Text("mTavraBoxUrl", &C::mTavraBoxUrl, "support", "tavrabox-url"),
      Int("mHQHeight", &C::mHQHeight, "streaming", "high-quality-height"),
      Int("mHQWidth", &C::mHQWidth, "streaming", "high-quality-width"),
      Int("mSQHeight", &C::mSQHeight, "streaming", "standard-quality-height"),
      Int("mSQWidth", &C::mSQWidth, "streaming", "standard-quality-width"),
      Int("m3GAudioBitRate", &C::m3GAudioBitRate, "streaming", "max-audio-bitrate-for-3g"),
      Int("mMonoHighAudioBitRate", &C::mMonoHighAudioBitRate, "streaming", "max-audio-bitrate-for-mono-high"),
      Int("mMonoLowAudioBitRate", &C::mMonoLowAudioBitRate, "streaming", "max-audio-bitrate-for-mono-low"),
      Int("mStereoHighAudioBitRate", &C::mStereoHighAudioBitRate, "streaming", "max-audio-bitrate-for-stereo-high"),
      Int("mStereoLowAudioBitRate", &C::mStereoLowAudioBitRate, "streaming", "max-audio-bitrate-for-stereo-low"),
      Int("m3gAudioOnlyBitRate", &C::m3gAudioOnlyBitRate, "streaming", "max-audio-only-bitrate-cell"),
      Int("mWifiAudioOnlyBitRate", &C::mWifiAudioOnlyBitRate, "streaming", "max-audio-only-bitrate-wifi"),
      Int("m3gAvBitRate", &C::m3gAvBitRate, "streaming", "max-av-bitrate-cell"),
      Int("mWifiAvBitRate", &C::mWifiAvBitRate, "streaming", "max-av-bitrate-wifi"),
      Int("m3gFps", &C::m3gFps, "streaming", "max-fps-cell"),
      Int("mWifiFps", &C::mWifiFps, "streaming", "max-fps-wifi"),
      Int("mHttpAVBitRate3G", &C::mHttpAVBitRate3G, "applehttp", "video-bitrate-wan"),
      Int("mHttpAVBitRateWifi", &C::mHttpAVBitRateWifi, "applehttp", "video-bitrate-wan", "wifi"),
      Bool("m3gEnabled", &C::m3gEnabled, "streaming", "enable-3g-streaming"),
      Bool("mShowStreamStats", &C::mShowStreamStats, "streaming", "display-stream-stats"),
      Int("mBufferingPauseTime", &C::mBufferingPauseTime, "applehttp", "pause-timer-timeout"),
      Int("mPrechargeDuration", &C::mPrechargeDuration, "applehttp", "precharge-duration"),
      Int("mPrechargePercentage", &C::mPrechargePercentage, "applehttp", "precharge-percent"),
      Int("mMari3SupportedForASF", &C::mMari3SupportedForASF, "streaming", "iphone-mari3"),
      Int("mMari3MaxResForASF", &C::mMari3MaxResForASF, "streaming", "mari3-max-vid-res"),
      Bool("mStartHttpOverRelay", &C::mStartHttpOverRelay, "applehttp", "start-http-over-relay"),
      Bool("mIsCopyToEnabled", &C::mIsCopyToEnabled, "support", "enable-tavra-sync"),
      Bool("mIsVideoPlayToEnabled", &C::mIsVideoPlayToEnabled, "support", "enable-video-tavra-projector"),
      Int("mWaitForMPSeekInLowBandwidthCase", &C::mWaitForMPSeekInLowBandwidthCase, "applehttp",
          "wait-for-mp-seek-in-low-bandwidth-case"),
      Int("mMaxVidResMari3ForLANH264", &C::mMaxVidResMari3ForLANH264, "streaming", "h264-mari3-max-vid-res-lan"),
      Int("mMaxVidResMari3ForWANH264", &C::mMaxVidResMari3ForWANH264, "streaming", "h264-mari3-max-vid-res-wan"),
      Int("mMaxVidResMari2ForLANH264", &C::mMaxVidResMari2ForLANH264, "streaming", "h264-max-vid-res-lan"),
      Int("mMaxVidResMari2ForWANH264", &C::mMaxVidResMari2ForWANH264, "streaming", "h264-max-vid-res-wan"),
      Int("mMaxFPSCellularH264", &C::mMaxFPSCellularH264, "streaming", "h264-max-fps-cell"),
      Int("mMaxFPSWifiH264", &C::mMaxFPSWifiH264, "streaming", "h264-max-fps-wifi"),
      Int("mMaxBitrateCellularH264", &C::mMaxBitrateCellularH264, "streaming", "h264-max-av-bitrate-cell"),
      Int("mMaxBitrateWifiH264", &C::mMaxBitrateWifiH264, "streaming", "h264-max-av-bitrate-wifi"),
      Int("mBitrateCellHigh", &C::mBitrateCellHigh, "streaming-v2", "bitrate-cell-high"),
      Int("mBitrateCellLow", &C::mBitrateCellLow, "streaming-v2", "bitrate-cell-low"),
      Int("mBitrateWifiHigh", &C::mBitrateWifiHigh, "streaming-v2", "bitrate-wifi-high"),
      Int("mBitrateWifiLow", &C::mBitrateWifiLow, "streaming-v2", "bitrate-wifi-low"),
      Int("mFramerateHigh", &C::mFramerateHigh, "streaming-v2", "framerate-high"),
      Int("mFramerateLow", &C::mFramerateLow, "streaming-v2", "framerate-low"),
      Int("mH264ProfileHigh", &C::mH264ProfileHigh, "streaming-v2", "h264-profile-high"),
      Int("mH264ProfileLow", &C::mH264ProfileLow, "streaming-v2", "h264-profile-low"),
      Int("mMariHigh", &C::mMariHigh, "streaming-v2", "mari-high"),
      Int("mMariLow", &C::mMariLow, "streaming-v2", "mari-low"),
      Int("mResolutionHigh", &C::mResolutionHigh, "streaming-v2", "resolution-high"),
      Int("mResolutionLow", &C::mResolutionLow, "streaming-v2", "resolution-low"),
  };
  return fields;
}

NUIConfigServiceData::NUIConfigServiceData() {
  // One copy of the settings serves all six links, so they come from the same state of the
  // settings.
  const PL::Settings s = PL::Settings::Current();
  mHelpUrl = s.helpUrl;
  mFwUpdateUrl = s.fwUpdateUrl;
  mLegacyBoxUpdateUrl = s.legacyBoxUpdateUrl;
  mPrivacyPolicyUrl = s.privacyPolicyUrl;
  mTacCreateUrl = s.tacCreateUrl;
  mTavraBoxUrl = s.tavraBoxUrl;
}

void NUIConfigServiceData::Encode(PL::KeyedArchiver& coder) const {
  // The kind must be looked at before a member pointer is used, since the other two are null and
  // must not be followed. For the row "mHQHeight" the kind is Integer, so f.integer picks this
  // object's mHQHeight and EncodeInt32 stores it under that key. The switch has no default: a new
  // kind needs a case here and in Decode, or its rows are passed over.
  for (const Field& f : Fields()) {
    switch (f.kind) {
      case Kind::Text: coder.EncodeString(f.key, this->*f.text); break;
      case Kind::Integer: coder.EncodeInt32(f.key, this->*f.integer); break;
      case Kind::Boolean: coder.EncodeBool(f.key, this->*f.boolean); break;
    }
  }
}

PL::Ref<PL::Coding> NUIConfigServiceData::Decode(PL::KeyedUnarchiver& coder) {
  // The constructor has already filled the links from the settings, but the loop overwrites them:
  // an archived link wins over the current setting, and a link missing from the archive becomes
  // empty rather than keeping the setting's value.
  auto r = PL::Make<NUIConfigServiceData>();
  for (const Field& f : Fields()) {
    switch (f.kind) {
      // An overloaded -> does not serve the ->* operator, so the member pointer is applied to the
      // raw pointer from Get().
      case Kind::Text: r.Get()->*f.text = coder.DecodeString(f.key).value_or(std::string()); break;
      case Kind::Integer: r.Get()->*f.integer = coder.DecodeInt32(f.key); break;
      case Kind::Boolean: r.Get()->*f.boolean = coder.DecodeBool(f.key); break;
    }
  }
  return r;
}
