// Stream sessions against the device simulator: a started stream delivers the simulator's stream into the
// receive ring, enciphered as negotiated (TEA, AES or clear), in the sequential message order; refusals and
// take-overs; start while started; stop without a reply; a full ring that pauses and resumes; a restart; live
// streaming over HTTP with no stream connection; the control mode.
#include "Stream/StreamSessionSupport.h"

#include <functional>

#include "OSAL/Clock.h"
#include "OSAL/Timer.h"
#include "TBIL/Session/PeerIdentity.h"
#include "TBIL/Session/ValueText.h"
#include "TBIL/Stream/Decrypter.h"
#include "TBIL/TBILResults.h"
#include "UAL/Settings.h"

namespace {

using namespace SE_StreamTest;

// The values of field name in the simulator's log of received messages of type, in order.
std::vector<std::string> Fields(const std::string& log, uint32_t type, const char* name) {
  std::vector<std::string> out;
  const std::regex entry(std::string(R"re("dir":"in","what":"message","conn":\d+,"type":)re") + std::to_string(type) +
                         R"re(,[^{]*"fields":\{[^}]*?")re" + name + R"re(":(\d+))re");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), entry); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}
using SE_TBTest::DrainedEvent;

// How far the manual clock moves between two looks at what the engine did.
constexpr std::chrono::milliseconds kClockStep(100);

class StreamSessionTest : public StreamFixture {
 protected:
  bool WaitEvent(uint32_t id, size_t* from, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    DrainedEvent e;
    return m_sink->WaitEvent(m_device.Get(), id, e, from, bound);
  }
  size_t Events(uint32_t id) {
    m_sink->Drain(m_device.Get());
    return m_sink->CountDrained(id);
  }
};

