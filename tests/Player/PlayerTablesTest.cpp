// The player's fixed tables: the error mapping of operation 1, the firmware-minimum keys, the firmware
// text reader and the compatibility bits.
#include <gtest/gtest.h>

#include "Player/Player.h"
#include "Player/PlayerConnection.h"

namespace {

TEST(PlayerTables, MapErrorCodes) {
  struct Row {
    uint32_t code;
    int32_t result;
    uint32_t reason;
  };
  // Only two rows carry a reason. 0x80030007 gives the same result 1 as an unlisted code, so its
  // reason 203 is all that tells the two apart.
  const Row rows[] = {
      {0x000a0003u, 36, 0},  {0x80030002u, 43, 209}, {0x80030007u, 1, 203},  {0x80030011u, 13, 0},
      {0x80030014u, 210, 0}, {0x80030015u, 211, 0},  {0x80030064u, 16, 0},  {0x80030075u, 16, 0},
      {0x80030066u, 22, 0},  {0x80030067u, 30, 0},   {0x80030068u, 17, 0},  {0x80030069u, 25, 0},
      {0x8003006au, 18, 0},  {0x8003006bu, 26, 0},   {0x8003006cu, 19, 0},  {0x8003006du, 27, 0},
      {0x8003006eu, 20, 0},  {0x8003006fu, 28, 0},   {0x80030070u, 21, 0},  {0x80030071u, 29, 0},
      {0x80030072u, 23, 0},  {0x80030073u, 24, 0},   {0x80030074u, 46, 0},  {0x80050002u, 3, 0},
      {0x80050013u, 5, 0},   {0x80050018u, 11, 0},   {0x8005002bu, 9, 0},   {0x80050034u, 10, 0},
      {0x800a0006u, 40, 0},  {0x800a0007u, 39, 0},   {0x800a0011u, 35, 0},  {0x800a0012u, 35, 0},
      {0x800a0013u, 37, 0},  {0x800a0014u, 38, 0},   {0x800a0015u, 41, 0},  {0x800a0016u, 42, 0},
      // Anything else, neighbours of listed codes included, is the general failure 1.
      {0x80030065u, 1, 0},   {0x80030076u, 1, 0},    {0x80050000u, 1, 0},   {0x800a0010u, 1, 0},
      {0x80070000u, 1, 0},   {0x000a0000u, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.code);
    // Preset to a value no row expects, so a row with reason 0 passes only if the mapper writes
    // the zero itself.
    uint32_t reason = 12345;
    EXPECT_EQ(CRuvuvIvizudImpl::MapErrorCode(static_cast<SE::SE_Result>(row.code), &reason), row.result);
    EXPECT_EQ(reason, row.reason);
  }
}

TEST(PlayerTables, CompatibilityKeys) {
  const std::pair<uint32_t, const char*> rows[] = {
      {0, "min-firmware-alder"},     {1, "min-firmware-birch"},      {7, "min-firmware-linden"},
      {8, "min-firmware-birch-hd"},  {10, "min-firmware-linden-hd"}, {12, "min-firmware-etavra"},
      {16, "min-firmware-pecan"},    {18, "min-firmware-hazel"},     {19, "min-firmware-pecan-913"},
  };
  for (const auto& [product, key] : rows) {
    SCOPED_TRACE(product);
    // The null first argument means no configuration, so the keys must come from the built-in
    // table alone.
    EXPECT_EQ(CPlayerConnection::CompatibilityKey(nullptr, product), key);
  }
  // A product the built-in table does not name has no key without a configuration to name it.
  EXPECT_EQ(CPlayerConnection::CompatibilityKey(nullptr, 0x1a2b3c).Length(), 0u);
}

TEST(PlayerTables, FirmwareText) {
  struct Row {
    const char* text;
    bool ok;
    uint32_t version;
    uint32_t build;
  };
  // A version is major * 65536 + minor, with the build kept apart. For "1.65537.4" the minor wraps
  // to 1 and gives 65537; without the modulo it would carry into the major part and read as 2.1.
  // All three parts are required.
  const Row rows[] = {
      {"3.2.99", true, 3 * 65536 + 2, 99},
      {"0.0.0", true, 0, 0},
      {"1.65537.4", true, 65536 + 1, 4},  // the minor part is taken modulo 65536
      {"3.2", false, 0, 0},
      {"7", false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    uint32_t version = 0;
    uint32_t build = 0;
    EXPECT_EQ(CPlayerConnection::ConvertFwVerfromStrtoUInt32(CSE_UAL_Desc8(row.text), version, build), row.ok);
    // The outputs are compared only after a successful parse, so these rows set no rule for what a
    // failed one leaves in them.
    if (row.ok) {
      EXPECT_EQ(version, row.version);
      EXPECT_EQ(build, row.build);
    }
  }
}

TEST(PlayerTables, CompatibilityBits) {
  const uint32_t fw32 = 3 * 65536 + 2;  // firmware 3.2
  struct Row {
    const char* name;
    uint32_t firmware;
    uint32_t build;
    const char* minimum;
    int32_t allowed;
    int32_t legacy;
    uint32_t bits;
  };
  // The rows show 0x10 for firmware at or above the minimum, 0x8 for firmware below it, 0x4 for a
  // legacy model or an empty minimum, and 0x2 when streaming is not allowed. They combine: legacy
  // and too old is 0x8 + 0x4 = 0xc. A minimum that does not parse sets neither 0x8 nor 0x10. The
  // version decides before the build: 3.2 build 100 is below 3.3.0, because 196610 < 196611, and
  // 4.0 build 1 is above it.
  const Row rows[] = {
      {"build above the minimum's", fw32, 100, "3.2.99", 1, 0, 0x10},
      {"equal", fw32, 99, "3.2.99", 1, 0, 0x10},
      {"build below", fw32, 98, "3.2.99", 1, 0, 0x8},
      {"minor below", fw32, 100, "3.3.0", 1, 0, 0x8},
      {"major above", 4 * 65536, 0 + 1, "3.3.0", 1, 0, 0x10},
      {"two-part minimum fails to parse", fw32, 100, "3.2", 1, 0, 0x0},
      {"two-part minimum on a legacy model", fw32, 100, "3.2", 1, 1, 0x4},
      {"no minimum", fw32, 100, "", 1, 0, 0x4},
      {"streaming not allowed", fw32, 100, "3.2.99", 0, 0, 0x12},
      {"legacy and too old", fw32, 1, "3.2.99", 1, 1, 0xc},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CPlayerConnection::CompatibilityBits(row.firmware, row.build, CSE_UAL_Desc8(row.minimum), row.allowed,
                                                   row.legacy),
              row.bits);
  }
}

}  // namespace
