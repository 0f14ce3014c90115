// The lifecycle part of a device session on its own (CSE_TBDeviceLifecycle): its side of the session is a double
// that records the context stay, the peer identity handed out, the next path, the clean-up queued, what the
// clean-up does to the other parts and the events; the clean-ups it queues run when the test says so, as the
// session's context would run them in their turn. The test sets the flags, signals the end with errors and
// runs the clean-up in the orders that decide what each step does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "SM/Error.h"
#include "SM/PropSet.h"
#include "TBIL/Session/TBDeviceEvents.h"
#include "TBIL/Session/TBDeviceFlags.h"
#include "TBIL/Session/TBDeviceLifecycle.h"
#include "TBIL/TBILResults.h"

namespace device_lifecycle_part_test {

std::string Hex(SE::SE_Result code) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<uint32_t>(code));
  return text;
}

std::string ErrorText(const ISE_SMError* error) {
  return error ? std::to_string(error->SE_GetOperation()) + "/" + Hex(error->SE_GetCode()) : "none";
}

// The object an event set carries as property id, or null.
ISE_BaseEx* EventProperty(ISE_SMPropSet* properties, int32_t id) {
  CSE_SMValue v;
  if (!properties || SE::SE_Failed(properties->SE_GetProperty(id, v))) return nullptr;
  return v.GetBase();
}

// The session's side of its lifecycle.
class LifecycleHostDouble final : public ISE_TBLifecycleHost {
 public:
  void SE_QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet* properties) override {
    if (!(mask & SE_TBEventMask::Event)) {
      calls.push_back("status");
      return;
    }
    std::string text = "event " + std::to_string(id);
    if (ISE_BaseEx* error = EventProperty(properties, SE_TBEventProp::Error))
      text += " with " + ErrorText(dynamic_cast<ISE_SMError*>(error));
    if (ISE_BaseEx* peer = EventProperty(properties, SE_TBEventProp::PeerIdentity))
      text += peer == static_cast<ISE_BaseEx*>(viewer.Get()) ? " and the peer" : " and another peer";
    calls.push_back(text);
  }
  void LifecycleStay(bool quit) override { calls.push_back(quit ? "stay, hear the quit" : "stay"); }
  SE_Ref<ISE_SMPropSet> LifecycleLeave(bool peer) override {
    calls.push_back(peer ? "leave, take the peer" : "leave");
    return peer ? std::move(peerIdentity) : SE_Ref<ISE_SMPropSet>();
  }
  bool LifecycleNextPath(ISE_SMError* error, ISE_SMError*& posting) override {
    calls.push_back("stall stops");
    if (!openMessageOutstanding) return false;
    calls.push_back("next path with " + ErrorText(error));
    posting = nullptr;
    return true;
  }
  ISE_SMError* PostCleanup() override {
    if (refusePosts) {
      calls.push_back("clean-up refused");
      return CSE_SMError::SE_CreateError(SE::SE_TBOp::kPosting, SE::SE_TB_FAIL);
    }
    calls.push_back("clean-up queued");
    ++queuedCleanups;
    return nullptr;
  }
  void CleanupReleaseConnection() override { calls.push_back("connection released"); }
  void CleanupFailPending(ISE_SMError* cancelled) override {
    calls.push_back("pending fail with " + ErrorText(cancelled));
  }
  void CleanupForget() override { calls.push_back("learnt state dropped"); }

  std::vector<std::string> calls;
  bool openMessageOutstanding = false;
  bool refusePosts = false;
  int queuedCleanups = 0;
  // The identity of a viewer who took the stream over, as the event decoder keeps it until it is taken.
  SE_Ref<ISE_SMPropSet> peerIdentity;
  SE_Ref<ISE_SMPropSet> viewer;
};