TEST_F(StreamSessionTest, StartDeliversTheStreamEncipheredAsNegotiated) {
  struct Case {
    const char* name;
    const char* config;      // simulator configuration
    uint32_t encryption;     // stream property 2001
    uint32_t scheme;
    const char* script;      // writer options after the file
  };
  const Case cases[] = {
      {"TEA on frames", R"({"caps":{"asf_encryption":1}})", 1, 1, ""},
      {"AES on whole packets", R"({"caps":{"asf_encryption":4}})", 1, 4, ""},
      {"AES, packets of 1000 bytes", R"({"caps":{"asf_encryption":4}})", 1, 4, R"(,"asf":{"packet_size":1000})"},
      {"encryption switched off", R"({"caps":{"asf_encryption":1}})", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The device ends the stream with a close: a read's minimum is the read chunk, so the last bytes of a
    // stream held open would wait for more.
    OpenWithStream("h264_aac", std::string(c.script) + R"(,"at_end":"close")", c.config);
    if (HasFatalFailure()) return;
    ASSERT_EQ(m_stream->SE_SetProperty(SE_TBStreamProp::EncryptionEnabled, CSE_SMValue(c.encryption)), SE::SE_TB_OK);
    ASSERT_EQ(Start(), SE::SE_TB_OK);
    size_t from = 0;
    EXPECT_TRUE(WaitEvent(202, &from));
    EXPECT_TRUE(WaitEvent(211, &from));
    EXPECT_TRUE(WaitEvent(201, &from));
    EXPECT_EQ(StreamNumber(SE_TBStreamProp::State), SE_TBStreamState::Streaming);
    EXPECT_EQ(StreamNumber(SE_TBStreamProp::Scheme), c.scheme);
    EXPECT_EQ(m_listener.newBuffers.load(), 1);

    // The stream key is the simulator's own, and so is the decrypter's.
    const std::string simKey = SimStreamKey();
    CSE_SMValue key;
    ASSERT_EQ(m_stream->SE_GetProperty(SE_TBStreamProp::StreamKey, key), SE::SE_TB_OK);
    SE_Ref<ISE_Decrypter> decrypter;
    {
      CSE_SMValue d;
      m_stream->SE_GetProperty(SE_TBStreamProp::Decrypter, d);
      decrypter = SE_QueryInterface<ISE_Decrypter>(d.GetBase(), SE_IID::Decrypter);
    }
    if (c.scheme != 0) {
      ASSERT_TRUE(key.GetData());
      EXPECT_EQ(SE_TBTest::Hex(key.GetData()->SE_Data(), key.GetData()->SE_ActualLength()), simKey);
      ASSERT_TRUE(decrypter);
      ISE_CryptoProp* prop = nullptr;
      ASSERT_EQ(decrypter->GetCryptoProp(&prop), SE::SE_TB_OK);
      const uint8_t* k = static_cast<CSE_StreamCryptoProp*>(prop)->Key();
      EXPECT_EQ(k ? SE_TBTest::Hex(k, 16) : std::string(), simKey);
      prop->ReleaseRef();
    } else {
      EXPECT_TRUE(simKey.empty());
      EXPECT_FALSE(decrypter);
    }

    // The ring holds exactly what the simulator sent, enciphered by the scheme.
    Written expected;
    const std::string script = std::string(R"({"file":"h264_aac")") + c.script + "}";
    ASSERT_TRUE(WriteStream(m_dir.Path(), script, static_cast<int>(c.scheme), simKey, expected));
    const Bytes got = ReadRing(expected.wire.size());
    ASSERT_EQ(got.size(), expected.wire.size());
    EXPECT_TRUE(got == expected.wire);

    if (c.scheme == 4) {
      // Deciphered packet by packet with the stream's own decrypter, the packets are the clear stream's.
      Written clear;
      ASSERT_TRUE(WriteStream(m_dir.Path(), script, 0, "", clear));
      ASSERT_EQ(clear.wire.size(), got.size());
      const size_t p = expected.packetSize;
      const size_t start = (got.size() - expected.headerSize) % p == 0 ? expected.headerSize : expected.headerSize + 50;
      ASSERT_EQ((got.size() - start) % p, 0u);
      Bytes plain = got;
      for (size_t at = start; at < plain.size(); at += p)
        EXPECT_EQ(decrypter->Decrypt(ISE_Decrypter::kPacket, plain.data() + at, static_cast<uint32_t>(p)), SE::SE_TB_OK);
      EXPECT_TRUE(plain == clear.wire);
      if (p % 16 == 0) {
        EXPECT_FALSE(got == clear.wire);
      }
    }
    EXPECT_GE(StreamNumber(SE_TBStreamProp::Kilobytes), static_cast<uint32_t>(expected.wire.size() / 1024 / 2));

    // Sequential order: 126, then 166 and 181 after its reply, and the stream connection after 181's reply.
    const std::string log = SimLog();
    const std::vector<uint32_t> types = SE_TBTest::ReceivedTypes(log);
    auto pos = [&](uint32_t t) { return std::find(types.begin(), types.end(), t) - types.begin(); };
    EXPECT_LT(pos(126), pos(166));
    EXPECT_LT(pos(166), pos(181));
    ASSERT_LT(static_cast<size_t>(pos(181)), types.size());
    const size_t reply181 = At(log, R"("dir":"out","what":"message","conn":1,"type":181)");
    const size_t streamIdent = At(log, R"("role":"stream")");
    ASSERT_NE(reply181, std::string::npos);
    ASSERT_NE(streamIdent, std::string::npos);
    EXPECT_LT(reply181, streamIdent);

    EXPECT_EQ(Stop(), SE::SE_TB_OK);
    EXPECT_TRUE(WaitEvent(203, &from));
    EXPECT_TRUE(WaitEvent(204, &from));
    EXPECT_EQ(StreamNumber(SE_TBStreamProp::State), SE_TBStreamState::Idle);
    EXPECT_EQ(m_stream->SE_IsErrorHandlingRequired(), 0);
    EXPECT_EQ(Fields(SimLog(), 126, "control"), (std::vector<std::string>{"1", "3"}));
    EXPECT_TRUE(NoErrors()) << Errors();
    TearDown();
    m_listener.newBuffers = 0;
    LibraryFixture::SetUp();
    m_sink = SE_Ref<SE_TBTest::EventSink>(new SE_TBTest::EventSink);
  }
}

// A read asks for at least the read chunk. A stream whose last bytes fall short of it and whose device then
// closes the connection still hands every byte it sent to the ring: the read's bytes come with the close.
TEST_F(StreamSessionTest, StreamClosedShortOfTheReadChunkReachesTheRingWhole) {
  OpenWithStream("h264_aac", R"(,"at_end":"close")");
  if (HasFatalFailure()) return;
  // Larger than the whole stream: no read after the first can reach its minimum.
  ASSERT_EQ(m_stream->SE_SetProperty(SE_TBStreamProp::ReadChunk, CSE_SMValue(0x10000u)), SE::SE_TB_OK);
  ASSERT_EQ(Start(), SE::SE_TB_OK);
  Written expected;
  ASSERT_TRUE(WriteStream(m_dir.Path(), R"({"file":"h264_aac"})", 1, SimStreamKey(), expected));
  ASSERT_LT(expected.wire.size(), 0x10000u);
  const Bytes got = ReadRing(expected.wire.size());
  ASSERT_EQ(got.size(), expected.wire.size());
  EXPECT_TRUE(got == expected.wire);
  EXPECT_EQ(Events(SE_TBEvent::ConnectionError), 0u);
  EXPECT_EQ(Stop(), SE::SE_TB_OK);
  EXPECT_TRUE(NoErrors()) << Errors();
}

// Receive filling turned on once the stream plays (as the player does at its first picture), and in one
// row off again midway: every byte the device sent reaches the ring once and in order, paced, in bursts or
// as fast as it is read, the tail short of the fill level with the device's close; nothing is an error.
TEST_F(StreamSessionTest, AFillingStreamReachesTheRingWholeAndInOrder) {
  const struct {
    const char* name;
    const char* script;  // the stream script's options (the device closes at the end)
    bool offMidway;
  } rows[] = {
      {"at its send times", R"(,"pace":"sendtime","lead_ms":500)", false},
      // Each burst (600 ms of the stream, some 11 KB) stays short of the fill level, so every read of the
      // burst ends at the linger, in the pause that follows; eight seconds of stream make a dozen of them.
      {"in bursts, turned off midway", R"(,"repeat":4,"pace":"bursts","burst_ms":600,"pause_ms":300)", true},
      {"as fast as it is read", R"(,"repeat":8)", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    OpenWithStream("h264_aac", std::string(row.script) + R"(,"at_end":"close")");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Start(), SE::SE_TB_OK);
    m_stream->SE_SetReadFill(32 * 1024, 300);
    Written expected;
    ASSERT_TRUE(WriteStream(m_dir.Path(), std::string(R"({"file":"h264_aac")") + row.script + "}", 1, SimStreamKey(),
                            expected));
    Bytes got;
    if (row.offMidway) {
      got = ReadRing(expected.wire.size() / 2);
      m_stream->SE_SetReadFill(0, 0);
    }
    const Bytes rest = ReadRing(expected.wire.size() - got.size(), std::chrono::seconds(60));
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(got.size(), expected.wire.size());
    EXPECT_TRUE(got == expected.wire);
    EXPECT_EQ(Events(SE_TBEvent::ConnectionError), 0u);
    EXPECT_EQ(Stop(), SE::SE_TB_OK);
    EXPECT_TRUE(NoErrors()) << Errors();
    TearDown();
    SetUp();
  }
}

TEST_F(StreamSessionTest, StartWhileStartedFailsAndLeavesTheStream) {
  OpenWithStream();
  ASSERT_EQ(Start(), SE::SE_TB_OK);
  SE_Ref<ISE_SMRequest> again;
  m_stream->SE_Start(0, m_device.Get(), nullptr, again.Out(), &m_listener);
  ASSERT_TRUE(Wait(again.Get()));
  ISE_SMError* e = nullptr;
  ASSERT_EQ(again->SE_GetResult(&e), SE::SE_TB_OK);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->SE_GetCode(), SE::SE_Code(0x8003010e));
  EXPECT_EQ(e->SE_GetOperation(), 3);
  e->ReleaseRef();
  EXPECT_EQ(StreamNumber(SE_TBStreamProp::State), SE_TBStreamState::Streaming);
  EXPECT_FALSE(ReadRing(1000).empty());
}

