/*
 * Runs a file source, a memcpy filter and a file sink one at a time inside a ComponentHarness,
 * against files written to a temporary directory. Source tests attach with no input port, name the
 * file before Start, then compare the recorded samples with the bytes on disk. Filter and sink
 * tests push samples in and check what comes out or goes back. Components work asynchronously to
 * the test, so results are read after a bounded wait, and expected silence is shown by a short
 * wait running out. The harness is declared before anything that reports to it, because it is the
 * component's event listener.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ComponentHarness.h"
#include "MediaEngine/Components/FileSink.h"
#include "MediaEngine/Components/FileSource.h"
#include "MediaEngine/Components/MemcpyFilter.h"
#include "OSAL/OSALResults.h"
#include "support/TempDir.h"

using namespace SE_Test;
using namespace std::chrono_literals;

namespace {

// Byte i is seed + 7i + (i >> 8), cut to 8 bits. The shift term keeps neighbouring 256-byte blocks
// different: with seed 3, byte 0 is 3 and byte 256 is 3 + 1792 + 1 = 1796, which is 4. Without it
// the data would repeat every 256 bytes, and a piece read from the wrong multiple of 256 would
// still compare equal.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return v;
}

// The stream is a temporary, so it is flushed and closed before the path is returned and a
// component can open the file at once. An existing file of that name is truncated, and empty input
// still creates a file.
std::string WriteFile(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = dir.File(name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The descriptor and the parameter record live only for this call; a component has to keep the
// name itself to use it at a later prepare.
SE::SE_Result SetName(ISE_Component* c, SE_ME_TypeIndexE id, const std::string& path) {
  CSE_UAL_Desc8 name(path.c_str());
  SE_ME_FileNameParam p{0, &name};
  return c->SetParameter(id, sizeof(p), &p);
}

// Pins how the source finds the end: a piece shorter than 4096 bytes, even an empty one, carries
// end of stream. A file of 4106 bytes gives 4096 and 10, while 8192 bytes give two full pieces and
// then a sample of length 0.
TEST(FileSource, EndOfFileCases) {
  constexpr size_t kPiece = 4096;  // the source's sample size
  struct Case {
    const char* name;
    size_t fileSize;
    std::vector<size_t> lengths;  // of the samples, the last one end of stream
  };
  const Case cases[] = {
      {"exact multiple: full pieces, then an empty end-of-stream sample", 2 * kPiece, {kPiece, kPiece, 0}},
      {"shorter than one piece", 100, {100}},
      {"one piece and a bit", kPiece + 10, {kPiece, 10}},
      {"empty file", 0, {0}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = Pattern(c.fileSize, 3);
    const std::string path = WriteFile(dir, "in.bin", bytes);
    // A new harness for each case: its destructor stops the source before the next case overwrites
    // the same file.
    ComponentHarness h;
    ASSERT_TRUE(h.Attach(SE_FileSource::CreateComponent(&h), -1, 0));
    ASSERT_EQ(SetName(h.Component(), SE_ME_SOURCE_FILE_NAME, path), 0);
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.WaitOutputs(c.lengths.size()));
    ASSERT_TRUE(h.WaitEvent(SE_EVT_END_OF_STREAM, 0));
    // It produces nothing after its first end-of-stream sample.
    EXPECT_FALSE(h.WaitOutputs(c.lengths.size() + 1, 200ms));
    auto outs = h.Outputs();
    ASSERT_EQ(outs.size(), c.lengths.size());
    for (size_t i = 0; i < outs.size(); ++i) {
      EXPECT_EQ(outs[i].data.size(), c.lengths[i]);
      EXPECT_EQ(outs[i].eos, i + 1 == outs.size());
      // Both times hold the piece counter, not a media time, so only their growth from sample to
      // sample is checked.
      EXPECT_EQ(outs[i].start, outs[i].stop);
      if (i) {
        EXPECT_GT(outs[i].start, outs[i - 1].start);
      }
    }
    EXPECT_EQ(h.OutputBytes(), bytes);
    EXPECT_EQ(h.EventCount(SE_EVT_END_OF_STREAM), 1u);
  }
}

TEST(FileSource, SecondPrepareReadsFromTheFirstByteAgain) {
  TempDir dir;
  auto bytes = Pattern(300, 9);
  const std::string path = WriteFile(dir, "again.bin", bytes);
  ComponentHarness h;
  ASSERT_TRUE(h.Attach(SE_FileSource::CreateComponent(&h), -1, 0));
  SetName(h.Component(), SE_ME_SOURCE_FILE_NAME, path);
  ASSERT_TRUE(h.Start());
  ASSERT_TRUE(h.WaitOutputs(1));
  h.Stop();
  // Commands go directly to the component because Start would negotiate the links again; here the
  // links of the first run are kept.
  ASSERT_EQ(h.Component()->HandleCommand(SE_CMD_PREPARE), 0);
  h.Component()->HandleCommand(SE_CMD_RUN);
  // The harness keeps outputs across a stop, so the second run's only sample is number two.
  ASSERT_TRUE(h.WaitOutputs(2));
  auto outs = h.Outputs();
  EXPECT_EQ(outs[0].data, bytes);
  EXPECT_EQ(outs[1].data, bytes);
  EXPECT_GT(outs[1].start, outs[0].start);  // the piece counter is never reset
}

TEST(FileSource, TwoSourcesShareOnePieceCounter) {
  TempDir dir;
  const std::string path = WriteFile(dir, "small.bin", Pattern(10, 1));
  ComponentHarness a, b;
  ASSERT_TRUE(a.Attach(SE_FileSource::CreateComponent(&a), -1, 0));
  ASSERT_TRUE(b.Attach(SE_FileSource::CreateComponent(&b), -1, 0));
  SetName(a.Component(), SE_ME_SOURCE_FILE_NAME, path);
  SetName(b.Component(), SE_ME_SOURCE_FILE_NAME, path);
  ASSERT_TRUE(a.Start());
  // Waiting for a's sample before b starts fixes the order in which the two draw from the counter.
  ASSERT_TRUE(a.WaitOutputs(1));
  ASSERT_TRUE(b.Start());
  ASSERT_TRUE(b.WaitOutputs(1));
  EXPECT_GT(b.Outputs()[0].start, a.Outputs()[0].start);
}

TEST(FileSource, PrepareReportsAFileThatCannotBeOpened) {
  TempDir dir;
  ComponentHarness h;
  ASSERT_TRUE(h.Attach(SE_FileSource::CreateComponent(&h), -1, 0));
  SetName(h.Component(), SE_ME_SOURCE_FILE_NAME, dir.File("missing.bin"));
  // Negotiate alone, since Start would turn the failed prepare into a plain false and hide its
  // result code.
  ASSERT_TRUE(h.Negotiate());
  EXPECT_EQ(h.Component()->HandleCommand(SE_CMD_PREPARE), SE_OSAL::SE_OSAL_NOT_FOUND);
  EXPECT_EQ(h.Component()->GetState(), SE_STATE_PREPARED);  // the framework records the prepare anyway
  // Run without an open file: nothing comes out, and stop still works.
  h.Component()->HandleCommand(SE_CMD_RUN);
  EXPECT_FALSE(h.WaitOutputs(1, 100ms));
  h.Stop();
  EXPECT_EQ(h.Component()->GetState(), SE_STATE_STOPPED);
}

TEST(FileSource, FileNameParameterRoundTrips) {
  struct Case {
    SE_ME_TypeIndexE id;
    bool sink;
  };
  for (const Case c : {Case{SE_ME_SOURCE_FILE_NAME, false}, Case{SE_ME_SINK_FILE_NAME, true}}) {
    SCOPED_TRACE(c.sink ? "sink" : "source");
    ComponentHarness h;
    // Adopt takes over the factory's reference. The component is never attached to the harness,
    // which serves only as its listener and outlives it.
    auto comp = SE_Ref<ISE_Component>::Adopt(c.sink ? SE_FileSink::CreateComponent(&h)
                                                    : SE_FileSource::CreateComponent(&h));
    ASSERT_TRUE(comp);
    ASSERT_EQ(SetName(comp.Get(), c.id, "/some/where.asf"), 0);
    CSE_UAL_Desc8 out;
    SE_ME_FileNameParam p{0, &out};
    ASSERT_EQ(comp->GetParameter(c.id, sizeof(p), &p), 0);
    EXPECT_EQ(out, "/some/where.asf");
    SE_ME_FileNameParam empty{0, nullptr};
    EXPECT_EQ(comp->SetParameter(c.id, sizeof(empty), &empty), SE::SE_ME_FAIL);
  }
}

// Both output times are twice the input's stop time, and the start time of 1 is ignored. For the
// wrapping case, 2 * 0x80000001 is 0x100000002, which leaves 2 in 32 bits. The third case carries
// end of stream and the fourth is still copied after it.
TEST(MemcpyFilter, CopiesDoublesTheTimesAndCarriesEndOfStream) {
  struct Case {
    size_t bytes;
    uint32_t stop;
    bool eos;
    uint32_t times;
  };
  const Case cases[] = {
      {5, 7, false, 14},
      {4096, 100, false, 200},
      {10000, 3, true, 6},                 // larger than the output sample: it grows
      {1, 0x80000001u, false, 2},          // twice the stop time wraps at 32 bits
  };
  ComponentHarness h;
  ASSERT_TRUE(h.Attach(SE_MemcpyFilter::CreateComponent(&h), 0, 1));
  ASSERT_TRUE(h.Start());
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto bytes = Pattern(c.bytes, static_cast<uint8_t>(c.stop));
    ASSERT_EQ(h.Push(bytes, 1, c.stop, c.eos), SE::SE_ME_OK);
    ASSERT_TRUE(h.WaitOutputs(++n));
    auto out = h.Outputs().back();
    EXPECT_EQ(out.data, bytes);
    EXPECT_EQ(out.start, c.times);
    EXPECT_EQ(out.stop, c.times);
    EXPECT_EQ(out.eos, c.eos);
  }
  // An output can be seen before its input has gone back, so the returns need a wait of their own.
  ASSERT_TRUE(h.WaitReturned(n));
  for (uint32_t len : h.ReturnedLengths()) EXPECT_EQ(len, 0u);  // inputs go back emptied
  EXPECT_EQ(h.EventCount(SE_EVT_END_OF_STREAM), 1u);
}

TEST(FileSink, EmptiesEachSampleAndGivesItBack) {
  ComponentHarness h;
  ASSERT_TRUE(h.Attach(SE_FileSink::CreateComponent(&h), 0, -1));
  ASSERT_TRUE(h.Start());
  // Ten pushes over a link of two samples succeed only if the sink keeps returning them; otherwise
  // Push runs out of free samples and fails.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(h.Push(Pattern(100, uint8_t(i)), 0, 0, i == 9), SE::SE_ME_OK);
  ASSERT_TRUE(h.WaitReturned(10));
  for (uint32_t len : h.ReturnedLengths()) EXPECT_EQ(len, 0u);
  EXPECT_EQ(h.EventCount(SE_EVT_END_OF_STREAM), 0u);  // the sink reports no end of stream of its own
  // The link took the sink's two samples of 100 bytes and the harness's larger size.
  SE_ME_LinkBuffer link;
  h.SourcePort().GetParameter(SE_ME_LINK_BUFFER, sizeof(link), &link);
  EXPECT_EQ(link.count, 2u);
  EXPECT_EQ(link.size, 4096u);
}

TEST(FileSink, Ports) {
  ComponentHarness h;
  auto sink = SE_Ref<ISE_Component>::Adopt(SE_FileSink::CreateComponent(&h));
  ASSERT_TRUE(sink);
  ISE_Port* in = nullptr;
  ISE_Port* clock1 = nullptr;
  ISE_Port* clock2 = nullptr;
  // Starts non-null so that the null below proves GetPort wrote it. An unknown index still returns
  // 0, so callers must test the pointer as well as the result.
  ISE_Port* other = reinterpret_cast<ISE_Port*>(1);
  EXPECT_EQ(sink->GetPort(0, &in), 0);
  EXPECT_NE(dynamic_cast<SE_BaseInputPort*>(in), nullptr);
  EXPECT_EQ(sink->GetPort(1, &clock1), 0);
  EXPECT_EQ(sink->GetPort(1, &clock2), 0);
  EXPECT_NE(clock1, nullptr);
  EXPECT_EQ(clock1, clock2);
  EXPECT_EQ(sink->GetPort(2, &other), 0);
  EXPECT_EQ(other, nullptr);
  // Filled with ones so that the zeros checked below must come from the port.
  SE_ME_BufferReqts r{1, 1, 1, 1, 1};
  EXPECT_EQ(clock1->GetParameter(SE_ME_BUFFER_REQTS, sizeof(r), &r), 0);
  EXPECT_EQ(r.count + r.size + r.headerSize + r.allocateHere, 0u);
  EXPECT_EQ(clock1->GetParameter(SE_ME_LINK_BUFFER, sizeof(r), &r), SE::SE_ME_FAIL);
}

}  // namespace

namespace {

// A consumer that reads like the demultiplexer: it asks for sizes through the source's port and says with
// each sample's length what it consumed; what it did not consume comes again at the head of the next one.
TEST(FileSource, FollowsSizeRequestsAndReadsWhatWasNotConsumedAgain) {
  TempDir dir;
  auto bytes = Pattern(10000, 3);
  const std::string path = WriteFile(dir, "sized.bin", bytes);
  ComponentHarness h;
  ASSERT_TRUE(h.Attach(SE_FileSource::CreateComponent(&h), -1, 0));
  SetName(h.Component(), SE_ME_SOURCE_FILE_NAME, path);
  struct Step {
    uint32_t askNext;   // size asked for before the sample goes back (0: none)
    uint32_t consumed;  // length the sample goes back with
  };
  // First piece (the sample's own 4096 bytes): wants 5000 and consumes nothing; then consumes 1200 of 5000
  // and asks for packets of 700; then whole packets.
  const std::vector<Step> steps = {{5000, 0}, {700, 1200}, {0, 700}, {0, 700}, {0, 700}};
  std::vector<uint8_t> consumed;
  size_t index = 0;
  // Declared after the locals the function captures, so the scope ends first and clears the
  // consumer before they are destroyed.
  auto consumerScope = h.SetConsumer([&](ISE_MediaSample* s) {
    if (index >= steps.size()) return;  // consumed whole
    const Step& step = steps[index++];
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    consumed.insert(consumed.end(), p, p + step.consumed);
    if (step.askNext) {
      uint32_t size = step.askNext;
      // Asked while the sample is still held, so the new size already applies to the next piece:
      // the first step asks for 5000 and the second output has 5000 bytes.
      h.ComponentOutPort()->SetParameter(SE_ME_DEMUX_PACKET_SIZE, sizeof(size), &size);
    }
    s->SetActualDataLength(static_cast<int32_t>(step.consumed));
  });
  ASSERT_TRUE(h.Start());
  // An output counts only after its consumer call has returned, so all five steps have been
  // carried out here.
  ASSERT_TRUE(h.WaitOutputs(steps.size()));
  h.Stop();
  auto outs = h.Outputs();
  // These are the lengths on arrival, copied before the consumer changed them.
  EXPECT_EQ(outs[0].data.size(), 4096u);
  EXPECT_EQ(outs[1].data.size(), 5000u);
  EXPECT_EQ(outs[2].data.size(), 700u);
  // Every sample starts where the consumed bytes ended.
  EXPECT_EQ(outs[1].data[0], bytes[0]);
  EXPECT_EQ(outs[2].data[0], bytes[1200]);
  // The steps consume 0 + 1200 + 3 * 700 = 3300 bytes, which must be the file's first 3300 with no
  // gap or repeat.
  EXPECT_EQ(consumed, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 1200 + 3 * 700));
}

}  // namespace
