// Stream decrypters: the factory, the key handshake, TEA on frames and AES-128-ECB on whole packets. The
// stream key is checked against the device side's own derivation (keyderive_peer.py) and AES against the
// openssl program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "SM/ExecContext.h"
#include "TBIL/Session/KeyDerivation.h"
#include "TBIL/Stream/DecrypterEx.h"
#include "TBIL/TBILResults.h"
#include "TBIL/TBTestSupport.h"
#include "UAL/Settings.h"
#include "UAL/Tea.h"
#include "support/Hex.h"
#include "support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

using SE_Test::Hex;

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

const uint8_t kDevice[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
const uint8_t kSeed[16] = {0x5e, 0xed, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                           0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e};

// The key a decrypter derived, read through its crypto property object.
Bytes KeyOf(ISE_Decrypter* d) {
  ISE_CryptoProp* prop = nullptr;
  if (d->GetCryptoProp(&prop) != SE::SE_TB_OK || !prop) return {};
  auto held = SE_Ref<ISE_CryptoProp>::Adopt(prop);
  const uint8_t* k = static_cast<CSE_StreamCryptoProp*>(prop)->Key();
  return k ? Bytes(k, k + 16) : Bytes{};
}

SE_Ref<ISE_HandShake> HandShakeOf(ISE_Decrypter* d) { return SE_QueryInterface<ISE_HandShake>(d, SE_IID::HandShake); }

// Hears the ends of key handshakes: which decrypter, whether it succeeded, and whether it ran on the context.
class HandShakeLog final : public ISE_HandShakeListener {
 public:
  struct End {
    ISE_Decrypter* which = nullptr;
    bool ok = false;
    bool onContext = false;
  };
  explicit HandShakeLog(ISE_SMExecContext* context) : m_context(context) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  void OnHandShakeEnded(ISE_Decrypter* which, bool ok) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_ends.push_back({which, ok, m_context && m_context->SE_IsCurrent() == 1});
    }
    m_cv.notify_all();
  }
  // Waits for the end at position *from (updated past it); false on time-out.
  bool WaitFor(End& out, size_t* from, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> g(m_lock);
    if (!m_cv.wait_for(g, bound, [&] { return m_ends.size() > *from; })) return false;
    out = m_ends[(*from)++];
    return true;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_ends.size();
  }

 private:
  ISE_SMExecContext* const m_context;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<End> m_ends;
};

// A running request-framework context and a listener of handshakes.
class DecrypterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_context = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
    ASSERT_TRUE(m_context);
    m_log = SE_Ref<HandShakeLog>(new HandShakeLog(m_context.Get()));
  }
  void TearDown() override {
    if (m_context) m_context->SE_Stop(0);
  }

  // A decrypter of scheme with its session started on the kDevice / kSeed inputs.
  SE_Ref<ISE_Decrypter> Started(uint32_t scheme, uint32_t sessionId = 0x1201) {
    auto d = SE_Ref<ISE_Decrypter>::Adopt(ISE_DecrypterEx::Create(scheme, 0));
    if (!d) return d;
    auto hs = HandShakeOf(d.Get());
    if (!hs || hs->Init(m_context.Get(), m_log.Get()) != SE::SE_TB_OK) return {};
    if (hs->StartSession(kDevice, sessionId, kSeed) != SE::SE_TB_OK) return {};
    return d;
  }

  SE_Ref<CSMExecContext> m_context;
  SE_Ref<HandShakeLog> m_log;
};