// A receiver of the library's context that, told of the quit, has the player's start of the stream arrive
// after it and leaves the context only after that start has run.
class LateStarter final : public ISE_SMNotify {
 public:
  explicit LateStarter(std::function<void()> start) : m_start(std::move(start)) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams& p) override {
    if (p.messageId == SE_SMMsg::kQuit) m_start();
    // It bounces a message off the context a few times before it leaves, so what the start set off in
    // those turns (the request's own start, the stream's turn, a stop that follows) is queued before it.
    if (p.messageId == SE_SMMsg::kQuit || p.messageId == kLeave) {
      if (m_turns++ == kTurns) {
        context->SE_RemoveNotify(this);
      } else {
        SParams leave;
        leave.messageId = kLeave;
        context->SE_PostMessage(this, leave);
      }
    }
    return SE::SE_TB_OK;
  }
  static constexpr uint32_t kLeave = 9001;
  static constexpr int kTurns = 3;
  ISE_SMExecContext* context = nullptr;

 private:
  std::function<void()> m_start;
  int m_turns = 0;
};

// The player may ask for a start of the stream while the device library stops, after its device session
// has closed: the start then runs after the quit, when the stream can no longer stay on the context to see
// a stop through. It is refused; once the library has stopped, nothing keeps the stream or the session alive
// (the stream, the session and its path selector would otherwise hold each other for ever).
TEST_F(StreamSessionTest, AStartRunningAfterTheLibrarysQuitIsRefusedAndHoldsNothing) {
  OpenWithStream();
  End();
  SE_Ref<ISE_SMPropSet> params;
  ASSERT_EQ(m_stream->SE_GetEncodeParams(params.Out()), SE::SE_TB_OK);
  SE_Ref<ISE_TBCPS> selector = SE_Ref<ISE_TBCPS>::Adopt(m_device->SE_GetPathSelector());
  ASSERT_TRUE(params && selector);
  SE_Ref<ISE_SMRequest> start;
  SE_Ref<LateStarter> starter(new LateStarter(
      [&] { m_stream->SE_Start(0, m_device.Get(), nullptr, start.Out(), &m_listener); }));
  starter->context = m_context.Get();
  ASSERT_EQ(m_context->SE_AddNotify(starter.Get()), SE::SE_TB_OK);
  m_device->SE_SetNotify(nullptr);
  m_tbil.Reset();
  m_context.Reset();
  ISE_TBIL_Library::SE_TBILUninitialize(10000);
  ASSERT_TRUE(start);
  ASSERT_TRUE(start->SE_IsCompleted());
  ISE_SMError* e = nullptr;
  ASSERT_EQ(start->SE_GetResult(&e), SE::SE_TB_OK);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->SE_GetCode(), SE::SE_Code(0x80030111));
  e->ReleaseRef();
  start.Reset();
  m_stream.Reset();
  m_device.Reset();
  // The stream held the encoding parameters and the session its path selector: only ours are left.
  EXPECT_EQ(params->SE_RefCount(), 1);
  EXPECT_EQ(selector->SE_RefCount(), 1);
}

