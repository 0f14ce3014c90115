// The member's devices: device-list replies read into device records (user names and passwords, finder
// ids, products, bad entries), the add and edit bodies, and the list kept in step with replies to the
// device list, add, edit and remove (304, 404, cached copies) against the account fake.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "SM/BoxProps.h"
#include "TAC/TACBoxOps.h"
#include "TAC/TACCache.h"
#include "TAC/TACHelper.h"
#include "TAC/TACHttpResponse.h"
#include "TAC/TACPropset.h"
#include "TAC/TACRequest.h"
#include "TACFakeFixture.h"
#include "UAL/Data.h"

using SE_TACTest::E1;
using SE_TACTest::Prop;
using SE_TACTest::Str;

namespace {

const std::string kBoxes = "/rozerurururer/rest/v2/member/m1001/device/tavraboxes.json";
const char* kBoxFile = "m1001_Tavraboxes.dat";

// Gives a borrowed pointer: no caller releases it, and it is good only while the list holds the
// record. Code that needs the record across a list change must take its own reference.
ISE_SMPropSet* At(SE_UAL::ISE_UAL_List* list, uint32_t i) {
  return static_cast<SE::ISE_TB_BoxProps*>((*list)[i]);
}

// The finder id of a record as 32 hexadecimal digits, or "fail".
std::string FinderId(ISE_SMPropSet* set) {
  CSE_SMValue v;
  // A value of any length other than 16 bytes counts as no finder id, which also keeps the loop
  // below within the data.
  if (SE::SE_Failed(set->SE_GetProperty(201, v)) || !v.GetData() || v.GetData()->SE_ActualLength() != 16) return "fail";
  std::string out;
  // Room for two digits and the terminator that snprintf writes.
  char buf[3];
  for (uint32_t i = 0; i < 16; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", v.GetData()->SE_Data()[i]);
    out += buf;
  }
  return out;
}

class TACDevicesTest : public SE_TACTest::TACFakeTest {
 protected:
  void SetUp() override {
    TACFakeTest::SetUp();
    LoginWithTicket();
    // Clearing drops whatever the login reported, so each test's expected calls start from an
    // empty log.
    m_listener.Clear();
  }
  CSE_TACBoxOps* Ops() { return Impl()->BoxOps(); }
  SE_UAL::ISE_UAL_List* Boxes() { return Impl()->BoxList(); }
  // Reads the device ids in list order, since several tests check the order as well as the
  // content.
  std::vector<int32_t> Ids() {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < Boxes()->SE_Count(); ++i) {
      CSE_SMValue v;
      At(Boxes(), i)->SE_GetProperty(214, v);
      out.push_back(static_cast<int32_t>(v));
    }
    return out;
  }
  // Feeds a reply straight to the list reader with no request or cache involved. When Json yields
  // no set, as for "{}", a null goes through and the reader answers SE_TAC_NO_JSON.
  SE::SE_Result ReadReply(const std::string& json) {
    auto reply = SE_TACTest::Json(json);
    return Ops()->CreateListTACBoxes(reply ? CSE_KeyValueSet::FromInterface(reply.Get()) : nullptr);
  }
  // A finished request as the reply handler sees it.
  SE_Ref<STACRequest> Record(SE::ETACOperationType op, int32_t status, const std::string& body, ISE_SMPropSet* set,
                             uint8_t cached, uint8_t notify = 1) {
    ISE_SMData* bytes = nullptr;
    ISE_SMData::SE_SMNewData(&bytes);
    // With an empty body the request is given null instead of an empty buffer, so the handler sees
    // a reply that has no body.
    if (!body.empty()) bytes->SE_Append(body.data(), static_cast<uint32_t>(body.size()));
    auto r = SE_Ref<STACRequest>::Adopt(STACRequest::SE_Create(nullptr, nullptr, op, set, nullptr,
                                                               body.empty() ? nullptr : bytes, notify, cached));
    // Gives up the local reference once the request has been created. With an empty body this is
    // the last one and frees the buffer.
    bytes->ReleaseRef();
    r->m_httpStatus.store(status);
    return r;
  }
  // Runs the handler in the calling thread, which is why the tests using it read Calls() at once
  // instead of waiting.
  SE::SE_Result Handle(STACRequest* record) {
    CSE_TACHttpResponse handler(Impl(), &m_listener);
    return handler.ProcessTACResponse(record);
  }
};

