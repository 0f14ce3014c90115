// Control message headers and message requests: header encodings, names, copies of caller buffers, and
// how replies are matched to pending requests by sequence number, on a real execution context.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "OSAL/Clock.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBRequest.h"
#include "TBTestSupport.h"

using namespace SE_TBTest;

namespace {

// Builds a received message as raw bytes: a 32-byte header, then payload bytes that all hold 0xA5.
// The payload size shares the length word with the fixed key bit, so Header(133, 0, 0, 8) gives 40
// bytes whose length word holds 8 plus that bit.
std::vector<uint8_t> Header(uint32_t type, uint32_t sequence, uint32_t status, uint32_t payload = 0) {
  _tsSMTL_MsgHeader h;
  h.kind = _tsSMTL_MsgHeader::kKindShort;
  h.type = type;
  h.sequence = sequence;
  h.status = status;
  h.lengthWord = payload | _tsSMTL_MsgHeader::kFixedKeyBit;
  std::vector<uint8_t> bytes(32 + payload, 0xA5);
  SE_WriteMsgHeader(h, bytes.data());
  return bytes;
}

// A header that cannot be read fails the test without stopping it, so the caller still gets a
// header back.
_tsSMTL_MsgHeader Read(ISE_SMData* d) {
  _tsSMTL_MsgHeader h;
  EXPECT_TRUE(SE_ReadMsgHeader(d->SE_Data(), d->SE_ActualLength(), h));
  return h;
}

// Each test gets a new session on the running library's context, so sequence numbers and the list
// of sent messages start afresh.
class TBRequestTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    m_session = SE_Ref<TestSession>(new TestSession(m_context.Get()));
  }
  void TearDown() override {
    // The session holds its pending requests and each of them holds the session. Emptying the list
    // breaks that cycle; without it the Reset below would not free the session before the library
    // is shut down.
    m_session->Clear();
    m_session.Reset();
    LibraryFixture::TearDown();
  }
  // Returns once the request is handed over. The message is sent and numbered on the context
  // thread, so a test has to call WaitSent before it reads the sequence number.
  SE_Ref<CSE_TBMsgRequest> Submit(uint32_t type) {
    SE_Ref<CSE_TBMsgRequest> r = SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_Create(m_session.Get(), m_log.Get(), type));
    EXPECT_TRUE(r);
    if (r) {
      EXPECT_EQ(m_session->SE_SubmitRequest(r.Get()), SE::SE_TB_OK);
    }
    return r;
  }
  // Waits until the session has sent n messages.
  bool WaitSent(size_t n) { return m_session->WaitSent(n); }
  // Waits for the completion notice of r (message 0 from r).
  bool WaitCompleted(CSE_TBMsgRequest* r) {
    // The result of the wait is dropped and the completed flag decides, so a wait that runs out
    // gives false.
    r->SE_CompletionEvent()->SE_Wait(30000);
    return r->SE_IsCompleted() == 1;
  }
  // Turns a request's result into a plain code: no error object means success. SE_GetResult hands
  // over a reference, which is released here after the code has been read.
  static SE::SE_Result Code(CSE_TBMsgRequest* r) {
    ISE_SMError* e = nullptr;
    EXPECT_EQ(r->SE_GetResult(&e), SE::SE_TB_OK);
    SE::SE_Result code = e ? e->SE_GetCode() : SE::SE_TB_OK;
    if (e) e->ReleaseRef();
    return code;
  }

  SE_Ref<TestSession> m_session;
};