TEST_F(StreamSessionTest, RefusedStartAndTakeOver) {
  struct Case {
    const char* name;
    uint32_t mode;
    SE::SE_Result result;
    const char* word;  // the 106 payload's first word, or null when no 106 goes out
  };
  const Case cases[] = {
      {"mode 0: refused, the holder's identity", 0, SE::SE_Code(0x80050013), nullptr},
      {"mode 2: take-over asked for", 2, SE::SE_TB_OK, "1"},
      {"mode 1: take-over allowed", 1, SE::SE_TB_OK, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWithStream("h264_aac", "",
                   R"({"stream_holder":{"address":"10.1.2.3","first":"Ann","second":"living room","client_type":3}})");
    if (HasFatalFailure()) return;
    EXPECT_EQ(Start(c.mode), c.result);
    const std::string log = SimLog();
    const std::vector<uint32_t> types = SE_TBTest::ReceivedTypes(log);
    if (!c.word) {
      EXPECT_EQ(std::count(types.begin(), types.end(), 106u), 0);
      EXPECT_EQ(std::count(types.begin(), types.end(), 181u), 0);
      CSE_SMValue v;
      ASSERT_EQ(m_stream->SE_GetProperty(SE_TBStreamProp::PeerIdentity, v), SE::SE_TB_OK);
      SE_Ref<ISE_SMPropSet> identity = SE_QueryInterface<ISE_SMPropSet>(v.GetBase(), SE_IID::SMPropSet);
      ASSERT_TRUE(identity);
      CSE_SMValue text, type;
      ASSERT_EQ(identity->SE_GetProperty(SE_PeerProp::SecondName, text), 0);
      CSE_UAL_Desc16 second;
      SE_ValueText16(text, second);
      EXPECT_TRUE(second == CSE_UAL_Desc16("living room"));
      ASSERT_EQ(identity->SE_GetProperty(SE_PeerProp::ClientType, type), 0);
      EXPECT_EQ(static_cast<uint32_t>(type), 3u);
      // The stream lets go of it once read.
      CSE_SMValue again;
      m_stream->SE_GetProperty(SE_TBStreamProp::PeerIdentity, again);
      EXPECT_EQ(again.GetBase(), nullptr);
      size_t from = 0;
      EXPECT_TRUE(WaitEvent(204, &from));  // a failed start stops the stream again
      EXPECT_EQ(m_stream->SE_IsErrorHandlingRequired(), 0);
    } else {
      ASSERT_EQ(std::count(types.begin(), types.end(), 106u), 1);
      const auto at106 = std::find(types.begin(), types.end(), 106u);
      EXPECT_NE(std::find(at106, types.end(), 126u), types.end());  // 126 again after 106
      EXPECT_EQ(Fields(log, 106, "word0"), (std::vector<std::string>{c.word}));
      EXPECT_EQ(Fields(log, 126, "control"), (std::vector<std::string>{"1", "1"}));
      size_t from = 0;
      EXPECT_TRUE(WaitEvent(205, &from));
      EXPECT_TRUE(WaitEvent(201, &from));
      EXPECT_FALSE(ReadRing(1000).empty());
    }
    EXPECT_TRUE(NoErrors()) << Errors();
    TearDown();
    LibraryFixture::SetUp();
    m_sink = SE_Ref<SE_TBTest::EventSink>(new SE_TBTest::EventSink);
  }
}

TEST_F(StreamSessionTest, StopWithoutReplyEndsByItsTimeOutAndReleasesTheSession) {
  OpenWithStream();
  ASSERT_EQ(Start(), SE::SE_TB_OK);
  ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"script","type":126,"action":"silence"})")));
  // The stop's time-out runs on the manual clock, which the test moves on until the stop completes.
  SE_OSAL::SE_ManualClock clock;
  const auto begin = SE_OSAL::SE_Clock::Now();
  SE_Ref<ISE_SMRequest> r;
  m_stream->SE_Stop(nullptr, r.Out());
  ASSERT_TRUE(clock.AdvanceUntil([&] { return r->SE_IsCompleted() != 0; }, kClockStep, std::chrono::milliseconds(40000)));
  EXPECT_GE(SE_OSAL::SE_Clock::Now() - begin, std::chrono::milliseconds(9000));
  ISE_SMError* e = nullptr;
  ASSERT_EQ(r->SE_GetResult(&e), SE::SE_TB_OK);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->SE_GetCode(), SE::SE_TB_TIMED_OUT);
  e->ReleaseRef();
  size_t from = 0;
  EXPECT_TRUE(WaitEvent(204, &from));
  EXPECT_EQ(StreamNumber(SE_TBStreamProp::State), SE_TBStreamState::Idle);
  SE_Ref<ISE_TBStream> registered = SE_Ref<ISE_TBStream>::Adopt(m_device->SE_GetRegisteredStream());
  EXPECT_FALSE(registered);
}

