// The stream-key routine (error codes, a round trip with the test-side encryptor, checked decryption),
// the "tavra" URL protocol on one loader only, and the playlist reading of the movie player.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Streaming/NUITavraUrlProtocol.h"
#include "platform/RunLoop.h"
#include "platform/media/HlsPlaylist.h"
#include "platform/media/UrlLoader.h"
#include "platform/ui/Settings.h"

namespace {

using namespace std::chrono_literals;

const std::string kPassword = "tavra-test";
// Sixteen bytes, the one key length the protocol accepts, and all different, so a swapped or
// shifted byte shows up in a comparison.
const std::vector<uint8_t> kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// Points into the string's own storage, so the string must outlive the call that uses the pointer.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Takes the salt from the session id with the same UIStreamKeySalt the decrypting side uses, and
// encrypts under the iteration counts set at the time of the call. A failed encryption is reported
// but does not stop the test; the caller then gets whatever is in hex.
std::string Wrap(const std::vector<uint8_t>& key, const std::string& password, int32_t sessionId) {
  uint8_t salt[2];
  UIStreamKeySalt(sessionId, salt);
  std::string hex;
  EXPECT_TRUE(encif_obfuscate(key.data(), key.size(), Bytes(password), password.size(), salt, 2, hex));
  return hex;
}

// The first row breaks several rules at once (salt, password, text, both outputs) and must still
// give the salt's code, which fixes that check as the first.
TEST(StreamKeyRoutineTest, ArgumentChecksInOrder) {
  const std::string good = Wrap(kKey, kPassword, 0x1201);
  // The 66 digits stand for 33 bytes, one more than the 32-byte capacity their row offers.
  const std::string salt17(17, 's'), pwd33(33, 'p'), text513(513, 'a'), text66(66, 'a');
  // Differs from the salt that the good text was wrapped with (0x01, 0x12). That does not matter
  // here, because the rows using that text are expected to fail on their arguments.
  uint8_t salt2[2] = {1, 2};
  struct Row {
    const char* name;
    const char* text;
    size_t textLength;
    std::string password;
    const uint8_t* salt;
    size_t saltLength;
    // When false, a null pointer is passed in place of the output buffer; the next flag does the
    // same for the length.
    bool out;
    bool length;
    size_t capacity;
    int32_t code;
  };
  // The row with a zero inside passes four characters. Code that stopped at the zero would see
  // only "ab", a valid byte, and fail later with -75 instead of -76.
  const Row rows[] = {
      {"17-byte salt (before every other check)", nullptr, 0, pwd33, Bytes(salt17), 17, false, false, 32, -89},
      {"33-byte password", good.c_str(), good.size(), pwd33, salt2, 2, true, true, 32, -88},
      {"no text", nullptr, 0, kPassword, salt2, 2, true, true, 32, -87},
      {"513 characters", text513.c_str(), 513, kPassword, salt2, 2, true, true, 512, -86},
      {"no output", good.c_str(), good.size(), kPassword, salt2, 2, false, true, 32, -85},
      {"no length", good.c_str(), good.size(), kPassword, salt2, 2, true, false, 32, -84},
      {"capacity 32 with 66 characters", text66.c_str(), 66, kPassword, salt2, 2, true, true, 32, -83},
      {"odd number of digits", "abc", 3, kPassword, salt2, 2, true, true, 32, -76},
      {"not hexadecimal", "zz00", 4, kPassword, salt2, 2, true, true, 32, -76},
      {"a zero inside (decoded by length)", "ab\0d", 4, kPassword, salt2, 2, true, true, 32, -76},
      {"empty text", "", 0, kPassword, salt2, 2, true, true, 32, -76},
      {"whole blocks of garbage", "00112233445566778899aabbccddeeff", 32, kPassword, salt2, 2, true, true, 32, -75},
      {"not a whole block", "0011", 4, kPassword, salt2, 2, true, true, 32, -75},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Larger than the biggest capacity in the table (512), so each capacity passed is backed by
    // real room.
    uint8_t out[600];
    // Goes in as the capacity of the buffer and comes out as the key's size on success.
    size_t length = r.capacity;
    EXPECT_EQ(encif_deobfuscate(r.text, r.textLength, Bytes(r.password), r.password.size(), r.salt, r.saltLength,
                                r.out ? out : nullptr, r.length ? &length : nullptr),
              r.code);
    EXPECT_EQ(length, r.capacity);  // untouched on failure
  }
}

TEST(StreamKeyRoutineTest, RoundTripAndWrongSecretsFail) {
  struct Row {
    const char* name;
    std::string password;
    int32_t sessionId;
    bool upper;
    int32_t code;
  };
  // One wrapped text serves every row, so a row's result depends only on its password, session id
  // or letter case.
  const std::string wrapped = Wrap(kKey, kPassword, 0x1201);
  const Row rows[] = {
      {"same password and session", kPassword, 0x1201, false, 0},
      {"upper-case digits", kPassword, 0x1201, true, 0},
      {"wrong password", "tavra-tesT", 0x1201, false, kEncifDecryptFailed},
      {"another session", kPassword, 0x1202, false, kEncifDecryptFailed},
      {"session id -1", kPassword, -1, false, kEncifDecryptFailed},
      {"empty password", "", 0x1201, false, kEncifDecryptFailed},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string text = wrapped;
    if (r.upper)
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    uint8_t salt[2];
    UIStreamKeySalt(r.sessionId, salt);
    uint8_t out[32];
    size_t length = sizeof out;
    const int32_t code =
        encif_deobfuscate(text.data(), text.size(), Bytes(r.password), r.password.size(), salt, 2, out, &length);
    // A wrong secret may by chance unpad to something; it must never be the key.
    if (code == 0 && r.code != 0) {
      // On success length holds the size after unpadding, so the comparison covers only the bytes
      // written.
      EXPECT_NE(std::vector<uint8_t>(out, out + length), kKey);
      continue;
    }
    ASSERT_EQ(code, r.code);
    if (code == 0) {
      EXPECT_EQ(std::vector<uint8_t>(out, out + length), kKey);
    }
  }
  // The salt is the session id's low 16 bits, low byte first.
  uint8_t salt[2];
  // 0x7ff1201 keeps only 0x1201, which gives 0x01 and then 0x12; the higher bits have no effect.
  UIStreamKeySalt(0x7ff1201, salt);
  EXPECT_EQ(salt[0], 0x01);
  EXPECT_EQ(salt[1], 0x12);
  // A negative id is not refused: -1 has all bits set, so both salt bytes are 0xff.
  UIStreamKeySalt(-1, salt);
  EXPECT_EQ(salt[0], 0xff);
  EXPECT_EQ(salt[1], 0xff);
}

// A derivation that fails (an iteration count below 1 in the settings) gives its code.
TEST(StreamKeyRoutineTest, DerivationFailures) {
  const PL::Settings saved = PL::Settings::Current();
  // Wrapped before the loop spoils the counts, since the encryptor reads the same settings.
  const std::string wrapped = Wrap(kKey, kPassword, 7);
  uint8_t salt[2];
  UIStreamKeySalt(7, salt);
  // Each row spoils one count and leaves the other valid, so the code tells which of the two
  // derivations failed.
  const struct {
    int32_t ivCount, keyCount, code;
  } rows[] = {
      {0, 4096, kEncifIvFailed}, {-1, 4096, kEncifIvFailed}, {2048, 0, kEncifKeyFailed}, {2048, -5, kEncifKeyFailed}};
  for (const auto& r : rows) {
    PL::Settings::Update([&](PL::Settings& s) {
      s.streamKeyIvIterations = r.ivCount;
      s.streamKeyIterations = r.keyCount;
    });
    uint8_t out[32];
    size_t length = sizeof out;
    EXPECT_EQ(
        encif_deobfuscate(wrapped.data(), wrapped.size(), Bytes(kPassword), kPassword.size(), salt, 2, out, &length),
        r.code)
        << r.ivCount << " " << r.keyCount;
  }
  // The checks in the loop are EXPECTs, so a failing row still reaches this line and later tests
  // get the usual counts.
  PL::Settings::Set(saved);
}

// The iteration counts are settings: a key wrapped under other counts does not come out.
TEST(StreamKeyRoutineTest, IterationCountsAreSettings) {
  const PL::Settings saved = PL::Settings::Current();
  PL::Settings::Update([](PL::Settings& s) { s.streamKeyIterations = 100; });
  const std::string wrapped = Wrap(kKey, kPassword, 7);
  // Must come before the decryption: the text was wrapped with 100 key iterations and is now read
  // with the saved count.
  PL::Settings::Set(saved);
  uint8_t salt[2];
  UIStreamKeySalt(7, salt);
  uint8_t out[32];
  size_t length = sizeof out;
  const int32_t code =
      encif_deobfuscate(wrapped.data(), wrapped.size(), Bytes(kPassword), kPassword.size(), salt, 2, out, &length);
  EXPECT_TRUE(code == kEncifDecryptFailed || std::vector<uint8_t>(out, out + length) != kKey);
}

// ---- The URL protocol

class Client final : public PL::UrlProtocolClient {
 public:
  // Keeps the arguments of the last response for the test to compare.
  void didReceiveResponse(const std::string& u, const std::string& m, int64_t n, bool c) override {
    url = u, mime = m, expected = n, cache = c;
  }
  // Appends, so a body delivered in several pieces is still collected whole.
  void didLoadData(const uint8_t* d, size_t n) override { data.insert(data.end(), d, d + n); }
  void didFinishLoading() override { finished = true; }
  void didFail(int32_t) override { failed = true; }
  std::string url, mime;
  int64_t expected = -1;
  // The cache flag starts as true, so finding it false proves that a response arrived and forbade
  // caching.
  bool cache = true, finished = false, failed = false;
  std::vector<uint8_t> data;
};

class StreamKeyProtocolTest : public ::testing::Test {
 protected:
  // Binding makes the test's own thread the main thread, which is what the handler's IsMainThread
  // check is measured against.
  void SetUp() override {
    Loop().Reset();
    Loop().BindToCurrentThread();
    m_snapshot->Set(kPassword, 0x1201);
    m_snapshot->SetErrorHandler([this](int32_t code) {
      m_codes.push_back(code);
      // Once false it stays false, so a single code delivered on another thread is enough to fail
      // the check.
      m_onMain = m_onMain && SE_Platform::RunLoop::IsMainThread();
    });
  }
  void TearDown() override { Loop().Reset(); }
  static SE_Platform::RunLoop& Loop() { return SE_Platform::RunLoop::Main(); }
  // Runs the posted error handling (it comes from the loading thread as a post).
  void Drain(size_t count) {
    // Waits for at least count codes, for up to ten seconds; the caller's comparison of m_codes
    // then shows any that are missing.
    Loop().RunUntil([&] { return m_codes.size() >= count; }, 10s);
  }