TEST(TBMsgHeader, FieldsAreLittleEndianAtTheirOffsets) {
  _tsSMTL_MsgHeader h;
  h.kind = 0x0201;
  h.sessionId = 0xBEEF;
  h.type = 1007;
  h.sequence = 0x01020304;
  h.status = 45;
  h.lengthWord = 0x80000010;
  h.check = 0x5A;
  uint8_t b[32];
  SE_WriteMsgHeader(h, b);
  // Every field is stored low byte first: type 1007 is 0x3EF and becomes EF 03 at offset 6, and
  // the sequence becomes 04 03 02 01 at offset 8. Bytes 20 to 23 stay zero between the length word
  // and the check.
  const uint8_t expected[32] = {0x01, 0x02, 0xEF, 0xBE, 0xEF, 0x03, 0, 0, 0x04, 0x03, 0x02, 0x01, 45, 0, 0, 0,
                                0x10, 0,    0,    0x80, 0,    0,    0, 0, 0x5A, 0,    0,    0,    0,  0, 0, 0};
  EXPECT_EQ(std::memcmp(b, expected, 32), 0);
  _tsSMTL_MsgHeader back;
  EXPECT_FALSE(SE_ReadMsgHeader(b, 31, back));
  EXPECT_FALSE(SE_ReadMsgHeader(nullptr, 32, back));
  ASSERT_TRUE(SE_ReadMsgHeader(b, 32, back));
  EXPECT_EQ(back.sessionId, 0xBEEF);
  EXPECT_EQ(back.type, 1007u);
  // The top bit of 0x80000010 is not part of the length, which leaves a payload of 16 and a total
  // of 32 + 16 = 48.
  EXPECT_EQ(back.PayloadLength(), 16u);
  EXPECT_EQ(SE_MsgTotalSize(back), 48u);
  // 65536 is the largest payload accepted; one byte more gives a total of 0, which stands for an
  // invalid size.
  back.lengthWord = 65536;
  EXPECT_EQ(SE_MsgTotalSize(back), 32u + 65536u);
  back.lengthWord = 65537;
  EXPECT_EQ(SE_MsgTotalSize(back), 0u);
}