// The tests below compare the ring with everything the device sent, so the device ends its stream with a
// close: the last bytes of a stream held open would wait for a read's minimum.
TEST_F(StreamSessionTest, FullRingPausesReadingAndResumes) {
  OpenWithStream("h264_aac", R"(,"repeat":8,"at_end":"close")");
  ASSERT_EQ(Start(), SE::SE_TB_OK);
  SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> ring = m_listener.Ring();
  ASSERT_TRUE(ring);
  // Nobody reads: the ring fills up and reading pauses (the request thread stays free).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ring->SE_Count() < ring->SE_Size() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(ring->SE_Count(), ring->SE_Size());
  EXPECT_EQ(StreamNumber(SE_TBStreamProp::State), SE_TBStreamState::Streaming);  // answered while paused
  Written expected;
  ASSERT_TRUE(WriteStream(m_dir.Path(), R"({"file":"h264_aac","repeat":8})", 1, SimStreamKey(), expected));
  ASSERT_GT(expected.wire.size(), 2u * ring->SE_Size());
  // Reading frees room and the stream goes on to its end.
  const Bytes got = ReadRing(expected.wire.size(), std::chrono::seconds(60));
  ASSERT_EQ(got.size(), expected.wire.size());
  EXPECT_TRUE(got == expected.wire);
}

TEST_F(StreamSessionTest, RestartEmptiesTheRingAndHandsOverANewDecrypter) {
  OpenWithStream("h264_aac", R"(,"at_end":"close")");
  ASSERT_EQ(Start(), SE::SE_TB_OK);
  SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> ring = m_listener.Ring();
  ASSERT_TRUE(ring);
  Written expected;
  ASSERT_TRUE(WriteStream(m_dir.Path(), R"({"file":"h264_aac"})", 1, SimStreamKey(), expected));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ring->SE_Count() < expected.wire.size() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(ring->SE_Count(), expected.wire.size());
  CSE_SMValue first;
  m_stream->SE_GetProperty(SE_TBStreamProp::Decrypter, first);
  SE_Ref<ISE_BaseEx> oldDecrypter(first.GetBase());

  SE_Ref<ISE_SMRequest> r;
  m_stream->SE_Restart(0, nullptr, r.Out());
  ASSERT_TRUE(Wait(r.Get()));
  EXPECT_EQ(Result(r.Get()), SE::SE_TB_OK);
  EXPECT_EQ(m_listener.decrypterCalls.load(), 1);
  EXPECT_EQ(m_listener.newBuffers.load(), 1);
  CSE_SMValue second;
  m_stream->SE_GetProperty(SE_TBStreamProp::Decrypter, second);
  EXPECT_NE(second.GetBase(), nullptr);
  EXPECT_NE(second.GetBase(), oldDecrypter.Get());
  // The old stream's bytes are gone: the ring holds the new connection's stream from its first byte, and
  // nothing else (a ring kept as it was would hold both streams).
  const Bytes got = ReadRing(expected.wire.size());
  EXPECT_TRUE(got == expected.wire);
  EXPECT_TRUE(ReadRing(1, std::chrono::seconds(2)).empty());
  size_t from = 0;
  EXPECT_TRUE(WaitEvent(207, &from));
  EXPECT_TRUE(WaitEvent(201, &from));
  EXPECT_EQ(Events(211), 1u);  // only the start's
  EXPECT_EQ(Count(SimLog(), R"("role":"stream")"), 2u);
}