TEST_F(TACDevicesTest, EntriesBecomeDeviceRecords) {
  struct Case {
    const char* name;
    std::string entry;
    // 206 user name, 207 password, 214 id, 211 last access, 200 product, 201 finder id, 202 address,
    // 203 port, 204 name; "fail" where the record has none
    std::vector<std::string> props;
  };
  const std::string fid = R"("tavrabox":{"finderId":"00112233445566778899AABBCCDDEEFF"})";
  // The user name decides which password key is read: "admin" in any case takes adminPassword,
  // other names take userPassword. If that key is missing, name and password are both dropped, as
  // for id 34. Without a name, the password key present decides: adminPassword gives "admin",
  // userPassword alone gives "guest", and neither gives "admin" with no password. The product
  // signature is read in base 16, so "12" becomes 18, and -1 stands for no product.
  const std::vector<Case> cases = {
      {"admin with its password",
       R"({"memberTavraBoxId":31,"username":"admin","adminPassword":")" + E1("pw1") + R"(","userPassword":")" +
           E1("other") + "\"," + fid + "}",
       {"w:admin", "w:pw1", "i:31", "fail", "i:-1", "00112233445566778899aabbccddeeff", "fail", "fail", "fail"}},
      {"Admin takes the admin password (any case)",
       R"({"memberTavraBoxId":32,"username":"Admin","adminPassword":")" + E1("pw2") + "\"}",
       {"w:Admin", "w:pw2", "i:32", "fail", "i:-1", "fail", "fail", "fail", "fail"}},
      {"another name takes the user password",
       R"({"memberTavraBoxId":33,"username":"viewer","userPassword":")" + E1("pw3") + "\"}",
       {"w:viewer", "w:pw3", "i:33", "fail", "i:-1", "fail", "fail", "fail", "fail"}},
      {"a name without its password key: no name, no password",
       R"({"memberTavraBoxId":34,"username":"admin","userPassword":")" + E1("x") + "\"}",
       {"fail", "fail", "i:34", "fail", "i:-1", "fail", "fail", "fail", "fail"}},
      {"no name, admin password", R"({"memberTavraBoxId":35,"adminPassword":")" + E1("a") + "\"}",
       {"w:admin", "w:a", "i:35", "fail", "i:-1", "fail", "fail", "fail", "fail"}},
      {"no name, user password: guest", R"({"memberTavraBoxId":36,"userPassword":")" + E1("g") + "\"}",
       {"w:guest", "w:g", "i:36", "fail", "i:-1", "fail", "fail", "fail", "fail"}},
      {"no name, no password", R"({"memberTavraBoxId":37})",
       {"w:admin", "fail", "i:37", "fail", "i:-1", "fail", "fail", "fail", "fail"}},
      {"product and time, address and port",
       R"({"memberTavraBoxId":38,"lastAccessTime":"2012-03-04 05:06:07.0","displayName":"Den",)"
       R"("tavrabox":{"productSignature":"12","wanIpAddress":"192.0.2.7","remoteViewingPort":5201}})",
       {"w:admin", "fail", "i:38", "w:2012-03-04 05:06:07.0", "i:18", "fail", "w:192.0.2.7", "i:5201", "w:Den"}},
      {"address and port outside the device object",
       R"({"memberTavraBoxId":39,"wanIpAddress":"192.0.2.8","remoteViewingPort":5202})",
       {"w:admin", "fail", "i:39", "fail", "i:-1", "fail", "w:192.0.2.8", "i:5202", "fail"}},
      {"finder id with dashes, lower case",
       R"({"memberTavraBoxId":40,"tavrabox":{"finderId":"00112233-4455-6677-8899-aabbccddeeff"}})",
       {"w:admin", "fail", "i:40", "fail", "i:-1", "00112233445566778899aabbccddeeff", "fail", "fail", "fail"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ReadReply(R"({"membertavraboxes":{"membertavrabox":[)" + c.entry + "]}}"), SE::SE_TAC_OK);
    // Asserted because the next line takes element 0.
    ASSERT_EQ(Boxes()->SE_Count(), 1u);
    ISE_SMPropSet* d = At(Boxes(), 0);
    // The order must match the props column. The finder id is binary, so it goes through FinderId
    // instead of Prop.
    const std::vector<std::string> got = {Prop(d, 206), Prop(d, 207), Prop(d, 214), Prop(d, 211), Prop(d, 200),
                                          FinderId(d),  Prop(d, 202), Prop(d, 203), Prop(d, 204)};
    EXPECT_EQ(got, c.props);
    EXPECT_EQ(Prop(d, 209), "i:1");  // from the account
  }
}

