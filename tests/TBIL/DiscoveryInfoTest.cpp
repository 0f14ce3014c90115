// Reading discovery answers: the two forms by length, the field mask, the identity block, the flags and
// option bits, and the record's read-only property set.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/SMResults.h"
#include "NAL/NetAddress.h"
#include "RequestTestSupport.h"
#include "TBIL/Discovery/DiscoveryInfo.h"

namespace SE_TBILTest {
namespace {

namespace D = SE_DiscoveryProp;
using Bytes = std::vector<uint8_t>;

// Writes low byte first: port 5001 (0x1389) becomes 0x89 at `at` and 0x13 after it. Nothing checks
// the bounds, so the buffer must already reach at + 1.
void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Same byte order as Put16, over four bytes; the buffer must already reach at + 3.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An identity block at offset at: product word, finder id bytes 0x10..0x1f, name as UTF-16 units.
void Identity(Bytes& b, size_t at, int32_t product, const std::u16string& name) {
  // A negative product leaves these four bytes as the builder cleared them, so the block has no
  // product mark. Otherwise the mark 0x2 is followed by the number high byte first, unlike the
  // other fields: 0x123456 gives 02 12 34 56.
  if (product >= 0) {
    b[at] = 0x2;
    b[at + 1] = static_cast<uint8_t>(product >> 16);
    b[at + 2] = static_cast<uint8_t>(product >> 8);
    b[at + 3] = static_cast<uint8_t>(product);
  }
  for (int i = 0; i < 16; ++i) b[at + 4 + i] = static_cast<uint8_t>(0x10 + i);
  // The name field holds 32 units (64 bytes), so the block spans 84 bytes and ends right where the
  // ports start: 36 + 84 = 120 in the old form, 48 + 84 = 132 in the new. No terminator is
  // written; a shorter name ends at the zeros already there.
  for (size_t i = 0; i < name.size() && i < 32; ++i) Put16(b, at + 20 + 2 * i, name[i]);
}

Bytes Old(uint32_t flags, int32_t product, const std::u16string& name, uint16_t port, uint16_t port2) {
  Bytes b(124, 0xEE);  // the header is not read: fill it with noise
  // Clears bytes 32 to 123, because Identity skips an absent product and the unused tail of the
  // name; noise left there would be read as content.
  std::memset(b.data() + 32, 0, 92);
  Put32(b, 32, flags);
  Identity(b, 36, product, name);
  Put16(b, 120, port);
  Put16(b, 122, port2);
  return b;
}

// The size must be at least 138, since the last field is written at 136 and 137. Bytes beyond the
// fields stay zero.
Bytes New(uint32_t mask, uint32_t validity, uint8_t options, uint32_t flags, int32_t product,
          const std::u16string& name, uint16_t port, uint16_t port2, uint16_t c2p2, size_t size = 144) {
  Bytes b(size, 0);
  std::memset(b.data(), 0xEE, 32);
  Put32(b, 32, mask);
  Put32(b, 36, validity);
  b[40] = options;
  std::memset(b.data() + 41, 0xAB, 3);  // not read
  Put32(b, 44, flags);
  Identity(b, 48, product, name);
  Put16(b, 132, port);
  Put16(b, 134, port2);
  Put16(b, 136, c2p2);
  return b;
}

// The first address is the local one, the second the device's. A refused datagram gives an empty
// reference, so callers test the result before reading from it.
SE_Ref<CTBDiscoveryInfo> Parse(const Bytes& b) {
  return SE_Ref<CTBDiscoveryInfo>::Adopt(CTBDiscoveryInfo::GetInstance(
      SE_NAL::CSE_NAL_NetAddress("192.0.2.10").GetIPAddressInteger(),
      SE_NAL::CSE_NAL_NetAddress("192.0.2.77").GetIPAddressInteger(), reinterpret_cast<const int8_t*>(b.data()),
      static_cast<uint32_t>(b.size())));
}

// Gives two digits for each byte the property holds, so a cleared 16-byte id shows as 32 zeros
// while a property without data gives an empty string.
std::string FinderHex(CTBDiscoveryInfo* r) {
  CSE_SMValue v;
  EXPECT_EQ(r->SE_GetProperty(D::FinderId, v), SE::SE_SM_OK);
  ISE_SMData* d = v.GetData();
  std::string out;
  char two[3];
  for (uint32_t i = 0; d && i < d->SE_ActualLength(); ++i) {
    std::snprintf(two, sizeof two, "%02x", d->SE_Data()[i]);
    out += two;
  }
  return out;
}

// Exactly 124 bytes is the old form and 144 or more the new one. The 125 and 143 byte rows are
// filled with ones, so their mask would not be zero and only the length can refuse them. The last
// row has a good length and fails on its mask alone.
TEST(DiscoveryInfoTest, LengthsAndFieldMaskDecideWhatIsRead) {
  const struct {
    const char* name;
    Bytes datagram;
    bool read;
  } cases[] = {
      {"old form", Old(0, -1, u"a", 1, 2), true},
      {"123 bytes", Bytes(123, 0), false},
      {"125 bytes", Bytes(125, 1), false},
      {"143 bytes", Bytes(143, 1), false},
      {"32 bytes", Bytes(32, 1), false},
      {"empty", Bytes(), false},
      {"new form", New(0x3D, 0, 0, 0, -1, u"b", 1, 2, 3), true},
      {"new form, longer", New(0x3D, 0, 0, 0, -1, u"b", 1, 2, 3, 1024), true},
      {"new form, mask 0", New(0, 0, 0, 0, -1, u"b", 1, 2, 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<bool>(Parse(c.datagram)), c.read);
  }
  // The length is a valid one here, so the null pointer alone causes the refusal.
  EXPECT_EQ(CTBDiscoveryInfo::GetInstance(0, 0, nullptr, 124), nullptr);
}

TEST(DiscoveryInfoTest, OldFormFields) {
  SE_Ref<CTBDiscoveryInfo> r = Parse(Old(0x10 | CTBDiscoveryInfo::kFlagProductId, 16, u"Test Box", 5001, 5002));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->IsOldForm());
  EXPECT_TRUE(r->IsAcceptable());
  EXPECT_EQ(PropInt(r.Get(), D::ProductId), 16);
  EXPECT_EQ(PropText(r.Get(), D::Name), "Test Box");
  EXPECT_EQ(PropInt(r.Get(), D::Port), 5001);
  EXPECT_EQ(PropInt(r.Get(), D::SecondPort), 5002);
  // The old layout has no place for this port or the option bits, so they read as 0 rather than as
  // missing.
  EXPECT_EQ(PropInt(r.Get(), D::C2P2Port), 0);
  EXPECT_EQ(PropInt(r.Get(), D::Option240), 0);
  EXPECT_EQ(PropInt(r.Get(), D::Option241), 0);
  // Flag 0x10 gives capability 0x01; the product id flag adds no capability.
  EXPECT_EQ(PropInt(r.Get(), D::Capabilities), 0x01);
  EXPECT_EQ(PropText(r.Get(), D::LocalAddress), "192.0.2.10");
  EXPECT_EQ(PropText(r.Get(), D::DeviceAddress), "192.0.2.77");
  EXPECT_EQ(FinderHex(r.Get()), "101112131415161718191a1b1c1d1e1f");

  SE_Ref<CTBDiscoveryInfo> refused = Parse(Old(CTBDiscoveryInfo::kFlagNotAcceptable, -1, u"x", 1, 1));
  // The flag does not stop the parse: a record still comes back, and only IsAcceptable tells the
  // difference.
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->IsAcceptable());
  // Bit 22 means nothing in the new form.
  SE_Ref<CTBDiscoveryInfo> fine = Parse(New(0x1, 0, 0, CTBDiscoveryInfo::kFlagNotAcceptable, -1, u"", 0, 0, 0));
  ASSERT_TRUE(fine);
  EXPECT_TRUE(fine->IsAcceptable());
}

// Every row sends the same full datagram and changes only the mask, so a default value shows that
// a field present in the bytes was passed over. Bit 0x08 opens the first port, 0x10 and 0x20
// together the other two, 0x04 the identity and 0x01 the flags and options. Unread numbers are 0,
// except the product id, which is -1.
TEST(DiscoveryInfoTest, NewFormFieldsFollowTheMask) {
  const struct {
    uint32_t mask;
    int64_t port, port2, c2p2, product;
    const char* name;
    const char* finder;
  } cases[] = {
      {0x3D, 5001, 5002, 5000, 16, "Box", "101112131415161718191a1b1c1d1e1f"},
      {0x08, 5001, 0, 0, -1, "", "00000000000000000000000000000000"},
      {0x10 | 0x20, 0, 5002, 5000, -1, "", "00000000000000000000000000000000"},
      {0x04, 0, 0, 0, -1, "Box", "101112131415161718191a1b1c1d1e1f"},  // no flags: no product id
      {0x02, 0, 0, 0, -1, "", "00000000000000000000000000000000"},     // an unknown bit alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    SE_Ref<CTBDiscoveryInfo> r =
        Parse(New(c.mask, 0x3, 0x3, 0x10 | CTBDiscoveryInfo::kFlagProductId, 16, u"Box", 5001, 5002, 5000));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->IsOldForm());
    EXPECT_EQ(PropInt(r.Get(), D::Port), c.port);
    EXPECT_EQ(PropInt(r.Get(), D::SecondPort), c.port2);
    EXPECT_EQ(PropInt(r.Get(), D::C2P2Port), c.c2p2);
    EXPECT_EQ(PropInt(r.Get(), D::ProductId), c.product);
    EXPECT_EQ(PropText(r.Get(), D::Name), c.name);
    EXPECT_EQ(FinderHex(r.Get()), c.finder);
    EXPECT_EQ(PropInt(r.Get(), D::Capabilities), (c.mask & 0x1) ? 0x01 : 0);
  }
}