TEST_F(StreamSessionTest, LiveStreamingOverHttpOpensNoConnection) {
  // Feature 32 (word B bit 13) lets a TCP path stream over HTTP; the session asks for it (2005).
  OpenWithStream("h264_aac", "", R"({"caps":{"b":8484}})");
  ASSERT_EQ(m_device->SE_SetProperty(2005, CSE_SMValue(1u)), SE::SE_TB_OK);
  ASSERT_EQ(Start(), SE::SE_TB_OK);
  CSE_SMValue mode;
  ASSERT_EQ(m_device->SE_GetProperty(2007, mode), SE::SE_TB_OK);
  EXPECT_EQ(static_cast<uint32_t>(mode), 1u);
  EXPECT_EQ(Stop(), SE::SE_TB_OK);
  const std::string log = SimLog();
  const std::vector<uint32_t> types = SE_TBTest::ReceivedTypes(log);
  EXPECT_EQ(std::count(types.begin(), types.end(), 213u), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), 181u), 0);
  EXPECT_EQ(Count(log, R"("role":"stream")"), 0u);
  EXPECT_EQ(Fields(log, 126, "control"), (std::vector<std::string>{"7", "8"}));
  EXPECT_EQ(m_listener.newBuffers.load(), 0);
  EXPECT_EQ(Events(211), 0u);
}