TEST_F(DecrypterTest, FactoryMakesOnlySchemesOneAndFour) {
  struct Case {
    uint32_t scheme;
    bool made;
    uint8_t videoFrame, packet;
  };
  const Case cases[] = {{0, false, 0, 0}, {1, true, 1, 0}, {2, false, 0, 0}, {3, false, 0, 0},
                        {4, true, 0, 1},  {5, false, 0, 0}, {8, false, 0, 0}, {0xffffffffu, false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    for (uint8_t variant : {0, 1, 255}) {
      auto d = SE_Ref<ISE_Decrypter>::Adopt(ISE_DecrypterEx::Create(c.scheme, variant));
      ASSERT_EQ(static_cast<bool>(d), c.made);
      if (!d) continue;
      EXPECT_EQ(d->SE_RefCount(), 1);
      // No crypto property object before a session.
      ISE_CryptoProp* prop = reinterpret_cast<ISE_CryptoProp*>(1);
      EXPECT_EQ(d->GetCryptoProp(&prop), SE::SE_TB_FAIL);
      EXPECT_EQ(prop, nullptr);
      EXPECT_EQ(d->GetCryptoProp(nullptr), SE::SE_TB_FAIL);
      // Interface ids 0, 5 and 115; nothing else.
      for (uint32_t id : {0u, 5u, 115u, 1u, 3u, 104u}) {
        void* out = nullptr;
        const bool offered = id == 0 || id == 5 || id == 115;
        EXPECT_EQ(d->SE_GetOtherInterface(id, &out), offered ? SE::SE_TB_OK : SE::SE_TB_FAIL) << id;
        if (offered) {
          ASSERT_NE(out, nullptr);
          EXPECT_EQ(d->SE_RefCount(), 2);
          d->ReleaseRef();
        }
      }
      // The byte-exchanging handshake is not offered.
      uint8_t b[8] = {};
      EXPECT_EQ(d->HandShakeSend(b, 8), SE::SE_TB_FAIL);
      EXPECT_EQ(d->HandShakeRecv(b, 8), SE::SE_TB_FAIL);
      if (variant == 0) {
        auto hs = HandShakeOf(d.Get());
        ASSERT_TRUE(hs);
        ASSERT_EQ(hs->Init(m_context.Get(), m_log.Get()), SE::SE_TB_OK);
        ASSERT_EQ(hs->StartSession(kDevice, 7, kSeed), SE::SE_TB_OK);
        ISE_CryptoProp* p = nullptr;
        ASSERT_EQ(d->GetCryptoProp(&p), SE::SE_TB_OK);
        auto held = SE_Ref<ISE_CryptoProp>::Adopt(p);
        EXPECT_EQ(p->ShouldDecryptVideoFrame(), c.videoFrame);
        EXPECT_EQ(p->ShouldDecryptPayload(), 0);
        EXPECT_EQ(p->ShouldDecryptPartialVideoFrame(), 0);
        EXPECT_EQ(p->ShouldDecryptPacket(), c.packet);
        EXPECT_EQ(p->GetPaddingSize(), 0u);
      }
    }
  }
}

TEST_F(DecrypterTest, HandshakeCompletesAtOnceWithTheDeviceSidesKey) {
  CSE_UAL_Desc8 rotation = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::KeyRotation);
  SE_Test::PeerProcess peer;
  ASSERT_TRUE(peer.Start("keyderive_peer.py", {"--rotation", rotation.Data()})) << peer.Error();
  size_t from = 0;
  for (uint32_t scheme : {1u, 4u}) {
    // Only the low 16 bits of the session id count.
    for (uint32_t sessionId : {0x1201u, 0xabcd1201u, 0xffffu}) {
      SCOPED_TRACE(testing::Message() << scheme << " " << sessionId);
      auto d = Started(scheme, sessionId);
      ASSERT_TRUE(d);
      HandShakeLog::End m;
      ASSERT_TRUE(m_log->WaitFor(m, &from));
      EXPECT_TRUE(m.onContext);
      EXPECT_TRUE(m.ok);
      EXPECT_EQ(m.which, d.Get());
      auto hs = HandShakeOf(d.Get());
      EXPECT_EQ(hs->GetTotalByteTransferred(), 0u);

      const std::string reply = peer.Control(R"({"cmd":"derive","device":")" + Hex(kDevice, 16) + R"(","id":)" +
                                             std::to_string(sessionId & 0xffff) + R"(,"seed":")" +
                                             Hex(kSeed, 16) + R"("})");
      const Bytes key = KeyOf(d.Get());
      ASSERT_EQ(key.size(), 16u);
      EXPECT_EQ(SE_Test::JsonMember(reply, "key"), Hex(key.data(), 16)) << reply;

      // A second session is refused and keeps the first key; a reset allows a new one.
      const uint8_t otherSeed[16] = {1};
      EXPECT_EQ(hs->StartSession(kDevice, sessionId, otherSeed), SE::SE_TB_FAIL);
      EXPECT_EQ(KeyOf(d.Get()), key);
      d->ResetSession();
      EXPECT_TRUE(KeyOf(d.Get()).empty());
      EXPECT_EQ(hs->StartSession(kDevice, sessionId, otherSeed), SE::SE_TB_OK);
      EXPECT_NE(KeyOf(d.Get()), key);
      ASSERT_TRUE(m_log->WaitFor(m, &from));
      EXPECT_EQ(m.which, d.Get());
      EXPECT_EQ(hs->StartSession(nullptr, 1, kSeed), SE::SE_TB_FAIL);
    }
  }
}

