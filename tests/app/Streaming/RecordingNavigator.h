// A navigator double for the streaming controllers' tests, in place of the view manager: it notes every
// call that changes something the user sees, in order, with the streaming screen's own calls (touches)
// noted where they fall between them. Overlays it is asked to show go onto a stage view; a removal or a
// switch away takes the view off the stage and clears its field, as the switch's end does. Navigator is the
// controller's navigator interface; the double answers the calls every streaming navigator has, and a test's
// own double adds the rest. It holds the session record (session()); a view switch or an overlay's removal
// that finds the session's bare-video flag set notes "bare video next" before itself and clears the flag, as
// the view manager's switch reads and clears it at its end. It is its own analytics recorder, a quiet one
// that notes the first action (a test's double puts it into its record: .usageRecording = this).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "Archive/NUIDataArchiver.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUISessionState.h"
#include "ViewManager/ViewSwitching.h"
#include "app/FeatureDoubles.h"
#include "platform/ui/View.h"

namespace Streaming_Test {

template <class Navigator>
class RecordingNavigator : public Navigator, public QuietUsageRecording {
 public:
  // barFieldName names the field the controller keeps its screen in (barField, set by the test).
  RecordingNavigator(NUIViewSwitching& commands, std::string barFieldName)
      : commands(commands), m_barFieldName(std::move(barFieldName)) {}

  NUIViewSwitching& commandTarget() override { return commands; }
  void setSubState(int32_t state) override { Note("sub-state " + std::to_string(state)); }
  NUISessionState& session() override { return mSessionState; }
  NUIStreamingView* streamingView() override { return streaming.Get(); }
  void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) override {
    NoteBareVideo();
    Note("switch to " + Name(newView) + " from " + Field(fromView) + " transition " + std::to_string(transition) +
         (retain ? " retain" : ""));
    if (!retain) Leave(fromView);
  }
  void switchtoStreamingSubView(PL::View* overlay, int32_t transition) override {
    Note("overlay " + Name(overlay) + " transition " + std::to_string(transition));
    if (overlay) stage->AddSubview(overlay);
  }
  void removeStreamingSubView(NUIViewFieldAddress overlayField, int32_t transition, bool retain) override {
    NoteBareVideo();
    Note("remove " + Field(overlayField) + " transition " + std::to_string(transition) + (retain ? " retain" : ""));
    if (!retain) Leave(overlayField);
  }
  void recordFirstAction(const std::string& action) override { Note("first action " + action); }
  NUIEngineHandles& handles() override { return engine; }

  // The calls noted so far, the streaming screen's last ones included.
  std::vector<std::string> Calls() {
    Drain();
    return calls;
  }
  void Forget() {
    Drain();
    calls.clear();
  }

  NUIViewSwitching& commands;
  NUISessionState mSessionState;
  // The engine objects and the archive (none until a test puts them in; archive names the handles' archive).
  NUIEngineHandles engine;
  PL::Ref<NUIDataArchiver>& archive = engine.mDataArchiver;
  PL::Ref<NUIStreamingView> streaming;
  PL::Ref<PL::View> stage = PL::Make<PL::View>();
  const void* barField = nullptr;
  // Names of further fields the calls may name (a field neither here nor barField is "another field").
  std::map<const void*, std::string> fieldNames;

 protected:
  void Note(const std::string& call) {
    Drain();
    calls.push_back(call);
  }
  // The session's bare-video flag as a switch finds it: noted and cleared when set.
  void NoteBareVideo() {
    if (!mSessionState.mShowFSV) return;
    mSessionState.mShowFSV = false;
    Note("bare video next");
  }
  // How a view is named in the calls (its class; a test's double may say more).
  virtual std::string Name(PL::View* view) const { return view ? view->ClassName() : "nothing"; }

 private:
  void Drain() {
    if (!streaming) return;
    for (; m_seenStreamingCalls < streaming->mCalls.size(); ++m_seenStreamingCalls)
      calls.push_back("screen " + streaming->mCalls[m_seenStreamingCalls]);
  }
  std::string Field(const NUIViewFieldAddress& field) const {
    if (!field.IsSet()) return "no field";
    if (field.Address() == barField) return m_barFieldName;
    auto named = fieldNames.find(field.Address());
    return named != fieldNames.end() ? named->second : "another field";
  }
  static void Leave(const NUIViewFieldAddress& field) {
    if (PL::View* view = field.View()) view->RemoveFromSuperview();
    field.Clear();
  }

  std::string m_barFieldName;
  std::vector<std::string> calls;
  size_t m_seenStreamingCalls = 0;
};

}  // namespace Streaming_Test
