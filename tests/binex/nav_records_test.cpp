/*
 * Tests Read0x01, which decodes a BINEX 0x01 navigation message (a sub-record ID followed by a
 * fixed layout) into an optional BinexEphemeris. It also tests the helpers that work on decoded
 * ephemerides: satellite identity, the source key used to match duplicates, the Galileo duplicate
 * filter, and collection of GLONASS frequency numbers. Messages come from test::Message01 applied
 * to the sample records, and decoded results are compared through their printed form.
 */
#include "binex/nav_records.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "binex/encoder.h"
#include "support/log_capture.h"
#include "utils/byte_source.h"

namespace kavro::binex {
namespace {

using test::Bytes;

// Compares records through their %#v text dump, which needs no equality operator on
// BinexEphemeris.
std::string dump(const BinexEphemeris& e) { return Sprintf("%#v", e); }

TEST(Read0x01Test, RoundTripEveryLayoutInBothByteOrders) {
  struct Case {
    const char* name;
    BinexEphemeris::Record rec;
    size_t bytes;  // after the sub-record ID
  };
  // Body sizes per layout run from 98 bytes for SBAS to 135 for the newer Galileo layout, and the
  // message adds the one-byte sub-record ID.
  const Case cases[] = {
      {"GPS", test::SampleGPS(), 127},     {"GLONASS", test::SampleGLO(), 119},
      {"SBAS", test::SampleSBAS(), 98},    {"Galileo legacy", test::SampleGALLegacy(), 127},
      {"BeiDou", test::SampleBDS(), 117},  {"QZSS", test::SampleQZS(), 127},
      {"Galileo", test::SampleGAL(), 135},
  };
  for (ByteOrder order : {ByteOrder::BigEndian, ByteOrder::LittleEndian}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + ToText(order));
      const Bytes msg = test::Message01(c.rec, order);
      ASSERT_EQ(msg.size(), 1 + c.bytes);
      auto e = Read0x01(msg, order);
      ASSERT_TRUE(e) << e.error().What();
      ASSERT_TRUE(e->has_value());
      // index() checks that the variant alternative, i.e. which layout was decoded, survives the
      // round trip.
      EXPECT_EQ((*e)->Rec().index(), c.rec.index());
      EXPECT_EQ(dump(**e), dump(BinexEphemeris(c.rec)));
      // Bytes after the record are ignored.
      Bytes longer = msg;
      longer.insert(longer.end(), {1, 2, 3});
      auto l = Read0x01(longer, order);
      ASSERT_TRUE(l && l->has_value());
      EXPECT_EQ(dump(**l), dump(BinexEphemeris(c.rec)));
    }
  }
}

