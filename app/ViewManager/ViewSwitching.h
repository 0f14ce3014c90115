// View switching: the transition codes of full-screen switches and of the overlays over the live video,
// what each code means in each orientation, and the address of a view manager field that holds a view.
//
// A full-screen switch (NUIViewManager::switchToView) animates the root view either with a view-block flip
// or curl, or with a layer transition (fade or push) under a named animation key; its duration is read from
// the layout list's "UIController" entry under the named duration key (code 5's fade has a fixed duration).
// With the status bar in landscape-left the root view's layer is turned half a turn against the screen, so
// several codes take the mirrored transition there; the animation keys always name the direction the user
// sees. Overlays over the video (codes 10-14) use a push or a fade on the overlay's own layer.
//
// Everything here is for the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/Layer.h"
#include "platform/ui/Object.h"
#include "platform/ui/View.h"

// The transition codes (the withAnimation: argument). 0-9 and 15 are for full-screen switches, 10-14 for
// the overlays over the video. Any other code takes the default push.
enum EViewTransition : int32_t {
  EViewTransitionFlipFromLeft = 0,
  EViewTransitionFlipFromRight = 1,
  EViewTransitionCurlUp = 2,
  EViewTransitionCurlDown = 3,
  EViewTransitionFadeIn = 4,
  EViewTransitionFadeInStreamingViewOnly = 5,
  EViewTransitionSlideFromRight = 6,
  EViewTransitionSlideFromLeft = 7,
  EViewTransitionSlideFromBottom = 8,
  EViewTransitionSlideFromTop = 9,
  EViewTransitionStreamingSlideFromBottom = 10,
  EViewTransitionStreamingSlideFromTop = 11,
  EViewTransitionStreamingSlideFromRight = 12,
  EViewTransitionStreamingSlideFromLeft = 13,
  EViewTransitionStreamingFade = 14,
  EViewTransitionFlipOrSlide = 15,
};

// Duration keys of the "UIController" entry.
constexpr const char* kUIDurationVerticalFlip = "AnimationDurationForVerticalFlip";
constexpr const char* kUIDurationCurl = "AnimationDurationForCurl";
constexpr const char* kUIDurationFadeIn = "AnimationDurationForFadeIn";
constexpr const char* kUIDurationSlideIn = "AnimationDurationForSlideIn";
constexpr const char* kUIDurationSlideInForStreaming = "AnimationDurationForSlideInForStreaming";

// How one transition code animates.
struct NUIViewTransitionSpec {
  enum class Kind { ViewBlock, LayerTransition };
  Kind kind = Kind::LayerTransition;
  // ViewBlock: the flip or curl on the root view, with its curve.
  PL::ViewTransition viewTransition = PL::ViewTransition::None;
  PL::AnimationCurve curve = PL::AnimationCurve::EaseInOut;
  // LayerTransition: fade or push, the side it comes from in the layer's coordinates, the timing, and the
  // key it is added under.
  PL::Transition::Type type = PL::Transition::Type::Push;
  PL::Transition::Subtype subtype = PL::Transition::Subtype::None;
  PL::TimingFunction timing = PL::TimingFunction::EaseInEaseOut;
  std::string animationKey;
  // The "UIController" key holding the duration, or a fixed duration when there is no key.
  std::string durationKey;
  double fixedDuration = 0;
};

// A full-screen switch's animation for code in the status bar's orientation (landscapeLeft: the platform's
// landscape-left). Codes without a row of their own take the default push.
NUIViewTransitionSpec UIViewTransitionFor(int32_t code, bool landscapeLeft);

// An overlay's animation for code 10-14 (adding and removing alike); none for any other code.
std::optional<NUIViewTransitionSpec> UIStreamingOverlayTransitionFor(int32_t code);

// The address of a view manager field that holds one view (a PL::Ref to any view class), so that a switch
// can release and clear the view being left once its animation ends. An empty address names no field.
class NUIViewFieldAddress {
 public:
  NUIViewFieldAddress() = default;
  NUIViewFieldAddress(std::nullptr_t) {}
  template <class T>
  NUIViewFieldAddress(PL::Ref<T>* field)
      : m_field(field),
        m_get([](void* f) -> PL::View* { return static_cast<PL::Ref<T>*>(f)->Get(); }),
        m_clear([](void* f) { static_cast<PL::Ref<T>*>(f)->Reset(); }) {}

  bool IsSet() const { return m_field != nullptr; }
  // The view in the field (null without a field or without a view in it).
  PL::View* View() const { return m_field ? m_get(m_field) : nullptr; }
  // Releases the view in the field and clears the field.
  void Clear() const {
    if (m_field) m_clear(m_field);
  }
  bool operator==(const NUIViewFieldAddress& o) const { return m_field == o.m_field; }
  const void* Address() const { return m_field; }

 private:
  void* m_field = nullptr;
  PL::View* (*m_get)(void*) = nullptr;
  void (*m_clear)(void*) = nullptr;
};
