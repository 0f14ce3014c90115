// The property cache of a device session on its own. Its side of the session is a small double that hands
// out a lookup record the test fills (a real property set) and the connection configuration bytes the test
// names, and counts what it is asked. Other threads read the cache while one thread updates it as the
// session does (the connect's values, the device record, the last-box record, the capabilities sent).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SM/PropSet.h"
#include "SM/Value.h"
#include "TBIL/CPS/CPSParams.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBPropertyCache.h"
#include "TBIL/Session/ValueText.h"
#include "TBIL/TBILResults.h"
#include "UAL/ByteReader.h"
#include "UAL/Data.h"
#include "UAL/Settings.h"

namespace property_cache_test {

using namespace std::chrono_literals;
using V = CSE_SMValue;

// The session's side: a lookup record (none until the test gives one) and connection configuration bytes.
class PropertyCacheHostDouble final : public ISE_TBPropertyCacheHost {
 public:
  SE_Ref<ISE_SMPropSet> PropsLookupRecord() override {
    std::lock_guard<std::mutex> g(m_lock);
    ++lookupReads;
    return m_lookup;
  }
  uint8_t PropsConnectionConfigByte(const char* name) override {
    std::lock_guard<std::mutex> g(m_lock);
    const auto it = m_bytes.find(name);
    return it == m_bytes.end() ? 0 : it->second;
  }

  void SetLookup(ISE_SMPropSet* lookup) {
    std::lock_guard<std::mutex> g(m_lock);
    m_lookup = SE_Ref<ISE_SMPropSet>(lookup);
  }
  void SetByte(const std::string& name, uint8_t value) {
    std::lock_guard<std::mutex> g(m_lock);
    m_bytes[name] = value;
  }
  uint32_t LookupReads() {
    std::lock_guard<std::mutex> g(m_lock);
    return lookupReads;
  }

 private:
  std::mutex m_lock;
  SE_Ref<ISE_SMPropSet> m_lookup;
  std::map<std::string, uint8_t> m_bytes;
  uint32_t lookupReads = 0;
};

// A new property set holding rows.
SE_Ref<ISE_SMPropSet> Record(const std::vector<std::pair<int32_t, V>>& rows) {
  SE_Ref<ISE_SMPropSet> set = SE_Ref<ISE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  for (const auto& [id, value] : rows) set->SE_SetProperty(id, value);
  return set;
}

SE_Ref<ISE_SMData> Bytes(uint32_t length, uint8_t first) {
  SE_Ref<ISE_SMData> data;
  EXPECT_TRUE(SE::SE_Succeeded(ISE_SMData::SE_SMNewData(data.Out())));
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  EXPECT_TRUE(data->SE_SetData(bytes.data(), length));
  return data;
}

std::string Narrow(const CSE_UAL_Desc16& text) {
  const CSE_UAL_Desc8 n = SE_Narrow(text);
  return n.Data() ? n.Data() : "";
}

// A value as text: "empty", a signed number, "w:" a UTF-16 text, "a:" an 8-bit text, "object", "data".
std::string Shown(const V& v) {
  CSE_UAL_Desc16 w;
  CSE_UAL_Desc8 a;
  switch (v.Type()) {
    case V::SE_TYPE_EMPTY: return "empty";
    case V::SE_TYPE_INT: return std::to_string(static_cast<int32_t>(v));
    case V::SE_TYPE_STRING: return SE_ValueText16(v, w) ? "w:" + Narrow(w) : "?";
    case V::SE_TYPE_ASTRING: return SE_ValueText8(v, a) ? "a:" + std::string(a.Data() ? a.Data() : "") : "?";
    case V::SE_TYPE_OBJECT: return "object";
    case V::SE_TYPE_DATA: return "data";
  }
  return "?";
}

class PropertyCacheTest : public ::testing::Test {
 protected:
  // What a read of id answers: nullopt when the cache has no reader for it, else "result value".
  std::optional<std::string> Read(CSE_TBPropertyCache& cache, int32_t id) {
    V value;
    SE::SE_Result r = 0x12345678;
    if (!cache.TryGet(id, value, r)) {
      EXPECT_EQ(r, 0x12345678) << "a read that is not the cache's set a result";
      EXPECT_EQ(value.Type(), V::SE_TYPE_EMPTY) << "a read that is not the cache's touched the value";
      return std::nullopt;
    }
    return std::string(r == SE::SE_TB_OK ? "ok " : r == SE::SE_TB_FAIL ? "fail " : "other ") + Shown(value);
  }
  std::optional<SE::SE_Result> Write(CSE_TBPropertyCache& cache, int32_t id, const V& value) {
    SE::SE_Result r = 0x12345678;
    if (!cache.TrySet(id, value, r)) {
      EXPECT_EQ(r, 0x12345678) << "a write that is not the cache's set a result";
      return std::nullopt;
    }
    return r;
  }