  // Shared with the protocol, so a test can change or clear the secrets after the protocol has
  // been built.
  std::shared_ptr<NUIStreamKeySnapshot> m_snapshot = std::make_shared<NUIStreamKeySnapshot>();
  std::vector<int32_t> m_codes;
  bool m_onMain = true;
};

TEST_F(StreamKeyProtocolTest, SchemeIsTakenWithoutCase) {
  const struct {
    const char* url;
    bool taken;
  } rows[] = {{"tavra://00", true},   {"TAVRA://00", true}, {"Tavra:x", true}, {"http://x/tavra", false},
              {"tavrax://00", false}, {"tavra", false},     {"", false}};
  for (const auto& r : rows) EXPECT_EQ(NUITavraUrlProtocol::canInitWithRequest_({r.url}), r.taken) << r.url;
}

TEST_F(StreamKeyProtocolTest, AnswersTheKeyAndEveryRequestRunsTheRoutineAgain) {
  NUITavraUrlProtocol protocol(m_snapshot);
  const std::string url = "tavra://" + Wrap(kKey, kPassword, 0x1201);
  // The second pass uses the same protocol object with a fresh client, so an answer that worked
  // only once would fail here.
  for (int i = 0; i < 2; ++i) {
    Client c;
    protocol.startLoading({url}, c);
    EXPECT_EQ(c.url, url);
    EXPECT_EQ(c.mime, "text/plain");
    EXPECT_EQ(c.expected, 16);
    EXPECT_FALSE(c.cache);
    EXPECT_TRUE(c.finished);
    EXPECT_EQ(c.data, kKey);
  }
  // A new snapshot (a new stream) answers from its own secrets.
  m_snapshot->Set(kPassword, 0x1202);
  Client c;
  protocol.startLoading({url}, c);
  EXPECT_FALSE(c.finished);
  // The refusal's code is posted to the main loop, not handed over inside startLoading, so the
  // loop has to run before m_codes is read.
  Drain(1);
  EXPECT_EQ(m_codes, std::vector<int32_t>{kEncifDecryptFailed});
}

TEST_F(StreamKeyProtocolTest, BadKeyTextIsRefusedOnTheMainThread) {
  // The text of 66 digits decodes to 33 bytes, more than the output room the protocol gives the
  // routine.
  const struct {
    std::string url;
    int32_t code;
  } rows[] = {
      {"tavra:", kEncifNoText},
      {"tavra:/", kEncifNoText},
      {"tavra://", kEncifNoText},
      {"tavra://abc", kEncifBadText},
      {"tavra://zz", kEncifBadText},
      {"tavra://" + std::string(513, 'a'), kEncifTextTooLong},
      {"tavra://" + std::string(66, 'a'), kEncifOutputTooSmall},
      // Texts that unpad to something other than a 16-byte key, as a wrong password does by chance: the
      // same failure as a padding that does not check.
      {"tavra://" + Wrap(std::vector<uint8_t>(kKey.begin(), kKey.end() - 1), kPassword, 0x1201), kEncifDecryptFailed},
      {"tavra://" + Wrap({0x01}, kPassword, 0x1201), kEncifDecryptFailed},
      {"tavra://" + Wrap(std::vector<uint8_t>(17, 0x5a), kPassword, 0x1201), kEncifDecryptFailed},
  };
  NUITavraUrlProtocol protocol(m_snapshot);
  std::vector<int32_t> expected;
  for (const auto& r : rows) {
    // From a loading thread, as the movie player calls it.
    Client c;
    // Joining at once keeps the captured row and client alive for the thread and makes the
    // requests run one after another, so the codes can be compared in order.
    std::thread([&] { protocol.startLoading({r.url}, c); }).join();
    EXPECT_FALSE(c.finished) << r.url;
    EXPECT_TRUE(c.data.empty());
    expected.push_back(r.code);
  }
  Drain(expected.size());
  EXPECT_EQ(m_codes, expected);
  // Every request was started on another thread, so this shows that the codes were moved to the
  // main thread.
  EXPECT_TRUE(m_onMain);
  // Without a snapshot (no stream) nothing is answered either.
  m_snapshot->Clear();
  Client c;
  protocol.startLoading({"tavra://" + Wrap(kKey, kPassword, 0x1201)}, c);
  EXPECT_FALSE(c.finished);
}

// The protocol answers the loader it is registered on; another loader refuses the scheme.
TEST_F(StreamKeyProtocolTest, OnlyTheRegisteringLoaderIsAnswered) {
  const std::string url = "tavra://" + Wrap(kKey, kPassword, 0x1201);
  PL::UrlLoader player, other;
  player.RegisterProtocol(std::make_shared<NUITavraUrlProtocol>(m_snapshot));
  const PL::UrlLoadResult mine = player.Load(url);
  // An ASSERT, because the body is worth comparing only after a successful load.
  ASSERT_TRUE(mine.ok());
  EXPECT_EQ(std::vector<uint8_t>(mine.body.begin(), mine.body.end()), kKey);
  // The same address that has just worked on the first loader, so the refusal comes from the
  // missing registration and not from the key text.
  EXPECT_EQ(other.Load(url).status, PL::UrlLoadResult::Status::Refused);
  EXPECT_EQ(other.Load("file:///etc/passwd").status, PL::UrlLoadResult::Status::Refused);
}

// ---- Playlist reading

TEST(HlsPlaylistTest, ReadsSegmentsKeysAndEnd) {
  // Mixes one CRLF line ending with plain ones and puts a different key line before each segment:
  // one without an IV, one with an IV, and NONE.
  const std::string text =
      "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\r\n#EXT-X-MEDIA-SEQUENCE:7\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"tavra://0a0b\"\n#EXTINF:1.5,\nseg7.ts\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"/k2\",IV=0x000102030405060708090a0b0c0d0e0f\n#EXTINF:2,title\nhttp://h/seg8.ts\n"
      "#EXT-X-KEY:METHOD=NONE\n#EXTINF:0.5,\nseg9.ts\n#EXT-X-ENDLIST\n";
  const std::optional<PL::HlsPlaylist> list = PL::ParseHlsPlaylist(text);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->mediaSequence, 7);
  EXPECT_EQ(list->targetDuration, 2);
  EXPECT_TRUE(list->endList);
  ASSERT_EQ(list->segments.size(), 3u);
  // Numbering starts at the list's media sequence, so the first segment is 7.
  EXPECT_EQ(list->segments[0].sequence, 7);
  EXPECT_EQ(list->segments[0].duration, 1.5);
  ASSERT_TRUE(list->segments[0].key);
  EXPECT_EQ(list->segments[0].key->uri, "tavra://0a0b");
  // A missing IV is left empty by the parser; it does not fill in a value.
  EXPECT_FALSE(list->segments[0].key->iv);
  ASSERT_TRUE(list->segments[1].key && list->segments[1].key->iv);
  // The last of the sixteen bytes; it shows that the digits after 0x are read in order to the end.
  EXPECT_EQ((*list->segments[1].key->iv)[15], 0x0f);
  // METHOD=NONE ends the earlier key, so this segment does not inherit it.
  EXPECT_FALSE(list->segments[2].key);
  // The three forms of address: a bare name replaces the last part of the path, a leading slash
  // keeps only host and port, and an address with its own scheme comes back unchanged.
  EXPECT_EQ(PL::ResolveHlsUrl("http://127.0.0.1:8/hls/live-0.m3u8", "seg7.ts"), "http://127.0.0.1:8/hls/seg7.ts");
  EXPECT_EQ(PL::ResolveHlsUrl("http://127.0.0.1:8/hls/live-0.m3u8", "/k2"), "http://127.0.0.1:8/k2");
  EXPECT_EQ(PL::ResolveHlsUrl("http://127.0.0.1:8/hls/live-0.m3u8", "tavra://0a"), "tavra://0a");
}

TEST(HlsPlaylistTest, RefusesMalformedLists) {
  const char* bad[] = {
      "",
      "#EXTINF:1,\nseg.ts\n",                                    // no header
      "#EXTM3U\nseg.ts\n",                                       // a segment without duration
      "#EXTM3U\n#EXTINF:-1,\nseg.ts\n",                          // negative duration
      "#EXTM3U\n#EXTINF:1e400,\nseg.ts\n",                       // not a plain number
      "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:x\n",                      // bad sequence
      "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128\n",                    // a key without address
      "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"x\",IV=0x01\n",  // short IV
      "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"x\n",            // open quote
  };
  // A malformed list gives an empty optional as a whole, even when some of its lines could be
  // read.
  for (const char* text : bad) EXPECT_FALSE(PL::ParseHlsPlaylist(text)) << text;
}

}  // namespace
