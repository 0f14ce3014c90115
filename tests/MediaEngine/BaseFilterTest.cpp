/*
 * Runs a scripted filter between the two ends of a harness and checks its commands, sample
 * ownership, waits and events; two tests use bare ports to check how a link agrees on buffers.
 * Usually a test attaches the filter, starts it and pushes samples, and the filter's own thread
 * calls the script with an input and an output slot. The script's result and the processed mark
 * decide whether samples go on, are offered again or stay with the component. Because that thread
 * runs beside the test, shared data sits behind mutexes, atomics and promises, and waits for
 * progress are bounded.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "ComponentHarness.h"
#include "OSAL/Clock.h"
#include "TestComponents.h"

using namespace SE_Test;
using namespace std::chrono_literals;

namespace {

// Runs fn on another thread and says whether it finished within the bound.
template <class F>
bool FinishesWithin(F fn, std::chrono::milliseconds bound = 20s) {
  // The future of std::async waits for fn in its destructor, so references captured by fn stay
  // valid even when the bound has passed.
  auto f = std::async(std::launch::async, fn);
  return f.wait_for(bound) == std::future_status::ready;
}

ScriptedFilter* MakeFilter(ComponentHarness& h, ScriptedFilter::Options o = {}, ScriptedFilter::Script s = {}) {
  return ScriptedFilter::Create(&h, o, std::move(s));
}

// Copies input to output, as a plain filter would.
SE::SE_Result CopyStep(ISE_MediaSample** in, ISE_MediaSample** out) {
  // Either slot can be empty when the step is called. Failing leaves the samples with the filter,
  // which tries again later.
  if (!in[0] || !out[0]) return SE::SE_ME_FAIL;
  uint8_t* src = nullptr;
  uint8_t* dst = nullptr;
  in[0]->GetPointer(&src);
  out[0]->GetPointer(&dst);
  const uint32_t n = in[0]->GetActualDataLength();
  // The output sample must have room for n bytes. An empty input, such as a bare end-of-stream
  // sample, skips the copy but still carries its time and mark across.
  if (n) std::memcpy(dst, src, n);
  out[0]->SetActualDataLength(static_cast<int32_t>(n));
  uint32_t a, b;
  in[0]->GetTime(&a, &b);
  out[0]->SetTime(&a, &b);
  // Without this the end of the stream would not reach the next component.
  if (in[0]->IsEndOfStream()) out[0]->SetEndOfStream();
  return SE::SE_ME_OK;
}

TEST(BaseFilter, CommandStateTable) {
  struct Case {
    const char* name;
    std::vector<SE_ME_Command> setup;
    SE_ME_Command command;
    int32_t state;
    std::vector<int32_t> handled;  // what CommandHandler saw for the command
    std::vector<uint32_t> events;  // values of event 0 raised by the command
  };
  // The states are 0 created, 1 prepared, 2 running, 3 paused and 4 stopped. A command that has no
  // effect reaches neither the handler nor the event list. A second prepare counts as run, so both
  // lists show 2. Flush reports 5 but leaves the state at 2, and stop before running changes the
  // state silently.
  const Case cases[] = {
      {"prepare from created", {}, SE_CMD_PREPARE, 1, {1}, {1}},
      {"run from created does nothing", {}, SE_CMD_RUN, 0, {}, {}},
      {"run from prepared", {SE_CMD_PREPARE}, SE_CMD_RUN, 2, {2}, {2}},
      {"second prepare runs", {SE_CMD_PREPARE}, SE_CMD_PREPARE, 2, {2}, {2}},
      {"pause from running", {SE_CMD_PREPARE, SE_CMD_RUN}, SE_CMD_PAUSE, 3, {3}, {3}},
      {"pause from prepared does nothing", {SE_CMD_PREPARE}, SE_CMD_PAUSE, 1, {}, {}},
      {"flush from running", {SE_CMD_PREPARE, SE_CMD_RUN}, SE_CMD_FLUSH, 2, {5}, {5}},
      {"flush from prepared does nothing", {SE_CMD_PREPARE}, SE_CMD_FLUSH, 1, {}, {}},
      {"stop from running", {SE_CMD_PREPARE, SE_CMD_RUN}, SE_CMD_STOP, 4, {4}, {4}},
      {"stop from prepared is silent", {SE_CMD_PREPARE}, SE_CMD_STOP, 4, {}, {}},
      {"stop from created is silent", {}, SE_CMD_STOP, 4, {}, {}},
      // A paused filter's thread still runs, so stop from pause is a full stop.
      {"stop from paused", {SE_CMD_PREPARE, SE_CMD_RUN, SE_CMD_PAUSE}, SE_CMD_STOP, 4, {4}, {4}},
      {"run from paused does nothing", {SE_CMD_PREPARE, SE_CMD_RUN, SE_CMD_PAUSE}, SE_CMD_RUN, 3, {}, {}},
      {"prepare after stop", {SE_CMD_PREPARE, SE_CMD_RUN, SE_CMD_STOP}, SE_CMD_PREPARE, 1, {1}, {1}},
      {"run again after stop and prepare", {SE_CMD_PREPARE, SE_CMD_RUN, SE_CMD_STOP, SE_CMD_PREPARE}, SE_CMD_RUN, 2,
       {2}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentHarness h;
    // The script always fails, so no samples move and the events come from commands alone.
    auto* f = MakeFilter(h, {}, [](ISE_MediaSample**, ISE_MediaSample**) { return SE::SE_ME_FAIL; });
    ASSERT_TRUE(h.Attach(f, 0, 1));
    ASSERT_TRUE(h.Negotiate());
    for (SE_ME_Command cmd : c.setup) f->HandleCommand(cmd);
    // Clears what the setup commands recorded, so the comparison sees just the command under test.
    f->ClearCommands();
    h.ClearEvents();
    // Runs under a time bound because a command such as stop has to deal with the filter's running
    // thread.
    ASSERT_TRUE(FinishesWithin([&] { f->HandleCommand(c.command); }));
    EXPECT_EQ(f->GetState(), c.state);
    EXPECT_EQ(f->Commands(), c.handled);
    std::vector<uint32_t> values;
    for (auto& e : h.Events())
      if (e.code == SE_EVT_COMMAND_DONE) values.push_back(e.value);
    EXPECT_EQ(values, c.events);
  }
}

TEST(BaseFilter, LinkNegotiationPicksTheAllocatingSide) {
  struct Case {
    const char* name;
    SE_ME_BufferReqts out;
    SE_ME_BufferReqts in;
    bool byOutput;
    uint32_t count, size, header;
  };
  // Count, size and header size are each the larger of the two sides: {1, 100, 0} with {3, 50, 8}
  // gives 3, 100 and 8. The fourth field asks to allocate, and the input side gets to do so only
  // when it alone asks.
  const Case cases[] = {
      {"neither asks: output", {1, 100, 0, 0, 0}, {3, 50, 8, 0, 0}, true, 3, 100, 8},
      {"output asks: output", {2, 10, 0, 1, 0}, {1, 20, 0, 0, 0}, true, 2, 20, 0},
      {"both ask: output", {2, 10, 4, 1, 0}, {4, 5, 0, 1, 0}, true, 4, 10, 4},
      {"only input asks: input", {1, 10, 0, 0, 0}, {5, 64, 2, 1, 0}, false, 5, 64, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_BaseOutputPort out(nullptr, c.out);
    SE_BaseInputPort in(nullptr, c.in);
    // Both directions must be linked before AllocateBuffer, which needs a peer; the next test
    // shows that it fails without one.
    out.Connect(&in);
    in.Connect(&out);
    ASSERT_EQ(out.AllocateBuffer(), SE::SE_ME_OK);
    SE_ME_LinkBuffer lo, li;
    out.GetParameter(SE_ME_LINK_BUFFER, sizeof(lo), &lo);
    in.GetParameter(SE_ME_LINK_BUFFER, sizeof(li), &li);
    EXPECT_EQ(lo.createdByOutput, c.byOutput ? 1 : 0);
    EXPECT_EQ(lo.createdByInput, c.byOutput ? 0 : 1);
    EXPECT_EQ(li.createdByOutput, lo.createdByOutput);
    EXPECT_EQ(li.count, c.count);
    EXPECT_EQ(li.size, c.size);
    EXPECT_EQ(li.headerSize, c.header);
    // Either way the free samples end with the output port.
    EXPECT_EQ(out.FreeCount(), c.count);
    EXPECT_EQ(in.QueuedCount(), 0u);
    out.Start();
    ISE_MediaSample* s = out.GetFreeBufferWithin(1000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetSize(), c.size);
    // Hands the sample back before the link is cut, so none is still out when the ports go away.
    out.FillThisBuffer(s);
    out.Disconnect();
  }
}

TEST(BaseFilter, NegotiationWithoutPeerFails) {
  SE_BaseOutputPort out(nullptr);
  EXPECT_EQ(out.AllocateBuffer(), SE::SE_ME_FAIL);
  SE_BaseInputPort in(nullptr);
  EXPECT_EQ(in.AllocateBuffer(), SE::SE_ME_FAIL);
}

TEST(BaseFilter, SamplesFlowThroughAndEndOfStreamRaisesEventTwo) {
  ComponentHarness h;
  ASSERT_TRUE(h.Attach(MakeFilter(h, {}, CopyStep), 0, 1));
  ASSERT_TRUE(h.Start());
  // Only the last sample carries the end-of-stream mark; the start time equals the index, so lost
  // or reordered samples show up below.
  for (uint8_t i = 0; i < 20; ++i) ASSERT_EQ(h.Push({i, uint8_t(i + 1)}, i, i, i == 19), SE::SE_ME_OK);
  ASSERT_TRUE(h.WaitOutputs(20));
  auto outs = h.Outputs();
  for (uint8_t i = 0; i < 20; ++i) {
    EXPECT_EQ(outs[i].data, (std::vector<uint8_t>{i, uint8_t(i + 1)}));
    EXPECT_EQ(outs[i].start, i);
    EXPECT_EQ(outs[i].eos, i == 19);
  }
  ASSERT_TRUE(h.WaitEvent(SE_EVT_END_OF_STREAM, 0));
  // Checked after the wait, because the event must come once for the stream and not once per
  // sample.
  EXPECT_EQ(h.EventCount(SE_EVT_END_OF_STREAM), 1u);
  EXPECT_TRUE(h.WaitReturned(20));
}

TEST(BaseFilter, UnprocessedInputIsOfferedAgainWithAFreshOutput) {
  // Declared before the harness and so destroyed after it: the script holds references to them and
  // may run as long as the harness lives.
  std::mutex m;
  std::vector<std::pair<ISE_MediaSample*, ISE_MediaSample*>> calls;
  ComponentHarness h(cOutputBufferReqts, {2, 4096, 0, 0, 0});
  auto* f = MakeFilter(h, {}, [&](ISE_MediaSample** in, ISE_MediaSample** out) {
    // Calls with an empty slot are not recorded, so the two entries compared below are real steps.
    if (!in[0] || !out[0]) return SE::SE_ME_FAIL;
    std::lock_guard<std::mutex> g(m);
    calls.push_back({in[0], out[0]});
    out[0]->SetActualDataLength(1);
    // Keep the input for the first call only; give it back on the second.
    in[0]->SetBufferProcessed(calls.size() >= 2 ? 1 : 0);
    return SE::SE_ME_OK;
  });
  ASSERT_TRUE(h.Attach(f, 0, 1));
  ASSERT_TRUE(h.Start());
  ASSERT_EQ(h.Push({1}), SE::SE_ME_OK);
  // One push gives two outputs: the first call keeps the input at 0, the second marks it 1 and
  // lets it go. That is why a single return is expected.
  ASSERT_TRUE(h.WaitOutputs(2));
  ASSERT_TRUE(h.WaitReturned(1));
  // The filter's thread is still running, so reading calls needs the same lock as the script.
  std::lock_guard<std::mutex> g(m);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, calls[1].first);  // the same input again
  EXPECT_NE(calls[1].second, nullptr);         // with a new output sample
  EXPECT_EQ(h.ReturnedCount(), 1u);
}

TEST(BaseFilter, TakenSamplesBelongToTheComponentUntilItFinishesThem) {
  std::mutex m;
  ISE_MediaSample* keptIn = nullptr;
  ISE_MediaSample* keptOut = nullptr;
  std::promise<void> taken;
  std::atomic<uint32_t> callsAfter{0};
  ComponentHarness h;
  auto* f = MakeFilter(h, {}, [&](ISE_MediaSample** in, ISE_MediaSample** out) {
    std::lock_guard<std::mutex> g(m);
    // A set keptIn means the samples are already taken. This also keeps set_value from running
    // twice, which would throw.
    if (keptIn) {
      // Later calls get fresh slots: never the samples the component took.
      if (in[0] == keptIn || out[0] == keptOut) ADD_FAILURE() << "a taken sample was offered again";
      ++callsAfter;
      return SE::SE_ME_FAIL;
    }
    if (!in[0] || !out[0]) return SE::SE_ME_FAIL;
    keptIn = in[0];
    keptOut = out[0];
    taken.set_value();
    // This result moves ownership of both samples to the component; the framework must then
    // neither return nor forward them.
    return SE::SE_ME_TAKEN;
  });
  ASSERT_TRUE(h.Attach(f, 0, 1));
  ASSERT_TRUE(h.Start());
  ASSERT_EQ(h.Push({4, 5}), SE::SE_ME_OK);
  ASSERT_EQ(taken.get_future().wait_for(20s), std::future_status::ready);
  // The framework neither returned the input nor passed the output on.
  EXPECT_EQ(h.ReturnedCount(), 0u);
  EXPECT_EQ(h.OutputCount(), 0u);
  // The component finishes them itself.
  {
    // The lock keeps the script from reading keptIn and keptOut while this thread finishes the two
    // samples.
    std::lock_guard<std::mutex> g(m);
    keptOut->SetActualDataLength(0);
    keptOut->SetEndOfStream();
    ISE_Port* outPort = nullptr;
    f->GetPort(1, &outPort);
    static_cast<SE_BaseOutputPort*>(outPort)->PassFilledBuffer(keptOut);
    keptIn->SetEndOfStream();
    // Port 0 is the input. Its mark was set just before, since this call raises the end-of-stream
    // event from it.
    EXPECT_EQ(f->ProcessBufferDone(0, keptIn), SE::SE_ME_OK);
  }
  EXPECT_TRUE(h.WaitReturned(1));
  EXPECT_TRUE(h.WaitOutputs(1));
  EXPECT_TRUE(h.WaitEvent(SE_EVT_END_OF_STREAM, 0));  // from ProcessBufferDone of the end-of-stream input
}

TEST(BaseFilter, AFailingStepBacksOffInsteadOfSpinning) {
  ComponentHarness h;
  auto* f = MakeFilter(h, {}, [](ISE_MediaSample**, ISE_MediaSample**) { return SE::SE_ME_FAIL; });
  ASSERT_TRUE(h.Attach(f, 0, 1));
  ASSERT_TRUE(h.Start());
  {
    // The back-off is a wait of engine time: with the clock standing still between steps, the third call
    // comes only once two back-offs of 20 ms have passed on it. A spinning loop has made its three calls
    // before the clock first moves, and thousands more in the real time the steps take.
    SE_OSAL::SE_ManualClock clock;
    ASSERT_EQ(h.Push({1}), SE::SE_ME_OK);
    EXPECT_TRUE(clock.AdvanceUntil([&] { return f->Calls() >= 3; }, 20ms, 60000ms));
    // Three calls have two pauses between them, so at least 2 x 20 ms must have passed.
    EXPECT_GE(clock.Elapsed(), 40ms);
    // The upper limit catches a loop that retries without waiting, even when it got past the time
    // check.
    EXPECT_LT(f->Calls(), 200u);
    EXPECT_GE(f->Calls(), 1u);
    EXPECT_EQ(h.ReturnedCount(), 0u);  // the same sample is kept for the next try
  }
  // The manual clock was destroyed at the end of the block above, so the stop does not depend on
  // anyone advancing it.
  ASSERT_TRUE(FinishesWithin([&] { h.Stop(); }));
  EXPECT_TRUE(h.WaitReturned(1));  // and returned at the stop
}

TEST(BaseFilter, StopUnblocksEveryWait) {
  struct Case {
    const char* name;
    bool pushInput;    // give the filter something to process
    bool holdOutputs;  // keep its outputs so it waits for a free sample
  };
  const Case cases[] = {
      {"waiting for an input sample", false, false},
      {"waiting for a free output sample", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentHarness h(cOutputBufferReqts, cInputBufferReqts);
    ASSERT_TRUE(h.Attach(MakeFilter(h, {}, CopyStep), 0, 1));
    ASSERT_TRUE(h.Start());
    // Set before the first push, so that the first output is already kept and cannot return to the
    // pool.
    h.Hold(c.holdOutputs);
    if (c.pushInput) {
      ASSERT_EQ(h.Push({1}), SE::SE_ME_OK);
      // Waiting for the first output makes sure it is held before the second input arrives;
      // otherwise the filter might not yet be short of samples.
      ASSERT_TRUE(h.WaitOutputs(1));
      ASSERT_EQ(h.Push({2}), SE::SE_ME_OK);  // this one finds no free output sample
    }
    ASSERT_TRUE(FinishesWithin([&] { h.Stop(); }));
    EXPECT_EQ(h.Component()->GetState(), SE_STATE_STOPPED);
    // Released only after the stop has finished. Doing it earlier could free a sample and end the
    // wait for a different reason than the stop.
    h.ReleaseHeld();
  }
}

TEST(BaseFilter, SampleGivenToAStoppedFilterGoesStraightBackAndIsNotReplayed) {
  ComponentHarness h;
  ASSERT_TRUE(h.Attach(MakeFilter(h, {}, CopyStep), 0, 1));
  ASSERT_TRUE(h.Start());
  ASSERT_EQ(h.Push({'a'}), SE::SE_ME_OK);
  ASSERT_TRUE(h.WaitOutputs(1));
  ASSERT_TRUE(FinishesWithin([&] { h.Stop(); }));
  ASSERT_TRUE(h.WaitReturned(1));
  // The push still reports success although the filter is stopped; the second return shows that
  // the sample was not kept.
  ASSERT_EQ(h.Push({'b'}), SE::SE_ME_OK);  // stopped: handed straight back
  EXPECT_TRUE(h.WaitReturned(2));
  // Run has no effect on a stopped filter, so it has to be prepared first.
  ASSERT_EQ(h.Component()->HandleCommand(SE_CMD_PREPARE), 0);
  ASSERT_EQ(h.Component()->HandleCommand(SE_CMD_RUN), 0);
  ASSERT_EQ(h.Push({'c'}), SE::SE_ME_OK);
  ASSERT_TRUE(h.WaitOutputs(2));
  auto outs = h.Outputs();
  // Were 'b' still queued, it would be the second output in place of 'c'.
  EXPECT_EQ(outs[1].data, std::vector<uint8_t>{'c'});
}

TEST(BaseFilter, FlushHandsQueuedSamplesBackWithoutTouchingTheSlots) {
  std::promise<void> entered;
  std::promise<void> gate;
  // A shared future, because the script may wait on it again and a plain future allows only one
  // get.
  auto gateFuture = gate.get_future().share();
  std::atomic<bool> first{true};
  ComponentHarness h({3, 64, 0, 0, 0}, cInputBufferReqts);
  auto* f = MakeFilter(h, {}, [&](ISE_MediaSample** in, ISE_MediaSample** out) {
    // exchange gives true to the first call only, so just that step blocks and entered is set
    // once.
    if (first.exchange(false)) {
      entered.set_value();
      gateFuture.wait();
    }
    return CopyStep(in, out);
  });
  ASSERT_TRUE(h.Attach(f, 0, 1));
  ASSERT_TRUE(h.Start());
  ASSERT_EQ(h.Push({1}), SE::SE_ME_OK);
  // Makes sure sample 1 is in the slot before 2 and 3 are pushed, so exactly those two are in the
  // queue at the flush.
  ASSERT_EQ(entered.get_future().wait_for(20s), std::future_status::ready);
  ASSERT_EQ(h.Push({2}), SE::SE_ME_OK);
  ASSERT_EQ(h.Push({3}), SE::SE_ME_OK);
  // Called while the step is still blocked: flush must not wait for the step, since the gate opens
  // only afterwards.
  EXPECT_EQ(f->HandleCommand(SE_CMD_FLUSH), SE::SE_ME_OK);
  EXPECT_TRUE(h.WaitReturned(2));  // the two queued ones
  gate.set_value();
  ASSERT_TRUE(h.WaitOutputs(1));  // the one in the slot is still processed
  EXPECT_EQ(h.Outputs()[0].data, std::vector<uint8_t>{1});
  EXPECT_TRUE(h.WaitEvent(SE_EVT_COMMAND_DONE, SE_CMD_FLUSH));
}

TEST(BaseFilter, ThreadlessSinkProcessesOnTheProducersThread) {
  std::atomic<std::thread::id> where{};
  ComponentHarness h;
  // With no output port the script's second slot is unused, and Attach gets -1 for it.
  ScriptedFilter::Options o;
  o.output = false;
  o.threaded = false;
  auto* f = MakeFilter(h, o, [&](ISE_MediaSample** in, ISE_MediaSample**) {
    where.store(std::this_thread::get_id());
    return in[0] ? SE::SE_ME_DONE : SE::SE_ME_FAIL;
  });
  ASSERT_TRUE(h.Attach(f, 0, -1));
  // Starts at 77 so that a call which writes nothing cannot pass for a reported 0.
  uint32_t buffered = 77;
  EXPECT_EQ(f->GetParameter(SE_ME_BUFFERED_MS, 4, &buffered), 0);
  EXPECT_EQ(buffered, 0u);  // nothing taken yet
  ASSERT_TRUE(h.Start());

  // With no thread in between, Push returns the script's own result, and the script has already
  // run when it comes back.
  EXPECT_EQ(h.Push({1}, 100, 100), SE::SE_ME_DONE);
  EXPECT_EQ(where.load(), std::this_thread::get_id());
  EXPECT_EQ(h.ReturnedCount(), 1u);  // handed back at once
  // An end-of-stream sample answered with SE_ME_DONE is not handed back.
  EXPECT_EQ(h.Push({2}, 200, 200, true), SE::SE_ME_DONE);
  EXPECT_EQ(h.ReturnedCount(), 1u);
}

TEST(BaseFilter, BufferedMillisecondsFollowReceivedAndTakenTimes) {
  std::promise<void> gate;
  auto gateFuture = gate.get_future().share();
  ComponentHarness h({4, 16, 0, 0, 0}, cInputBufferReqts);
  auto* f = MakeFilter(h, {}, [&](ISE_MediaSample** in, ISE_MediaSample** out) {
    // Blocks every step until the gate opens; after that the wait returns at once, so the later
    // samples run through.
    gateFuture.wait();
    return CopyStep(in, out);
  });
  ASSERT_TRUE(h.Attach(f, 0, 1));
  ASSERT_TRUE(h.Start());
  ASSERT_EQ(h.Push({1}, 1000, 1000), SE::SE_ME_OK);
  ASSERT_EQ(h.Push({2}, 1040, 1040), SE::SE_ME_OK);
  ASSERT_EQ(h.Push({3}, 1300, 1300), SE::SE_ME_OK);
  // The first is taken (the thread waits inside the step); the newest received is 1300.
  uint32_t ms = 0;
  // The thread takes the first sample at a moment of its own, so the value is polled. Once it is
  // taken, 1300 - 1000 = 300. With 2000 rounds of 5 ms the loop gives up after about ten seconds.
  for (int i = 0; i < 2000 && ms != 300; ++i) {
    f->GetParameter(SE_ME_BUFFERED_MS, 4, &ms);
    if (ms != 300) std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(ms, 300u);
  // Must come before the wait for outputs, because the first step is still held at the gate.
  gate.set_value();
  ASSERT_TRUE(h.WaitOutputs(3));
}

}  // namespace