TEST_F(StreamSessionTest, RawDataGoesToTheListenerAndNotIntoTheRing) {
  // The device closes at the end, so the last bytes short of a read's minimum come too.
  OpenWithStream("h264_aac", R"(,"at_end":"close")");
  ASSERT_EQ(m_stream->SE_SetProperty(SE_TBStreamProp::RawData, CSE_SMValue(1u)), SE::SE_TB_OK);
  ASSERT_EQ(Start(), SE::SE_TB_OK);
  Written expected;
  ASSERT_TRUE(WriteStream(m_dir.Path(), R"({"file":"h264_aac"})", 1, SimStreamKey(), expected));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (m_listener.RawSize() < expected.wire.size() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(m_listener.RawSize(), expected.wire.size());
  EXPECT_TRUE(m_listener.raw == expected.wire);
  EXPECT_EQ(m_listener.newBuffers.load(), 0);
}

TEST_F(StreamSessionTest, DiscardModeSendsItsOwnControlTypesAndNoEncodeParameters) {
  OpenWithStream();
  ASSERT_EQ(m_stream->SE_SetProperty(SE_TBStreamProp::Discard, CSE_SMValue(1u)), SE::SE_TB_OK);
  ASSERT_EQ(Start(), SE::SE_TB_OK);
  EXPECT_EQ(m_listener.newBuffers.load(), 0);
  EXPECT_EQ(Stop(), SE::SE_TB_OK);
  // The simulator reads a connection's identification on a thread of its own, which may come to it after
  // the stop's reply: its log is read once it has.
  ASSERT_TRUE(SE_Test::ReplyOk(
      m_sim.Control(R"({"cmd":"wait","match":{"what":"ident","role":"stream"},"count":1,"timeout_ms":15000})")));
  const std::string log = SimLog();
  const std::vector<uint32_t> types = SE_TBTest::ReceivedTypes(log);
  EXPECT_EQ(std::count(types.begin(), types.end(), 166u), 0);
  EXPECT_EQ(std::count(types.begin(), types.end(), 181u), 0);
  EXPECT_EQ(Fields(log, 126, "control"), (std::vector<std::string>{"4", "5"}));
  EXPECT_EQ(Count(log, R"("role":"stream")"), 1u);
}

TEST_F(StreamSessionTest, ControlModeEventsAndEncodeResends) {
  OpenWithStream();
  ASSERT_EQ(Start(), SE::SE_TB_OK);
  auto encodes = [&] {
    const std::vector<uint32_t> t = SE_TBTest::ReceivedTypes(SimLog());
    return std::count(t.begin(), t.end(), 181u);
  };
  ASSERT_EQ(encodes(), 1);
  size_t from = 0;
  {
    // 0xFFFFFFFE: 1500 ms of control mode, no resend; its expiry ends it, again without a resend. The
    // 1500 ms run on the manual clock: short of them the mode goes on, at them it ends.
    constexpr std::chrono::milliseconds kShortMode(1500);
    SE_OSAL::SE_ManualClock clock;
    ASSERT_EQ(m_stream->SE_SetProperty(SE_TBStreamProp::ControlMode, CSE_SMValue(0xFFFFFFFEu)), SE::SE_TB_OK);
    EXPECT_TRUE(WaitEvent(208, &from));
    clock.Advance(kShortMode - std::chrono::milliseconds(1));
    EXPECT_FALSE(WaitEvent(209, &from, std::chrono::milliseconds(200))) << "ended before its 1500 ms";
    ASSERT_TRUE(clock.AdvanceUntil([&] { return WaitEvent(209, &from, std::chrono::milliseconds(0)); }, kClockStep,
                                   std::chrono::seconds(10)));
    EXPECT_GE(clock.Elapsed(), kShortMode);
  }
  EXPECT_EQ(encodes(), 1);
  // 5000 then 0: each re-sends the encode parameters; while the mode runs 181 carries 0 in its first word.
  ASSERT_EQ(m_stream->SE_SetProperty(SE_TBStreamProp::ControlMode, CSE_SMValue(5000u)), SE::SE_TB_OK);
  EXPECT_TRUE(WaitEvent(208, &from));
  ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"wait","match":{"dir":"in","type":181},"count":2,"timeout_ms":20000})")));
  CSE_SMValue left;
  ASSERT_EQ(m_stream->SE_GetProperty(SE_TBStreamProp::ControlMode, left), SE::SE_TB_OK);
  EXPECT_GT(static_cast<uint32_t>(left), 0u);
  EXPECT_LE(static_cast<uint32_t>(left), 5000u);
  ASSERT_EQ(m_stream->SE_SetProperty(SE_TBStreamProp::ControlMode, CSE_SMValue(0u)), SE::SE_TB_OK);
  EXPECT_TRUE(WaitEvent(209, &from));
  ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"wait","match":{"dir":"in","type":181},"count":3,"timeout_ms":20000})")));
  const std::vector<std::string> controls = Fields(SimLog(), 181, "control");
  ASSERT_GE(controls.size(), 3u);
  EXPECT_EQ(controls[0], "3");
  EXPECT_EQ(controls[1], "0");
  EXPECT_EQ(controls[2], "3");
}

}  // namespace

