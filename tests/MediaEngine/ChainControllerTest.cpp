/*
 * Builds chains of real and scripted components through the chain controller, runs them on their
 * own threads, and checks command order, events, rebuilds and failures; two plain tests check the
 * factory's lookup and creation. Test kinds are appended to the factory's own list, and the
 * fixture hands that list to a new controller for each test. Commands reach the scripted recorders
 * and land in the shared g_log, while controller events land in the fixture's Recorder, where
 * tests wait on them with a time limit. The usual order is build, set parameters, allocate
 * buffers, start, stop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "MediaEngine/ChainController.h"
#include "MediaEngine/ComponentFactory.h"
#include "TestComponents.h"
#include "UAL/UALResults.h"
#include "support/TempDir.h"

using namespace SE_Test;
using namespace std::chrono_literals;
using Chain = ISE_ChainController::_SChain;

namespace {

// ----- test component kinds -------------------------------------------------------------------------------

CommandLog g_log;

// Fails on every call and touches neither sample array, so a recorder component moves no data and
// its log shows just the commands it received.
SE::SE_Result Idle(ISE_MediaSample**, ISE_MediaSample**) { return SE::SE_ME_FAIL; }

// The letter is a template argument because a kind entry takes a plain function address, which
// cannot carry captured state. Each instantiation is a separate function with its letter built in.
template <bool In, bool Out, char Name>
ISE_Component* MakeRecorder(ISE_ComponentEvents* l) {
  ScriptedFilter::Options o;
  o.input = In;
  o.output = Out;
  o.name = std::string(1, Name);
  o.log = &g_log;
  return ScriptedFilter::Create(l, o, Idle);
}

// A source that sends one end-of-stream sample, then nothing.
ISE_Component* MakeOneShotSource(ISE_ComponentEvents* l) {
  ScriptedFilter::Options o;
  o.input = false;
  // Shared and atomic: copies of the lambda must see one flag, and an atomic cannot itself be
  // copied into a capture.
  auto done = std::make_shared<std::atomic<bool>>(false);
  return ScriptedFilter::Create(l, o, [done](ISE_MediaSample**, ISE_MediaSample** out) {
    // The buffer is tested first, so a call without one does not use up the single shot. exchange
    // returns the old value: false on the first call with a buffer, which sends the sample, and
    // true on later ones, which fail.
    if (!out[0] || done->exchange(true)) return SE::SE_ME_FAIL;
    out[0]->SetActualDataLength(1);
    out[0]->SetEndOfStream();
    return SE::SE_ME_OK;
  });
}

// A source that numbers its samples for ever (times 1, 2, 3 ...).
ISE_Component* MakeEndlessSource(ISE_ComponentEvents* l) {
  ScriptedFilter::Options o;
  o.input = false;
  o.outReqts = {4, 256, 0, 0, 0};
  auto n = std::make_shared<std::atomic<uint32_t>>(0);
  return ScriptedFilter::Create(l, o, [n](ISE_MediaSample**, ISE_MediaSample** out) {
    if (!out[0]) return SE::SE_ME_FAIL;
    // Pre-increment makes the first sample's time 1. The local copy is needed because SetTime
    // takes addresses, and here start and end get the same value.
    const uint32_t t = ++*n;
    out[0]->SetTime(&t, &t);
    out[0]->SetActualDataLength(16);
    return SE::SE_ME_OK;
  });
}

// Starts from a copy of the factory's own kinds, so a test chain can mix names such as SE_Memcpy
// with the T_ kinds without changing the factory's map.
std::vector<SE_ComponentKind> Kinds() {
  std::vector<SE_ComponentKind> k(CSE_ComponentFactory::SE_ComponentMap().begin(),
                                  CSE_ComponentFactory::SE_ComponentMap().end());
  k.push_back({"T_RecSrcA", "test", &MakeRecorder<false, true, 'A'>});
  k.push_back({"T_RecMidB", "test", &MakeRecorder<true, true, 'B'>});
  k.push_back({"T_RecMidC", "test", &MakeRecorder<true, true, 'C'>});
  k.push_back({"T_RecSinkD", "test", &MakeRecorder<true, false, 'D'>});
  k.push_back({"T_OneShot", "test", &MakeOneShotSource});
  k.push_back({"T_Endless", "test", &MakeEndlessSource});
  k.push_back({"T_EosSink", "test", &EosSink::Create});
  return k;
}
// Built on first use and kept until the program ends, so the reference given to a controller stays
// valid however long that controller lives.
const std::vector<SE_ComponentKind>& TestKinds() {
  static const std::vector<SE_ComponentKind> kinds = Kinds();
  return kinds;
}

// The outer index of links is the sending row, and a link holds the sender's port, the receiving
// row and the receiver's port. For example {{{0, 2, 0}}, ...} joins port 0 of row 0 to port 0 of
// row 2. rowCount comes from names alone; links may be empty when nothing is joined.
Chain MakeChain(std::vector<const char*> names, std::vector<std::vector<ISE_ChainController::_SLink>> links) {
  Chain c;
  c.rowCount = static_cast<uint32_t>(names.size());
  for (const char* n : names) c.names.emplace_back(n);
  c.links = std::move(links);
  return c;
}

// ----- listener -------------------------------------------------------------------------------------------

struct Event {
  int32_t code;
  uint32_t value;
  uint32_t row;
};

// Keeps controller events in order of arrival. They can come from several threads, so the list and
// the hook are guarded by m_lock, and waiting tests are woken through m_cond.
class Recorder : public ISE_ControllerEvents {
 public:
  SE::SE_Result OperationComplete(int32_t code, uint32_t value, void*, uint32_t row) override {
    std::function<void(const Event&)> hook;
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_events.push_back({code, value, row});
      // The hook is copied under the lock and called after it is released. A hook may call the
      // controller, which can report another event through this same method; holding the
      // non-recursive mutex would then deadlock. The copy also stays valid if SetHook replaces the
      // original meanwhile.
      hook = m_hook;
      m_cond.notify_all();
    }
    if (hook) hook({code, value, row});
    return 0;
  }
  // Looks at the whole list, so an event that came before the call counts too. Call Clear first
  // when an older, equal event must not satisfy the wait. Returns false once the bound has passed
  // without enough matches.
  bool Wait(int32_t code, uint32_t value, uint32_t row, size_t times = 1, std::chrono::milliseconds bound = 20s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, [&] { return Count(code, value, row) >= times; });
  }
  bool WaitAnyRow(int32_t code, std::chrono::milliseconds bound = 20s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, [&] {
      for (auto& e : m_events)
        if (e.code == code) return true;
      return false;
    });
  }
  // Returns a copy, so indexes into it stay meaningful while other threads go on adding events.
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_events;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_events.clear();
  }
  void SetHook(std::function<void(const Event&)> h) {
    std::lock_guard<std::mutex> g(m_lock);
    m_hook = std::move(h);
  }

 private:
  // The caller must hold m_lock, as Wait does when its predicate runs; locking here again would
  // deadlock. Each comparison adds 0 or 1 to the count.
  size_t Count(int32_t code, uint32_t value, uint32_t row) {
    size_t n = 0;
    for (auto& e : m_events) n += e.code == code && e.value == value && e.row == row;
    return n;
  }
  std::mutex m_lock;
  std::condition_variable m_cond;
  std::vector<Event> m_events;
  std::function<void(const Event&)> m_hook;
};

class ChainFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.Clear();
    m_ctl.Attach(ISE_ChainController::SE_GetChainController(&m_events, TestKinds()));
    ASSERT_TRUE(m_ctl);
  }
  // Lets go of the controller while m_events still exists, since components may report events up
  // to that point. It also runs after a test that has already reset m_ctl.
  void TearDown() override { m_ctl.Reset(); }
  // Turns a failed lookup into null, which the tests read as "this row was not made". Callers do
  // not release the pointer, and fetch it again after a rebuild that replaces the row.
  ISE_Component* Row(uint32_t r) {
    ISE_Component* c = nullptr;
    return m_ctl->SE_GetComponent(r, &c) == 0 ? c : nullptr;
  }

  Recorder m_events;  // outlives the controller
  SE_Ref<ISE_ChainController> m_ctl;
};

// ----- factory --------------------------------------------------------------------------------------------

TEST(ComponentFactory, RolesAreCaseSensitive) {
  struct Case {
    const char* role;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"TBSource", {"SE_TBSource"}}, {"tbsource", {}},     {"source", {"SE_FileSource"}},
      {"clock", {"SE_Clock"}},       {"demux", {"SE_AsfDemux"}}, {"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    // Starts at a wrong value, so the roles that match nothing prove that the call writes 0 and
    // does not just leave the count alone.
    uint32_t count = 99;
    CSE_UAL_Desc8 names[13];
    EXPECT_EQ(CSE_ComponentFactory::SE_GetComponentsOfRole(c.role, count, names, 13), 0);
    ASSERT_EQ(count, c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(names[i], c.names[i].c_str());
  }
  // Pins the number of built-in kinds. The names array above has the same 13 places, so adding a
  // kind means changing both.
  EXPECT_EQ(CSE_ComponentFactory::SE_ComponentMap().size(), 13u);
}

TEST(ComponentFactory, CreateByName) {
  struct Case {
    const char* name;
    bool made;
  };
  const Case cases[] = {{"SE_Clock", true},  {"SE_FileSource", true}, {"SE_Memcpy", true}, {"SE_TBSource", true},
                        {"SE_FileSink", true}, {"SE_AsfDemux", true}, {"se_clock", false},   {"SE_AVSink", true},
                        {"", false}};
  Recorder unused;
  SE_Test::TempDir dir(true);  // the A/V sink's test sink writes its dump files here
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-null start value shows that a failed creation really sets the pointer to null. It is
    // never followed unless the call replaced it.
    ISE_Component* comp = reinterpret_cast<ISE_Component*>(1);
    const SE::SE_Result r = CSE_ComponentFactory::SE_CreateComponent(c.name, &comp, nullptr);
    EXPECT_EQ(r, c.made ? 0 : SE_UAL::SE_UAL_FAIL);
    EXPECT_EQ(comp != nullptr, c.made);
    if (comp) {
      // A new component comes with one reference, owned by the caller, which the release below
      // gives back.
      EXPECT_EQ(comp->SE_RefCount(), 1);
      comp->ReleaseRef();
    }
  }
}

// ----- chain ----------------------------------------------------------------------------------------------

TEST_F(ChainFixture, StartsConsumersFirstAndStopsTheHeadFirst) {
  // Log entries are a component's letter and a command number: 1 and 2 on start, 4 on stop.
  // Starting goes from the last row back to row 0, so a receiver runs before its sender. Stopping
  // takes row 1, then row 0, then the rest from the last row down to row 2: four rows give B, A,
  // D, C, and two give D, A.
  struct Case {
    std::vector<const char*> names;
    std::vector<std::string> start;
    std::vector<std::string> stop;
  };
  const Case cases[] = {
      {{"T_RecSrcA", "T_RecSinkD"}, {"D:1", "D:2", "A:1", "A:2"}, {"D:4", "A:4"}},
      {{"T_RecSrcA", "T_RecMidB", "T_RecMidC", "T_RecSinkD"},
       {"D:1", "D:2", "C:1", "C:2", "B:1", "B:2", "A:1", "A:2"},
       {"B:4", "A:4", "D:4", "C:4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.size());
    std::vector<std::vector<ISE_ChainController::_SLink>> links(c.names.size());
    // A source has no input, so its output is port 0; a middle filter has its input at 0 and its
    // output at 1. Four names give {0, 1, 0}, {1, 2, 0} and {1, 3, 0}, and the last row keeps an
    // empty list.
    for (uint32_t i = 0; i + 1 < c.names.size(); ++i) links[i] = {{i == 0 ? 0u : 1u, i + 1, 0}};
    ASSERT_EQ(m_ctl->SE_BuildChain(MakeChain(c.names, links)), 0);
    ASSERT_EQ(m_ctl->SE_AllocateBuffer(), 0);
    // Drops whatever building and allocating may have logged, so the comparison covers the start
    // alone.
    g_log.Clear();
    ASSERT_EQ(m_ctl->SE_Start(), 0);
    EXPECT_EQ(g_log.Entries(), c.start);
    g_log.Clear();
    ASSERT_EQ(m_ctl->SE_Stop(), 0);
    EXPECT_EQ(g_log.Entries(), c.stop);
    ASSERT_EQ(m_ctl->SE_DestroyChain(), 0);
  }
}

TEST_F(ChainFixture, AllSinksEndedArrivesOnceBeforeTheLastSinksEndOfStream) {
  // Two branches: 0 -> 2 and 1 -> 3; rows 2 and 3 are sinks that report end of stream.
  auto chain = MakeChain({"T_OneShot", "T_OneShot", "T_EosSink", "T_EosSink"}, {{{0, 2, 0}}, {{0, 3, 0}}, {}, {}});
  ASSERT_EQ(m_ctl->SE_BuildChain(chain), 0);
  ASSERT_EQ(m_ctl->SE_AllocateBuffer(), 0);
  ASSERT_EQ(m_ctl->SE_Start(), 0);
  ASSERT_TRUE(m_events.Wait(SE_EVT_END_OF_STREAM, 0, 2));
  ASSERT_TRUE(m_events.Wait(SE_EVT_END_OF_STREAM, 0, 3));
  ASSERT_TRUE(m_events.WaitAnyRow(SE_EVT_ALL_SINKS_ENDED));
  auto ev = m_events.Events();
  std::vector<size_t> sinkEos, allEnded;
  for (size_t i = 0; i < ev.size(); ++i) {
    // Rows 0 and 1 are skipped so that an end-of-stream event from a source cannot be taken for a
    // sink's. The stored indexes give the order of arrival.
    if (ev[i].code == SE_EVT_END_OF_STREAM && ev[i].row >= 2) sinkEos.push_back(i);
    if (ev[i].code == SE_EVT_ALL_SINKS_ENDED) allEnded.push_back(i);
  }
  ASSERT_EQ(sinkEos.size(), 2u);
  ASSERT_EQ(allEnded.size(), 1u);
  // Event 6 comes with the end of stream of the sink that ended last, just before that sink's own event
  // is forwarded. (The two sinks run on different threads, so the other sink's event may be forwarded on
  // either side of it.)
  const uint32_t lastRow = ev[allEnded[0]].row;
  // The list size stands for "not found", and the ASSERT_LT below turns that into a failure before
  // the order is compared.
  size_t ownEvent = ev.size();
  for (size_t i : sinkEos)
    if (ev[i].row == lastRow) ownEvent = i;
  ASSERT_LT(ownEvent, ev.size());
  EXPECT_LT(allEnded[0], ownEvent);
  EXPECT_EQ(static_cast<CSE_ChainController*>(m_ctl.Get())->SinksPending(), 0);
  m_ctl->SE_Stop();
}

TEST_F(ChainFixture, BuildStopsAtAnUnknownNameAndKeepsTheRowsMade) {
  // Rows are created in order and the first failure ends the build: row 0 exists, row 1 failed,
  // and row 2 was not attempted although its name is valid.
  EXPECT_EQ(m_ctl->SE_BuildChain(MakeChain({"SE_Clock", "SE_Nothing", "SE_Clock"}, {})), SE_UAL::SE_UAL_FAIL);
  EXPECT_NE(Row(0), nullptr);
  EXPECT_EQ(Row(1), nullptr);
  EXPECT_EQ(Row(2), nullptr);
  ISE_Component* c = nullptr;
  // A null result pointer and a row past the end are both refused with a plain failure.
  EXPECT_EQ(m_ctl->SE_GetComponent(0, nullptr), SE::SE_ME_FAIL);
  EXPECT_EQ(m_ctl->SE_GetComponent(7, &c), SE::SE_ME_FAIL);
}

TEST_F(ChainFixture, LinkToAMissingPortIsLeftOpenAndNegotiationReportsIt) {
  // Row 0's output goes to port 5 of a copy filter, which has no such port.
  ASSERT_EQ(m_ctl->SE_BuildChain(MakeChain({"T_Endless", "SE_Memcpy"}, {{{0, 1, 5}}, {}})), 0);
  EXPECT_EQ(m_ctl->SE_AllocateBuffer(), 0);  // the source port exists; its own failure is ignored
  // Built straight over the previous chain, without SE_DestroyChain in between. This time the
  // missing port is on the sending side, and that is what makes negotiation fail.
  ASSERT_EQ(m_ctl->SE_BuildChain(MakeChain({"SE_Memcpy", "SE_Memcpy"}, {{{7, 1, 0}}, {}})), 0);
  EXPECT_EQ(m_ctl->SE_AllocateBuffer(), SE::SE_ME_FAIL);  // no source port 7
}

TEST_F(ChainFixture, RebuildFromRowOneKeepsTheHeadRunning) {
  ASSERT_EQ(m_ctl->SE_BuildChain(MakeChain({"T_Endless", "SE_Memcpy", "T_EosSink"}, {{{0, 1, 0}}, {{1, 2, 0}}, {}})), 0);
  ASSERT_EQ(m_ctl->SE_AllocateBuffer(), 0);
  ASSERT_EQ(m_ctl->SE_Start(), 0);
  auto* head0 = Row(0);
  auto* head1 = Row(1);
  auto* oldSink = static_cast<EosSink*>(Row(2));
  // Polls for at most 2000 times 5 ms, about 10 seconds, and stops as soon as ten samples have
  // arrived. The assertion after it tells success from running out of time.
  for (int i = 0; i < 2000 && oldSink->Received() < 10; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_GE(oldSink->Received(), 10u);
  auto* src = static_cast<ScriptedFilter*>(head0);
  src->ClearCommands();

  // The tail becomes a sink and a clock.
  auto tail = MakeChain({"T_Endless", "SE_Memcpy", "T_EosSink", "SE_Clock"}, {{{0, 1, 0}}, {{1, 2, 0}}, {}, {}});
  // The first start reported commands for rows 0 and 1; left in the list, they would fail the row
  // check below.
  m_events.Clear();
  // The second argument is the last row to keep, so rows 0 and 1 stay and the rows from 2 on are
  // made anew. The rebuild also starts the new rows, as no allocate or start call follows here.
  ASSERT_EQ(m_ctl->SE_BuildChain(tail, 1), 0);
  EXPECT_EQ(Row(0), head0);
  EXPECT_EQ(Row(1), head1);
  EXPECT_EQ(head0->GetState(), SE_STATE_RUNNING);
  EXPECT_EQ(head1->GetState(), SE_STATE_RUNNING);
  EXPECT_TRUE(src->Commands().empty());  // the head got no command
  auto* newSink = static_cast<EosSink*>(Row(2));
  ASSERT_NE(newSink, nullptr);
  EXPECT_EQ(Row(3)->GetState(), SE_STATE_RUNNING);
  // Only the new rows were started.
  for (const Event& e : m_events.Events()) {
    if (e.code == SE_EVT_COMMAND_DONE) {
      EXPECT_GE(e.row, 2u) << e.value;
    }
  }
  // Samples keep flowing from the running head into the new tail.
  for (int i = 0; i < 2000 && newSink->Received() < 10; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_GE(newSink->Received(), 10u);
  EXPECT_EQ(m_ctl->SE_Stop(), 0);
}

TEST_F(ChainFixture, RebuildWithAnUnknownNameLeavesTheHead) {
  ASSERT_EQ(m_ctl->SE_BuildChain(MakeChain({"T_Endless", "SE_Memcpy", "T_EosSink"}, {{{0, 1, 0}}, {{1, 2, 0}}, {}})), 0);
  ASSERT_EQ(m_ctl->SE_AllocateBuffer(), 0);
  ASSERT_EQ(m_ctl->SE_Start(), 0);
  auto bad = MakeChain({"T_Endless", "SE_Memcpy", "SE_NoSuchThing"}, {{{0, 1, 0}}, {{1, 2, 0}}, {}});
  // The old sink in row 2 is gone even though its replacement could not be made: a failed rebuild
  // does not put the previous tail back.
  EXPECT_EQ(m_ctl->SE_BuildChain(bad, 1), SE_UAL::SE_UAL_FAIL);
  EXPECT_NE(Row(0), nullptr);
  EXPECT_NE(Row(1), nullptr);
  EXPECT_EQ(Row(2), nullptr);
  EXPECT_EQ(m_ctl->SE_BuildChain(bad, 5), SE::SE_ME_FAIL);  // no such row
  EXPECT_EQ(m_ctl->SE_Stop(), 0);
}

// The file chain runs, stops, is rebuilt and runs again, all under the sanitizers.
TEST_F(ChainFixture, FileChainRunsStopsAndIsRebuilt) {
  TempDir dir;
  const std::string path = dir.File("media.bin");
  {
    std::vector<char> bytes(50000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the source opens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto chain = MakeChain({"SE_FileSource", "SE_Memcpy", "SE_FileSink"}, {{{0, 1, 0}}, {{1, 2, 0}}, {}});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Without this, the end of stream recorded in the previous round would satisfy the wait below
    // at once.
    m_events.Clear();
    ASSERT_EQ(m_ctl->SE_BuildChain(chain), 0);
    // The parameter block holds a pointer to this descriptor, so it must live at least until
    // SetParameter returns. The name is set in every round because the full build above replaces
    // the source.
    CSE_UAL_Desc8 name(path.c_str());
    SE_ME_FileNameParam p{0, &name};
    ASSERT_EQ(Row(0)->SetParameter(SE_ME_SOURCE_FILE_NAME, sizeof(p), &p), 0);
    ASSERT_EQ(m_ctl->SE_AllocateBuffer(), 0);
    ASSERT_EQ(m_ctl->SE_Start(), 0);
    // The end of the file passes the copy filter (row 1) once.
    ASSERT_TRUE(m_events.Wait(SE_EVT_END_OF_STREAM, 0, 1));
    ASSERT_EQ(m_ctl->SE_Stop(), 0);
    for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(Row(r)->GetState(), SE_STATE_STOPPED);

    // Rebuild the tail with a fresh sink, start everything again: the file is read anew.
    auto* head = Row(0);
    ASSERT_EQ(m_ctl->SE_BuildChain(chain, 1), 0);
    EXPECT_EQ(Row(0), head);
    // The rebuild starts the new tail even though the chain had been stopped, hence the extra stop
    // before everything is started together. The file name is not set again, since row 0 is still
    // the same component.
    EXPECT_EQ(Row(2)->GetState(), SE_STATE_RUNNING);
    ASSERT_EQ(m_ctl->SE_Stop(), 0);
    m_events.Clear();
    ASSERT_EQ(m_ctl->SE_Start(), 0);
    ASSERT_TRUE(m_events.Wait(SE_EVT_END_OF_STREAM, 0, 1));
    ASSERT_EQ(m_ctl->SE_Stop(), 0);
  }
  EXPECT_EQ(m_ctl->SE_DestroyChain(), 0);
  EXPECT_EQ(Row(0), nullptr);
}

TEST_F(ChainFixture, StartFailsAtAFileThatCannotBeOpened) {
  TempDir dir;
  ASSERT_EQ(m_ctl->SE_BuildChain(MakeChain({"SE_FileSource", "SE_FileSink"}, {{{0, 1, 0}}, {}})), 0);
  CSE_UAL_Desc8 name(dir.File("absent").c_str());
  SE_ME_FileNameParam p{0, &name};
  Row(0)->SetParameter(SE_ME_SOURCE_FILE_NAME, sizeof(p), &p);
  ASSERT_EQ(m_ctl->SE_AllocateBuffer(), 0);
  // Starting works from the sink back to the source, so the sink is already running when the
  // source fails. The failed start leaves the rows as they are and does not stop the sink again.
  EXPECT_EQ(m_ctl->SE_Start(), SE::SE_ME_FAIL);
  EXPECT_EQ(Row(1)->GetState(), SE_STATE_RUNNING);   // the sink started first
  EXPECT_EQ(Row(0)->GetState(), SE_STATE_PREPARED);  // the source was never run
}

TEST_F(ChainFixture, ListenerMayCallTheControllerFromACommandEvent) {
  ASSERT_EQ(m_ctl->SE_BuildChain(MakeChain({"SE_Clock"}, {})), 0);
  std::atomic<int> calls{0};
  m_events.SetHook([&](const Event& e) {
    // The flush below reports its own completed command. Reacting to prepare alone keeps that
    // nested event from flushing again without end, and makes the expected number of calls exactly
    // 1.
    if (e.code != SE_EVT_COMMAND_DONE || e.value != SE_CMD_PREPARE) return;
    ISE_Component* c = nullptr;
    EXPECT_EQ(m_ctl->SE_GetComponent(0, &c), 0);
    EXPECT_EQ(m_ctl->SE_Flush(), 0);  // another operation from inside the event: no self-deadlock
    ++calls;
  });
  // Started on another thread so that the test can wait for it with a time limit.
  auto started = std::async(std::launch::async, [&] { return m_ctl->SE_Start(); });
  ASSERT_EQ(started.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(started.get(), 0);
  EXPECT_EQ(calls.load(), 1);
  // The hook refers to the local counter, so it must be removed before the test returns and
  // tear-down can report more events.
  m_events.SetHook({});
}

// Commands from two other threads while samples flow; every loop is bounded in count and time.
TEST_F(ChainFixture, CommandsFromOtherThreadsWhileTheChainRuns) {
  ASSERT_EQ(m_ctl->SE_BuildChain(MakeChain({"T_Endless", "SE_Memcpy", "T_EosSink", "SE_Clock"},
                                           {{{0, 1, 0}}, {{1, 2, 0}}, {}, {}})),
            0);
  ASSERT_EQ(m_ctl->SE_AllocateBuffer(), 0);
  ASSERT_EQ(m_ctl->SE_Start(), 0);
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  auto commander = std::async(std::launch::async, [&] {
    // A full run gives 50 rounds of flush, pause, speed change, and stop with start. The 15-second
    // deadline may end it at any step, for example just after a pause. It lies well below the
    // 30-second waits on the futures.
    for (int i = 0; i < 200 && std::chrono::steady_clock::now() < deadline; ++i) {
      switch (i % 4) {
        case 0: m_ctl->SE_Flush(); break;
        case 1: m_ctl->SE_Pause(true); break;
        case 2: m_ctl->SE_SetPlaySpeed(100); break;
        case 3:
          EXPECT_EQ(m_ctl->SE_Stop(), 0);
          EXPECT_EQ(m_ctl->SE_Start(), 0);
          break;
      }
    }
  });
  auto reader = std::async(std::launch::async, [&] {
    for (int i = 0; i < 2000 && std::chrono::steady_clock::now() < deadline; ++i) {
      ISE_Component* c = nullptr;
      // Row 3 is the clock, which no link touches. No chain is built or destroyed while this loop
      // runs, so the pointer it gets stays usable.
      if (m_ctl->SE_GetComponent(3, &c) == 0) {
        ISE_Port* p = nullptr;
        c->GetPort(0, &p);
      }
      SE_ME_MediaPosition pos;
      m_ctl->SE_GetMediaPosition(pos, 1);
    }
  });
  ASSERT_EQ(commander.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(reader.wait_for(30s), std::future_status::ready);
  commander.get();
  // Whatever state the commands left, a stop and a start bring the chain back to flowing samples.
  ASSERT_EQ(m_ctl->SE_Stop(), 0);
  ASSERT_EQ(m_ctl->SE_Start(), 0);
  auto* sink = static_cast<EosSink*>(Row(2));
  // The sink has been counting since the first start, so progress is measured from here: with 500
  // received so far, the loop waits for 510.
  const uint32_t before = sink->Received();
  for (int i = 0; i < 2000 && sink->Received() < before + 10; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_GE(sink->Received(), before + 10);
  EXPECT_EQ(m_ctl->SE_Stop(), 0);
}

TEST_F(ChainFixture, ReleasingARunningChainStopsItsThreads) {
  ASSERT_EQ(m_ctl->SE_BuildChain(MakeChain({"T_Endless", "SE_Memcpy", "T_EosSink"}, {{{0, 1, 0}}, {{1, 2, 0}}, {}})), 0);
  ASSERT_EQ(m_ctl->SE_AllocateBuffer(), 0);
  ASSERT_EQ(m_ctl->SE_Start(), 0);
  auto* sink = static_cast<EosSink*>(Row(2));
  // Waits until samples arrive, so that the release below meets a chain that is really working.
  // The sink pointer is not used after that.
  for (int i = 0; i < 2000 && sink->Received() < 5; ++i) std::this_thread::sleep_for(5ms);
  // No stop is sent first: dropping the fixture's reference has to end the running threads by
  // itself, within the time limit.
  auto released = std::async(std::launch::async, [&] { m_ctl.Reset(); });
  EXPECT_EQ(released.wait_for(20s), std::future_status::ready);
}

}  // namespace