// Bit 0x1 of both words drives option 240, and bit 0x2 option 241. In the row {0x2, 0x1} option
// 240 is set but not valid and option 241 valid but not set, so both read 0.
TEST(DiscoveryInfoTest, OptionBitsNeedTheirValidityBit) {
  const struct {
    uint32_t validity;
    uint8_t options;
    int64_t o240, o241;
  } cases[] = {
      {0x3, 0x3, 1, 1}, {0x3, 0x1, 1, 0}, {0x1, 0x3, 1, 0}, {0x2, 0x2, 0, 1},
      {0x0, 0x3, 0, 0}, {0xFFFFFFFF, 0x0, 0, 0}, {0x2, 0x1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.validity) + "/" + std::to_string(c.options));
    SE_Ref<CTBDiscoveryInfo> r = Parse(New(0x1, c.validity, c.options, 0, -1, u"", 0, 0, 0));
    ASSERT_TRUE(r);
    EXPECT_EQ(PropInt(r.Get(), D::Option240), c.o240);
    EXPECT_EQ(PropInt(r.Get(), D::Option241), c.o241);
  }
  // Without mask bit 0x1 the option word is not read.
  SE_Ref<CTBDiscoveryInfo> r = Parse(New(0x8, 0x3, 0x3, 0, -1, u"", 0, 0, 0));
  EXPECT_EQ(PropInt(r.Get(), D::Option240), 0);
}

