// Views: the headless view tree.
//
// A view keeps its geometry and what it would draw (frame, bounds, colours, alpha, hidden, transform, and in
// the subclasses text, font and picture name), its ordered subviews (held strongly, back to front) and its
// superview (a plain pointer, cleared when the superview goes). Nothing is rendered; a presenter can read
// the tree after each turn of the main loop. Views belong to the main thread.
//
// Geometry: the frame is in the superview's coordinates; the bounds' origin is the view's own coordinate
// origin (a scrolled view moves it) and the bounds' size is the frame's size. The transform is what a
// presenter applies around the view's centre; it changes neither the frame nor hit testing.
//
// Windows: a view learns that it came into a window, or left one, by DidMoveToWindow().
//
// Layout: SetNeedsLayout() (also a change of size, and adding a subview) marks the view; at the end of the
// main loop's next turn LayoutIfNeeded() runs LayoutSubviews() of every marked view; marking a view when no other
// is marked wakes the loop for that turn, so it comes even when nothing else is queued. LayoutIfNeeded() may be
// called at any time as well.
//
// Touches: HitTest() answers the deepest visible, interactive view under a point, skipping hidden views,
// views with alpha below 0.01, views whose interaction is off, and views with a transition running on them
// (a view-block animation or a layer transition). Window (Window.h) delivers touches: began, moved and ended
// go to the view hit when the touch began; a view that does not handle them passes them to its superview.
//
// Animations: Animate() is the view-block animation: the changes are made at once, a flip or curl transition
// is recorded on its view for the animation's duration (on main-loop timers; the next turn with the
// instant-animation setting), and onStop(true) follows asynchronously. The view is retained meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Object.h"

namespace PL {

class GraphicsContext;
class View;
class Window;

enum class ViewTransition { None, FlipFromLeft, FlipFromRight, CurlUp, CurlDown };
enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

// Autoresizing mask bits (stored only).
namespace Autoresizing {
constexpr uint32_t kNone = 0;
constexpr uint32_t kFlexibleLeftMargin = 1;
constexpr uint32_t kFlexibleWidth = 2;
constexpr uint32_t kFlexibleRightMargin = 4;
constexpr uint32_t kFlexibleTopMargin = 8;
constexpr uint32_t kFlexibleHeight = 16;
constexpr uint32_t kFlexibleBottomMargin = 32;
}  // namespace Autoresizing

struct Touch {
  Point windowLocation;
  int32_t tapCount = 1;
  View* view = nullptr;  // the view the touch began in
  // The touch's location in v's coordinates.
  Point LocationIn(const View* v) const;
};

class View : public Object {
 public:
  explicit View(Rect frame = {});
  ~View() override;

  // The class name a screen or layout entry knows this view by.
  virtual std::string ClassName() const { return "View"; }

  // ---- Geometry
  Rect Frame() const { return m_frame; }
  virtual void SetFrame(Rect frame);
  Rect Bounds() const { return Rect(m_boundsOrigin, m_frame.size); }
  void SetBounds(Rect bounds);
  Point Center() const { return {m_frame.MidX(), m_frame.MidY()}; }
  void SetCenter(Point c);
  AffineTransform Transform() const { return m_transform; }
  void SetTransform(AffineTransform t) { m_transform = t; }

  // ---- Tree
  View* Superview() const { return m_superview; }
  const std::vector<Ref<View>>& Subviews() const { return m_subviews; }
  // Adds view on top of the subviews (moving it from its old superview). Adding a view to itself or to one
  // of its own subviews is refused.
  void AddSubview(View* view);
  void AddSubview(const Ref<View>& view) { AddSubview(view.Get()); }
  // Inserts view just below sibling (on top when sibling is not a subview of this view).
  void InsertSubviewBelow(View* view, View* sibling);
  void InsertSubviewAbove(View* view, View* sibling);
  void InsertSubviewAt(View* view, size_t index);
  void BringSubviewToFront(View* view);
  void SendSubviewToBack(View* view);
  // Takes the view out of its superview; nothing happens without one.
  void RemoveFromSuperview();
  bool IsDescendantOf(const View* ancestor) const;
  // The window this view is in, or null.
  Window* GetWindow() const;
  // This view or the first descendant (depth first, back to front) with the tag.
  View* ViewWithTag(int32_t tag);