TEST_F(DecrypterTest, AesReportsAFailedPostButTeaDoesNot) {
  // No context given to Init: the completion cannot be posted.
  for (uint32_t scheme : {1u, 4u}) {
    SCOPED_TRACE(scheme);
    auto d = SE_Ref<ISE_Decrypter>::Adopt(ISE_DecrypterEx::Create(scheme, 0));
    auto hs = HandShakeOf(d.Get());
    ASSERT_EQ(hs->Init(nullptr, nullptr), SE::SE_TB_OK);
    EXPECT_EQ(hs->StartSession(kDevice, 1, kSeed), scheme == 1 ? SE::SE_TB_OK : SE::SE_TB_FAIL);
    EXPECT_EQ(KeyOf(d.Get()).size(), 16u);  // the key is derived either way
  }
}

// The end of a handshake is a call queued to the listener: it runs once, on the context, naming its
// decrypter. Queued when the context's loop ends, it is dropped unrun; posted after the end, it is refused
// (AES answers that, TEA does not). The key is derived either way, and once the loop has ended nothing holds
// the listener or the decrypter any more.
TEST_F(DecrypterTest, AHandshakesEndRunsOnceOrIsDroppedAndHoldsNothingAfter) {
  enum class When { LoopRunning, AsTheLoopEnds, AfterTheLoopEnded };
  struct Case {
    const char* name;
    uint32_t scheme;
    When when;
    SE::SE_Result started;  // StartSession's answer
    size_t ends;            // ends the listener heard
  };
  const Case cases[] = {
      {"TEA, the loop running", 1, When::LoopRunning, SE::SE_TB_OK, 1},
      {"AES, the loop running", 4, When::LoopRunning, SE::SE_TB_OK, 1},
      {"TEA, queued as the loop ends", 1, When::AsTheLoopEnds, SE::SE_TB_OK, 0},
      {"AES, queued as the loop ends", 4, When::AsTheLoopEnds, SE::SE_TB_OK, 0},
      {"TEA, after the loop ended", 1, When::AfterTheLoopEnded, SE::SE_TB_OK, 0},
      {"AES, after the loop ended", 4, When::AfterTheLoopEnded, SE::SE_TB_FAIL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
    ASSERT_TRUE(context);
    SE_Ref<HandShakeLog> log(new HandShakeLog(context.Get()));
    const int32_t listenerBase = log->SE_RefCount();
    auto d = SE_Ref<ISE_Decrypter>::Adopt(ISE_DecrypterEx::Create(c.scheme, 0));
    ASSERT_TRUE(d);
    auto hs = HandShakeOf(d.Get());
    ASSERT_TRUE(hs);
    ASSERT_EQ(hs->Init(context.Get(), log.Get()), SE::SE_TB_OK);
    SE::SE_Result started = 0;
    switch (c.when) {
      case When::LoopRunning: {
        started = hs->StartSession(kDevice, 1, kSeed);
        HandShakeLog::End end;
        size_t from = 0;
        ASSERT_TRUE(log->WaitFor(end, &from));
        EXPECT_TRUE(end.onContext);
        EXPECT_TRUE(end.ok);
        EXPECT_EQ(end.which, d.Get());
        ASSERT_EQ(context->SE_Stop(0), SE::SE_SM_OK);
        break;
      }
      case When::AsTheLoopEnds: {
        // The last receiver leaves in its quit handler and then starts the session: the loop ends before
        // the end's turn.
        SE_Ref<SE_TBTest::MessageLog> last(new SE_TBTest::MessageLog(context.Get()));
        last->onMessage = [&](ISE_SMNotify::SParams& p) {
          if (p.messageId == SE_SMMsg::kQuit) started = hs->StartSession(kDevice, 1, kSeed);
        };
        ASSERT_EQ(context->SE_AddNotify(last.Get()), SE::SE_SM_OK);
        ASSERT_EQ(context->SE_Stop(0), SE::SE_SM_OK);
        break;
      }
      case When::AfterTheLoopEnded:
        ASSERT_EQ(context->SE_Stop(0), SE::SE_SM_OK);
        started = hs->StartSession(kDevice, 1, kSeed);
        break;
    }
    EXPECT_EQ(started, c.started);
    EXPECT_EQ(KeyOf(d.Get()).size(), 16u);
    EXPECT_EQ(log->Count(), c.ends);
    EXPECT_EQ(log->SE_RefCount(), listenerBase);
    hs.Reset();
    EXPECT_EQ(d->SE_RefCount(), 1);
  }
}

TEST_F(DecrypterTest, TeaDeciphersWholeBlocksOfKeyFramesAndAudioOnly) {
  auto d = Started(1);
  ASSERT_TRUE(d);
  const Bytes key = KeyOf(d.Get());
  struct Case {
    ISE_Decrypter::_teStreamType type;
    size_t length;
    size_t deciphered;  // leading bytes that change; the rest stays
  };
  const Case cases[] = {
      {ISE_Decrypter::kVideoKeyFrame, 15, 0},  {ISE_Decrypter::kVideoKeyFrame, 16, 16},
      {ISE_Decrypter::kVideoKeyFrame, 37, 32}, {ISE_Decrypter::kAudioFrame, 37, 32},
      {ISE_Decrypter::kAudioFrame, 1600, 1600}, {ISE_Decrypter::kAudioFrame, 0, 0},
      {ISE_Decrypter::kVideoFrame, 64, 0},     {ISE_Decrypter::kBinaryFrame, 64, 0},
      {ISE_Decrypter::kPacket, 64, 0},         {ISE_Decrypter::kNone, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.length);
    const Bytes clear = Random(c.length, static_cast<uint32_t>(c.length));
    Bytes wire = clear;
    for (size_t off = 0; off + 8 <= c.deciphered; off += 8) SE_CYP_TeaEncrypt(wire.data() + off, 2, key.data(), 4);
    Bytes got = wire;
    EXPECT_EQ(d->Decrypt(c.type, got.data(), static_cast<uint32_t>(got.size())), SE::SE_TB_OK);
    if (c.deciphered)
      EXPECT_EQ(got, clear);
    else
      EXPECT_EQ(got, wire);
  }
  // Before a session and after a reset nothing is touched, and TEA still answers success.
  d->ResetSession();
  Bytes b = Random(32, 1), copy = b;
  EXPECT_EQ(d->Decrypt(ISE_Decrypter::kAudioFrame, b.data(), 32), SE::SE_TB_OK);
  EXPECT_EQ(b, copy);
  EXPECT_EQ(d->Decrypt(ISE_Decrypter::kAudioFrame, nullptr, 32), SE::SE_TB_OK);
}

// Runs a shell command line; true when it exited 0.
bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Enciphers the whole 16-byte blocks of one packet with the openssl program, the tail left clear.
Bytes OpensslPacket(const SE_Test::TempDir& dir, const Bytes& key, const Bytes& packet) {
  const size_t whole = packet.size() - packet.size() % 16;
  WriteFile(dir.File("in"), Bytes(packet.begin(), packet.begin() + static_cast<long>(whole)));
  if (!Run("openssl enc -aes-128-ecb -nopad -K " + Hex(key.data(), 16) + " -in " + dir.File("in") + " -out " +
           dir.File("out")))
    return {};
  Bytes out = ReadFile(dir.File("out"));
  out.insert(out.end(), packet.begin() + static_cast<long>(whole), packet.end());
  return out;
}

TEST_F(DecrypterTest, AesDeciphersEachPacketOnItsOwnAsOpensslEnciphersIt) {
  auto d = Started(4);
  ASSERT_TRUE(d);
  const Bytes key = KeyOf(d.Get());
  SE_Test::TempDir dir;
  // 3200 is the main path (a multiple of 16); 3205 leaves a 5-byte tail in every packet, which stays clear
  // and must not shift the next packet.
  for (size_t size : {3200u, 16u, 3205u, 17u}) {
    SCOPED_TRACE(size);
    for (uint32_t n = 0; n < 3; ++n) {
      const Bytes clear = Random(size, static_cast<uint32_t>(size * 10 + n));
      const Bytes wire = OpensslPacket(dir, key, clear);
      ASSERT_EQ(wire.size(), size);
      Bytes got = wire;
      ASSERT_EQ(d->Decrypt(ISE_Decrypter::kPacket, got.data(), static_cast<uint32_t>(got.size())), SE::SE_TB_OK);
      EXPECT_EQ(got, clear) << "packet " << n;
    }
  }
}

TEST_F(DecrypterTest, AesRefusesOtherTypesShortInputAndMissingSessions) {
  auto d = Started(4);
  ASSERT_TRUE(d);
  struct Case {
    ISE_Decrypter::_teStreamType type;
    size_t length;
  };
  const Case cases[] = {{ISE_Decrypter::kVideoKeyFrame, 64}, {ISE_Decrypter::kVideoFrame, 64},
                        {ISE_Decrypter::kAudioFrame, 64},    {ISE_Decrypter::kBinaryFrame, 64},
                        {ISE_Decrypter::kNone, 64},          {ISE_Decrypter::kPacket, 15},
                        {ISE_Decrypter::kPacket, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.length);
    Bytes b = Random(c.length, 3), copy = b;
    EXPECT_EQ(d->Decrypt(c.type, b.data(), static_cast<uint32_t>(b.size())), SE::SE_TB_FAIL);
    EXPECT_EQ(b, copy);
  }
  Bytes b = Random(64, 4), copy = b;
  d->ResetSession();
  EXPECT_EQ(d->Decrypt(ISE_Decrypter::kPacket, b.data(), 64), SE::SE_TB_FAIL);
  EXPECT_EQ(b, copy);
  auto fresh = SE_Ref<ISE_Decrypter>::Adopt(ISE_DecrypterEx::Create(4, 0));
  EXPECT_EQ(fresh->Decrypt(ISE_Decrypter::kPacket, b.data(), 64), SE::SE_TB_FAIL);
  EXPECT_EQ(b, copy);
}

TEST_F(DecrypterTest, AesSessionResetsWhileAnotherThreadDeciphers) {
  auto d = Started(4);
  ASSERT_TRUE(d);
  auto hs = HandShakeOf(d.Get());
  std::atomic<bool> stop{false};
  std::atomic<int> ok{0};
  std::thread reader([&] {
    Bytes packet(3200, 0x42);
    // Until told to stop (bounded as well): the main thread stops it once it has deciphered.
    for (int i = 0; i < 1000000 && !stop.load(); ++i)
      if (d->Decrypt(ISE_Decrypter::kPacket, packet.data(), 3200) == SE::SE_TB_OK) ++ok;
  });
  for (int i = 0; i < 500; ++i) {
    d->ResetSession();
    hs->StartSession(kDevice, static_cast<uint32_t>(i), kSeed);
    ISE_CryptoProp* p = nullptr;
    if (d->GetCryptoProp(&p) == SE::SE_TB_OK) p->ReleaseRef();
  }
  // The last session stands: a reader that a loaded machine kept waiting until now deciphers with it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ok.load() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  reader.join();
  EXPECT_GT(ok.load(), 0);
}

}  // namespace