namespace {

using namespace SE_StreamTest;

class StreamStallTest : public StreamFixture {};

// A stream whose device stops sending or goes: the stream tells its device session (OnStreamRecvTimedOut,
// OnStreamStalled) through the context's queue, once, and the session acts on it. On a product-9 device the
// stream connection uses the 10 s receive time-out, which the session takes as a peer close (it asks for a
// reconnection, which the direct path refuses, so the session ends). A device that closes or cuts the stream
// (at once after its first packets, mid-packet, or at the end of a burst) is a stall: the session gives its
// connection up after the stall time (20 s here, short of the control connection's 60 s receive time-out)
// with event 1 {114, 0x80030000}, exactly once, and then ends.
TEST_F(StreamStallTest, AStalledOrDroppedStreamReachesTheDeviceSessionOnce) {
  struct Case {
    const char* name;
    const char* script;    // the stream script's options
    const char* config;    // the simulator's configuration ("" for none)
    const char* stallMs;   // the stream-stall setting, null for none
    uint32_t product;
    std::chrono::seconds least, most;  // when the session ends, on the manual clock
    size_t giveUps;                    // events 1 {114, 0x80030000}
    bool ends;                         // the device ends the stream connection (real time) before the clock runs
    bool fills = false;                // the stream connection fills its receives from the start of streaming
  };
  const Case cases[] = {
      {"product 9: the stalled stream's timed receive", R"(,"stall":{"after_packets":2})",
       R"({"identity":{"signature":[0,0,9]}})", nullptr, 9, std::chrono::seconds(8), std::chrono::seconds(45), 0,
       false},
      {"closed right after its first packets", R"(,"close_after_packets":2)", "", "20000", 16,
       std::chrono::seconds(19), std::chrono::seconds(45), 1, true},
      {"cut inside a packet", R"(,"cut":{"after_packets":3})", "", "20000", 16,
       std::chrono::seconds(19), std::chrono::seconds(45), 1, true},
      {"closed at the end of a burst", R"(,"pace":"bursts","burst_ms":200,"pause_ms":300,"close_after_packets":5)",
       "", "20000", 16, std::chrono::seconds(19), std::chrono::seconds(45), 1, true},
      // Filling (as while the player shows pictures) changes none of it: the timed receive and the stall
      // come when they come without it.
      {"product 9, filling: the stalled stream's timed receive", R"(,"stall":{"after_packets":2})",
       R"({"identity":{"signature":[0,0,9]}})", nullptr, 9, std::chrono::seconds(8), std::chrono::seconds(45), 0,
       false, true},
      {"closed right after its first packets, filling", R"(,"close_after_packets":2)", "", "20000", 16,
       std::chrono::seconds(19), std::chrono::seconds(45), 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::StreamStallMs);
    if (c.stallMs) SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::StreamStallMs, c.stallMs);
    OpenWithStream("h264_aac", c.script, c.config);
    ASSERT_FALSE(HasFatalFailure());
    CSE_SMValue product;
    ASSERT_EQ(m_device->SE_GetProperty(200, product), SE::SE_TB_OK);
    ASSERT_EQ(static_cast<uint32_t>(product), c.product);
    ASSERT_EQ(Start(), SE::SE_TB_OK);
    if (c.fills) m_stream->SE_SetReadFill(32 * 1024, 300);
    // Streaming has begun (201) before the events so far are dropped.
    {
      SE_TBTest::DrainedEvent started;
      size_t at = 0;
      ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), 201, started, &at, std::chrono::seconds(20)));
    }
    m_sink->Drain(m_device.Get());
    m_sink->drained.clear();
    if (c.ends) {
      // The device's pace is real time: the clock moves only once it has ended the stream connection.
      ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"wait","match":{"what":"stream_end"},"timeout_ms":30000})",
                                                 std::chrono::seconds(40))))
          << SimLog();
    }
    // The time-outs run on the manual clock, which the test moves on until the session has ended.
    SE_TBTest::DrainedEvent e;
    size_t from = 0;
    SE_OSAL::SE_Clock::TimePoint::duration after{};
    {
      SE_OSAL::SE_ManualClock clock;
      const auto begin = SE_OSAL::SE_Clock::Now();
      if (c.stallMs) {
        // Once the session has taken the stream's end it waits for the stall time's timer alone: the clock
        // stands still until that timer is the next one due (in the stall time's second half, as the session
        // took the end in real time before the clock stood still), then moves straight to its time.
        const std::chrono::milliseconds stall(std::atoi(c.stallMs));
        const auto stallDue = [&] {
          const auto due = SE_OSAL::SE_TimerClock::NextDue();
          return due > begin + stall / 2 && due <= begin + stall;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!stallDue() && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (stallDue())
          clock.Advance(std::chrono::ceil<std::chrono::milliseconds>(SE_OSAL::SE_TimerClock::NextDue() - begin));
      }
      ASSERT_TRUE(clock.AdvanceUntil(
          [&] { return m_sink->WaitEvent(m_device.Get(), SE_TBEvent::Ended, e, &from, std::chrono::milliseconds(0)); },
          kClockStep, c.most - std::chrono::duration_cast<std::chrono::milliseconds>(clock.Elapsed())));
      after = SE_OSAL::SE_Clock::Now() - begin;
    }
    EXPECT_GE(after, c.least);
    EXPECT_LT(after, c.most);
    EXPECT_TRUE(m_sink->WaitEvent(m_device.Get(), 204, e, &from));
    EXPECT_EQ(StreamNumber(SE_TBStreamProp::State), SE_TBStreamState::Idle);
    size_t giveUps = 0;
    for (const SE_TBTest::DrainedEvent& d : m_sink->drained) {
      ISE_SMError* error = d.id == SE_TBEvent::ConnectionError ? d.Error() : nullptr;
      giveUps += error && error->SE_GetOperation() == SE::SE_TBOp::kReceive &&
                 error->SE_GetCode() == SE::SE_TB_FAIL;
    }
    EXPECT_EQ(giveUps, c.giveUps);
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::StreamStallMs);
    TearDown();
    SetUp();
  }
}

}  // namespace
