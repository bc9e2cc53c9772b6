/*
 * Tests the range checks on the fields that date BINEX records. EphemerisOutOfRange returns
 * nothing, or a message naming one field out of range with its bounds. TimeTagOutOfRange reads the
 * milliseconds of the minute from an epoch or 0x7e00 message in a given byte order.
 * SiteTimeInRange checks the quarter seconds of a site message. Each ephemeris case copies a
 * system's sample and changes one field, so the unchanged samples must pass.
 */
#include "binex/field_ranges.h"

#include <gtest/gtest.h>

#include <functional>

#include "binex/encoder.h"

namespace kavro::binex {
namespace {

// Each field that dates a record at both ends of its range and one step beyond each.
TEST(EphemerisOutOfRangeTest, EdgesOfEveryDatingField) {
  // A want of nullopt means the record is expected to be in range.
  struct Case {
    const char* name;
    BinexEphemeris::Record rec;
    std::optional<std::string> want;
  };
  // Each builder copies the sample of one system, applies the edit and wraps the result in the
  // record variant the check takes.
  auto gps = [](const std::function<void(GPSnav&)>& f) {
    GPSnav n = test::SampleGPS();
    f(n);
    return BinexEphemeris::Record(n);
  };
  auto glo = [](const std::function<void(GLOnav&)>& f) {
    GLOnav n = test::SampleGLO();
    f(n);
    return BinexEphemeris::Record(n);
  };
  auto gal = [](const std::function<void(GALnav&)>& f) {
    GALnav n = test::SampleGAL();
    f(n);
    return BinexEphemeris::Record(n);
  };
  auto legacy = [](const std::function<void(GALnavLegacy&)>& f) {
    GALnavLegacy n = test::SampleGALLegacy();
    f(n);
    return BinexEphemeris::Record(n);
  };
  auto bds = [](const std::function<void(BDSnav&)>& f) {
    BDSnav n = test::SampleBDS();
    f(n);
    return BinexEphemeris::Record(n);
  };
  auto sbas = [](const std::function<void(SBASnav&)>& f) {
    SBASnav n = test::SampleSBAS();
    f(n);
    return BinexEphemeris::Record(n);
  };
  // Here 604800 is one second past the last second of a week, the first value the check rejects.
  QZSnav qzs = test::SampleQZS();
  qzs.ToC = 604800;
  const Case cases[] = {
      {"GPS samples", gps([](GPSnav&) {}), std::nullopt},
      {"GPS clock time 0", gps([](GPSnav& n) { n.ToC = 0; }), std::nullopt},
      {"GPS clock time 604799", gps([](GPSnav& n) { n.ToC = 604799; }), std::nullopt},
      {"GPS clock time 604800", gps([](GPSnav& n) { n.ToC = 604800; }), "clock time 604800 outside 0 to 604799"},
      {"GPS clock time -1", gps([](GPSnav& n) { n.ToC = -1; }), "clock time -1 outside 0 to 604799"},
      // A transmission time counts in the clock time's week: the week before or after it is fine.
      {"GPS transmission time -604800", gps([](GPSnav& n) { n.ToW = -604800; }), std::nullopt},
      {"GPS transmission time 1209599", gps([](GPSnav& n) { n.ToW = 1209599; }), std::nullopt},
      {"GPS transmission time -604801", gps([](GPSnav& n) { n.ToW = -604801; }),
       "transmission time -604801 outside -604800 to 1209599"},
      {"GPS transmission time 1209600", gps([](GPSnav& n) { n.ToW = 1209600; }),
       "transmission time 1209600 outside -604800 to 1209599"},
      {"QZSS clock time 604800", qzs, "clock time 604800 outside 0 to 604799"},
      {"Galileo ephemeris time 604800", gal([](GALnav& n) { n.ToE = 604800; }),
       "ephemeris time 604800 outside 0 to 604799"},
      {"Galileo clock time 604800", gal([](GALnav& n) { n.ToC = 604800; }), "clock time 604800 outside 0 to 604799"},
      {"legacy Galileo ephemeris time -1", legacy([](GALnavLegacy& n) { n.ToE = -1; }),
       "ephemeris time -1 outside 0 to 604799"},
      {"BeiDou clock time 604800", bds([](BDSnav& n) { n.ToC = 604800; }), "clock time 604800 outside 0 to 604799"},
      {"BeiDou ephemeris time -5", bds([](BDSnav& n) { n.ToE = -5; }), "ephemeris time -5 outside 0 to 604799"},
      {"SBAS seconds of week 604800", sbas([](SBASnav& n) { n.ToW = 604800; }),
       "seconds of week 604800 outside 0 to 604799"},
      {"GLONASS samples", glo([](GLOnav&) {}), std::nullopt},
      {"GLONASS day 1", glo([](GLOnav& n) { n.GLODayNum = 1; }), std::nullopt},
      {"GLONASS day 1461", glo([](GLOnav& n) { n.GLODayNum = 1461; }), std::nullopt},
      {"GLONASS day 0", glo([](GLOnav& n) { n.GLODayNum = 0; }), "day number 0 outside 1 to 1461"},
      {"GLONASS day 1462", glo([](GLOnav& n) { n.GLODayNum = 1462; }), "day number 1462 outside 1 to 1461"},
      {"GLONASS time of day 86399", glo([](GLOnav& n) { n.TimeOfDay = 86399; }), std::nullopt},
      {"GLONASS time of day 86400", glo([](GLOnav& n) { n.TimeOfDay = 86400; }),
       "time of day 86400 outside 0 to 86399"},
      {"GLONASS frame time 86400", glo([](GLOnav& n) { n.Tk = 86400; }), "frame time 86400 outside 0 to 86399"},
      {"GLONASS channel -7", glo([](GLOnav& n) { n.FcN = -7; }), std::nullopt},
      {"GLONASS channel 13", glo([](GLOnav& n) { n.FcN = 13; }), std::nullopt},
      {"GLONASS channel -8", glo([](GLOnav& n) { n.FcN = -8; }), "frequency channel -8 outside -7 to 13"},
      {"GLONASS channel 14", glo([](GLOnav& n) { n.FcN = 14; }), "frequency channel 14 outside -7 to 13"},
      // The first field out of range is named.
      {"GLONASS day and time of day", glo([](GLOnav& n) {
         // Day 0 and time of day 90000 are both out of range, and the expected text names only the
         // day number.
         n.GLODayNum = 0;
         n.TimeOfDay = 90000;
       }),
       "day number 0 outside 1 to 1461"},
  };
  // SCOPED_TRACE adds the case name to any failure inside the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EphemerisOutOfRange(BinexEphemeris(c.rec)), c.want);
  }
}

TEST(TimeTagOutOfRangeTest, MillisecondsOfTheMinute) {
  struct Case {
    const char* name;
    // A 16-bit field can hold up to 65535, so values past 59999 can be written and tested.
    std::uint16_t ms;
    // The same order is used to encode the message and to read it, so little-endian cases test
    // that the milliseconds are read in that order.
    ByteOrder order;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"0", 0, ByteOrder::BigEndian, std::nullopt},
      {"59999", 59999, ByteOrder::BigEndian, std::nullopt},
      {"60000", 60000, ByteOrder::BigEndian, "milliseconds 60000 outside 0 to 59999"},
      {"65535", 65535, ByteOrder::BigEndian, "milliseconds 65535 outside 0 to 59999"},
      {"60000 little-endian", 60000, ByteOrder::LittleEndian, "milliseconds 60000 outside 0 to 59999"},
      {"59999 little-endian", 59999, ByteOrder::LittleEndian, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The epoch header and the ancillary record share the layout of the time tag.
    const test::Bytes epoch = test::Message7f05(test::EncEpoch{123456, c.ms, {}, 0, {}, {test::EncSat{}}}, c.order);
    // Epoch and 0x7e00 messages built with the same minute and milliseconds must give the same
    // verdict.
    EXPECT_EQ(TimeTagOutOfRange(epoch, c.order), c.want);
    const test::Bytes anc = test::Message7e00(123456, c.ms, {}, c.order);
    EXPECT_EQ(TimeTagOutOfRange(anc, c.order), c.want);
  }
  // In this six-byte message, 0x05 and four minute bytes leave a single byte where the two bytes
  // of milliseconds would go. A message too short to hold the field is expected to report nothing.
  EXPECT_EQ(TimeTagOutOfRange(test::Bytes{0x05, 0, 0, 0, 0, 0xFF}, ByteOrder::BigEndian), std::nullopt);
}

// There are sixty seconds of four quarters each, so 239 is the last valid value and 240 is the
// first rejected.
TEST(SiteTimeInRangeTest, QuarterSecondsOfTheMinute) {
  EXPECT_TRUE(SiteTimeInRange(test::Message00(100, 239, 0, 0, test::LengthText("x"))));
  EXPECT_FALSE(SiteTimeInRange(test::Message00(100, 240, 0, 0, test::LengthText("x"))));
  // Four bytes hold only the minutes, with no quarter-second byte, and such a message is expected
  // to count as in range.
  EXPECT_TRUE(SiteTimeInRange(test::Bytes{0, 0, 0, 1}));
}

}  // namespace
}  // namespace kavro::binex