// Flags 0x01 and 0x08 share capability 0x08, so 0x09 still gives 0x08. For 0x0030001F the sum is
// 0x01 + 0x04 + 0x08 + 0x10 + 0x20 = 0x3D: flag 0x04 adds nothing because flag 0x10 is set too.
TEST(DiscoveryInfoTest, FlagsGiveCapabilityBitsAndProductId) {
  const struct {
    uint32_t flags;
    int64_t caps;
  } cases[] = {
      {0x00000010, 0x01}, {0x00000002, 0x04}, {0x00000001, 0x08}, {0x00000008, 0x08},
      {0x00100000, 0x10}, {0x00200000, 0x20}, {0x00000004, 0x02}, {0x00000014, 0x01},  // 0x02 only without 0x01
      {0x0030001F, 0x3D}, {0x00000000, 0x00}, {0x00000009, 0x08},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    SE_Ref<CTBDiscoveryInfo> r = Parse(Old(c.flags, -1, u"", 0, 0));
    ASSERT_TRUE(r);
    EXPECT_EQ(PropInt(r.Get(), D::Capabilities), c.caps);
  }
  // The product id needs both the identity's bit and the flag.
  EXPECT_EQ(PropInt(Parse(Old(0, 0x123456, u"", 0, 0)).Get(), D::ProductId), -1);
  EXPECT_EQ(PropInt(Parse(Old(CTBDiscoveryInfo::kFlagProductId, -1, u"", 0, 0)).Get(), D::ProductId), -1);
  // Three different bytes show that the number is put together high byte first.
  EXPECT_EQ(PropInt(Parse(Old(CTBDiscoveryInfo::kFlagProductId, 0x123456, u"", 0, 0)).Get(), D::ProductId), 0x123456);
}