TEST(DeviceLifecyclePartTest, TheEndSignalQueuesOneCleanUpThatEndsTheSessionWithItsError) {
  // Steps: O the open's flags are set (in use, clean-up to come, open), Y the ready flag, W the clean-up's flag
  // alone, Z the open flag is cleared (a close began), U every flag is cleared (clearing bit value 1); e the end
  // is signalled with a lost connection {1, 0x800300e0}, t with a close's time-out {105, 0x80030011}, n with no
  // error; N the open message is outstanding (the open goes on along the next path), R the context takes no
  // more calls, P a viewer took the stream over (the peer identity); C the clean-ups queued so far run. After
  // the steps: the flags left.
  struct Case {
    const char* name;
    const char* steps;
    std::vector<std::string> expected;
  };
  const std::string lost = "1/" + Hex(SE::SE_TB_CONN_LOST);
  const std::string timedOut = "105/" + Hex(SE::SE_TB_TIMED_OUT);
  const std::string cancelled = "105/" + Hex(SE::SE_TB_CANCELLED);
  const std::string openFlags = std::to_string(SE_TBFlag::InUse | SE_TBFlag::CleanupPending | SE_TBFlag::Open);
  const Case cases[] = {
      // The flags.
      {"opening stays with the context and hears its quit", "O", {"stay, hear the quit", "flags " + openFlags}},
      {"the ready flag queues event 101 once", "OYY",
       {"stay, hear the quit", "stay", "event 101", "flags " + std::to_string(0x17)}},
      {"clearing the open flag keeps the session", "OZ", {"stay, hear the quit", "flags 3"}},
      {"clearing bit value 1 clears every flag: 104 without an error and a status change", "OYU",
       {"stay, hear the quit", "stay", "event 101", "leave", "event 104", "status", "flags 0"}},
      {"clearing flags of an idle session: nothing", "U", {"flags 0"}},
      // The end signal.
      {"the first signal queues the clean-up, which ends the session with its error", "OeC",
       {"stay, hear the quit", "stall stops", "clean-up queued", "connection released",
        "pending fail with " + cancelled, "leave, take the peer", "event 104 with " + lost, "status",
        "learnt state dropped", "flags 0"}},
      {"a second signal queues nothing and its error is not kept", "OetC",
       {"stay, hear the quit", "stall stops", "clean-up queued", "stall stops", "connection released",
        "pending fail with " + cancelled, "leave, take the peer", "event 104 with " + lost, "status",
        "learnt state dropped", "flags 0"}},
      {"a signal after a close began: the close's error", "OZtC",
       {"stay, hear the quit", "stall stops", "clean-up queued", "connection released",
        "pending fail with " + cancelled, "leave, take the peer", "event 104 with " + timedOut, "status",
        "learnt state dropped", "flags 0"}},
      {"a signal without an error: 104 without one", "OnC",
       {"stay, hear the quit", "stall stops", "clean-up queued", "connection released",
        "pending fail with " + cancelled, "leave", "event 104", "status", "learnt state dropped", "flags 0"}},
      {"the ending carries the identity of a viewer who took the stream over", "OPeC",
       {"stay, hear the quit", "stall stops", "clean-up queued", "connection released",
        "pending fail with " + cancelled, "leave, take the peer", "event 104 with " + lost + " and the peer", "status",
        "learnt state dropped", "flags 0"}},
      {"the signal leaves the clean-up's flag alone until it runs", "Oe",
       {"stay, hear the quit", "stall stops", "clean-up queued", "flags 5"}},
      {"a signal of an idle session: nothing", "e", {"stall stops", "flags 0"}},
      {"a signal after the clean-up: nothing", "OeCe",
       {"stay, hear the quit", "stall stops", "clean-up queued", "connection released",
        "pending fail with " + cancelled, "leave, take the peer", "event 104 with " + lost, "status",
        "learnt state dropped", "stall stops", "flags 0"}},
      {"while the open message is outstanding: the next path, no clean-up", "ONe",
       {"stay, hear the quit", "stall stops", "next path with " + lost, "flags " + openFlags}},
      {"a refused clean-up hands the posting error back; the end stays signalled", "OReC",
       {"stay, hear the quit", "stall stops", "clean-up refused", "signal: 6/" + Hex(SE::SE_TB_FAIL), "flags 5"}},
      // The clean-up's flag alone: its clearing by the signal is the last, so the session leaves then, before
      // the error is kept; the clean-up then finds no flag to clear.
      {"a session whose only flag is the clean-up's leaves at the signal", "WeC",
       {"stay, hear the quit", "stall stops", "leave", "event 104", "status", "clean-up queued", "connection released",
        "pending fail with " + cancelled, "learnt state dropped", "flags 0"}},
      // A session opened again after its clean-up ends with its new error.
      {"the next open's end carries the next error", "OeCOtC",
       {"stay, hear the quit", "stall stops", "clean-up queued", "connection released",
        "pending fail with " + cancelled, "leave, take the peer", "event 104 with " + lost, "status",
        "learnt state dropped", "stay, hear the quit", "stall stops", "clean-up queued", "connection released",
        "pending fail with " + cancelled, "leave, take the peer", "event 104 with " + timedOut, "status",
        "learnt state dropped", "flags 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LifecycleHostDouble host;
    CSE_TBDeviceLifecycle part(host);
    SE_Ref<ISE_SMError> connLost = SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(1, SE::SE_TB_CONN_LOST));
    SE_Ref<ISE_SMError> closeTimedOut =
        SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(SE::SE_TBOp::kClose, SE::SE_TB_TIMED_OUT));
    auto signal = [&](ISE_SMError* error) {
      SE_Ref<ISE_SMError> posting = SE_Ref<ISE_SMError>::Adopt(part.SignalClose(error));
      if (posting) host.calls.push_back("signal: " + ErrorText(posting.Get()));
    };
    for (const char* step = c.steps; *step; ++step) {
      switch (*step) {
        case 'O':
          part.SetFlags(SE_TBFlag::InUse | SE_TBFlag::CleanupPending | SE_TBFlag::Open, 1);
          break;
        case 'Y':
          part.SetFlags(SE_TBFlag::Ready, 1);
          break;
        case 'W':
          part.SetFlags(SE_TBFlag::CleanupPending, 1);
          break;
        case 'Z':
          part.SetFlags(SE_TBFlag::Open, 0);
          break;
        case 'U':
          part.SetFlags(SE_TBFlag::InUse, 0);
          break;
        case 'e':
          signal(connLost.Get());
          break;
        case 't':
          signal(closeTimedOut.Get());
          break;
        case 'n':
          signal(nullptr);
          break;
        case 'N':
          host.openMessageOutstanding = true;
          break;
        case 'R':
          host.refusePosts = true;
          break;
        case 'P':
          host.viewer = SE_Ref<ISE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
          ASSERT_TRUE(host.viewer);
          host.peerIdentity = host.viewer;
          break;
        case 'C':
          while (host.queuedCleanups > 0) {
            --host.queuedCleanups;
            part.OnCleanup();
          }
          break;
        default:
          FAIL() << "no step " << *step;
      }
    }
    host.calls.push_back("flags " + std::to_string(part.Flags(0xffffffff)));
    EXPECT_EQ(host.calls, c.expected);
  }
}

}  // namespace device_lifecycle_part_test