  PropertyCacheHostDouble m_host;
};

// Each kind of stored value, written and read back: numbers, flags (a flag keeps the low byte), texts of
// either kind (the other kind fails and leaves the text), records, data, the private set, and the values
// that are only written (read through an accessor) or only read.
TEST_F(PropertyCacheTest, WritesAndReadsEachKindOfValue) {
  using Peek = std::string (*)(CSE_TBPropertyCache&);
  SE_Ref<ISE_SMPropSet> record = Record({{206, V(CSE_UAL_Desc16("rec"))}});
  SE_Ref<ISE_SMData> data = Bytes(16, 1);
  struct Case {
    const char* what;
    int32_t id;
    V value;
    std::optional<SE::SE_Result> set;  // nullopt: the cache has no writer
    std::optional<std::string> read;   // nullopt: the cache has no reader
    Peek peek;                         // what an accessor shows after the write, or null
  };
  const Case cases[] = {
      {"port", 203, V(8080u), SE::SE_TB_OK, "ok 8080", [](CSE_TBPropertyCache& c) { return std::to_string(c.Port()); }},
      {"port, a text", 203, V(CSE_UAL_Desc16("80")), SE::SE_TB_FAIL, "ok 0", nullptr},
      {"address", 202, V(CSE_UAL_Desc16("192.168.1.20")), SE::SE_TB_OK, "ok w:192.168.1.20",
       [](CSE_TBPropertyCache& c) { return Narrow(c.Address()); }},
      {"address, a number", 202, V(7u), SE::SE_TB_FAIL, "ok w:", nullptr},
      {"name", 204, V(CSE_UAL_Desc16("Den")), SE::SE_TB_OK, "ok w:Den", nullptr},
      {"name, the 8-bit kind", 204, V(CSE_UAL_Desc8("Den")), SE::SE_TB_FAIL, "ok w:", nullptr},
      {"user", 206, V(CSE_UAL_Desc16("ann")), SE::SE_TB_OK, "ok w:ann", nullptr},
      {"password", 207, V(CSE_UAL_Desc16("pw")), SE::SE_TB_OK, "ok w:pw", nullptr},
      {"client device type", 5513, V(CSE_UAL_Desc16("phone")), SE::SE_TB_OK, "ok w:phone", nullptr},
      {"network word", 5510, V(CSE_UAL_Desc8("wifi")), SE::SE_TB_OK, "ok a:wifi",
       [](CSE_TBPropertyCache& c) { return std::string(c.NetworkWord().Data()); }},
      {"network word, the UTF-16 kind", 5510, V(CSE_UAL_Desc16("wifi")), SE::SE_TB_FAIL, "ok a:", nullptr},
      {"client session id", 295, V(CSE_UAL_Desc8("abc")), SE::SE_TB_OK, "ok a:abc", nullptr},
      {"client session id, empty: nothing read", 295, V(CSE_UAL_Desc8("")), SE::SE_TB_OK, "ok empty", nullptr},
      {"by finder id", 205, V(0x101u), SE::SE_TB_OK, "ok 1",
       [](CSE_TBPropertyCache& c) { return std::to_string(c.IsConnectingByFinderId()); }},
      {"213", 213, V(0u), SE::SE_TB_OK, "ok 0", [](CSE_TBPropertyCache& c) { return std::to_string(c.Prop213()); }},
      {"229", 229, V(0x101u), SE::SE_TB_OK, "ok 1", [](CSE_TBPropertyCache& c) { return std::to_string(c.Prop229()); }},
      {"229, a text", 229, V(CSE_UAL_Desc8("1")), SE::SE_TB_FAIL, "ok 0", nullptr},
      {"243", 243, V(77u), SE::SE_TB_OK, "ok 77", nullptr},
      {"stream-mode request", 2005, V(1u), SE::SE_TB_OK, "ok 1",
       [](CSE_TBPropertyCache& c) { return std::to_string(c.StreamModeRequest()); }},
      {"quality", 5515, V(-3), SE::SE_TB_OK, "ok -3", nullptr},
      {"quality, a text", 5515, V(CSE_UAL_Desc8("3")), SE::SE_TB_FAIL, "ok 0", nullptr},
      {"private", 5519, V(9u), SE::SE_TB_OK, "ok 9", nullptr},
      {"private, a text", 5524, V(CSE_UAL_Desc8("x")), SE::SE_TB_OK, "ok a:x", nullptr},
      {"device record", 251, V(static_cast<ISE_BaseEx*>(record.Get())), SE::SE_TB_OK, "ok object",
       [](CSE_TBPropertyCache& c) { return std::string(c.DeviceRecord() ? "record" : "none"); }},
      {"device record, a number", 251, V(3u), SE::SE_TB_FAIL, "ok empty", nullptr},
      {"device record, no property set", 251, V(static_cast<ISE_BaseEx*>(data.Get())), SE::SE_TB_FAIL, "ok empty",
       nullptr},
      {"device record, none", 251, V(), SE::SE_TB_OK, "ok empty", nullptr},
      {"product (read from the configuration)", 200, V(99u), SE::SE_TB_OK, std::nullopt,
       [](CSE_TBPropertyCache& c) { return std::to_string(c.ProductCode()); }},
      {"finder id (a copy)", 201, V(data.Get()), SE::SE_TB_OK, std::nullopt,
       [](CSE_TBPropertyCache& c) { return std::string(c.FinderId() ? "copied" : "none"); }},
      {"finder id, a number", 201, V(3u), SE::SE_TB_FAIL, std::nullopt,
       [](CSE_TBPropertyCache& c) { return std::string(c.FinderId() ? "copied" : "none"); }},
      {"user list", 503, V(1u), SE::SE_TB_OK, std::nullopt, nullptr},
      {"user modes", 504, V(CSE_UAL_Desc16("m")), SE::SE_TB_OK, std::nullopt, nullptr},
      {"MTW", 526, V(0x102u), SE::SE_TB_OK, std::nullopt,
       [](CSE_TBPropertyCache& c) { return std::to_string(c.Mtw()); }},
      {"relay live switch", 2024, V(0u), SE::SE_TB_OK, std::nullopt,
       [](CSE_TBPropertyCache& c) { return std::to_string(c.RelayLiveSwitch()); }},
      {"forced live resolution", 2025, V(12u), SE::SE_TB_OK, std::nullopt, nullptr},
      {"local (read only)", 208, V(1u), std::nullopt, "ok 0", nullptr},
      {"actual stream mode (read only)", 2007, V(1u), std::nullopt, "ok 0",
       [](CSE_TBPropertyCache& c) { return std::to_string(c.ActualStreamMode()); }},
  };
  const std::map<std::string, std::string> peeked = {
      {"port", "8080"},  {"address", "192.168.1.20"}, {"network word", "wifi"}, {"by finder id", "1"},
      {"213", "0"},      {"229", "1"},                {"stream-mode request", "1"},
      {"device record", "record"}, {"product (read from the configuration)", "99"},
      {"finder id (a copy)", "copied"}, {"finder id, a number", "none"}, {"MTW", "2"},
      {"relay live switch", "0"}, {"actual stream mode (read only)", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSE_TBPropertyCache cache(m_host);
    ASSERT_TRUE(cache.SE_IsMade());
    EXPECT_EQ(Write(cache, c.id, c.value), c.set);
    EXPECT_EQ(Read(cache, c.id), c.read);
    if (c.peek) EXPECT_EQ(c.peek(cache), peeked.at(c.what));
  }
  // The finder id is a copy: the caller's data may change after the write.
  CSE_TBPropertyCache cache(m_host);
  ASSERT_EQ(Write(cache, 201, V(data.Get())), SE::SE_TB_OK);
  data->SE_Data()[0] = 0xEE;
  ASSERT_TRUE(cache.FinderId());
  EXPECT_EQ(cache.FinderId()->SE_Data()[0], 1);
  EXPECT_NE(cache.FinderId().Get(), data.Get());
}

// What a new cache answers before anything is written.
TEST_F(PropertyCacheTest, StartsWithTheDefaults) {
  CSE_TBPropertyCache cache(m_host);
  const CSE_UAL_Desc8 password = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::DevicePassword);
  const std::pair<int32_t, std::string> reads[] = {
      {202, "ok w:"},  {203, "ok 0"}, {204, "ok w:"}, {205, "ok 0"}, {206, "ok w:admin"},
      {207, "ok w:" + std::string(password.Data() ? password.Data() : "")},
      {208, "ok 0"},   {213, "ok 1"}, {229, "ok 0"}, {240, "ok 0"}, {241, "ok 0"}, {243, "ok 0"},
      {251, "ok empty"}, {295, "ok empty"}, {2005, "ok 0"}, {2007, "ok 0"}, {5510, "ok a:"}, {5513, "ok w:"},
      {5515, "ok 0"},  {5519, "fail empty"}, {5524, "fail empty"},
      // The lookup rows without a lookup record.
      {121, "fail empty"}, {122, "fail empty"}, {337, "fail empty"}, {338, "fail empty"},
  };
  for (const auto& [id, expected] : reads) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Read(cache, id), expected);
  }
  EXPECT_EQ(cache.RelayLiveSwitch(), 1);
  EXPECT_EQ(cache.ProductCode(), 0u);
  EXPECT_FALSE(cache.FinderId());
  const _tsLastBoxProp_ box = cache.LastBox();
  EXPECT_EQ(box.m_product + box.m_version + box.m_build + box.m_status, 0u);
}

