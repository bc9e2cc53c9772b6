#include "binex/file_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "binex/encoder.h"
#include "common/gnss_time.h"
#include "rinex/nav/ephemeris.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::binex {
namespace {

using test::Bytes;
using test::EncEpoch;
using test::EncObs;
using test::EncSat;

constexpr std::uint32_t kMinutes = 2300 * 10080 + 4 * 1440;  // 2024-02-08 00:00 GPS time
constexpr auto BE = ByteOrder::BigEndian;
constexpr auto LE = ByteOrder::LittleEndian;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes epochRecord(std::uint32_t minute, ByteOrder order = BE, bool enhanced = false) {
  EncObs o;
  o.Range = 21000000000;
  o.Phase = 100;
  const EncEpoch e{minute, 0, {}, 0, {}, {EncSat{5, 0, 0, {o}}, EncSat{3, 1, 0, {o}}}};
  return test::Record(0x7F, test::Message7f05(e, order), order, enhanced);
}

Bytes ancillaryRecord(std::uint32_t minute, ByteOrder order = BE) {
  std::array<std::optional<Bytes>, 14> items;
  items[2] = test::EncodeMgfzi(555);
  return test::Record(0x7E, test::Message7e00(minute, 0, items, order), order, true);
}

Bytes siteRecord(std::uint32_t minute, ByteOrder order = BE) {
  return test::Record(0x00, test::Message00(minute, 0, 0, 0x19, test::LengthText("TRIMBLE NETR9"), order), order);
}

Bytes ephRecord(const BinexEphemeris::Record& r, ByteOrder order = BE, bool enhanced = false) {
  return test::Record(0x01, test::Message01(r, order), order, enhanced);
}

BinexContents read(const Bytes& stream, std::string_view name = "a.bnx") {
  SpanReader r(stream);
  return ReadBinexStream(r, name, Time::Date(2030, 1, 1, 0, 0, 0, 0));
}

struct Counts {
  size_t epochs, ephs, anc, site;
  bool operator==(const Counts&) const = default;
};
Counts counts(const BinexContents& c) {
  return {c.Epochs.size(), c.Ephemerides.size(), c.Ancillary.size(), c.Site.size()};
}
void PrintTo(const Counts& c, std::ostream* os) { *os << c.epochs << "/" << c.ephs << "/" << c.anc << "/" << c.site; }

// Every record kind in both byte orders and with both checksum kinds.
Bytes goodStream() {
  Bytes s;
  for (ByteOrder order : {BE, LE}) {
    s = cat({s, siteRecord(kMinutes, order), ephRecord(test::SampleGPS(), order),
             ephRecord(test::SampleGLO(), order, true), ephRecord(test::SampleSBAS(), order),
             ephRecord(test::SampleGALLegacy(), order, true), ephRecord(test::SampleBDS(), order),
             ephRecord(test::SampleQZS(), order), ephRecord(test::SampleGAL(), order),
             ancillaryRecord(kMinutes + 5, order)});
  }
  return cat({s, epochRecord(kMinutes + 1), epochRecord(kMinutes + 2, BE, true)});
}

TEST(ReadBinexStreamTest, EveryRecordKind) {
  testing::LogCapture log;
  const BinexContents c = read(goodStream());
  EXPECT_EQ(counts(c), (Counts{2, 14, 2, 2}));
  EXPECT_TRUE(log.Warnings().empty()) << log.All();
  // Each GLONASS record (day 60, 03:15 Moscow time) is read against the data times around it, of
  // every record kind (2024-02-08), and holds the clock time so settled as its reference.
  for (const auto& e : c.Ephemerides) {
    if (const auto* g = std::get_if<GLOnav>(&e.Rec())) {
      EXPECT_EQ(e.ClockTime(), Time::Date(2024, 2, 29, 0, 15, 0, 0));
      EXPECT_EQ(g->RefTime, e.ClockTime());
    }
  }
  EXPECT_EQ(c.Site[0].Message, "TRIMBLE NETR9");
  EXPECT_FALSE(c.Err);
}

TEST(ReadBinexStreamTest, GLONASSWithoutDataTimeUsesNow) {
  testing::LogCapture log;
  const BinexContents c = read(ephRecord(test::SampleGLO()));
  ASSERT_EQ(c.Ephemerides.size(), 1u);
  // Day 60 in the latest four-year interval not after the clock (2030-01-01): 2028.
  EXPECT_EQ(c.Ephemerides[0].ClockTime(), Time::Date(2028, 2, 29, 0, 15, 0, 0));
  EXPECT_EQ(log.Messages(), std::vector<std::string>{
                                "a.bnx: 1 GLONASS ephemeris dated by the computer's clock (2030-01-01 00:00:00): no "
                                "record of the input states a date to read their day numbers against\n"});
}

// The minutes since 1980-01-06 of a time (GPS time).
std::uint32_t minutesOf(Time t) { return static_cast<std::uint32_t>(t.SecondsSince(common::GpsOrigin()) / 60); }

const Time kMar13 = Time::Date(2024, 3, 13, 2, 0, 0, 0);

// n observation epochs a minute apart from t.
Bytes epochsFrom(Time t, int n) {
  Bytes s;
  for (int i = 0; i < n; ++i) s = cat({s, epochRecord(minutesOf(t) + static_cast<std::uint32_t>(i))});
  return s;
}

// A GPS ephemeris of G05 with its clock time at t.
Bytes gpsAt(Time t) {
  GPSnav g = test::SampleGPS();
  const std::int64_t s = t.SecondsSince(common::GpsOrigin());
  g.GPSW = static_cast<std::uint16_t>(s / 604800);
  g.ToC = static_cast<std::int32_t>(s % 604800);
  g.ToW = g.ToC - 120;
  return ephRecord(g);
}

// A GLONASS ephemeris of a slot with its day number and time of day (Moscow time) as sent.
Bytes glonass(int slot, int day, int timeOfDay) {
  GLOnav n = test::SampleGLO();
  n.SlotN = static_cast<std::uint8_t>(slot - 1);
  n.GLODayNum = static_cast<std::uint16_t>(day);
  n.TimeOfDay = static_cast<std::uint32_t>(timeOfDay);
  n.Tk = n.TimeOfDay - 30;
  return ephRecord(n);
}

// R03 of 2024-03-13 02:15 UTC (day 73 of the interval from 2024, 05:15 Moscow time).
Bytes r03() { return glonass(3, 73, 5 * 3600 + 900); }

// A GLONASS day number names a day within four years: which four years, the data read around the
// record say, each record by its own, and one far time tag among them (a false record in damaged
// input) moves nothing. An ephemeris dated outside the years kavro supports is left out, named.
TEST(ReadBinexStreamTest, GLONASSDayNumbersReadAgainstTheDataAroundThem) {
  const Time y2041 = Time::Date(2041, 3, 13, 0, 0, 0, 0), y2094 = Time::Date(2094, 3, 13, 0, 0, 0, 0);
  const Time y1999 = Time::Date(1999, 6, 1, 0, 0, 0, 0);
  const Time endOf2023 = Time::Date(2023, 12, 31, 20, 0, 0, 0), startOf2028 = Time::Date(2028, 1, 1, 0, 0, 0, 0);
  GPSnav farWeek = test::SampleGPS();
  farWeek.GPSW = 6000;
  const Bytes farGps = ephRecord(farWeek);
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<std::pair<std::string, Time>> want;  // satellite and clock time of each ephemeris kept
    std::vector<std::string> warnings;               // texts the warnings hold, in order
  };
  const Time r03Time = Time::Date(2024, 3, 13, 2, 15, 0, 0);
  const Case cases[] = {
      {"observations and a GPS record",
       cat({epochsFrom(kMar13, 4), gpsAt(kMar13), r03(), epochsFrom(kMar13, 4)}),
       {{"G05", kMar13}, {"R03", r03Time}},
       {}},
      {"a site record of 2041 beside it",
       cat({epochsFrom(kMar13, 4), gpsAt(kMar13), r03(), siteRecord(minutesOf(y2041)), epochsFrom(kMar13, 4)}),
       {{"G05", kMar13}, {"R03", r03Time}},
       {}},
      {"a site record of 2094 beside it",
       cat({epochsFrom(kMar13, 4), gpsAt(kMar13), r03(), siteRecord(minutesOf(y2094)), epochsFrom(kMar13, 4)}),
       {{"G05", kMar13}, {"R03", r03Time}},
       {}},
      {"two site records of 2041 and a GPS record: times after the clock are no evidence",
       cat({siteRecord(minutesOf(y2041)), gpsAt(kMar13), r03(), siteRecord(minutesOf(y2041))}),
       {{"G05", kMar13}, {"R03", r03Time}},
       {}},
      {"three site records of 1999 before it",
       cat({epochsFrom(kMar13, 1), siteRecord(minutesOf(y1999)), siteRecord(minutesOf(y1999)),
            siteRecord(minutesOf(y1999)), r03(), epochsFrom(kMar13, 4)}),
       {{"R03", r03Time}},
       {}},
      {"ephemerides only",
       cat({gpsAt(kMar13), gpsAt(kMar13.Add(kHour * 2)), r03()}),
       {{"G05", kMar13}, {"G05", kMar13.Add(kHour * 2)}, {"R03", r03Time}},
       {}},
      // The last day of one four-year interval and the first of the next, in one file.
      {"sessions in two intervals",
       cat({epochsFrom(endOf2023, 4), glonass(3, 1461, 23 * 3600 + 2700), epochsFrom(endOf2023.Add(kHour), 4),
            epochsFrom(startOf2028, 4), glonass(4, 1, 3 * 3600 + 900), epochsFrom(startOf2028.Add(kHour), 4)}),
       {{"R03", Time::Date(2023, 12, 31, 20, 45, 0, 0)}, {"R04", Time::Date(2028, 1, 1, 0, 15, 0, 0)}},
       {}},
      {"no data time: the clock (2030)",
       r03(),
       {{"R03", Time::Date(2028, 3, 13, 2, 15, 0, 0)}},
       {"a.bnx: 1 GLONASS ephemeris dated by the computer's clock (2030-01-01 00:00:00)"}},
      {"a far time alone: the record left out, named",
       cat({siteRecord(minutesOf(y2094)), r03()}),
       {},
       {"a.bnx: 1 ephemeris lies outside the years kavro supports (1980-01-06 to 2079-12-31) and is left out: "
        "[R03 2092-03-13 02:15:00 +0000 UTC (record at byte " +
        std::to_string(siteRecord(0).size()) + ")]\n"}},
      {"a GPS week of 2095",
       cat({epochsFrom(kMar13, 1), farGps, gpsAt(kMar13)}),
       {{"G05", kMar13}},
       {Sprintf("a.bnx: 1 ephemeris lies outside the years kavro supports (1980-01-06 to 2079-12-31) and is left "
                "out: [G05 %v (record at byte %d)]\n",
                common::GpsOrigin().Add(kSecond * (6000LL * 604800 + 345600)), epochRecord(0).size())}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    const BinexContents got = read(c.stream);
    std::vector<std::pair<std::string, Time>> kept;
    for (const auto& e : got.Ephemerides) kept.emplace_back(e.GetPRN().String(), e.ToEphData()->GetToc());
    EXPECT_EQ(kept, c.want);
    const auto w = log.Warnings();
    EXPECT_EQ(w.size(), c.warnings.size()) << log.All();
    for (size_t i = 0; i < std::min(w.size(), c.warnings.size()); ++i) {
      EXPECT_NE(w[i].find(c.warnings[i]), std::string::npos) << w[i];
    }
  }
}

TEST(ReadBinexStreamTest, DamagedStreams) {
  const Bytes good = cat({epochRecord(kMinutes), siteRecord(kMinutes), epochRecord(kMinutes + 1)});
  Bytes badSum = epochRecord(kMinutes + 7);
  badSum.back() ^= 0x01;
  // A record whose message holds a whole good record: after its failed check the search resumes
  // right after its sync byte and finds the inner one.
  Bytes wrapper = test::Record(0x7F, cat({Bytes{0x02}, siteRecord(kMinutes + 3)}));
  wrapper.back() ^= 0x01;
  const Bytes cut(good.begin(), good.end() - 4);
  Bytes manyGood;
  for (int i = 0; i < 64; ++i) manyGood = cat({manyGood, good});
  ASSERT_GT(manyGood.size(), 4100u);
  struct Case {
    const char* name;
    Bytes stream;
    Counts want;
    std::vector<std::string> warnings;  // texts the warnings hold, in order
  };
  const Case cases[] = {
      {"junk before a record", cat({Bytes{0x12}, good}), {2, 0, 0, 1}, {"a.bnx: 1 bytes from byte 0 skipped"}},
      {"false sync bytes",
       cat({Bytes{0xE2, 0x7F, 0x05, 0x00, 0xC2, 0xC8}, good}),
       {2, 0, 0, 1},
       {"skipped invalid data: err='a.bnx: record at byte 0: checksum/CRC failed",
        "a.bnx: 6 bytes from byte 0 skipped: no valid BINEX record found there\n"}},
      {"huge length",
       cat({Bytes{0xE2, 0x01, 0xFF, 0xFF, 0xFF, 0x7F}, good}),
       {2, 0, 0, 1},
       {"a.bnx: 6 bytes from byte 0 skipped"}},
      // Claims 4095 bytes (a CRC-32), summed directly: the good records inside are found.
      {"long false record after a good one",
       cat({good, Bytes{0xE2, 0x7F, 0x9F, 0x7F}, manyGood}),
       {2 + 2 * 64, 0, 0, 1 + 64},
       {"skipped invalid data: err='a.bnx: record at byte " + std::to_string(good.size()) +
            ": checksum/CRC failed: calculated(CRC32)=",
        "a.bnx: 4 bytes from byte " + std::to_string(good.size()) + " skipped"}},
      {"bad checksum",
       cat({good, badSum, good}),
       {4, 0, 0, 2},
       {"skipped invalid data: err='a.bnx: record at byte " + std::to_string(good.size()) +
            ": checksum/CRC failed: calculated(8bit checksum)=",
        "bytes from byte " + std::to_string(good.size()) + " skipped"}},
      // clang-format off
      {"a good record inside a bad one", wrapper, {0, 0, 0, 1},
       {"skipped invalid data", "a.bnx: 4 bytes from byte 0", "a.bnx: 1 bytes from byte " + std::to_string(wrapper.size() - 1)}},
      {"cut off", cut, {1, 0, 0, 1}, {"bytes from byte " + std::to_string(epochRecord(kMinutes).size() + siteRecord(kMinutes).size()) + " skipped"}},
      {"sync byte at the end", cat({good, Bytes{0xE2}}), {2, 0, 0, 1},
       // clang-format on
       {"a.bnx: 1 bytes from byte " + std::to_string(good.size())}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    const BinexContents got = read(c.stream);
    EXPECT_EQ(counts(got), c.want);
    const auto w = log.Warnings();
    ASSERT_EQ(w.size(), c.warnings.size()) << log.All();
    for (size_t i = 0; i < w.size(); ++i) EXPECT_NE(w[i].find(c.warnings[i]), std::string::npos) << w[i];
  }
}

// Inside a run of skipped bytes, a candidate claiming more than 64 KiB is checked whatever
// follows the bytes it claims.
TEST(ReadBinexStreamTest, LongCandidatesInsideSkippedBytes) {
  const Bytes good = cat({siteRecord(kMinutes), epochRecord(kMinutes)});
  for (std::uint8_t after : {std::uint8_t{0x00}, std::uint8_t{0xE2}}) {
    SCOPED_TRACE(after);
    Bytes s = {0x12, 0xE2, 0x7F};
    const Bytes len = test::EncodeUbnxi(70000);
    s.insert(s.end(), len.begin(), len.end());
    s.insert(s.end(), 70000 + 4, 0x00);
    s.insert(s.end(), {after, 0x05});
    s = cat({s, good});
    testing::LogCapture log;
    const BinexContents c = read(s);
    EXPECT_EQ(counts(c), (Counts{1, 0, 0, 1}));
    const auto w = log.Warnings();
    ASSERT_EQ(w.size(), 1u) << log.All();
    EXPECT_NE(w[0].find("(1 more candidate records failed their check)"), std::string::npos) << w[0];
  }
}

Bytes siteText(size_t n, ByteOrder order = BE, bool enhanced = false) {
  return test::Record(0x00, test::Message00(kMinutes, 0, 0, 0, test::LengthText(std::string(n, 'x')), order), order,
                      enhanced);
}

// A record after skipped bytes is checked from the running checksums of the loop, one after a
// good record from its own bytes: both find it, whatever its checksum kind.
TEST(ReadBinexStreamTest, RecordsOfEveryChecksumKindAfterJunk) {
  struct Case {
    const char* name;
    size_t text;
    bool enhanced;
  };
  const Case cases[] = {
      {"regular, XOR", 20, false},          {"regular, CRC-16", 200, false}, {"regular, CRC-32", 5000, false},
      {"regular, MD5", 1048576, false},     {"enhanced, CRC-16", 20, true},  {"enhanced, CRC-32", 200000, true},
      {"enhanced, MD5", 1048576 + 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes rec = siteText(c.text, BE, c.enhanced);
    const Bytes s = cat({Bytes{0x12}, rec, rec, Bytes{0x12, 0xE2}, rec});
    testing::LogCapture log;
    const BinexContents got = read(s);
    EXPECT_EQ(counts(got), (Counts{0, 0, 0, 3}));
    ASSERT_EQ(got.Site.size(), 3u);
    EXPECT_EQ(got.Site[2].Message.size(), c.text);
    const auto w = log.Warnings();
    ASSERT_EQ(w.size(), 2u) << log.All();
    EXPECT_NE(w[0].find("a.bnx: 1 bytes from byte 0 skipped"), std::string::npos) << w[0];
    EXPECT_NE(w[1].find("a.bnx: 2 bytes from byte " + std::to_string(1 + 2 * rec.size()) + " skipped"),
              std::string::npos)
        << w[1];
  }
}

// A sync byte every fifth byte, each claiming 64 KiB: the candidates overlap and all fail, and
// the records behind them are all found.
TEST(ReadBinexStreamTest, OverlappingCandidatesHideNoRecord) {
  Bytes crafted;
  for (int i = 0; i < 20000; ++i) crafted.insert(crafted.end(), {0xE2, 0x7F, 0x84, 0x80, 0x00});
  Bytes good;
  for (std::uint32_t k = 0; k < 400; ++k) good = cat({good, epochRecord(kMinutes + k)});
  const Bytes s = cat({crafted, good});
  // The candidates that fit in the input: each takes 5 head bytes, 65536 message bytes and a
  // CRC-32. The first has a warning of its own.
  size_t fit = 0;
  for (size_t at = 0; at < crafted.size(); at += 5) fit += at + 5 + 65536 + 4 <= s.size();
  ASSERT_GT(fit, 9000u);
  testing::LogCapture log;
  const BinexContents got = read(s);
  EXPECT_EQ(counts(got), (Counts{400, 0, 0, 0}));
  const auto w = log.Warnings();
  ASSERT_EQ(w.size(), 2u) << log.All();
  EXPECT_NE(w[0].find("skipped invalid data: err='a.bnx: record at byte 0: checksum/CRC failed: calculated(CRC32)="),
            std::string::npos)
      << w[0];
  EXPECT_NE(w[1].find(Sprintf("a.bnx: 100000 bytes from byte 0 skipped: no valid BINEX record found there (%d more "
                              "candidate records failed their check)\n",
                              fit - 1)),
            std::string::npos)
      << w[1];
}

// Puts at byte `at` of s the head of a false record of a megabyte or more whose checksum ends at
// byte `after`, and there, before the end, a sync byte (of a record type that is not converted),
// so that a record may follow it.
void putFalseHead(Bytes& s, size_t at, size_t after) {
  const Bytes head = cat({Bytes{0xE2, 0x7F}, test::EncodeUbnxi(static_cast<std::uint32_t>(after - at - 5 - 16))});
  ASSERT_EQ(head.size(), 5u);
  std::copy(head.begin(), head.end(), s.begin() + static_cast<std::ptrdiff_t>(at));
  if (after == s.size()) return;
  ASSERT_LE(after + 2, s.size());
  s[after] = 0xE2;
  s[after + 1] = 0x02;
}

// Amid skipped bytes about one candidate in 256 passes an 8-bit checksum by chance. Such a false
// record must not hide a record that begins inside the bytes it claims, whatever its checksum:
// no record follows the false one. A real record that a record follows stays as it is, whatever
// passes in its own bytes.
TEST(ReadBinexStreamTest, FalseRecordOnAnEightBitChecksumHidesNone) {
  // The false site record: junk byte, head (sync, ID 0x00, length), time tag, quarter seconds,
  // source ID (chosen so the XOR passes), field ID 5 (not read), then j bytes of the next record;
  // its checksum is that record's byte j.
  const auto falseBefore = [](const Bytes& real, size_t j) {
    Bytes msg = test::Writer(BE).U32(minutesOf(Time::Date(2041, 3, 13, 0, 0, 0, 0))).U8(0).U8(0).U8(5).Out();
    msg.insert(msg.end(), real.begin(), real.begin() + static_cast<std::ptrdiff_t>(j));
    std::uint8_t x = static_cast<std::uint8_t>(0x00 ^ msg.size());
    for (std::uint8_t b : msg) x ^= b;
    msg[5] = static_cast<std::uint8_t>(x ^ real[j]);  // now the XOR of head and message is real[j]
    const Bytes f = {0x12, 0xE2, 0x00, static_cast<std::uint8_t>(msg.size())};
    return cat({f, Bytes(msg.begin(), msg.end() - static_cast<std::ptrdiff_t>(j))});
  };
  const Bytes strong = epochRecord(kMinutes, BE, true);  // CRC-16
  const Bytes weak = epochRecord(kMinutes);              // 8-bit checksum
  ASSERT_EQ(weak[0], 0xE2);
  ASSERT_LT(weak.size(), 130u);
  const Bytes next = epochRecord(kMinutes + 1);
  // A site record whose text holds a false site record of 7 message bytes that passes its XOR:
  // its time tag lies some eight thousand years on.
  Bytes inner = {0xE2, 0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 5};
  std::uint8_t x = 0;
  for (size_t i = 1; i < inner.size(); ++i) x ^= inner[i];
  inner.push_back(x);
  const Bytes holder = test::Record(
      0x00,
      test::Message00(kMinutes, 0, 0, 0, test::LengthText("ab" + std::string(inner.begin(), inner.end()) + "cd")));
  const std::string setAside =
      "no valid BINEX record found there (1 candidate records passing only an 8-bit checksum set aside for records "
      "they overlap)\n";
  struct Case {
    const char* name;
    Bytes stream;
    Counts want;
    std::vector<std::string> warnings;  // texts the warnings hold, in order
  };
  const Case cases[] = {
      {"over a record with a CRC",
       cat({falseBefore(strong, 3), strong, next}),
       {2, 0, 0, 0},
       {"a.bnx: 11 bytes from byte 0 skipped: " + setAside}},
      {"over a record with an 8-bit checksum and a record after it",
       cat({falseBefore(weak, 3), weak, next}),
       {2, 0, 0, 0},
       {"a.bnx: 11 bytes from byte 0 skipped: " + setAside}},
      {"over a record with an 8-bit checksum at the end of the input",
       cat({falseBefore(weak, 20), weak}),
       {1, 0, 0, 0},
       {"a.bnx: 11 bytes from byte 0 skipped: " + setAside}},
      {"over a record with an 8-bit checksum between skipped bytes",
       cat({falseBefore(weak, 3), weak, Bytes{0x12}, next}),
       {2, 0, 0, 0},
       {"a.bnx: 11 bytes from byte 0 skipped: " + setAside,
        "a.bnx: 1 bytes from byte " + std::to_string(11 + weak.size()) + " skipped"}},
      {"a record holding a false one",
       cat({Bytes{0x12}, holder, next}),
       {1, 0, 0, 1},
       {"a.bnx: 1 bytes from byte 0 skipped: no valid BINEX record found there\n"}},
      {"a record between skipped bytes holding a false one",
       cat({Bytes{0x12}, holder, Bytes{0x12}, next}),
       {1, 0, 0, 1},
       {"a.bnx: 1 bytes from byte 0 skipped: no valid BINEX record found there\n",
        "a.bnx: 1 bytes from byte " + std::to_string(1 + holder.size()) +
            " skipped: no valid BINEX record found there\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    const BinexContents got = read(c.stream);
    EXPECT_EQ(counts(got), c.want);
    const auto w = log.Warnings();
    EXPECT_EQ(w.size(), c.warnings.size()) << log.All();
    for (size_t i = 0; i < std::min(w.size(), c.warnings.size()); ++i) {
      EXPECT_NE(w[i].find(c.warnings[i]), std::string::npos) << w[i];
    }
  }
}

// Forty epochs, each after bytes rich in sync bytes and in the IDs of the records converted, as
// damaged input may hold them (a false record every few hundred bytes passes an 8-bit checksum):
// every epoch is found.
TEST(ReadBinexStreamTest, EpochsAmidSyncRichJunk) {
  constexpr std::uint8_t kRich[] = {0xE2, 0xC2, 0xE8, 0xC8, 0x00, 0x01, 0x7E, 0x7F, 0x05, 0x06};
  for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Bytes s;
    for (std::uint32_t k = 0; k < 40; ++k) {
      Bytes junk(40 + rng() % 80);
      for (auto& b : junk) b = rng() % 2 ? kRich[rng() % std::size(kRich)] : static_cast<std::uint8_t>(rng());
      s = cat({s, junk, epochRecord(kMinutes + k)});
    }
    testing::LogCapture quiet;
    const BinexContents got = read(s);
    std::set<std::uint32_t> minutes;
    for (size_t i = 0; i < got.Epochs.size(); ++i) {
      const auto m = got.Epochs.Message(i);
      if (m.size() > 5 && m[0] == 0x05) minutes.insert((std::uint32_t{m[1]} << 24) | (m[2] << 16) | (m[3] << 8) | m[4]);
    }
    for (std::uint32_t k = 0; k < 40; ++k) EXPECT_TRUE(minutes.contains(kMinutes + k)) << "epoch " << k;
  }
}

// Records of more than 64 KiB amid skipped bytes, whatever follows them, and records of a megabyte
// or more that begin inside a false one of that size: found. Inside a false one amid skipped bytes
// such a record is only taken when a record or the end of the input follows it, and inside two it
// is not checked (every byte is hashed at most twice in vain): the warning counts it.
TEST(ReadBinexStreamTest, LongRecordsAmidJunk) {
  const Bytes crc = siteText(70000);
  const Bytes md5 = siteText(1 << 20);
  const Bytes small = siteRecord(kMinutes);
  // stream: the bytes; heads: (at, distance of the claimed end from the end of the stream).
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<std::pair<size_t, size_t>> heads;
    size_t sites;
    std::vector<std::string> warnings;  // texts the warnings hold, in order
  };
  const Case cases[] = {
      {"CRC-32 record between junk",
       cat({Bytes{0x12}, crc, Bytes{0x12, 0x00}}),
       {},
       1,
       {"a.bnx: 1 bytes from byte 0 skipped: no valid BINEX record found there\n",
        "a.bnx: 2 bytes from byte " + std::to_string(1 + crc.size()) + " skipped"}},
      {"MD5 record between junk",
       cat({Bytes{0x12}, md5, Bytes{0x12, 0x00}}),
       {},
       1,
       {"a.bnx: 1 bytes from byte 0 skipped: no valid BINEX record found there\n",
        "a.bnx: 2 bytes from byte " + std::to_string(1 + md5.size()) + " skipped"}},
      {"MD5 record inside a false one, before a record",
       cat({Bytes{0x12}, Bytes(15, 0), md5, small, Bytes(40, 0)}),
       {{1, 30}},
       2,
       {"a.bnx: 16 bytes from byte 0 skipped: no valid BINEX record found there (1 more candidate records failed "
        "their check)\n",
        "a.bnx: 40 bytes from byte " + std::to_string(16 + md5.size() + small.size()) + " skipped"}},
      {"MD5 record inside a false one, at the end",
       cat({Bytes{0x12}, Bytes(15, 0), md5}),
       {{1, 0}},
       1,
       {"a.bnx: 16 bytes from byte 0 skipped: no valid BINEX record found there (1 more candidate records failed "
        "their check)\n"}},
      {"MD5 record inside a false one, before junk: not taken",
       cat({Bytes{0x12}, Bytes(15, 0), md5, Bytes(40, 0)}),
       {{1, 30}},
       0,
       {Sprintf("a.bnx: %d bytes from byte 0 skipped: no valid BINEX record found there (1 more candidate records "
                "failed their check)\n",
                16 + md5.size() + 40)}},
      {"MD5 record after a good one, inside a false one",
       cat({Bytes{0x12}, Bytes(15, 0), small, md5, Bytes(40, 0)}),
       {{1, 30}},
       2,
       {"a.bnx: 16 bytes from byte 0 skipped: no valid BINEX record found there (1 more candidate records failed "
        "their check)\n",
        "a.bnx: 40 bytes from byte " + std::to_string(16 + small.size() + md5.size()) + " skipped"}},
      {"MD5 record inside two false ones",
       cat({Bytes{0x12}, Bytes(25, 0), md5, small, Bytes(60, 0)}),
       {{1, 50}, {11, 30}},
       1,
       {Sprintf("a.bnx: %d bytes from byte 0 skipped: no valid BINEX record found there (2 more candidate records "
                "failed their check; 1 candidate records of 1 MiB or more not checked, inside failed ones)\n",
                26 + md5.size()),
        "a.bnx: 60 bytes from byte " + std::to_string(26 + md5.size() + small.size()) + " skipped"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes s = c.stream;
    for (const auto& [at, fromEnd] : c.heads) putFalseHead(s, at, s.size() - fromEnd);
    testing::LogCapture log;
    const BinexContents got = read(s);
    EXPECT_EQ(counts(got), (Counts{0, 0, 0, c.sites}));
    const auto w = log.Warnings();
    EXPECT_EQ(w.size(), c.warnings.size()) << log.All();
    for (size_t i = 0; i < w.size() && i < c.warnings.size(); ++i) {
      EXPECT_NE(w[i].find(c.warnings[i]), std::string::npos) << w[i];
    }
  }
}

TEST(ReadBinexStreamTest, RecordsThatAreNotConverted) {
  EncObs o;
  o.Range = 21000000000;
  const EncEpoch invalid{kMinutes, 0, {}, 0, {}, {EncSat{5, 0, 0, {o}}, EncSat{9, 9, 0, {o}}, EncSat{210, 5, 0, {o}}}};
  QZSnav qzs207 = test::SampleQZS();
  qzs207.PRN = 207;
  const Bytes emptyEpoch = {0xE2, 0x7F, 0x00, 0x7F};
  const Bytes ancillary7 = test::Record(0x7E, {0x00, 0, 0, 0, 1, 0, 0});
  struct Case {
    const char* name;
    Bytes stream;
    Counts want;
    std::vector<std::string> lines;  // texts the log holds
  };
  const Case cases[] = {
      {"empty 0x7f message, then a record",
       cat({emptyEpoch, siteRecord(kMinutes)}),
       {1, 0, 0, 1},
       {"records not converted (not supported): [0x7f (1)]"}},
      {"0x7f sub-record 02",
       test::Record(0x7F, {0x02, 0, 0}),
       {1, 0, 0, 0},
       {"records not converted (not supported): [0x7f-02 (1)]"}},
      {"0x7e of 7 bytes",
       ancillary7,
       {0, 0, 0, 0},
       {"[debug] failed to read 0x7e: byte length too short (len<8): len=7"}},
      {"0x7e sub-record 01", test::Record(0x7E, {0x01, 0, 0, 0, 1, 0, 0, 0x01, 0x05}), {0, 0, 0, 0}, {"[0x7e-01 (1)]"}},
      {"unsupported record ID", test::Record(0x02, {1, 2, 3}), {0, 0, 0, 0}, {"[0x02 (1)]"}},
      {"little-endian epoch",
       epochRecord(kMinutes, LE),
       {0, 0, 0, 0},
       {"a.bnx: 1 observation epochs (0x7f-05) dropped, the first: record at byte 0: little endian is not supported"}},
      {"invalid satellites",
       test::Record(0x7F, test::Message7f05(invalid)),
       {1, 0, 0, 0},
       {"a.bnx: observations of satellites without a valid identity dropped: [system ID 5 number 210 (1) system ID 9 "
        "number 9 (1)]"}},
      {"epoch dated 2094",
       cat({epochRecord(minutesOf(Time::Date(2094, 3, 13, 0, 0, 0, 0))), epochRecord(kMinutes)}),
       {1, 0, 0, 0},
       {"a.bnx: 1 observation epoch lies outside the years kavro supports (1980-01-06 to 2079-12-31) and is left "
        "out\n"}},
      {"ephemeris of no valid satellite",
       ephRecord(qzs207),
       {0, 0, 0, 0},
       {"a.bnx: record at byte 0: ephemeris of no valid satellite dropped"}},
      {"unsupported nav type",
       test::Record(0x01, {0x07, 0, 0, 0}),
       {0, 0, 0, 0},
       {"skipped not supported nav: err='a.bnx: record at byte 0: not supported nav type: navtype(subID)='7''"}},
      {"short ephemeris",
       test::Record(0x01, {0x01, 0, 0, 0}),
       {0, 0, 0, 0},
       {"failed to read ephemeris: err='a.bnx: record at byte 0: unexpected EOF'"}},
      {"one-byte ephemeris", test::Record(0x01, {0x01}), {0, 0, 0, 0}, {"failed to read ephemeris: buf='[1]'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    const BinexContents got = read(c.stream);
    EXPECT_EQ(counts(got), c.want);
    for (const auto& l : c.lines) EXPECT_TRUE(log.Contains(l)) << log.All();
  }
}

// A source that serves its bytes through ReadAt, for the buffered reader.
class MemoryFile : public RandomAccessSource {
 public:
  explicit MemoryFile(Bytes b) : b_(std::move(b)) {}
  Result<size_t> ReadAt(std::uint8_t* buf, size_t n, std::uint64_t off) override {
    if (off >= b_.size()) return size_t{0};
    const size_t k = std::min<size_t>(n, b_.size() - off);
    std::memcpy(buf, b_.data() + off, k);
    return k;
  }
  std::uint64_t Size() const override { return b_.size(); }

 private:
  Bytes b_;
};

TEST(ReadBinexStreamTest, BufferedInputGivesWhatWholeInputGives) {
  Bytes badSum = epochRecord(kMinutes + 7);
  badSum.back() ^= 0x01;
  const Bytes stream = cat({Bytes{0xE2, 0x12}, goodStream(), badSum, goodStream(), Bytes{0xE8, 0x7F}});
  testing::LogCapture whole;
  const BinexContents want = read(stream);
  const auto wantLines = whole.Messages();
  for (size_t buffer : {1u, 3u, 7u, 64u, 4096u}) {
    SCOPED_TRACE(buffer);
    MemoryFile f(stream);
    BufferedReader r(f, buffer);
    testing::LogCapture log;
    const BinexContents got = ReadBinexStream(r, "a.bnx", Time::Date(2030, 1, 1, 0, 0, 0, 0));
    EXPECT_EQ(counts(got), counts(want));
    EXPECT_EQ(log.Messages(), wantLines);
    for (size_t i = 0; i < got.Ephemerides.size(); ++i) {
      EXPECT_EQ(Sprintf("%#v", got.Ephemerides[i]), Sprintf("%#v", want.Ephemerides[i]));
    }
  }
}

// A file cut short after it was opened ends its reading with an error naming the size it had,
// never as a file that simply ended there.
TEST(RegularFileTest, FileCutShortWhileReadFails) {
  testing::TempDir dir;
  const std::string path = (dir / "a.bnx").string();
  testing::WriteFileText(path, std::string(100, 'x'));
  auto f = RegularFile::Open(path);
  ASSERT_TRUE(f) << f.error().What();
  ASSERT_EQ(::truncate(path.c_str(), 40), 0);
  std::uint8_t buf[64];
  auto head = (*f)->ReadAt(buf, 30, 0);
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, 30u);
  auto cut = (*f)->ReadAt(buf, sizeof buf, 30);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().What(),
            "read " + path + ": the file ended at 40 bytes, before the 100 bytes it had when opened");
  auto end = (*f)->ReadAt(buf, sizeof buf, 100);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);
}

TEST(ReadBinexFileTest, OnlyRegularFiles) {
  testing::TempDir dir;
  auto missing = ReadBinexFile((dir / "none.bnx").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().What(), "open " + (dir / "none.bnx").string() + ": no such file or directory");
  auto folder = ReadBinexFile(dir.Path().string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().What(), "not a regular file: " + dir.Path().string());

  const Bytes s = goodStream();
  testing::WriteFileText(dir / "a.bnx", std::string(s.begin(), s.end()));
  auto c = ReadBinexFile((dir / "a.bnx").string());
  ASSERT_TRUE(c);
  EXPECT_EQ(counts(*c), (Counts{2, 14, 2, 2}));
}

// Real receiver files, in the folder binex/ of the real data: random bytes before and after
// them cost none of their records.
TEST(ReadBinexFileTest, RealFilesKeepEveryRecordAmidJunk) {
  const auto dir = testing::DataFile("binex");
  KAVRO_REQUIRE_DATA(dir);
  testing::TempDir tmp;
  std::mt19937 rng(3);
  Bytes junk(64 << 10);
  for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".bnx") continue;
    SCOPED_TRACE(entry.path().string());
    testing::LogCapture quiet;
    auto clean = ReadBinexFile(entry.path().string());
    ASSERT_TRUE(clean);
    const std::string text = testing::ReadFileText(entry.path());
    const auto path = tmp / "junk.bnx";
    testing::WriteFileText(path, std::string(junk.begin(), junk.end()) + text + std::string(junk.begin(), junk.end()));
    auto damaged = ReadBinexFile(path.string());
    ASSERT_TRUE(damaged);
    EXPECT_EQ(counts(*damaged), counts(*clean));
    ++seen;
  }
  if (seen == 0) GTEST_SKIP() << "no .bnx file in " << dir;
}

}  // namespace
}  // namespace kavro::binex