TEST(Read0x01Test, Errors) {
  const Bytes gps = test::Message01(test::SampleGPS());
  struct Case {
    const char* name;
    Bytes in;
    std::string err;  // "" for neither record nor error
  };
  // An empty err means success with no record. A lone ID, or a one-byte ID cut at 0x81, yields
  // nothing, while a cut after a two-byte ID, or a body shorter than its layout (100 of 127 GPS
  // bytes), is an error. Sub-record IDs print in hex, so 0x15 shows as '15'.
  const Case cases[] = {
      {"one byte", {0x01}, ""},
      {"sub-record 7", {0x07, 0x00, 0x00}, "not supported nav type: navtype(subID)='7'"},
      {"sub-record 0x15", {0x15, 0x00}, "not supported nav type: navtype(subID)='15'"},
      {"100 bytes of GPS", Bytes(gps.begin(), gps.begin() + 101), "unexpected EOF"},
      {"cut inside a field", Bytes(gps.begin(), gps.begin() + 10), "unexpected EOF"},
      {"cut inside the sub-record ID", {0x81}, ""},
      {"cut after a two-byte sub-record ID", {0x80, 0x81}, "EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = Read0x01(c.in, ByteOrder::BigEndian);
    if (c.err.empty()) {
      ASSERT_TRUE(e);
      EXPECT_FALSE(e->has_value());
    } else {
      ASSERT_FALSE(e);
      EXPECT_EQ(e.error().What(), c.err);
    }
  }
  auto e = Read0x01(Bytes{0x07, 0x00}, ByteOrder::BigEndian);
  ASSERT_FALSE(e);
  EXPECT_TRUE(Is(e.error(), ErrNotSupportedNavType()));
}

TEST(BinexEphemerisTest, SatelliteIdentity) {
  struct Case {
    const char* name;
    BinexEphemeris::Record rec;
    std::string want;
  };
  // clang-format off
  auto gps = [](int b) { auto n = test::SampleGPS(); n.PRN = static_cast<std::uint8_t>(b); return n; };
  // Each helper replaces only the satellite byte of a sample and leaves every other field as in
  // the sample.
  auto qzs = [](int b) { auto n = test::SampleQZS(); n.PRN = static_cast<std::uint8_t>(b); return n; };
  auto sbs = [](int b) { auto n = test::SampleSBAS(); n.PRN = static_cast<std::uint8_t>(b); return n; };
  auto bds = [](int b) { auto n = test::SampleBDS(); n.PRN = static_cast<std::uint8_t>(b); return n; };
  auto glo = [](int b) { auto n = test::SampleGLO(); n.SlotN = static_cast<std::uint8_t>(b); return n; };
  auto gal = [](int b) { auto n = test::SampleGAL(); n.PRN = static_cast<std::uint8_t>(b); return n; };
  // clang-format on
  const Case cases[] = {
      {"GPS byte 4", gps(4), "G05"},       {"GLONASS slot byte 23", glo(23), "R24"},
      {"Galileo byte 10", gal(10), "E11"}, {"BeiDou byte 1", bds(1), "C01"},
      {"SBAS 139", sbs(139), "S39"},       {"SBAS 120", sbs(120), "S20"},
      {"SBAS 159", sbs(159), ""},          {"SBAS 119", sbs(119), ""},
      {"QZSS 193", qzs(193), "J01"},       {"QZSS 202", qzs(202), "J10"},
      {"QZSS 203", qzs(203), "J04"},       {"QZSS 206", qzs(206), "J09"},
      {"QZSS 207", qzs(207), ""},          {"BeiDou 0", bds(0), ""},
      {"GPS byte 255", gps(255), ""},
  };
  // GPS, GLONASS and Galileo bytes are zero-based (4→G05, 23→R24, 10→E11); BeiDou is one-based, so
  // byte 0 names nothing. SBAS takes 100 off (120→S20, 139→S39) and rejects 119 and 159. QZSS maps
  // 193→J01, 202→J10, 203→J04 and 206→J09, and rejects 207. A rejected byte leaves both the string
  // and the system empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const common::PRN p = BinexEphemeris(c.rec).GetPRN();
    EXPECT_EQ(std::string(p.Str.View()), c.want);
    EXPECT_EQ(p.Sys.empty(), c.want.empty());
  }
}

