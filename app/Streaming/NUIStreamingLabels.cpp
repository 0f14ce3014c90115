/*
 * Puts short texts over the streaming picture and takes them off again. The buffering and quality
 * labels and their backgrounds are made once with the screen, then added to and removed from the
 * view, so whether one is shown is read from its superview and not from a flag. The low-memory
 * notice borrows the buffering label, and its timer decides who may use it: while the timer is
 * valid, buffering calls return at once. The statistics line is made with the first record; after
 * that just its text changes.
 */
#include "Streaming/NUIStreamingLabels.h"

#include <cstdio>

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Streaming/NUIStreamingView.h"

namespace {
constexpr const char* kBufferingBackground = "bufferingBGImage.png";
}

NUIStreamingLabels::NUIStreamingLabels(NUIStreamingView& view, const PL::Value& viewDict) : mView(view) {
  const PL::Rect buffering = UIGetRectFromDictionary(viewDict.Find("BufferingLabelRect"), EControlAlignmentRight);
  mBufferLavel = MakeOverlayLabel(buffering);
  // The background reaches 10 past the label on both sides: a label at x 100 and 80 wide gets a
  // background at x 90 and 100 wide.
  mBufferBgImageView = PL::Make<PL::ImageView>(
      PL::Rect(buffering.X() - 10, buffering.Y(), buffering.Width() + 20, buffering.Height()));
  mBufferBgImageView->SetImage(PL::Image::Named(kBufferingBackground));

  mVidSwitchTextLabel =
      MakeOverlayLabel(UIGetRectFromDictionary(viewDict.Find("VideoSwitchLabelRect"), EControlAlignmentScale));
  mVidSwitchTextBg = PL::Make<PL::ImageView>(
      UIGetRectFromDictionary(viewDict.Find("VideoSwitchLabelBackgroundRect"), EControlAlignmentScale));
  mVidSwitchTextBg->SetImage(PL::Image::Named(kBufferingBackground));
}

NUIStreamingLabels::~NUIStreamingLabels() {
  if (mLowMemTimer) mLowMemTimer->Invalidate();
}

PL::Ref<PL::Label> NUIStreamingLabels::MakeOverlayLabel(PL::Rect frame) {
  auto label = PL::Make<PL::Label>(frame);
  label->SetBackgroundColor(PL::Color::White(0, 0));
  label->SetTextColor(PL::Color::White(1, 1));
  label->SetAlignment(PL::TextAlignment::Center);
  label->SetFont(PL::Font::BoldSystem(12));
  return label;
}

// ---- Buffering level and the low-memory notice

void NUIStreamingLabels::showBufferingLevelText(bool show) {
  // A valid timer means the low-memory notice has the label. A hide let through here would cut the
  // notice short.
  if (mLowMemTimer && mLowMemTimer->IsValid()) return;
  const bool onScreen = mBufferLavel->Superview() != nullptr;
  if (show && !onScreen) {
    mView.addNoticeView(mBufferLavel.Get());
    mView.addNoticeView(mBufferBgImageView.Get());  // under its label
  } else if (!show && onScreen) {
    mBufferBgImageView->RemoveFromSuperview();
    mBufferLavel->RemoveFromSuperview();
  }
}

void NUIStreamingLabels::setBufferingLevelText(const std::string& text) {
  if (mLowMemTimer && mLowMemTimer->IsValid()) return;
  // A level that arrives while the label is off the screen is dropped, not kept for the next show.
  if (mBufferLavel->Superview()) mBufferLavel->SetText(text);
}

void NUIStreamingLabels::showLowMemoryText() {
  // A second warning restarts the 3 s. The old timer has to end first, or it would take the new
  // notice off early: with warnings at 0 s and 2 s the notice goes at 5 s, not at 3 s.
  if (mLowMemTimer) mLowMemTimer->Invalidate();
  mLowMemTimer = PL::Timer::Scheduled(kLowMemoryTextSeconds, false, [this](PL::Timer&) { lowMemTimerTriggered(); });
  // The label may already be up with a buffering level; then its text alone is replaced.
  if (!mBufferLavel->Superview()) {
    mView.addNoticeView(mBufferLavel.Get());
    mView.addNoticeView(mBufferBgImageView.Get());  // under its label
  }
  mBufferLavel->SetText(UILocalizedString("SystemLowMemoryMsg"));
}