TEST(DiscoveryInfoTest, NameEndsAtZeroOrAtTheField) {
  // Fills the whole field, leaving no zero unit to end the name; the reader has to stop at 32
  // units by itself.
  std::u16string full(32, u'n');
  SE_Ref<CTBDiscoveryInfo> r = Parse(Old(0, -1, full, 0, 0));
  EXPECT_EQ(PropText(r.Get(), D::Name), std::string(32, 'n'));
  // The units after the name field (the ports) are never part of the name.
  Bytes b = Old(0, -1, full, 0x4141, 0x4141);
  // Both ports are non-zero here, so a reader running past the field would take them as two more
  // units and the size would not be 32.
  r = Parse(b);
  EXPECT_EQ(PropText(r.Get(), D::Name).size(), 32u);
  // The explicit length 5 keeps the zero and the "cd" behind it in the string; built from the bare
  // literal it would stop at "ab" and the case would prove nothing.
  r = Parse(Old(0, -1, std::u16string(u"ab\0cd", 5), 0, 0));
  EXPECT_EQ(PropText(r.Get(), D::Name), "ab");
  CSE_SMValue v;
  ASSERT_EQ(r->SE_GetProperty(D::Name, v), SE::SE_SM_OK);
  ASSERT_NE(static_cast<const CSE_UAL_Desc16*>(v), nullptr);
  EXPECT_EQ(static_cast<const CSE_UAL_Desc16*>(v)->Data()[0], u'a');
}

TEST(DiscoveryInfoTest, ReadOnlyPropertySet) {
  SE_Ref<CTBDiscoveryInfo> r = Parse(Old(0, -1, u"x", 1, 2));
  ASSERT_TRUE(r);
  // The order is not sorted by id, and each position is checked, so moving a property in the
  // record's table breaks this test.
  const int32_t order[] = {202, 203, 204, 201, 210, 121, 122, 200};
  for (int32_t pos = 0; pos < 8; ++pos) {
    int32_t id = 0;
    EXPECT_EQ(r->SE_EnumProperties(pos, id), SE::SE_SM_OK);
    EXPECT_EQ(id, order[pos]);
  }
  // The value 77 is a marker: positions on either side of the range must fail without writing to
  // the output.
  int32_t id = 77;
  EXPECT_EQ(r->SE_EnumProperties(8, id), SE::SE_SM_FAIL);
  EXPECT_EQ(r->SE_EnumProperties(-1, id), SE::SE_SM_FAIL);
  EXPECT_EQ(id, 77);
  EXPECT_EQ(r->SE_SetProperty(D::Port, CSE_SMValue(9)), SE::SE_SM_FAIL);
  EXPECT_EQ(PropInt(r.Get(), D::Port), 1);
  CSE_SMValue v;
  EXPECT_EQ(r->SE_GetProperty(205, v), SE::SE_SM_UNKNOWN_PROPERTY);
  EXPECT_GE(PropInt(r.Get(), D::ParseTime), 0);
  for (uint32_t iid : {0u, 1u, 108u}) {
    void* out = nullptr;
    EXPECT_EQ(r->SE_GetOtherInterface(iid, &out), SE::SE_SM_OK);
    ASSERT_NE(out, nullptr);
    // A successful query adds a reference on the record, given back here through r; without this
    // each pass would leave one behind and the record would never be destroyed.
    r->ReleaseRef();
  }
  void* out = nullptr;
  EXPECT_EQ(r->SE_GetOtherInterface(2, &out), SE::SE_SM_FAIL);
}

}  // namespace
}  // namespace SE_TBILTest
