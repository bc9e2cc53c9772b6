/*
 * Tests the decoders of two site records: Read0x7e00, for ancillary items of up to fourteen values
 * with their flags, and Read0x00, for a site field with its name and text. Messages come from the
 * test encoders in both byte orders, and each decoded time tag is checked against a fixed minute
 * count. Each decoder also gets messages cut short and must fail. For Read0x7e00 the test checks
 * where in the message the failure is reported.
 */
#include "binex/site_records.h"

#include <gtest/gtest.h>

#include "binex/encoder.h"

namespace kavro::binex {
namespace {

using test::Bytes;
using Items = std::array<std::optional<Bytes>, 14>;

// The minute count is 2300 weeks of 10080 minutes, plus 4 days of 1440 minutes, plus 61 minutes:
// 23,189,821.
constexpr std::uint32_t kMinutes = 2300 * 10080 + 4 * 1440 + 61;  // 2024-02-08 01:01 GPS time

// The message after the sub-record byte, as the record loop hands it over.
Bytes body(const Bytes& msg) { return Bytes(msg.begin() + 1, msg.end()); }

// Each item has its own scale, seen in the raw values 1000 + k: item 0 is divided by 1000 (1.0),
// item 1 by 100 (10.01), item 2 by 10 (100.2), and item 6 is kept as it is (1006).
TEST(Read0x7e00Test, ItemsAndScales) {
  struct Case {
    const char* name;
    Items items;
    std::vector<std::pair<int, double>> want;  // present items with their values
  };
  Items pressure;
  pressure[0] = Bytes{0x05};
  Items gust;
  gust[13] = test::EncodeMgfzi(1234);
  Items all;
  for (int k = 0; k < 14; ++k) all[static_cast<size_t>(k)] = test::EncodeMgfzi(1000 + k);
  Items noData;  // a "no data" and a reserved item leave only the others
  noData[1] = Bytes{0x80};
  noData[2] = test::EncodeMgfzi(555);
  noData[3] = Bytes{0x90, 0x00};
  noData[4] = test::EncodeMgfzi(-900);
  const Case cases[] = {
      {"pressure only", pressure, {{0, 0.005}}},
      {"wind gust only", gust, {{13, 12.34}}},
      {"no data and reserved items are absent", noData, {{2, 55.5}, {4, -90}}},
      // clang-format off
      {"all items", all,
       {{0, 1.0}, {1, 10.01}, {2, 100.2}, {3, 10.03}, {4, 100.4}, {5, 10.05}, {6, 1006}, {7, 100.7}, {8, 100.8},
        {9, 100.9}, {10, 1.01}, {11, 1.011}, {12, 101.2}, {13, 10.13}}},
      // clang-format on
  };
  // Every case is run in both byte orders, and each must decode to the same values.
  for (ByteOrder order : {ByteOrder::BigEndian, ByteOrder::LittleEndian}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + ToText(order));
      auto d = Read0x7e00(body(test::Message7e00(kMinutes, 2500, c.items, order)), order);
      ASSERT_TRUE(d) << d.error().What();
      // The millisecond argument 2500 carries into the seconds, so minute 01:01 becomes
      // 01:01:02.5.
      EXPECT_EQ(d->TimeTag, Time::Date(2024, 2, 8, 1, 1, 2, 500000000));
      std::array<bool, 14> present{};
      for (auto [k, v] : c.want) {
        present[static_cast<size_t>(k)] = true;
        EXPECT_NEAR(d->Data[static_cast<size_t>(k)], v, 1e-9) << k;
      }
      // Only the items listed in a case may be flagged; the flags of no-data and reserved items
      // stay false.
      EXPECT_EQ(d->ObsFlags, present);
    }
  }
}

TEST(Read0x7e00Test, FlagBytes) {
  // Flag bytes 0x80 0x40: only item 13; a third flag byte is read and ignored.
  const Bytes two = {0, 0, 0, 1, 0, 0, 0x80, 0x40, 0x05};
  auto d = Read0x7e00(two, ByteOrder::BigEndian);
  ASSERT_TRUE(d);
  for (int k = 0; k < 14; ++k) EXPECT_EQ(d->ObsFlags[static_cast<size_t>(k)], k == 13) << k;
  const Bytes three = {0, 0, 0, 1, 0, 0, 0x81, 0x80, 0x7F, 0x07};
  d = Read0x7e00(three, ByteOrder::BigEndian);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->ObsFlags[0]);
  // The one value byte 0x07 is item 0 at its scale of 1000: 0.007.
  EXPECT_DOUBLE_EQ(d->Data[0], 0.007);
}