TEST_F(TACDevicesTest, BadEntriesAreLeftOut) {
  const std::string good = R"({"memberTavraBoxId":1,"username":"admin"})";
  struct Case {
    const char* name;
    std::string reply;
    SE::SE_Result result;
    std::vector<int32_t> ids;
  };
  // A bad entry is dropped and the good one kept in either order, but the result follows the last
  // entry read. A bad entry after a good one gives SE_TAC_FAIL, and the same kind of entry before
  // a good one gives SE_TAC_OK. A failure therefore does not mean that the list is empty.
  const std::vector<Case> cases = {
      {"one object instead of an array", R"({"membertavraboxes":{"membertavrabox":)" + good + "}}", SE::SE_TAC_OK, {1}},
      {"finder id not hex",
       R"({"membertavraboxes":{"membertavrabox":[)" + good +
           R"(,{"memberTavraBoxId":2,"tavrabox":{"finderId":"00112233445566778899AABBCCDDEEFG"}}]}})",
       SE::SE_TAC_FAIL, {1}},
      {"finder id too short",
       R"({"membertavraboxes":{"membertavrabox":[{"memberTavraBoxId":2,"tavrabox":{"finderId":"0011"}},)" + good +
           "]}}",
       SE::SE_TAC_OK, {1}},
      {"id that is not a number",
       R"({"membertavraboxes":{"membertavrabox":[)" + good + R"(,{"memberTavraBoxId":{"n":2}}]}})", SE::SE_TAC_FAIL,
       {1}},
      {"time that cannot be stored",
       R"({"membertavraboxes":{"membertavrabox":[{"memberTavraBoxId":3,"lastAccessTime":{"t":12}},)" + good + "]}}",
       SE::SE_TAC_OK, {1}},
      {"no list key", R"({"membertavraboxes":{"other":1}})", SE::SE_TAC_FAIL, {}},
      // An empty list, wherever it stands, is read like a missing one.
      {"empty list last", R"({"n":0,"membertavraboxes":{"membertavrabox":[]}})", SE::SE_TAC_FAIL, {}},
      {"empty list first", R"({"membertavraboxes":{"membertavrabox":[]},"n":0})", SE::SE_TAC_FAIL, {}},
      {"list holding a value", R"({"membertavraboxes":{"membertavrabox":"none"}})", SE::SE_TAC_FAIL, {}},
      // The key-value layer makes no set of an empty document: no reply at all.
      {"nothing", R"({})", SE::SE_TAC_NO_JSON, {9, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeding with 9 and 8 tells the outcomes apart: an empty list afterwards shows that the reply
    // replaced the old one, while {9, 8} shows that it was left untouched.
    ASSERT_EQ(ReadReply(R"({"membertavraboxes":{"membertavrabox":[{"memberTavraBoxId":9},{"memberTavraBoxId":8}]}})"),
              SE::SE_TAC_OK);
    ASSERT_EQ(Boxes()->SE_Count(), 2u);
    // A reply replaces the list whatever it holds.
    EXPECT_EQ(ReadReply(c.reply), c.result);
    EXPECT_EQ(Ids(), c.ids);
  }
  EXPECT_EQ(Ops()->CreateListTACBoxes(nullptr), SE::SE_TAC_NO_JSON);
}

TEST_F(TACDevicesTest, AddAndEditBodies) {
  // Builds a device that is looked up either by finder id or by address and port. A null user or
  // name leaves that property unset, which the failing cases need.
  auto record = [](bool byFinderId, const char* user, const char* name) {
    auto kv = SE_TACTest::Json("{}");
    auto d = SE_Ref<TACPropset>::Adopt(TACPropset::SE_CreateInstance(SE::BoxPropIdKeyTable, kv.Get(), 6));
    d->InitiateAsBoxProps();
    if (user) d->SE_SetProperty(206, CSE_SMValue(CSE_UAL_Desc16(user)));
    // The ampersand is deliberate: it is also the body's field separator, so the password must not
    // appear in the body as it stands.
    d->SE_SetProperty(207, CSE_SMValue(CSE_UAL_Desc16("pa&ss")));
    if (name) d->SE_SetProperty(204, CSE_SMValue(CSE_UAL_Desc16(name)));
    if (byFinderId) {
      // Property 205 set to 1 is what turns into lookupByFinderId=true. The address branch leaves
      // it unset and expects false.
      d->SE_SetProperty(205, CSE_SMValue(int32_t{1}));
      ISE_SMData* fid = nullptr;
      ISE_SMData::SE_SMNewData(&fid);
      const uint8_t bytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
      fid->SE_SetData(bytes, 16);
      d->SE_SetProperty(201, CSE_SMValue(fid));
      // The record keeps the bytes through its own property value, so the local reference is
      // released.
      fid->ReleaseRef();
    } else {
      d->SE_SetProperty(202, CSE_SMValue(CSE_UAL_Desc16("192.0.2.9")));
      d->SE_SetProperty(203, CSE_SMValue(int32_t{5201}));
    }
    return d;
  };
  // The time is the last field, hence the "$", and its space is expected as %20.
  const std::string time = R"(&lastAccessTime=\d{4}-\d\d-\d\d%20\d\d:\d\d:\d\d\.0$)";
  struct Case {
    const char* name;
    SE_Ref<TACPropset> device;
    SE::SE_Result result;
    std::string pattern;  // of the whole body, "E1" standing for the password's "E1:" value
  };
  // Here the name is compared exactly: "Admin" is sent with userPassword, although a reply naming
  // "Admin" is read with adminPassword. Text values are percent-encoded, so "x&y" becomes x%26y.
  // The ".*" patterns are placeholders, since failing cases stop before the match.
  const std::vector<Case> cases = {
      {"found by finder id", record(true, "admin", "Den TV"), SE::SE_TAC_OK,
       "^username=admin&adminPassword=E1&finderId=00112233445566778899aabbccddeeff&lookupByFinderId=true&"
       "displayName=Den%20TV" + time},
      {"found by address", record(false, "guest", "Kitchen"), SE::SE_TAC_OK,
       "^username=guest&userPassword=E1&wanIpAddress=192.0.2.9&lookupByFinderId=false&remoteViewingPort=5201&"
       "displayName=Kitchen" + time},
      {"Admin is not admin for the body", record(false, "Admin", "x&y"), SE::SE_TAC_OK,
       "^username=Admin&userPassword=E1&wanIpAddress=192.0.2.9&lookupByFinderId=false&remoteViewingPort=5201&"
       "displayName=x%26y" + time},
      {"no user name", record(false, nullptr, "x"), SE::SE_TAC_NO_USER, ".*"},
      {"no display name", record(false, "admin", nullptr), SE::SE_TAC_MISSING_PROPERTY, ".*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body is handed over already holding the first key, and the finished text must contain
    // that key once, at the front.
    CSE_UAL_Desc8 body("username");
    EXPECT_EQ(Ops()->BuildAddEditRequestBody(c.device.Get(), body), c.result);
    if (c.result != SE::SE_TAC_OK) continue;
    std::string text = Str(body);
    const size_t at = text.find("E1:");
    ASSERT_NE(at, std::string::npos);
    // Another field follows the password in both lookup forms, so the next "&" ends the value.
    const size_t end = text.find('&', at);
    const std::string value = text.substr(at, end - at);
    // The encoded value is swapped for a fixed word so that one pattern can cover the whole body.
    // The value itself is checked by decoding it below.
    text.replace(at, value.size(), "E1");
    EXPECT_TRUE(std::regex_match(text, std::regex(c.pattern))) << text;
    // The password comes back from its "E1:" value; the record holds the time it was sent with.
    uint8_t key[16];
    SE_UAL::SE_Settings::GetClientKey(key);
    CSE_UAL_Desc16 plain;
    // The value is decoded exactly as it stands in the body, with no percent-decoding first. The
    // temporary descriptor lives until the end of this statement, so its data is valid throughout
    // the call.
    ISE_TAC_Helper::SMDecodeString(key, CSE_UAL_Desc16(value.c_str()).Data(), plain);
    EXPECT_EQ(Str(CSE_UAL_Desc8(plain.Data())), "pa&ss");
    EXPECT_NE(Prop(c.device.Get(), 211), "fail");
  }
  // A plain device record (not from the account) takes the time through its owner's setter.
  auto plain = SE_Ref<CTBProps>::Adopt(CTBProps::SE_CreateInstance());
  // This record is a CTBProps instead of a TACPropset, so building the body has to store the time
  // in a different class.
  plain->SE_SetProperty(206, CSE_SMValue(CSE_UAL_Desc16("admin")));
  plain->SE_SetProperty(207, CSE_SMValue(CSE_UAL_Desc16("pw")));
  plain->SE_SetProperty(202, CSE_SMValue(CSE_UAL_Desc16("192.0.2.10")));
  plain->SE_SetProperty(203, CSE_SMValue(int32_t{80}));
  plain->SE_SetProperty(204, CSE_SMValue(CSE_UAL_Desc16("Plain")));
  CSE_UAL_Desc8 body("username");
  EXPECT_EQ(Ops()->BuildAddEditRequestBody(plain.Get(), body), SE::SE_TAC_OK);
  EXPECT_NE(Prop(plain.Get(), 211), "fail");
  CSE_UAL_Desc8 none;
  // A null device is reported as SE_TAC_NO_CONNECTION, not as a missing property.
  EXPECT_EQ(Ops()->BuildAddEditRequestBody(nullptr, none), SE::SE_TAC_NO_CONNECTION);
}

TEST_F(TACDevicesTest, ListRoundTripWithTheService) {
  // Fresh list, then cached copies with a 304, then each update, each keeping the session's list in step.
  ASSERT_EQ(m_session->GetTACBoxList(0), 0);
  // In these entries the number after "n" is the count of devices handed to the listener, and "n-"
  // means that no list came with the call.
  EXPECT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{"boxes 0xa0000 f1 n1"});
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Exists(kBoxFile));
  m_listener.Clear();
  ASSERT_EQ(m_session->GetTACBoxList(0), 0);
  // The cached copy is reported first with its one device, and the 304 then arrives as a plain
  // operation result without a second list.
  EXPECT_EQ(m_listener.WaitCalls(2), (std::vector<std::string>{"boxes 0xa0000 f1 n1", "op16 304 f0"}));
  ASSERT_TRUE(Idle());
  uint32_t status = 0;
  // Starts at 1 so that reading 0 afterwards proves that the call wrote it.
  uint8_t flag = 1;
  m_session->SE_GetStatus(SE::TAC_OP_BOX_LIST, status, flag);
  EXPECT_EQ(status, 2u);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Ids(), std::vector<int32_t>{31});
  EXPECT_EQ(FinderId(At(Boxes(), 0)), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(Prop(At(Boxes(), 0), 200), "i:18");

  // Add: the new device comes first, the cached list goes.
  auto added = SE_Ref<CTBProps>::Adopt(CTBProps::SE_CreateInstance());
  added->SE_SetProperty(206, CSE_SMValue(CSE_UAL_Desc16("guest")));
  added->SE_SetProperty(207, CSE_SMValue(CSE_UAL_Desc16("pw")));
  added->SE_SetProperty(202, CSE_SMValue(CSE_UAL_Desc16("192.0.2.9")));
  added->SE_SetProperty(203, CSE_SMValue(int32_t{5201}));
  added->SE_SetProperty(204, CSE_SMValue(CSE_UAL_Desc16("Kitchen")));
  m_listener.Clear();
  ASSERT_EQ(m_session->SE_UpdateTACBox(*added, TAC_UPDATE_ADD, 1), 0);
  EXPECT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{"op5 0xa0009 f1"});
  ASSERT_TRUE(Idle());
  // The new device gets its id, 100, from the service's reply and goes in front of 31.
  EXPECT_EQ(Ids(), (std::vector<int32_t>{100, 31}));
  // The cached reply still lists 31 alone, so keeping it would let the next request hand out a
  // list without the new device.
  EXPECT_FALSE(Exists(kBoxFile));

  // The service holds it too: a fresh list (no cached copy left) has both, with the add's fields.
  m_listener.Clear();
  ASSERT_EQ(m_session->GetTACBoxList(0), 0);
  EXPECT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{"boxes 0xa0000 f1 n2"});
  ASSERT_TRUE(Idle());
  // The service lists the older device first, while the local add had put the new one first. A
  // fresh reply brings its own order.
  EXPECT_EQ(Ids(), (std::vector<int32_t>{31, 100}));
  ISE_SMPropSet* kitchen = At(Boxes(), 1);
  EXPECT_EQ(Prop(kitchen, 206), "w:guest");
  EXPECT_EQ(Prop(kitchen, 207), "w:pw");
  EXPECT_EQ(Prop(kitchen, 202), "w:192.0.2.9");
  EXPECT_EQ(Prop(kitchen, 203), "i:5201");
  EXPECT_EQ(Prop(kitchen, 204), "w:Kitchen");

  // Edit the second device: it moves to the front; with notify 0 nobody is told.
  SE_Ref<ISE_SMPropSet> edited(kitchen);
  edited->SE_SetProperty(204, CSE_SMValue(CSE_UAL_Desc16("Attic")));
  m_listener.Clear();
  ASSERT_EQ(m_session->SE_UpdateTACBox(*dynamic_cast<SE::ISE_TB_BoxProps*>(edited.Get()), TAC_UPDATE_EDIT, 0), 0);
  // With notify 0 there is no listener call to wait for, so idling is the one way to know that the
  // edit has finished.
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Ids(), (std::vector<int32_t>{100, 31}));
  EXPECT_TRUE(m_listener.Calls().empty());
  // Asks the fake service for its own state, to show that the edit reached it and did not just
  // change the local record.
  auto state = Control(R"({"cmd":"account_state"})");
  EXPECT_NE(state.find("Attic"), std::string::npos) << state;

  // Remove it: it leaves the list (found by its id), the service forgets it.
  ASSERT_EQ(m_session->SE_UpdateTACBox(*dynamic_cast<SE::ISE_TB_BoxProps*>(edited.Get()), TAC_UPDATE_REMOVE, 0), 0);
  EXPECT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{"op7 0xa0000 f1"});
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Ids(), std::vector<int32_t>{31});

  // An edit or removal of a record without a device id fails before any request.
  const int since = Last();
  auto kv = SE_TACTest::Json(R"({"displayName":"No id"})");
  auto none = SE_Ref<TACPropset>::Adopt(TACPropset::SE_CreateInstance(SE::BoxPropIdKeyTable, kv.Get(), 6));
  EXPECT_EQ(m_session->SE_UpdateTACBox(*none, TAC_UPDATE_EDIT, 1), SE::SE_TAC_MISSING_PROPERTY);
  EXPECT_EQ(m_session->SE_UpdateTACBox(*none, TAC_UPDATE_REMOVE, 1), SE::SE_TAC_MISSING_PROPERTY);
  EXPECT_EQ(Last(), since);
}