// Ids that are not the cache's (the session's own rows, the configuration's, none at all) are left to the
// caller: no result is set, the value is not touched, the host is not asked.
TEST_F(PropertyCacheTest, LeavesIdsThatAreNotItsOwn) {
  CSE_TBPropertyCache cache(m_host);
  m_host.SetLookup(Record({{250, V(1u)}, {9999, V(1u)}}).Get());
  const int32_t ids[] = {-1, 0, 120, 123, 199, 209, 226, 227, 228, 230, 231, 250, 252, 253, 254, 256, 264,
                         265, 294, 296, 339, 502, 2006, 2022, 5504, 5509, 5512, 5518, 5525, 9999, INT32_MAX};
  for (int32_t id : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Read(cache, id), std::nullopt);
    EXPECT_EQ(Write(cache, id, V(1u)), std::nullopt);
  }
  EXPECT_EQ(m_host.LookupReads(), 0u);
}

// The pipelining option is stored only where the connection configuration enables it; 241 keeps only the
// bits of its configuration byte. A device record written passes its own options on the same way.
TEST_F(PropertyCacheTest, GatesTheConnectOptionsByTheConfiguration) {
  struct Case {
    const char* what;
    uint8_t bolt;     // "bolt-enabled"
    uint8_t request;  // "req-http-response"
    uint32_t value;
    std::string pipelined;  // 240 read back
    std::string p241;       // 241 read back
  };
  const Case cases[] = {
      {"neither enabled", 0, 0, 1, "ok 0", "ok 0"},
      {"bolt 1", 1, 0, 7, "ok 7", "ok 0"},
      {"bolt 2 is not 1", 2, 0, 7, "ok 0", "ok 0"},
      {"request byte 1", 0, 1, 3, "ok 0", "ok 1"},
      {"request byte 0xFF", 0, 0xFF, 0x1A5, "ok 0", "ok 165"},  // the low byte of the value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_host.SetByte("bolt-enabled", c.bolt);
    m_host.SetByte("req-http-response", c.request);
    CSE_TBPropertyCache direct(m_host);
    EXPECT_EQ(Write(direct, 240, V(c.value)), SE::SE_TB_OK);
    EXPECT_EQ(Write(direct, 241, V(c.value)), SE::SE_TB_OK);
    EXPECT_EQ(Read(direct, 240), c.pipelined);
    EXPECT_EQ(Read(direct, 241), c.p241);
    EXPECT_EQ(direct.Pipelined(), static_cast<uint32_t>(std::stoul(c.pipelined.substr(3))));

    CSE_TBPropertyCache byRecord(m_host);
    SE_Ref<ISE_SMPropSet> record = Record({{240, V(c.value)}, {241, V(c.value)}});
    EXPECT_EQ(Write(byRecord, 251, V(static_cast<ISE_BaseEx*>(record.Get()))), SE::SE_TB_OK);
    EXPECT_EQ(Read(byRecord, 240), c.pipelined);
    EXPECT_EQ(Read(byRecord, 241), c.p241);
  }
  // Options of the wrong kind fail; a record without them leaves the stored ones.
  CSE_TBPropertyCache cache(m_host);
  m_host.SetByte("bolt-enabled", 1);
  EXPECT_EQ(Write(cache, 240, V(CSE_UAL_Desc8("1"))), SE::SE_TB_FAIL);
  EXPECT_EQ(Write(cache, 241, V(CSE_UAL_Desc8("1"))), SE::SE_TB_FAIL);
  EXPECT_EQ(Write(cache, 240, V(5u)), SE::SE_TB_OK);
  SE_Ref<ISE_SMPropSet> bare = Record({});
  EXPECT_EQ(Write(cache, 251, V(static_cast<ISE_BaseEx*>(bare.Get()))), SE::SE_TB_OK);
  EXPECT_EQ(Read(cache, 240), "ok 5");
}

