/*
 * Tests BinexEphemeris::ToEphData, which turns each decoded BINEX navigation layout into the RINEX
 * type for its system: NavData for GPS, QZSS, BeiDou and Galileo, GNavData for GLONASS and
 * SNavData for SBAS. Each test takes a sample record, sometimes edits fields, converts it and
 * downcasts the shared result. It then checks satellite naming, message type, reference times,
 * unit scaling and accuracy mapping. Warnings the converter logs when it has to guess a message
 * type are checked through LogCapture.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "binex/encoder.h"
#include "binex/nav_records.h"
#include "rinex/nav/ephemeris.h"
#include "support/log_capture.h"

namespace kavro::binex {
namespace {

// A dynamic_cast on a reference throws std::bad_cast when the result is not a NavData, so the test
// fails instead of reading the wrong type.
const rinex::NavData& nav(const std::shared_ptr<rinex::EphData>& e) { return dynamic_cast<const rinex::NavData&>(*e); }

constexpr double kPi = 3.141592653589793;

TEST(ToEphDataTest, GPS) {
  const GPSnav n = test::SampleGPS();
  const auto e = BinexEphemeris(n).ToEphData();
  const rinex::NavData& d = nav(e);
  EXPECT_EQ(d.Prn.String(), "G05");
  EXPECT_EQ(d.NavDataType_.String(), "EPH-LNAV");
  EXPECT_EQ(d.Toc, Time::Date(2024, 2, 8, 0, 0, 0, 0));
  EXPECT_EQ(d.Toe, d.Toc);
  // 345600 s is 4 × 86400, so Toc falls at 00:00 four days after the start of week 2300.
  EXPECT_EQ(d.Toesec, 345600);
  EXPECT_EQ(d.Week, 2300);
  EXPECT_EQ(d.Ttm, 343800);
  EXPECT_EQ(d.Af0, static_cast<double>(n.Af0));
  // The rates DeltaN, Omegadot and Idot are scaled by kPi, while Omega0 and Omega are copied
  // unchanged; exact equality holds because the test multiplies by the same constant.
  EXPECT_EQ(d.Dn, static_cast<double>(n.DeltaN) * kPi);
  EXPECT_EQ(d.OMGdot, static_cast<double>(n.Omegadot) * kPi);
  EXPECT_EQ(d.Idot, static_cast<double>(n.Idot) * kPi);
  EXPECT_EQ(d.OMEGA, n.Omega0);
  EXPECT_EQ(d.OMG, n.Omega);
  EXPECT_EQ(d.Crc, 210.5);
  EXPECT_EQ(d.Iode, 45);
  EXPECT_EQ(d.Iodc, 301);
  EXPECT_EQ(d.TGD1, static_cast<double>(n.TGD));
  EXPECT_EQ(d.TGD2, 0);
  EXPECT_DOUBLE_EQ(d.Svacc, 2.4);
  EXPECT_EQ(d.CodeL2, 1);
  EXPECT_EQ(d.L2Pf, 1);
  EXPECT_EQ(d.FitInt, 4);
  EXPECT_EQ(e->ToString("3.04").substr(0, 23), "G05 2024 02 08 00 00 00");
}

TEST(ToEphDataTest, QZSS) {
  const auto e = BinexEphemeris(test::SampleQZS()).ToEphData();
  const rinex::NavData& d = nav(e);
  EXPECT_EQ(d.Prn.String(), "J03");
  EXPECT_EQ(d.NavDataType_.String(), "EPH-LNAV");
  EXPECT_EQ(d.Satsys, common::kSysQZS);
  EXPECT_EQ(d.CodeL2, 2);
  EXPECT_EQ(d.L2Pf, 1);
  EXPECT_EQ(d.FitInt, 1);
  EXPECT_DOUBLE_EQ(d.Svacc, 2.8);
}

TEST(ToEphDataTest, BeiDou) {
  BDSnav n = test::SampleBDS();
  n.ToE = 7200;  // the orbit's reference time, apart from the clock's
  const auto e = BinexEphemeris(n).ToEphData();
  const rinex::NavData& d = nav(e);
  EXPECT_EQ(d.Prn.String(), "C23");
  EXPECT_EQ(d.NavDataType_.String(), "EPH-D1");
  // Toc lands one hour into the week and Toe, from ToE 7200, two hours in. Week 944 in BeiDou
  // numbering is GPS week 2300, since the two counts are 1356 weeks apart.
  EXPECT_EQ(d.Toc, Time::Date(2024, 2, 4, 1, 0, 0, 0));
  EXPECT_EQ(d.Toe, Time::Date(2024, 2, 4, 2, 0, 0, 0));
  EXPECT_EQ(d.Toesec, 7200);
  EXPECT_EQ(d.Week, 944);
  EXPECT_EQ(d.Iode, 21);
  EXPECT_EQ(d.Iodc, 17);
  EXPECT_DOUBLE_EQ(d.TGD1, -2.5e-9);
  EXPECT_DOUBLE_EQ(d.TGD2, 3.7e-9);
  EXPECT_EQ(d.Svacc, 4);
  EXPECT_EQ(d.Svhealth, 0);
}

TEST(ToEphDataTest, BeiDouMessageTypeAndAccuracy) {
  struct Case {
    int prn, type, ura;
    std::string want;
    bool warn;
    double svacc;
  };
  // Flags1 holds the type from bit 11 up. Types 1 and 2 select D1 and D2 directly. Types 0 and 3
  // are unknown, so a warning is logged and the PRN decides: C03 and C60 get D2, C06 gets D1.
  // Flags2 holds the accuracy index, converted as 0→2, 1→2.8, 5→11.3, 9→128 and 15→8192.
  const Case cases[] = {{3, 0, 9, "EPH-D2", true, 128},
                        {6, 0, 0, "EPH-D1", true, 2},
                        {60, 3, 15, "EPH-D2", true, 8192},
                        {3, 1, 1, "EPH-D1", false, 2.8},
                        {30, 2, 5, "EPH-D2", false, 11.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prn);
    BDSnav n = test::SampleBDS();
    n.PRN = static_cast<std::uint8_t>(c.prn);
    n.Flags1 = static_cast<std::uint16_t>(c.type << 11);
    n.Flags2 = static_cast<std::uint32_t>(c.ura);
    testing::LogCapture log;
    const auto e = BinexEphemeris(n).ToEphData();
    EXPECT_EQ(nav(e).NavDataType_.String(), c.want);
    EXPECT_EQ(nav(e).Svacc, c.svacc);
    EXPECT_EQ(
        log.Contains(Sprintf("unknown BDS nav type, assume GEO (C01-C05), IGSO or MEO (C06-): navtype=%d", c.type)),
        c.warn);
  }
}

TEST(ToEphDataTest, GalileoTimesAndSourceKey) {
  GALnav n = test::SampleGAL();
  // ToE is 600 s before ToC, which puts Toe at 23:50 of the previous day; both the RINEX Toesec
  // and the source key follow ToE, not ToC.
  n.ToC = 345600;
  n.ToE = 345000;
  const BinexEphemeris b(n);
  const auto e = b.ToEphData();
  const rinex::NavData& d = nav(e);
  EXPECT_EQ(d.Toc, Time::Date(2024, 2, 8, 0, 0, 0, 0));
  EXPECT_EQ(d.Toe, Time::Date(2024, 2, 7, 23, 50, 0, 0));
  EXPECT_EQ(d.Toesec, 345000);
  EXPECT_EQ(b.GetSrc().Toe, 345000);
  EXPECT_EQ(d.Af0, n.Af0);
  EXPECT_EQ(d.TGD1, static_cast<double>(n.BGDa));
  EXPECT_EQ(d.TGD2, static_cast<double>(n.BGDb));
  // 258 has bit 1 set, which the cases below tie to F/NAV.
  EXPECT_EQ(d.DataSrc, 258);
  EXPECT_EQ(d.NavDataType_.String(), "EPH-FNAV");
}

TEST(ToEphDataTest, GalileoAccuracyAndMessageType) {
  struct Case {
    float sisa;
    double svacc;
    std::uint16_t src;
    std::string type;
    bool warn;
  };
  // SISA steps through ranges (49→0.49, 50→0.5, 75→1.0, 100→2.0, 125→6.0), and 126 gives -1. Among
  // these DataSrc values, bit 0 or bit 2 gives I/NAV (5, 1, 4, 517) and bit 1 gives F/NAV (2).
  // With none of those bits set (0, 256), the message type falls back to F/NAV with a warning.
  const Case cases[] = {{49, 0.49, 5, "EPH-INAV", false},  {50, 0.5, 1, "EPH-INAV", false},
                        {75, 1.0, 4, "EPH-INAV", false},   {100, 2.0, 2, "EPH-FNAV", false},
                        {125, 6.0, 0, "EPH-FNAV", true},   {126, -1, 256, "EPH-FNAV", true},
                        {-2, 0.01, 517, "EPH-INAV", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sisa);
    GALnavLegacy n = test::SampleGALLegacy();
    n.SISA = c.sisa;
    n.DataSrc = c.src;
    testing::LogCapture log;
    const auto e = BinexEphemeris(n).ToEphData();
    EXPECT_NEAR(nav(e).Svacc, c.svacc, 1e-12);
    EXPECT_EQ(nav(e).NavDataType_.String(), c.type);
    EXPECT_EQ(log.Contains("Galileo navtype is set as F/NAV because the data source is unknown"), c.warn);
    // Every conversion of the legacy layout says so, with the record.
    EXPECT_TRUE(log.Contains("[info] gal nav legacy: {PRN:10 GALW:2300 ToW:344000 ToE:345600")) << log.All();
  }
}

TEST(ToEphDataTest, GLONASSDayNumbers) {
  struct Case {
    const char* name;
    Time ref;
    int day, tod, tk;
    Time toc;
    double wantTk;
  };
  // GLODayNum counts days 1 to 1461 in a four-year interval whose first year is a leap year, and
  // TimeOfDay is Moscow time, UTC+3. RefTime selects the interval: a day-1461 record read an hour
  // into a new interval stays in the old one, and a day-1 record up to a day after the reference
  // moves forward. Tk comes out as seconds since Sunday 00:00 UTC; e.g. 00:00 Moscow on day 60 is
  // 21:00 UTC Wednesday, 3 × 86400 + 75600 = 334800. When Tk exceeds TimeOfDay (86370 against 0),
  // the frame belongs to the Moscow day before.
  const Case cases[] = {
      {"day 60, 2026", Time::Date(2026, 5, 1, 0, 0, 0, 0), 60, 0, 0, Time::Date(2024, 2, 28, 21, 0, 0, 0), 334800},
      {"a record up to a day after the reference", Time::Date(2027, 12, 31, 23, 50, 0, 0), 1, 11700, 11670,
       Time::Date(2028, 1, 1, 0, 15, 0, 0), 6 * 86400 + 870},
      {"day 366", Time::Date(2024, 12, 31, 12, 0, 0, 0), 366, 10800, 10800, Time::Date(2024, 12, 31, 0, 0, 0, 0),
       2 * 86400},
      {"last day of an interval read early in the next", Time::Date(2028, 1, 1, 1, 0, 0, 0), 1461, 85500, 85470,
       Time::Date(2027, 12, 31, 20, 45, 0, 0), 5 * 86400 + 74670},
      // Frame 02:55 Moscow on the Moscow day of Toc is 23:55 UTC of the day before Toc's UTC day.
      {"frame on the UTC day before", Time::Date(2024, 3, 1, 0, 0, 0, 0), 60, 14400, 10500,
       Time::Date(2024, 2, 29, 1, 0, 0, 0), 3 * 86400 + 86100},
      // A frame sent before Moscow midnight for a record of 00:00 Moscow.
      {"frame before Moscow midnight", Time::Date(2024, 3, 1, 0, 0, 0, 0), 60, 0, 86370,
       Time::Date(2024, 2, 28, 21, 0, 0, 0), 3 * 86400 + 75570},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GLOnav n = test::SampleGLO();
    n.GLODayNum = static_cast<std::uint16_t>(c.day);
    n.TimeOfDay = static_cast<std::uint32_t>(c.tod);
    n.Tk = static_cast<std::uint32_t>(c.tk);
    n.RefTime = c.ref;
    const auto e = BinexEphemeris(n).ToEphData();
    const auto& g = dynamic_cast<const rinex::GNavData&>(*e);
    EXPECT_EQ(g.Toc, c.toc) << g.Toc.String();
    EXPECT_EQ(g.Tk, c.wantTk);
  }
  const GLOnav n = test::SampleGLO();
  const auto e = BinexEphemeris(n).ToEphData();
  const auto& g = dynamic_cast<const rinex::GNavData&>(*e);
  EXPECT_EQ(g.Prn.String(), "R05");
  EXPECT_EQ(g.NavDataType_.String(), "EPH-FDMA");
  EXPECT_EQ(g.TauN, n.TauN);
  EXPECT_EQ(g.GammaN, n.GammaN);
  // Position, velocity and acceleration components are multiplied by 1000 on conversion.
  EXPECT_EQ(g.X, n.X * 1000);
  EXPECT_EQ(g.Zv, n.Zv * 1000);
  EXPECT_EQ(g.Ya, n.Ya * 1000);
  EXPECT_EQ(g.FCN, -4);
  EXPECT_EQ(g.Age, 2);
}

TEST(ToEphDataTest, SBAS) {
  const SBASnav n = test::SampleSBAS();
  const auto e = BinexEphemeris(n).ToEphData();
  const auto& s = dynamic_cast<const rinex::SNavData&>(*e);
  EXPECT_EQ(s.Prn.String(), "S27");
  EXPECT_EQ(s.NavDataType_.String(), "EPH-SBAS");
  // Toc lies 64 s after the 345600 s Toesec instant, so the two are not the same time.
  EXPECT_EQ(s.Toc, Time::Date(2024, 2, 8, 0, 1, 4, 0));
  EXPECT_EQ(s.Toesec, 345600);
  EXPECT_EQ(s.AGf0, n.AGf0);
  EXPECT_EQ(s.AGf1, static_cast<double>(n.AGf1));
  EXPECT_EQ(s.X, n.X * 1000);
  EXPECT_EQ(s.Za, n.Za * 1000);
  EXPECT_EQ(s.URA, 4);
  EXPECT_EQ(s.IODN, 133);
}

}  // namespace
}  // namespace kavro::binex