  // ---- Appearance and state
  bool IsHidden() const { return m_hidden; }
  void SetHidden(bool h) { m_hidden = h; }
  double Alpha() const { return m_alpha; }
  void SetAlpha(double a);
  Color BackgroundColor() const { return m_backgroundColor; }
  void SetBackgroundColor(Color c) { m_backgroundColor = c; }
  bool IsOpaque() const { return m_opaque; }
  void SetOpaque(bool o) { m_opaque = o; }
  bool ClipsToBounds() const { return m_clips; }
  void SetClipsToBounds(bool c) { m_clips = c; }
  bool IsUserInteractionEnabled() const { return m_interaction; }
  void SetUserInteractionEnabled(bool e) { m_interaction = e; }
  bool IsExclusiveTouch() const { return m_exclusiveTouch; }
  void SetExclusiveTouch(bool e) { m_exclusiveTouch = e; }
  uint32_t AutoresizingMask() const { return m_autoresizingMask; }
  void SetAutoresizingMask(uint32_t m) { m_autoresizingMask = m; }
  bool AutoresizesSubviews() const { return m_autoresizesSubviews; }
  void SetAutoresizesSubviews(bool a) { m_autoresizesSubviews = a; }
  int32_t Tag() const { return m_tag; }
  void SetTag(int32_t t) { m_tag = t; }
  Layer* GetLayer() const { return m_layer.Get(); }

  // ---- Layout and drawing
  void SetNeedsLayout();
  bool NeedsLayout() const { return m_needsLayout; }
  // Lays out this view if marked, then its subviews.
  void LayoutIfNeeded();
  virtual void LayoutSubviews() {}
  // Marks the view as having changed what it draws (counted, for a presenter).
  void SetNeedsDisplay() { ++m_displayCount; }
  uint64_t DisplayCount() const { return m_displayCount; }
  // What the view draws on its own, into a recording context (runs only when someone asks).
  virtual void DrawRect(GraphicsContext& context, Rect rect);

  // ---- Touches
  // p in this view's coordinates.
  virtual View* HitTest(Point p);
  virtual bool PointInside(Point p) const;
  virtual void TouchesBegan(const Touch& t);
  virtual void TouchesMoved(const Touch& t);
  virtual void TouchesEnded(const Touch& t);
  virtual void TouchesCancelled(const Touch& t);
  Point ConvertToWindow(Point p) const;
  Point ConvertFromWindow(Point p) const;
  // p in this view's coordinates converted to other's (to the window's when other is null).
  Point ConvertPoint(Point p, const View* other) const;

  // ---- First responder (the view that takes typed text)
  virtual bool CanBecomeFirstResponder() const { return false; }
  virtual bool BecomeFirstResponder();
  virtual bool ResignFirstResponder();
  bool IsFirstResponder() const { return FirstResponder() == this; }
  static View* FirstResponder();
  // Resigns the first responder when it is this view or inside it.
  bool EndEditing();

  // ---- Animations
  static void Animate(double duration, AnimationCurve curve, ViewTransition transition, View* transitionView,
                      std::function<void()> changes, std::function<void(bool finished)> onStop);
  static void Animate(double duration, std::function<void()> changes, std::function<void(bool finished)> onStop = {});
  // Whether a view-block transition or a layer transition runs on this view.
  bool IsAnimating() const;
  ViewTransition RunningTransition() const { return m_runningTransition; }
  AnimationCurve RunningCurve() const { return m_runningCurve; }
  // When the running view-block transition began (the main loop's clock) and how long it lasts, for a
  // presenter to draw its progress.
  SE_Platform::RunLoop::Clock::time_point RunningTransitionStart() const { return m_transitionStart; }
  double RunningTransitionDuration() const { return m_transitionDuration; }

 protected:
  // Called after the view moved to another superview (or out of one).
  virtual void DidMoveToSuperview() {}
  // Called after the window the view is in changed (it, or a view it lies in, was added to a tree in a
  // window, moved to another window, or taken out of one): on the moved view first, then down its
  // subviews. GetWindow() answers the new window (null when out of every window).
  virtual void DidMoveToWindow() {}
  static void SetFirstResponder(View* v);

 private:
  size_t IndexOf(const View* view) const;  // Subviews().size() when not a subview
  void Detach(View* view);  // removes view from m_subviews without touching its superview pointer
  void Attach(View* view, size_t index);
  // Tells this view and every view inside it that their window changed.
  void NotifyWindowChanged();

  Rect m_frame;
  Point m_boundsOrigin;
  AffineTransform m_transform;
  View* m_superview = nullptr;
  std::vector<Ref<View>> m_subviews;
  bool m_hidden = false;
  double m_alpha = 1;
  Color m_backgroundColor = Color::Clear();
  bool m_opaque = true;
  bool m_clips = false;
  bool m_interaction = true;
  bool m_exclusiveTouch = false;
  uint32_t m_autoresizingMask = 0;
  bool m_autoresizesSubviews = true;
  int32_t m_tag = 0;
  bool m_needsLayout = false;
  uint64_t m_displayCount = 0;
  Ref<Layer> m_layer;
  int32_t m_blockAnimations = 0;
  ViewTransition m_runningTransition = ViewTransition::None;
  AnimationCurve m_runningCurve = AnimationCurve::EaseInOut;
  SE_Platform::RunLoop::Clock::time_point m_transitionStart;
  double m_transitionDuration = 0;
};

}  // namespace PL