TEST_F(TACDevicesTest, RepliesToTheDeviceList) {
  const std::string one = R"({"membertavraboxes":{"membertavrabox":{"memberTavraBoxId":31,"username":"admin"}}})";
  const std::string two = R"({"membertavraboxes":{"membertavrabox":[{"memberTavraBoxId":41},{"memberTavraBoxId":42}]}})";
  struct Case {
    const char* name;
    bool fileBefore;       // a cached reply (one device) is on disk
    uint8_t cached;        // the cached copy already went to the listener
    int32_t status;
    std::string body;
    std::string call;
    std::vector<int32_t> ids;  // the session's list afterwards (it holds 9 before)
    uint32_t statusByte;
    bool fileAfter;
  };
  // With a 304, cached decides the outcome: if the copy was already handed out, the list stays at
  // 9, otherwise the file is read and its device 31 replaces it. A 404 empties the list and
  // deletes the file. Failures (a missing file, a body that is not JSON, a 500) keep 9 and leave
  // status 3, where the handled replies leave 2.
  const std::vector<Case> cases = {
      {"304, copy handed out", true, 1, 304, "", "op16 304 f0", {9}, 2, true},
      {"304, copy not handed out", true, 0, 304, "", "boxes 0xa0000 f0 n1", {31}, 2, true},
      {"304 without a cached file", false, 0, 304, "", "boxes 0x80000008 f0 n-", {9}, 3, false},
      {"404", true, 0, 404, "", "boxes 0xa0003 f1 n0", {}, 2, false},
      {"404, copy handed out", true, 1, 404, "", "op16 0xa0003 f1 n0", {}, 2, false},
      {"200", true, 0, 200, two, "boxes 0xa0000 f1 n2", {41, 42}, 2, true},
      {"200 not JSON", true, 0, 200, "<html>", "boxes 0x800a0001 f1 n1", {9}, 3, true},
      {"500", true, 0, 500, "", "boxes 0x800a0015 f0 n-", {9}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left. The result is ignored because the file may not exist.
    std::remove(Path(kBoxFile).c_str());
    if (c.fileBefore) WriteCacheFile(kBoxFile, "\"t\"", one);
    // Id 9 appears in neither the cached file (31) nor the 200 reply (41 and 42), so the ids
    // afterwards show where the list came from.
    ASSERT_EQ(ReadReply(R"({"membertavraboxes":{"membertavrabox":{"memberTavraBoxId":9}}})"), SE::SE_TAC_OK);
    m_listener.Clear();
    auto r = Record(SE::TAC_OP_BOX_LIST, c.status, c.body, nullptr, c.cached);
    Handle(r.Get());
    // Compares the whole log, so a second call for the same reply would fail the case.
    EXPECT_EQ(m_listener.Calls(), std::vector<std::string>{c.call});
    EXPECT_EQ(Ids(), c.ids);
    uint32_t status = 0;
    uint8_t flag = 0;
    m_session->SE_GetStatus(SE::TAC_OP_BOX_LIST, status, flag);
    EXPECT_EQ(status, c.statusByte);
    EXPECT_EQ(Exists(kBoxFile), c.fileAfter);
  }
}

TEST_F(TACDevicesTest, AddAndEditReplies) {
  // An id of 0 leaves property 214 unset, as for a device that the service has not numbered yet.
  auto device = [](int32_t id) {
    auto d = SE_Ref<CTBProps>::Adopt(CTBProps::SE_CreateInstance());
    if (id) d->SE_SetProperty(214, CSE_SMValue(id), 1);
    d->SE_SetProperty(204, CSE_SMValue(CSE_UAL_Desc16("Name")));
    return d;
  };
  struct Case {
    const char* name;
    SE::ETACOperationType op;
    int32_t status;
    std::string body;
    uint8_t notify;
    std::vector<std::string> calls;
    std::vector<int32_t> ids;  // 1, 2, 3 before
    bool filePurged;
  };
  // Success changes the list and deletes the cached file, and a 422 leaves both alone. An add
  // whose 201 reply lacks memberTavraBoxId reports an error and adds nothing, yet still deletes
  // the file. A 404 depends on the operation: for a removal the device counts as gone and is taken
  // out, while for an add nothing changes.
  const std::vector<Case> cases = {
      {"add", SE::TAC_OP_ADD_BOX, 201, R"({"memberTavraBoxId":77})", 1, {"op5 0xa0009 f1"}, {77, 1, 2, 3}, true},
      {"add without an id", SE::TAC_OP_ADD_BOX, 201, R"({"id":77})", 1, {"op5 0x80020001 f1"}, {1, 2, 3}, true},
      {"add 422", SE::TAC_OP_ADD_BOX, 422, "", 1, {"op5 0x800a0013 f1"}, {1, 2, 3}, false},
      {"add 404", SE::TAC_OP_ADD_BOX, 404, "", 1, {"op5 0x800a0001 f1"}, {1, 2, 3}, false},
      {"edit the third", SE::TAC_OP_EDIT_BOX, 200, "", 1, {"op6 0xa0000 f1"}, {3, 1, 2}, true},
      {"edit, nobody told", SE::TAC_OP_EDIT_BOX, 200, "", 0, {}, {3, 1, 2}, true},
      {"edit 422", SE::TAC_OP_EDIT_BOX, 422, "", 1, {"op6 0x800a0011 f1"}, {1, 2, 3}, false},
      {"remove the second", SE::TAC_OP_REMOVE_BOX, 204, "", 1, {"op7 0xa0000 f1"}, {1, 3}, true},
      {"remove 404", SE::TAC_OP_REMOVE_BOX, 404, "", 1, {"op7 0xa0003 f1"}, {1, 3}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ReadReply(R"({"membertavraboxes":{"membertavrabox":[{"memberTavraBoxId":1},{"memberTavraBoxId":2},)"
                        R"({"memberTavraBoxId":3}]}})"),
              SE::SE_TAC_OK);
    // The contents do not matter here, as the test checks only whether the file is still there.
    WriteFile(kBoxFile, std::string(4, '\0'));
    m_listener.Clear();
    // The ids match the expected orders: the edit names 3, which moves to the front as {3, 1, 2},
    // and the removal names 2, leaving {1, 3}.
    auto d = device(c.op == SE::TAC_OP_ADD_BOX ? 0 : c.op == SE::TAC_OP_EDIT_BOX ? 3 : 2);
    auto r = Record(c.op, c.status, c.body, d.Get(), 0, c.notify);
    Handle(r.Get());
    EXPECT_EQ(m_listener.Calls(), c.calls);
    EXPECT_EQ(Ids(), c.ids);
    EXPECT_EQ(!Exists(kBoxFile), c.filePurged);
    if (c.op == SE::TAC_OP_EDIT_BOX && c.status == 200) {
      // The seeded entries had no display name, so "Name" can only have come from the edited
      // record.
      EXPECT_EQ(Prop(At(Boxes(), 0), 204), "w:Name");
    }
  }
}

}  // namespace
