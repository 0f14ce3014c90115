// The photo viewer's spinners: the session spinner with its touch shield and the page change's activity
// indicator.
#include "ViVavid/PhotoSpinners.h"

#include "Common/NUIProgressView.h"
#include "Common/UIText.h"
#include "ViVavid/PhotoDisplayViewController.h"

void PhotoSpinners::showProgressViewWithText(const std::string& key) {
  if (!m_v.IsViewLoaded()) return;
  if (mProgressView) mProgressView->RemoveFromSuperview();
  // While the spinner shows, a clear shield over the whole view takes the touches, so the viewer's controls
  // get none; the view's own interaction switch belongs to the view manager, which turns it back on after
  // a request.
  if (!m_touchShield) {
    m_touchShield = PL::Make<PL::View>(m_v.GetView()->Bounds());
    m_touchShield->SetBackgroundColor(PL::Color::Clear());
    m_touchShield->SetUserInteractionEnabled(true);
  }
  m_v.GetView()->AddSubview(m_touchShield);
  mProgressView = NUIProgressView::initWithSpinnerAndMsg(UILocalizedString(key));
  m_v.GetView()->AddSubview(mProgressView);
}

void PhotoSpinners::removeProgressView() {
  if (mProgressView) {
    mProgressView->RemoveFromSuperview();
    mProgressView.Reset();
  }
  if (m_touchShield) m_touchShield->RemoveFromSuperview();
}

void PhotoSpinners::showActivityIndicator() {
  if (!m_v.IsViewLoaded()) return;
  if (!mActivityIndicator) {
    CopyToPlayToController* c = m_v.mC2P2Controller();
    const double s = m_v.Entry("ActivityIndicatorSize", 37);
    mActivityIndicator = PL::Make<PL::ActivityIndicatorView>(PL::ActivityIndicatorView::Style::WhiteLarge);
    mActivityIndicator->SetFrame(
        PL::Rect((PhotoDisplayDeviceWidth(c) - s) / 2, (PhotoDisplayDeviceHeight(c) - s) / 2, s, s));
    m_v.GetView()->AddSubview(mActivityIndicator);
  }
  mActivityIndicator->StartAnimating();
  if (!mActivityIndicator->IsHidden()) {
    m_v.SetControl(m_v.mPlayBtn.Get(), m_v.mPlayLabel.Get(), false);
    m_v.mTimeLineSlider->SetEnabled(false);
  }
}

void PhotoSpinners::removeActivityIndicator() {
  if (mActivityIndicator) {
    const bool visible = !mActivityIndicator->IsHidden();
    mActivityIndicator->StopAnimating();
    mActivityIndicator->RemoveFromSuperview();
    mActivityIndicator.Reset();
    if (visible && m_v.IsViewLoaded()) {
      m_v.SetControl(m_v.mPlayBtn.Get(), m_v.mPlayLabel.Get(), true);
      m_v.mTimeLineSlider->SetEnabled(true);
    }
  }
  if (m_v.mBufferingStatusLabel) m_v.mBufferingStatusLabel->SetHidden(true);
}