void NUIStreamingLabels::lowMemTimerTriggered() {
  if (mBufferLavel->Superview()) {
    mBufferBgImageView->RemoveFromSuperview();
    mBufferLavel->RemoveFromSuperview();
  }
  // Buffering calls test this timer, so dropping it lets them use the label again.
  if (mLowMemTimer) mLowMemTimer->Invalidate();
  mLowMemTimer.Reset();
}

// ---- Quality switching

void NUIStreamingLabels::showVideoQualitySwitchingText(int32_t quality) {
  mView.mCalls.push_back("showVideoQualitySwitchingText:" + std::to_string(quality));
  if (!mVidSwitchTextBg->Superview()) mView.AddSubview(mVidSwitchTextBg.Get());
  if (!mVidSwitchTextLabel->Superview()) mView.AddSubview(mVidSwitchTextLabel.Get());
  // 1 is high and 0 is automatic; 2 and any other value read as standard.
  const char* key = quality == 1   ? "VidQualitySwitchHighText"
                    : quality == 0 ? "VidQualitySwitchAutoText"
                                   : "VidQualitySwitchStandardText";
  mVidSwitchTextLabel->SetText(UILocalizedString(key));
}

void NUIStreamingLabels::hideVideoQualitySwitchingText() {
  mVidSwitchTextBg->RemoveFromSuperview();
  mVidSwitchTextLabel->RemoveFromSuperview();
}

// ---- Statistics overlay

std::string NUIStreamingLabels::StreamInfoText(const NUIStreamInfo& info, int32_t protocol, float playRate) {
  // A negative value leaves its part out, while the connection type is always written. The frame
  // rate is in hundredths: type 1, rate 2997, bit rate 1500 and 640 by 480 give "Conn= 1, FPS=
  // 29.97, BitRate= 1500, Res= 640 X 480".
  char buf[96];
  std::string text;
  std::snprintf(buf, sizeof buf, "Conn= %d, ", info.m_lStreamType);
  text += buf;
  if (info.mFrameRate >= 0) {
    std::snprintf(buf, sizeof buf, "FPS= %0.2f, ", info.mFrameRate / 100.0);
    text += buf;
  }
  if (info.mBitRate >= 0) {
    std::snprintf(buf, sizeof buf, "BitRate= %d", info.mBitRate);
    text += buf;
  }
  if (info.mDisPlayWidth >= 0 && info.mDisplayHeight >= 0) {
    std::snprintf(buf, sizeof buf, ", Res= %d X %d", info.mDisPlayWidth, info.mDisplayHeight);
    text += buf;
  }
  if (info.mMariProfile >= 0) {
    std::snprintf(buf, sizeof buf, ", Mari= %d", info.mMariProfile);
    text += buf;
  }
  if (protocol == EStreamingProtocolHttp) {
    std::snprintf(buf, sizeof buf, ", PlayRate= %0.2f", static_cast<double>(playRate));
    text += buf;
  }
  if (info.mRoundTripTime > 0) {
    std::snprintf(buf, sizeof buf, ", RTT= %d ms", info.mRoundTripTime);
    text += buf;
  }
  return text;
}

void NUIStreamingLabels::updateStreamInfo(NUIStreamInfo* info) {
  if (!info) return;
  // The earlier record's time has to be read before mStreamInfo is replaced below. The first
  // record gets -1, which StreamInfoText leaves out.
  info->mRoundTripTime = mView.mStreamInfo ? mView.mStreamInfo->mRoundTripTime : -1;
  mView.mStreamInfo = PL::Ref<NUIStreamInfo>(info);
  const float rate = mView.mHttpPlayer->mMoviePlayer ? mView.mHttpPlayer->mMoviePlayer->currentPlaybackRate() : 0.0f;
  const std::string text = StreamInfoText(*info, mView.mStreamingProtocol, rate);
  if (!mStreamInfoLabel) {
    mStreamInfoLabel = PL::Make<PL::Label>(PL::Rect(10, 30, 460, 30));
    mStreamInfoLabel->SetBackgroundColor(PL::Color::RGBA(0, 0, 1, 1));
    mStreamInfoLabel->SetTextColor(PL::Color::White(1, 1));
    mStreamInfoLabel->SetAlignment(PL::TextAlignment::Center);
    mStreamInfoLabel->SetFont(PL::Font::BoldSystem(12));
    mView.InsertSubviewAbove(mStreamInfoLabel.Get(), mView.mBarView.Get());
  }
  mStreamInfoLabel->SetText(text);
}