TEST(TBMsgHeader, Names) {
  struct Case {
    // Signed and wider than a message type, so that the reply code -1 fits in the same table.
    int64_t value;
    bool type;  // else a reply code
    const char* name;
  };
  // Values without a name are formatted as their decimal number. The rows include the neighbours
  // of named ranges, such as 100 beside 101 and 216 beside 215.
  const Case cases[] = {
      {101, true, "TAVRA_MSG_EVENT"},           {102, true, "TAVRA_MSG_PING"},
      {198, true, "TAVRA_MSG_SESSION_ENCR_PARAM_TB"}, {215, true, "SC_SET_ME_INFO_TB"},
      {1003, true, "SW_GET_IDENTITY_VAR_TB"},   {1014, true, "SW_SET_HDCP_CONTROL_VAR_TB"},
      {1002, true, "1002"},                     {1005, true, "1005"},
      {1010, true, "1010"},                     {1015, true, "1015"},
      {100, true, "100"},                       {216, true, "216"},
      {0, false, "TAVRA_RSP_SUCCESS"},          {2, false, "TAVRA_RSP_AUTH_FAIL"},
      {45, false, "TAVRA_RSP_INVALID_ENCR_SCHEME"}, {54, false, "TAVRA_RSP_STRM_DISABLED_APPLE_HTTP"},
      {55, false, "55"},                        {-1, false, "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    CSE_UAL_Desc8 text;
    if (c.type) SE_FormatMsgType(static_cast<uint32_t>(c.value), text);
    else SE_FormatReplyCode(c.value, text);
    EXPECT_EQ(text, c.name);
  }
  // The total catches a name that was added or lost at a value the table above does not list.
  int named = 0;
  for (uint32_t t = 0; t < 2000; ++t) named += SE_MsgTypeName(t) != nullptr;
  EXPECT_EQ(named, 125);
}

TEST_F(TBRequestTest, HeaderEncodingsOfBuiltRequests) {
  struct Case {
    const char* name;
    uint8_t longKind;
    uint32_t type;
    uint32_t payload;   // 0: the type constructor
    uint32_t modeBits;  // already in the caller's length word
    uint16_t kind;
    uint32_t lengthWord;
  };
  // The expected word is the payload size with 0x20000000 added: 200 is 0xC8 and gives 0x200000C8.
  // In the last row the caller's 0x80000000 stays as well, so 72, or 0x48, gives 0xA0000048.
  const Case cases[] = {
      {"no payload, short kind", 0, 102, 0, 0, 0x0101, 0x20000000},
      {"no payload, long kind", 1, 104, 0, 0, 0x0201, 0x20000000},
      {"payload 8", 0, 133, 8, 0, 0x0101, 0x20000008},
      {"payload 200, long kind", 1, 103, 200, 0, 0x0201, 0x200000C8},
      {"session bit kept by the builder", 0, 147, 72, 0x80000000, 0x0101, 0xA0000048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the request is created, because the kind is checked on a request that is never
    // submitted.
    m_session->longKind = c.longKind;
    SE_Ref<CSE_TBMsgRequest> r;
    if (c.payload == 0) {
      r = SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_Create(m_session.Get(), nullptr, c.type));
    } else {
      std::vector<uint8_t> bytes = Header(c.type, 0, 0, c.payload);
      bytes[19] = 0;  // clear the helper's mode bits ...
      // The word is rebuilt without the fixed key bit, so the 0x20000000 in the expected word has
      // to come from the builder.
      uint32_t word = c.payload | c.modeBits;
      std::memcpy(&bytes[16], &word, 4);  // ... and set the case's (little-endian host)
      bytes[0] = 0x99;                    // whatever kind the caller wrote is replaced
      r = SE_Ref<CSE_TBMsgRequest>::Adopt(
          CSE_TBMsgRequest::SE_Create(m_session.Get(), nullptr, bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
    ASSERT_TRUE(r);
    _tsSMTL_MsgHeader h = Read(r->SE_GetMessage());
    EXPECT_EQ(h.kind, c.kind);
    EXPECT_EQ(h.type, c.type);
    EXPECT_EQ(h.lengthWord, c.lengthWord);
    // The number is given when the session sends the message, and these requests are not sent.
    EXPECT_EQ(h.sequence, 0u);
    EXPECT_EQ(r->SE_GetMessage()->SE_ActualLength(), 32 + c.payload);
    EXPECT_EQ(r->SE_GetMsgType(), c.type);
  }
}

TEST_F(TBRequestTest, ABuiltRequestCopiesExactlyTheAnnouncedMessage) {
  std::vector<uint8_t> buffer = Header(133, 0, 0, 8);
  // Distinct values in place of the uniform filler, so a copy taken from a wrong offset would
  // show.
  for (size_t i = 32; i < 40; ++i) buffer[i] = static_cast<uint8_t>(i);
  buffer.resize(100, 0xEE);  // the caller's buffer is larger than the message
  SE_Ref<CSE_TBMsgRequest> r = SE_Ref<CSE_TBMsgRequest>::Adopt(
      CSE_TBMsgRequest::SE_Create(m_session.Get(), nullptr, buffer.data(), static_cast<uint32_t>(buffer.size())));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->SE_GetMessage()->SE_ActualLength(), 40u);
  EXPECT_EQ(std::memcmp(r->SE_GetMessage()->SE_Data() + 32, buffer.data() + 32, 8), 0);

  struct Bad {
    const char* name;
    uint32_t announced;
    uint32_t available;
  };
  // The second row needs 32 + 100 bytes and has 100. The third has all its bytes available, so
  // only the size limit can refuse it.
  const Bad bad[] = {{"shorter than a header", 0, 31}, {"payload past the buffer", 100, 100},
                     {"over 65536", 65537, 65537 + 32}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    std::vector<uint8_t> bytes = Header(133, 0, 0, 0);
    // The vector keeps at least 32 bytes even in the 31-byte row, so writing the length word stays
    // in bounds; only the size passed to SE_Create is short.
    bytes.resize(b.available > 32 ? b.available : 32, 0);
    uint32_t word = b.announced | _tsSMTL_MsgHeader::kFixedKeyBit;
    std::memcpy(&bytes[16], &word, 4);
    EXPECT_EQ(CSE_TBMsgRequest::SE_Create(m_session.Get(), nullptr, bytes.data(), b.available), nullptr);
  }
  EXPECT_EQ(CSE_TBMsgRequest::SE_Create(nullptr, nullptr, 102), nullptr);
}

TEST_F(TBRequestTest, RepliesAreMatchedBySequenceNumber) {
  struct Case {
    const char* name;
    int32_t sequenceOffset;  // of the received message against the request's
    uint32_t type;           // 0: the request's own type
    uint32_t status;
    bool completes;
    SE::SE_Result code;
  };
  // A failing status is added to 0x80050000, so 45, or 0x2d, gives 0x8005002d. Rows that do not
  // complete leave the code unused.
  const Case cases[] = {
      {"success", 0, 0, 0, true, SE::SE_TB_OK},
      {"authentication failed", 0, 0, 2, true, SE::SE_Code(0x80050002)},
      {"invalid scheme", 0, 0, 45, true, SE::SE_Code(0x8005002d)},
      {"another type, same sequence", 0, 109, 0, true, SE::SE_TB_OK},
      {"another sequence", 1, 0, 0, false, 0},
      {"an event with the same sequence", 0, TAVRA_MSG_EVENT, 7, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests of earlier rows stay in the session's list and are offered each later message too.
    // Their numbers are lower, and seq + 1 belongs to no request yet, so every row tests its own
    // request alone.
    const size_t before = m_session->SentCount();
    SE_Ref<CSE_TBMsgRequest> r = Submit(TAVRA_MSG_PING);
    // The number is stamped into the request's message during the send, so it can be read only
    // after this wait.
    ASSERT_TRUE(WaitSent(before + 1));
    const uint32_t seq = Read(r->SE_GetMessage()).sequence;
    EXPECT_EQ(seq, before + 1);  // numbered at send time, into the request's own message
    m_session->consumed = 0;
    // The message is offered to the requests within this call, so the completed flag can be
    // checked straight afterwards.
    m_session->Receive(Header(c.type ? c.type : TAVRA_MSG_PING, seq + c.sequenceOffset, c.status));
    EXPECT_EQ(m_session->consumed.load(), 0);  // never reported as consumed
    EXPECT_EQ(r->SE_IsCompleted(), c.completes ? 1 : 0);
    CSE_UAL_Desc8 details;
    r->SE_GetResponseDetails(details);
    if (c.completes) {
      EXPECT_EQ(Code(r.Get()), c.code);
      CSE_UAL_Desc8 name;
      SE_FormatReplyCode(c.status, name);
      EXPECT_EQ(details, name);
      uint32_t ms = 0;
      EXPECT_EQ(r->SE_GetResponseTime(ms), 1);
      ISE_SMError* e = CSE_TBRequest::SE_GetRequestResult(r.Get());
      EXPECT_EQ(e != nullptr, c.code != SE::SE_TB_OK);
      if (e) {
        EXPECT_EQ(e->SE_GetOperation(), SE::SE_TBOp::kReplyStatus);
        // The error carries the type of the request, not that of the reply.
        EXPECT_EQ(e->SE_GetExOpCode(), TAVRA_MSG_PING);
        e->ReleaseRef();
      }
    } else {
      EXPECT_EQ(details, "-1");
      // No reply will complete this request, so it is cancelled and waited for before the next row
      // starts.
      r->SE_Cancel(SE::SE_TB_CANCELLED);
      ASSERT_TRUE(WaitCompleted(r.Get()));
    }
  }
}

TEST_F(TBRequestTest, SequenceNumbersWrapAndRepliesStillFindTheirRequests) {
  // The next number is one higher, so the two requests get 0xFFFFFFFF and then 0.
  m_session->SetSequence(0xFFFFFFFEu);
  SE_Ref<CSE_TBMsgRequest> last = Submit(TAVRA_MSG_PING);
  SE_Ref<CSE_TBMsgRequest> wrapped = Submit(SW_GET_IDENTITY_TB);
  ASSERT_TRUE(WaitSent(2));
  EXPECT_EQ(Read(last->SE_GetMessage()).sequence, 0xFFFFFFFFu);
  EXPECT_EQ(Read(wrapped->SE_GetMessage()).sequence, 0u);
  // The later request is answered first, which shows that replies need not arrive in the order of
  // sending.
  m_session->Receive(Header(SW_GET_IDENTITY_TB, 0, 4));
  EXPECT_EQ(wrapped->SE_IsCompleted(), 1);
  EXPECT_EQ(last->SE_IsCompleted(), 0);
  EXPECT_EQ(Code(wrapped.Get()), SE::SE_Code(0x80050004));
  m_session->Receive(Header(TAVRA_MSG_PING, 0xFFFFFFFFu, 0));
  EXPECT_EQ(last->SE_IsCompleted(), 1);
  EXPECT_EQ(Code(last.Get()), SE::SE_TB_OK);
  // A second reply to a request that has one changes nothing.
  m_session->Receive(Header(TAVRA_MSG_PING, 0xFFFFFFFFu, 9));
  // The second reply carries status 9; had it been taken, the code would no longer be success.
  EXPECT_EQ(Code(last.Get()), SE::SE_TB_OK);
}

TEST_F(TBRequestTest, SendFailuresTimeOutsAndRequestResults) {
  m_session->failSends = true;
  // Submitting still succeeds: the send error appears only in the request's result. A refused
  // message is not recorded as sent, so the test waits for completion instead of using WaitSent.
  SE_Ref<CSE_TBMsgRequest> refused = Submit(TAVRA_MSG_PING);
  ASSERT_TRUE(WaitCompleted(refused.Get()));
  EXPECT_EQ(Code(refused.Get()), SE::SE_TB_NO_CONNECTION);
  m_session->failSends = false;

  SE_Ref<CSE_TBMsgRequest> silent =
      SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_Create(m_session.Get(), nullptr, TAVRA_MSG_PING));
  // Before it completes, a request reports an error rather than null, since null would read as
  // success.
  ISE_SMError* notDone = CSE_TBRequest::SE_GetRequestResult(silent.Get());
  ASSERT_NE(notDone, nullptr);
  EXPECT_EQ(notDone->SE_GetOperation(), SE::SE_TBOp::kNotCompleted);
  EXPECT_EQ(notDone->SE_GetCode(), SE::SE_TB_FAIL);
  notDone->ReleaseRef();
  silent->SE_SetTimeout(200);
  {
    // Its time-out runs on the manual clock, moved on in small steps until the request has completed.
    SE_OSAL::SE_ManualClock clock;
    // Taken on the manual clock and before the submit, so the elapsed time covers the whole
    // time-out of 200.
    const auto begin = SE_OSAL::SE_Clock::Now();
    ASSERT_EQ(m_session->SE_SubmitRequest(silent.Get()), SE::SE_TB_OK);
    ASSERT_TRUE(clock.AdvanceUntil([&] { return silent->SE_IsCompleted() != 0; }, std::chrono::milliseconds(10),
                                   std::chrono::milliseconds(60000)));
    EXPECT_GE(SE_OSAL::SE_Clock::Now() - begin, std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(WaitCompleted(silent.Get()));
  EXPECT_EQ(Code(silent.Get()), SE::SE_TB_TIMED_OUT);
  uint32_t ms = 0;
  // No reply arrived, so there is no response time, although the request has completed.
  EXPECT_EQ(silent->SE_GetResponseTime(ms), 0);
  EXPECT_EQ(CSE_TBRequest::SE_GetRequestResult(nullptr), nullptr);

  CSE_SMValue v;
  // A missing property set and an unknown property are told apart by both operation and code.
  ISE_SMError* noSet = CSE_TBRequest::SE_GetProperty(nullptr, 1, v);
  ASSERT_NE(noSet, nullptr);
  EXPECT_EQ(noSet->SE_GetOperation(), SE::SE_TBOp::kNotCompleted);
  EXPECT_EQ(noSet->SE_GetCode(), SE::SE_TB_NO_PROPERTY_SET);
  noSet->ReleaseRef();
  ISE_SMError* missing = CSE_TBRequest::SE_GetProperty(m_tbil.Get(), 99, v);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->SE_GetOperation(), SE::SE_TBOp::kPropertyRead);
  EXPECT_EQ(missing->SE_GetCode(), SE::SE_TB_UNKNOWN_PROPERTY);
  missing->ReleaseRef();
  EXPECT_EQ(CSE_TBRequest::SE_GetProperty(m_tbil.Get(), 101, v), nullptr);
  EXPECT_EQ(static_cast<uint32_t>(v), 80u);

  void* out = nullptr;
  ASSERT_EQ(silent->SE_GetOtherInterface(SE_IID::TBMsgRequest, &out), SE::SE_TB_OK);
  EXPECT_EQ(out, static_cast<void*>(silent.Get()));
  // Gives back the reference that SE_GetOtherInterface added; silent keeps its own and is used
  // again below.
  silent->ReleaseRef();
  CSE_UAL_Desc8 name;
  silent->SE_GetRequestDetails(name);
  EXPECT_EQ(name, "TAVRA_MSG_PING");
}

}  // namespace