// Connecting by finder id, the address and port are the lookup record's (none without one); otherwise the
// cached ones. The lookup rows read the record at any time, 121 and 122 its address 337.
TEST_F(PropertyCacheTest, ReadsThroughTheLookupRecord) {
  SE_Ref<ISE_SMPropSet> lookup = Record({{202, V(CSE_UAL_Desc16("10.1.2.3"))}, {203, V(5555u)},
                                         {337, V(CSE_UAL_Desc8("relay.invalid"))}, {338, V(CSE_UAL_Desc8("t"))}});
  struct Case {
    const char* what;
    bool byFinderId;
    bool withLookup;
    std::string address, port, lookup121, lookup338;
  };
  const Case cases[] = {
      {"direct, no lookup", false, false, "ok w:192.168.1.9", "ok 80", "fail empty", "fail empty"},
      {"direct, a lookup", false, true, "ok w:192.168.1.9", "ok 80", "ok a:relay.invalid", "ok a:t"},
      {"by finder id, no lookup", true, false, "fail empty", "fail empty", "fail empty", "fail empty"},
      {"by finder id, a lookup", true, true, "ok w:10.1.2.3", "ok 5555", "ok a:relay.invalid", "ok a:t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_host.SetLookup(c.withLookup ? lookup.Get() : nullptr);
    CSE_TBPropertyCache cache(m_host);
    ASSERT_EQ(Write(cache, 202, V(CSE_UAL_Desc16("192.168.1.9"))), SE::SE_TB_OK);
    ASSERT_EQ(Write(cache, 203, V(80u)), SE::SE_TB_OK);
    ASSERT_EQ(Write(cache, 205, V(c.byFinderId ? 1u : 0u)), SE::SE_TB_OK);
    EXPECT_EQ(Read(cache, 202), c.address);
    EXPECT_EQ(Read(cache, 203), c.port);
    EXPECT_EQ(Read(cache, 121), c.lookup121);
    EXPECT_EQ(Read(cache, 122), c.lookup121);
    EXPECT_EQ(Read(cache, 337), c.lookup121);
    EXPECT_EQ(Read(cache, 338), c.lookup338);
    // The stored address stays as written: reading through the record does not replace it.
    EXPECT_EQ(Narrow(cache.Address()), "192.168.1.9");
  }
}

// Whether the device is local: by finder id the lookup record's address decides (and it and the port become
// the cached ones); else a device record makes it local; else the cached address decides.
TEST_F(PropertyCacheTest, DecidesWhetherTheDeviceIsLocal) {
  struct Case {
    const char* what;
    const char* address;        // the cached address
    bool record;                // a device record is kept
    bool byFinderId;
    const char* lookupAddress;  // null: no lookup record
    uint8_t local;
    std::string cachedAfter;    // the cached address after the decision
    uint32_t portAfter;
  };
  const Case cases[] = {
      {"no address", "", false, false, nullptr, 0, "", 80},
      {"a private address", "192.168.0.7", false, false, nullptr, 1, "192.168.0.7", 80},
      {"loopback is not private", "127.0.0.1", false, false, nullptr, 0, "127.0.0.1", 80},
      {"a public address", "11.0.0.1", false, false, nullptr, 0, "11.0.0.1", 80},
      {"a device record", "11.0.0.1", true, false, nullptr, 1, "11.0.0.1", 80},
      {"by finder id, no lookup", "192.168.0.7", false, true, nullptr, 0, "192.168.0.7", 80},
      {"by finder id, private", "11.0.0.1", false, true, "10.0.0.5", 1, "10.0.0.5", 6000},
      {"by finder id, public", "192.168.0.7", true, true, "11.2.3.4", 0, "11.2.3.4", 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SE_Ref<ISE_SMPropSet> lookup;
    if (c.lookupAddress) lookup = Record({{202, V(CSE_UAL_Desc16(c.lookupAddress))}, {203, V(6000u)}});
    m_host.SetLookup(lookup.Get());
    CSE_TBPropertyCache cache(m_host);
    ASSERT_EQ(Write(cache, 202, V(CSE_UAL_Desc16(c.address))), SE::SE_TB_OK);
    ASSERT_EQ(Write(cache, 203, V(80u)), SE::SE_TB_OK);
    SE_Ref<ISE_SMPropSet> record = Record({});
    if (c.record) ASSERT_EQ(Write(cache, 251, V(static_cast<ISE_BaseEx*>(record.Get()))), SE::SE_TB_OK);
    ASSERT_EQ(Write(cache, 205, V(c.byFinderId ? 1u : 0u)), SE::SE_TB_OK);
    EXPECT_EQ(cache.IsLocal(), c.local);
    EXPECT_EQ(Read(cache, 208), "ok " + std::to_string(c.local));
    EXPECT_EQ(Narrow(cache.Address()), c.cachedAfter);
    EXPECT_EQ(cache.Port(), c.portAfter);
  }
}

// The connect's parameters from the cached values: a direct connect takes the address and port; a LAN
// connect (a device record) also the UDP port and marks the last-box record; a WAN connect (by finder id)
// clears the cached address and sends none. The finder id goes along when it has its 16 bytes.
TEST_F(PropertyCacheTest, FillsTheConnectsParameters) {
  struct Case {
    const char* what;
    bool record;
    bool byFinderId;
    uint32_t finderIdLength;
    uint32_t flags;
    std::string address;  // in the parameters
    uint16_t port;
    int16_t udp;
    uint32_t status;          // the last-box status after
    std::string cachedAfter;  // the cached address after
  };
  const Case cases[] = {
      {"direct", false, false, 0, SE_CPSFlag::Direct, "192.168.1.9", 80, 0, 0, "192.168.1.9"},
      {"direct, a finder id", false, false, 16, SE_CPSFlag::Direct, "192.168.1.9", 80, 0, 0, "192.168.1.9"},
      {"LAN", true, false, 0, SE_CPSFlag::Lan, "192.168.1.9", 80, 4000, 1, "192.168.1.9"},
      {"WAN", false, true, 16, SE_CPSFlag::Wan, "", 0, 0, 0, ""},
      {"WAN over a record", true, true, 17, SE_CPSFlag::Wan, "", 0, 0, 0, ""},
      {"WAN, a short finder id", false, true, 15, SE_CPSFlag::Wan, "", 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSE_TBPropertyCache cache(m_host);
    const uint32_t udp = 4000;
    cache.StoreRecordAddress(CSE_UAL_Desc16("192.168.1.9"), 80, &udp, CSE_UAL_Desc16("u"), CSE_UAL_Desc16("p"));
    SE_Ref<ISE_SMPropSet> record = Record({});
    if (c.record) ASSERT_EQ(Write(cache, 251, V(static_cast<ISE_BaseEx*>(record.Get()))), SE::SE_TB_OK);
    if (c.finderIdLength) ASSERT_EQ(Write(cache, 201, V(Bytes(c.finderIdLength, 0x40).Get())), SE::SE_TB_OK);
    ASSERT_EQ(Write(cache, 205, V(c.byFinderId ? 1u : 0u)), SE::SE_TB_OK);
    ASSERT_EQ(Write(cache, 503, V(1u)), SE::SE_TB_OK);
    ASSERT_EQ(Write(cache, 504, V(CSE_UAL_Desc16("modes"))), SE::SE_TB_OK);
    ASSERT_EQ(Write(cache, 5510, V(CSE_UAL_Desc8("word"))), SE::SE_TB_OK);

    _tsCPSConnParams params;
    SE_Ref<ISE_SMPropSet> answered = cache.FillConnParams(params);
    EXPECT_EQ(answered.Get(), c.record ? record.Get() : nullptr);
    EXPECT_EQ(params.m_flags, c.flags);
    EXPECT_EQ(Narrow(params.m_deviceAddress), c.address);
    EXPECT_EQ(params.m_devicePort, c.port);
    EXPECT_EQ(params.m_deviceUdpPort, c.udp);
    EXPECT_EQ(params.m_userList, 1);
    EXPECT_EQ(Narrow(params.m_userModes), "modes");
    EXPECT_EQ(std::string(params.m_extra.Data() ? params.m_extra.Data() : ""), "word");
    EXPECT_EQ(params.m_finderIdLength, c.finderIdLength >= 16 ? 16u : 0u);
    if (c.finderIdLength >= 16) EXPECT_EQ(params.m_finderId[15], 0x40 + 15);
    EXPECT_EQ(cache.LastBox().m_status, c.status);
    EXPECT_EQ(Narrow(cache.Address()), c.cachedAfter);
  }
}

// The record's address, ports and credentials, and the credentials read back as one pair.
TEST_F(PropertyCacheTest, TakesTheRecordsAddressAndCredentials) {
  CSE_TBPropertyCache cache(m_host);
  ASSERT_EQ(Write(cache, 251, V(static_cast<ISE_BaseEx*>(Record({}).Get()))), SE::SE_TB_OK);
  cache.StoreRecordAddress(CSE_UAL_Desc16("10.0.0.2"), 81, nullptr, CSE_UAL_Desc16("ann"), CSE_UAL_Desc16("pw"));
  _tsCPSConnParams params;
  cache.FillConnParams(params);
  EXPECT_EQ(params.m_deviceUdpPort, 0) << "no UDP port named: none kept";
  const uint32_t udp = 7;
  cache.StoreRecordAddress(CSE_UAL_Desc16("10.0.0.3"), 82, &udp, CSE_UAL_Desc16("bob"), CSE_UAL_Desc16("pw2"));
  cache.StoreRecordAddress(CSE_UAL_Desc16("10.0.0.4"), 83, nullptr, CSE_UAL_Desc16("cy"), CSE_UAL_Desc16("pw3"));
  _tsCPSConnParams again;
  cache.FillConnParams(again);
  EXPECT_EQ(again.m_deviceUdpPort, 7) << "a record without a UDP port keeps the last one";
  EXPECT_EQ(Narrow(again.m_deviceAddress), "10.0.0.4");
  EXPECT_EQ(again.m_devicePort, 83);
  CSE_UAL_Desc16 user, password;
  cache.Credentials(user, password);
  EXPECT_EQ(Narrow(user), "cy");
  EXPECT_EQ(Narrow(password), "pw3");
  EXPECT_EQ(Read(cache, 206), "ok w:cy");
}

// The last-box record is replaced or cleared with its status kept; the status is set on its own.
TEST_F(PropertyCacheTest, KeepsTheLastBoxStatusAcrossReplacements) {
  CSE_TBPropertyCache cache(m_host);
  cache.SetLastBoxStatus(5);
  _tsLastBoxProp_ box;
  box.m_product = 16;
  box.m_version = 0x20001;
  box.m_build = 9;
  box.m_time[0] = 2026;
  box.m_status = 77;  // not taken
  cache.StoreLastBox(box);
  _tsLastBoxProp_ read = cache.LastBox();
  EXPECT_EQ(read.m_product, 16u);
  EXPECT_EQ(read.m_version, 0x20001u);
  EXPECT_EQ(read.m_build, 9u);
  EXPECT_EQ(read.m_time[0], 2026u);
  EXPECT_EQ(read.m_status, 5u);
  cache.ClearLastBox();
  read = cache.LastBox();
  EXPECT_EQ(read.m_product + read.m_version + read.m_build + read.m_time[0], 0u);
  EXPECT_EQ(read.m_status, 5u);
  cache.SetLastBoxStatus(0);
  EXPECT_EQ(cache.LastBox().m_status, 0u);
}

// The last-box record of a failed open: the product code, or the lookup record's product (hexadecimal
// digits), its version "major.minor.build" and its time; the status is kept.
TEST_F(PropertyCacheTest, FillsTheLastBoxFromTheLookupRecord) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, V>> lookup;  // none: no lookup record
    bool withLookup;
    uint32_t product, version, build, year, month, day, second;
  };
  const Case cases[] = {
      {"no lookup: the product code", {}, false, 16, 0, 0, 0, 0, 0, 0},
      {"an empty lookup: the product code", {}, true, 16, 0, 0, 0, 0, 0, 0},
      {"product in hexadecimal", {{200, V(CSE_UAL_Desc16("1A"))}}, true, 26, 0, 0, 0, 0, 0, 0},
      {"product as an 8-bit text: not read", {{200, V(CSE_UAL_Desc8("1A"))}}, true, 16, 0, 0, 0, 0, 0, 0},
      {"version and build", {{301, V(CSE_UAL_Desc16("2.5.1234"))}}, true, 16, 0x20005, 1234, 0, 0, 0, 0},
      {"version without build", {{301, V(CSE_UAL_Desc16("3"))}}, true, 16, 0x30000, 0, 0, 0, 0, 0},
      {"a time", {{338, V(CSE_UAL_Desc16("Sun, 06 Nov 1994 08:49:37 GMT"))}}, true, 16, 0, 0, 1994, 11, 6, 37},
      {"a garbled time: none", {{338, V(CSE_UAL_Desc16("yesterday"))}}, true, 16, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SE_Ref<ISE_SMPropSet> lookup;
    if (c.withLookup) lookup = Record(c.lookup);
    m_host.SetLookup(lookup.Get());
    CSE_TBPropertyCache cache(m_host);
    ASSERT_EQ(Write(cache, 200, V(16u)), SE::SE_TB_OK);
    cache.SetLastBoxStatus(1);
    cache.StoreLastBoxFromLookup();
    const _tsLastBoxProp_ box = cache.LastBox();
    EXPECT_EQ(box.m_product, c.product);
    EXPECT_EQ(box.m_version, c.version);
    EXPECT_EQ(box.m_build, c.build);
    EXPECT_EQ(box.m_time[0], c.year);
    EXPECT_EQ(box.m_time[1], c.month);
    EXPECT_EQ(box.m_time[2], c.day);
    EXPECT_EQ(box.m_time[5], c.second);
    EXPECT_EQ(box.m_status, 1u);
  }
}

// The capabilities to send are compared with the last ones sent: a change is reported once (its field's bit,
// the whole message handed out), the same capabilities again report nothing and hand out nothing, and after
// the cache forgets what was sent every field that is not 0 is reported again.
TEST_F(PropertyCacheTest, ReportsEachChangeOfTheCapabilitiesOnce) {
  using Caps = CSE_TBPropertyCache::SClientCaps;
  CSE_TBPropertyCache cache(m_host);
  const Caps first{20, 500, 8, 32, 1, 15, false};
  struct Step {
    const char* what;
    Caps caps;
    bool forget;  // the cache forgets what was sent first
    uint32_t mask;
  };
  Caps video = first;
  video.videoMax = 900;
  Caps frames = video;
  frames.frameRate = 0x10F;  // only the low byte is sent: 15 again
  Caps word = video;
  word.word16 = true;
  Caps all{1, 2, 3, 4, 5, 6, false};  // the word back to its 8-bit form
  const Step steps[] = {
      {"first", first, false, 0x1CF},
      {"the same", first, false, 0},
      {"video max", video, false, 0x1},
      {"the same again", video, false, 0},
      {"a frame rate whose low byte is the same", frames, false, 0},
      {"the 16-bit word", word, false, 0x100},
      {"every field", all, false, 0x1CF},
      {"forgotten, nothing zero", all, true, 0x1CF},
      {"forgotten, all zero but the word", Caps{0, 0, 0, 0, 0, 0, false}, true, 0x100},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.forget) cache.ForgetClientCaps();
    uint8_t message[CSE_TBPropertyCache::kClientCapsMessage];
    std::memset(message, 0xA5, sizeof message);
    EXPECT_EQ(cache.DiffClientCaps(s.caps, message), s.mask);
    if (s.mask == 0) {
      EXPECT_EQ(message[0], 0xA5) << "a message was handed out without a change";
      continue;
    }
    _tsSMTL_MsgHeader h;
    ASSERT_TRUE(SE_ReadMsgHeader(message, sizeof message, h));
    EXPECT_EQ(h.type, static_cast<uint32_t>(SC_CLIENT_CAPS_SET_TB));
    EXPECT_EQ(h.PayloadLength(), CSE_TBPropertyCache::kClientCapsPayload);
    const uint8_t* p = message + 32;
    namespace F = SE_TBCapsField;
    EXPECT_EQ(SE_LoadLE32(p + F::Mask), s.mask);
    EXPECT_EQ(SE_LoadLE16(p + F::VideoMin), s.caps.videoMin);
    EXPECT_EQ(SE_LoadLE16(p + F::VideoMax), s.caps.videoMax);
    EXPECT_EQ(SE_LoadLE16(p + F::AudioMin), s.caps.audioMin);
    EXPECT_EQ(SE_LoadLE16(p + F::AudioMax), s.caps.audioMax);
    EXPECT_EQ(p[F::FrameRateMin], static_cast<uint8_t>(s.caps.frameRateMin));
    EXPECT_EQ(p[F::FrameRate], static_cast<uint8_t>(s.caps.frameRate));
    EXPECT_EQ(SE_LoadLE32(p + F::Word16), s.caps.word16 ? 0x01BD0000u : 0x00BD0000u);
  }
}

// Readers on other threads read the stored values while one thread updates them as the session does, with
// a second thread sending capabilities of its own: every read is one write's whole (a user with its own
// password, a last-box record with its own fields, a message with the capabilities its caller passed), and
// the lookup record the writer swaps in is what the by-finder-id reads see, or the one before it.
TEST_F(PropertyCacheTest, ReadersSeeWholeValuesWhileTheSessionUpdates) {
  CSE_TBPropertyCache cache(m_host);
  constexpr int kReaders = 3;
  constexpr uint32_t kUpdates = 400;
  std::atomic<bool> stop{false};
  std::atomic<int> readersThatRead{0};
  std::atomic<uint32_t> torn{0};
  std::vector<std::thread> threads;
  const auto end = std::chrono::steady_clock::now() + 60s;
  for (int t = 0; t < kReaders; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200000 && !stop.load() && std::chrono::steady_clock::now() < end; ++i) {
        CSE_UAL_Desc16 user, password;
        cache.Credentials(user, password);
        const std::string u = Narrow(user), p = Narrow(password);
        if (u != "admin" && (u.size() < 2 || "p" + u.substr(1) != p)) torn.fetch_add(1);
        const _tsLastBoxProp_ box = cache.LastBox();
        if (box.m_product != box.m_version || box.m_product != box.m_build) torn.fetch_add(1);
        for (int32_t id : {202, 203, 204, 206, 207, 208, 251, 295, 5510, 5519}) {
          V v;
          SE::SE_Result r = 0;
          if (!cache.TryGet(id, v, r)) torn.fetch_add(1);
        }
        (void)cache.IsLocal();  // by finder id it writes the lookup's address and port
        (void)cache.DeviceRecord();
        (void)cache.FinderId();
        (void)cache.NetworkWord();
        if (i == 0) readersThatRead.fetch_add(1);
      }
    });
  // A second sender of capabilities: each message it gets holds exactly what it passed.
  threads.emplace_back([&] {
    for (uint32_t i = 0; i < 200000 && !stop.load() && std::chrono::steady_clock::now() < end; ++i) {
      const CSE_TBPropertyCache::SClientCaps caps{i & 0xFF, 600, 8, 32, 1, 20, (i & 1) != 0};
      uint8_t message[CSE_TBPropertyCache::kClientCapsMessage];
      if (cache.DiffClientCaps(caps, message) == 0) continue;
      const uint8_t* p = message + 32;
      if (SE_LoadLE16(p + SE_TBCapsField::VideoMin) != caps.videoMin ||
          SE_LoadLE16(p + SE_TBCapsField::VideoMax) != 600 || p[SE_TBCapsField::FrameRate] != 20)
        torn.fetch_add(1);
    }
  });
  // The session's thread.
  for (uint32_t i = 0; i < kUpdates || (readersThatRead.load() < kReaders && i < 100 * kUpdates &&
                                        std::chrono::steady_clock::now() < end);
       ++i) {
    const std::string n = std::to_string(i);
    const uint32_t udp = i;
    cache.StoreRecordAddress(CSE_UAL_Desc16(("192.168.0." + std::to_string(i % 250)).c_str()), i, &udp,
                             CSE_UAL_Desc16(("u" + n).c_str()), CSE_UAL_Desc16(("p" + n).c_str()));
    _tsLastBoxProp_ box;
    box.m_product = box.m_version = box.m_build = i;
    cache.StoreLastBox(box);
    cache.SetLastBoxStatus(i);
    SE::SE_Result r = 0;
    SE_Ref<ISE_SMPropSet> record = Record({{240, V(i)}});
    cache.TrySet(251, i % 3 == 0 ? V() : V(static_cast<ISE_BaseEx*>(record.Get())), r);
    cache.TrySet(205, V(i & 1), r);
    cache.TrySet(5510, V(CSE_UAL_Desc8(("w" + n).c_str())), r);
    cache.TrySet(295, V(CSE_UAL_Desc8(("s" + n).c_str())), r);
    cache.TrySet(5519, V(i), r);
    cache.TrySet(201, V(Bytes(16, static_cast<uint8_t>(i)).Get()), r);
    m_host.SetLookup(Record({{202, V(CSE_UAL_Desc16(i & 2 ? "10.0.0.1" : "11.0.0.1"))}, {203, V(i)}}).Get());
    _tsCPSConnParams params;
    cache.FillConnParams(params);
    if (i % 50 == 0) cache.ForgetClientCaps();
  }
  EXPECT_EQ(readersThatRead.load(), kReaders) << "a reader never ran while the session updated";
  stop.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0u);
}

}  // namespace property_cache_test