TEST(Read0x7e00Test, TruncatedRecordsFail) {
  struct Case {
    const char* name;
    Bytes in;
    // The message is checked only by its ending, because the text before it may carry context.
    std::string want;  // the end of the message
  };
  const Case cases[] = {
      {"six bytes", {0, 0, 0, 1, 0, 0}, "byte length too short: len=6"},
      {"second flag byte missing", {0, 0, 0, 1, 0, 0, 0x80}, "failed to read second flag byte: err=EOF"},
      {"value missing", {0, 0, 0, 1, 0, 0, 0x03, 0x05}, "failed to read data: i=1, v=0, err=EOF"},
      {"value cut",
       {0, 0, 0, 1, 0, 0, 0x01, 0x20, 0x00},
       "failed to read data: i=0, v=0, err=failed to decode mGFZI bytes, err=EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Read0x7e00(c.in, ByteOrder::BigEndian);
    ASSERT_FALSE(d);
    const std::string& m = d.error().What();
    // This guard keeps substr from being called with a start position beyond the message.
    ASSERT_GE(m.size(), c.want.size()) << m;
    EXPECT_EQ(m.substr(m.size() - c.want.size()), c.want);
  }
}

// A model text left empty is reported as WGS84. A field id outside the three named ones gives an
// empty name and message, but its bytes are still kept.
TEST(Read0x00Test, Fields) {
  test::Writer xyz(ByteOrder::BigEndian);
  xyz.Raw(test::LengthText("")).F64(-3957199.2345).F64(3310199.0001).F64(3737711.99);
  test::Writer xyzLE(ByteOrder::LittleEndian);
  xyzLE.Raw(test::LengthText("ITRF2014")).F64(1.5).F64(-2.25).F64(3);
  struct Case {
    const char* name;
    ByteOrder order;
    std::uint32_t field;
    Bytes content;
    std::string wantName, wantMessage;
  };
  const Case cases[] = {
      {"comment", ByteOrder::BigEndian, 0x00, test::LengthText("site moved 2 cm"), "COMMENT", "site moved 2 cm"},
      {"receiver type", ByteOrder::LittleEndian, 0x19, test::LengthText("TRIMBLE NETR9"), "RECEIVER TYPE",
       "TRIMBLE NETR9"},
      {"antenna position, no model", ByteOrder::BigEndian, 0x1d, xyz.Out(), "ANTENNA ECEF/XYZ",
       "MODEL: WGS84, X: -3957199.234500, Y: 3310199.000100, Z: 3737711.990000"},
      {"antenna position, little endian", ByteOrder::LittleEndian, 0x1d, xyzLE.Out(), "ANTENNA ECEF/XYZ",
       "MODEL: ITRF2014, X: 1.500000, Y: -2.250000, Z: 3.000000"},
      {"other field", ByteOrder::BigEndian, 0x08, test::LengthText("TSKB"), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes msg = test::Message00(kMinutes, 3, 0x42, c.field, c.content, c.order);
    auto d = Read0x00(msg, c.order);
    ASSERT_TRUE(d) << d.error().What();
    // The second argument, 3, comes back as 0.750 s past the minute.
    EXPECT_EQ(d->TimeTag, Time::Date(2024, 2, 8, 1, 1, 0, 750000000));
    EXPECT_EQ(d->SourceID, 0x42);
    EXPECT_EQ(d->FieldID, static_cast<int>(c.field));
    EXPECT_EQ(d->NumBytes, 1);
    EXPECT_EQ(d->Bytes, c.content);
    EXPECT_EQ(d->Name, c.wantName);
    EXPECT_EQ(d->Message, c.wantMessage);
  }
}

TEST(Read0x00Test, CutOffFieldsFail) {
  Bytes msg = test::Message00(kMinutes, 0, 0, 0x19, test::LengthText("TRIMBLE NETR9"));
  // Dropping the last text byte leaves the field one byte short.
  msg.pop_back();
  EXPECT_FALSE(Read0x00(msg, ByteOrder::BigEndian));
  EXPECT_FALSE(Read0x00(Bytes{0, 0, 0}, ByteOrder::BigEndian));
  const Bytes noField = {0, 0, 0, 1, 0, 0};
  // Six bytes alone hold no field, so the read fails.
  EXPECT_FALSE(Read0x00(noField, ByteOrder::BigEndian));
  // A text length of 2^29 - 1 with three bytes left: cut off, without room made for the rest.
  const Bytes huge = test::Message00(kMinutes, 0, 0, 0x00, {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'});
  auto d = Read0x00(huge, ByteOrder::BigEndian);
  ASSERT_FALSE(d);
  // The cut-off text fails with a bare end-of-input error.
  EXPECT_EQ(d.error().What(), "unexpected EOF");
}

}  // namespace
}  // namespace kavro::binex