TEST(BinexEphemerisTest, SourceKeyAndChannel) {
  auto galLegacy = test::SampleGALLegacy();
  galLegacy.ToE = 345000;
  auto gal = test::SampleGAL();
  gal.ToC = 345600;
  gal.ToE = 345000;
  auto sbas = test::SampleSBAS();
  struct Case {
    const char* name;
    BinexEphemeris::Record rec;
    int toe, iode, sub, fcn;
  };
  // GLONASS and BeiDou keys carry Toe and IODE 0, and the Galileo keys take ToE 345000 rather than
  // ToC. Sub-record IDs are 1 to 6 plus 20 for the newer Galileo layout, and among these only
  // GLONASS has a non-zero channel (FCN -4).
  const Case cases[] = {
      {"GPS", test::SampleGPS(), 345600, 45, 1, 0},
      {"GLONASS", test::SampleGLO(), 0, 0, 2, -4},
      {"SBAS", sbas, 345600, 133, 3, 0},
      {"Galileo legacy", galLegacy, 345000, 80, 4, 0},
      {"BeiDou", test::SampleBDS(), 0, 0, 5, 0},
      {"QZSS", test::SampleQZS(), 345600, 45, 6, 0},
      {"Galileo", gal, 345000, 80, 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BinexEphemeris e(c.rec);
    const NavSrc s = e.GetSrc();
    EXPECT_EQ(s.Toe, c.toe);
    EXPECT_EQ(s.IODE, c.iode);
    EXPECT_EQ(s.SubRecordID, c.sub);
    EXPECT_EQ(e.GetFCN(), c.fcn);
  }
}

TEST(DropGalileoDuplicatesTest, LegacyGoesWhereItsUpgradeIsThere) {
  // Both samples: E11, toe 345600, issue of data 80.
  const auto legacy = [](int prn, int iode) {
    auto n = test::SampleGALLegacy();
    // The PRN byte is zero-based, so E11 needs byte 10.
    n.PRN = static_cast<uint8_t>(prn - 1);
    n.IODE = iode;
    return BinexEphemeris(n);
  };
  const BinexEphemeris upgraded(test::SampleGAL()), gps(test::SampleGPS());
  const std::string dropped = "ignored duplicate Galileo ephemeris encoded in 0x01-04: PRN=E11, toe=345600, iode=80\n";
  struct Case {
    const char* name;
    std::vector<BinexEphemeris> in;
    std::vector<int> wantSubs;  // sub-record IDs left, in order
    std::vector<std::string> wantLog;
  };
  // A legacy 0x01-04 record is dropped when a sub-record 20 record with the same PRN, toe and
  // issue of data is in the list, whether before or after it. Survivors keep their order, and each
  // drop logs one line.
  const Case cases[] = {
      {"legacy before its upgrade", {legacy(11, 80), gps, upgraded}, {1, 20}, {dropped}},
      {"legacy after its upgrade", {upgraded, legacy(11, 80)}, {20}, {dropped}},
      {"other issue of data", {legacy(11, 81), upgraded}, {4, 20}, {}},
      {"other satellite", {legacy(12, 80), upgraded}, {4, 20}, {}},
      {"no upgrade", {gps, legacy(11, 80)}, {1, 4}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BinexEphemeris> ephs = c.in;
    testing::LogCapture log;
    DropGalileoDuplicates(ephs);
    std::vector<int> subs;
    for (const auto& e : ephs) subs.push_back(e.GetSrc().SubRecordID);
    EXPECT_EQ(subs, c.wantSubs);
    EXPECT_EQ(log.Messages(), c.wantLog);
  }
}

TEST(GloFreqNumbersOfTest, LastRecordOfASatelliteHolds) {
  auto r05 = test::SampleGLO(), r05later = test::SampleGLO(), r06 = test::SampleGLO();
  // r05later shares R05 with r05 and comes later in the list, so its FcN 2 replaces the sample's
  // -4; SlotN 5 makes r06 R06.
  r05later.FcN = 2;
  r06.SlotN = 5, r06.FcN = -7;
  const std::vector<BinexEphemeris> ephs = {BinexEphemeris(r05), BinexEphemeris(test::SampleGPS()), BinexEphemeris(r06),
                                            BinexEphemeris(r05later)};
  std::map<std::string, int> got;
  // The GPS record contributes nothing, and a list without GLONASS yields an empty result.
  for (const auto& [prn, fcn] : GloFreqNumbersOf(ephs)) got[prn.String()] = fcn;
  EXPECT_EQ(got, (std::map<std::string, int>{{"R05", 2}, {"R06", -7}}));
  EXPECT_TRUE(GloFreqNumbersOf({BinexEphemeris(test::SampleGPS())}).empty());
}

}  // namespace
}  // namespace kavro::binex
