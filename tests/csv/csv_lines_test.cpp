// The lines of the CSV export: the observation block and the QC block of one satellite, built
// from records made in code.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "csv/csv_lines.h"
#include "qc/cycle_slip.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "support/testdata.h"

namespace kavro::csv {
namespace {

// The fraction of the second carries digits past the millisecond, so a layout with three decimals
// shows 05:06:07.890 and drops the rest.
const Time kT = Time::Date(2021, 3, 4, 5, 6, 7, 890'123'456);

// Satellite G05 with codes C1C, L1C, S1C at three epochs: values with a blank, a 0.000 (RINEX's
// "not observed", written as missing too), a negative and a wide number, and a value list that
// ends early.
struct Fixture {
  // Owns the per-epoch observations that list.SatObss points into, so the constructor pushes every
  // entry before it takes any address, since a later push_back could move them.
  std::vector<rinex::SatObs> sats;
  obslist list;
  std::vector<common::ObsCode> codes = {common::MakeObsCode("C1C"), common::MakeObsCode("L1C"),
                                        common::MakeObsCode("S1C")};
  Fixture() {
    const common::PRN prn = common::MakePRN(common::kSysGPS, 5);
    // One row per epoch, in code order C1C, L1C, S1C. NAN and 0 both come out missing.
    // 1234567890.12345 prints as 1234567890.123 and fills the 14-character fixed column. The row
    // {7} ends after C1C, so L1C and S1C are written as missing too.
    const std::vector<std::vector<double>> values = {{20000000.123, -1.5, NAN}, {1234567890.12345, 0, 45.25}, {7}};
    for (const auto& v : values) {
      rinex::SatObs s(prn, common::kSysGPS);
      for (double x : v) s.AddVal(x, 0, 0);
      sats.push_back(std::move(s));
    }
    list.PRN = prn;
    for (size_t i = 0; i < sats.size(); ++i) {
      // Epochs 30 s apart: 05:06:07.890, 05:06:37.890 and 05:07:07.890.
      list.T.push_back(kT.Add(kSecond * 30 * static_cast<int64_t>(i)));
      list.SatObss.push_back(&sats[i]);
    }
  }
};

// In every case here, an empty Ephemeris with the position (1, 2, 3) gives no az or el columns.
TEST(ToStringTest, Layouts) {
  const Fixture f;
  const rinex::Ephemeris none;
  struct Case {
    const char* name;
    csvWriterOpt opt;
    std::string want;
  };
  csvWriterOpt free;
  free.fixedWidth = false;
  free.sep = ",";
  csvWriterOpt freeNaN = free;
  freeNaN.naRepr = "NaN";
  // fixedWidth keeps its default of true. The time column is five wide, the width HH:MM writes,
  // and the separator " | " takes the place of the comma in the heading and the lines alike.
  csvWriterOpt fixedNA;
  fixedNA.naRepr = "NA";
  fixedNA.sep = " | ";
  fixedNA.timeFormat = "HH:MM";
  // The layout H writes two digits, 05. With no heading, the output holds only the three data
  // lines.
  csvWriterOpt noHeader;
  noHeader.headerLabel = false;
  noHeader.timeFormat = "H";
  // The layout d writes the single character 4, while the heading keeps the full word time. The
  // values are not widened to the heading's width, so the columns do not line up.
  csvWriterOpt shortLayout;
  shortLayout.timeFormat = "d";
  const Case cases[] = {
      {"fixed width",
       {},
       "> PRN,                    time,            C1C,            L1C,            S1C\n"
       "  G05, 2021-03-04 05:06:07.890,   20000000.123,         -1.500,               \n"
       "  G05, 2021-03-04 05:06:37.890, 1234567890.123,               ,         45.250\n"
       "  G05, 2021-03-04 05:07:07.890,          7.000,               ,               \n"},
      {"free format", free,
       "> PRN,time,C1C,L1C,S1C\n"
       "G05,2021-03-04 05:06:07.890,20000000.123,-1.500,\n"
       "G05,2021-03-04 05:06:37.890,1234567890.123,,45.250\n"
       "G05,2021-03-04 05:07:07.890,7.000,,\n"},
      {"free format with a missing-value text", freeNaN,
       "> PRN,time,C1C,L1C,S1C\n"
       "G05,2021-03-04 05:06:07.890,20000000.123,-1.500,NaN\n"
       "G05,2021-03-04 05:06:37.890,1234567890.123,NaN,45.250\n"
       "G05,2021-03-04 05:07:07.890,7.000,NaN,NaN\n"},
      {"fixed width, a separator and a missing-value text of the user's", fixedNA,
       "> PRN |  time |            C1C |            L1C |            S1C\n"
       "  G05 | 05:06 |   20000000.123 |         -1.500 |             NA\n"
       "  G05 | 05:06 | 1234567890.123 |             NA |         45.250\n"
       "  G05 | 05:07 |          7.000 |             NA |             NA\n"},
      {"no header line", noHeader,
       "  G05, 05,   20000000.123,         -1.500,               \n"
       "  G05, 05, 1234567890.123,               ,         45.250\n"
       "  G05, 05,          7.000,               ,               \n"},
      {"a layout narrower than the heading", shortLayout,
       "> PRN, time,            C1C,            L1C,            S1C\n"
       "  G05, 4,   20000000.123,         -1.500,               \n"
       "  G05, 4, 1234567890.123,               ,         45.250\n"
       "  G05, 4,          7.000,               ,               \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toString(f.list, none, 1, 2, 3, f.codes, c.opt), c.want);
  }
}

// The expected text is fmt's {:.3f} of the same double. A halfway value such as 1.0005 therefore
// rounds by its stored binary value, not by its decimal spelling, and -0.0004 and -1e-9 keep their
// sign as -0.000.
TEST(ToStringTest, ValuesRoundAsPrintfRoundsThem) {
  // Halfway cases of the binary value, signs of values that round to zero, and values past the
  // range of exact thousandths. A value of exactly zero (either sign) is RINEX's "not observed":
  // missing.
  const std::vector<double> values = {0.0005, 0.0015,         -0.0004,           -0.0, 1.0005,  2.675, 0.1 + 0.2,
                                      -1e-9,  123456789.1235, 999999999999.9995, 1e13, -7.0625, 2.5e-4};
  const common::PRN prn = common::MakePRN(common::kSysGPS, 1);
  rinex::SatObs sat(prn, common::kSysGPS);
  std::vector<common::ObsCode> codes;
  std::string want = "G01,2021-03-04 05:06:07.890";
  for (double v : values) {
    sat.AddVal(v, 0, 0);
    codes.push_back(common::MakeObsCode("C1C"));
    // v == 0 holds for -0.0 as for 0.0, so both expect an empty field.
    want += v == 0 ? std::string(",") : fmt::format(",{:.3f}", v);
  }
  // One epoch carries all thirteen values. The repeated C1C codes only label columns, and no
  // heading is printed here to show them.
  obslist list{prn, {kT}, {&sat}};
  csvWriterOpt opt;
  opt.fixedWidth = false;
  opt.headerLabel = false;
  opt.sep = ",";
  EXPECT_EQ(toString(list, rinex::Ephemeris(), 1, 2, 3, codes, opt), want + "\n");
}

// ARL1 of the shared data (header position) with its own broadcast file.
class ToStringAzElTest : public ::testing::Test {
 protected:
  // Reads the broadcast file before each test. If no record is read, the assertion stops the test.
  void SetUp() override {
    const auto nav = testing::DataFile("nav-rinex2/arlm200a.15n");
    KAVRO_REQUIRE_DATA(nav);
    eph_ = rinex::ReadNavFilesParallel({nav.string()});
    ASSERT_FALSE(eph_.Data.empty());
  }
  rinex::Ephemeris eph_;
  // The station position, passed as x, y and z to calcAzEl and toString.
  static constexpr double kX = -740289.9180, kY = -5457071.7340, kZ = 3207245.5420;
};

// Compares calcAzEl with a fixture of reference azimuths and elevations for this station.
TEST_F(ToStringAzElTest, AgreesWithRtklib) {
  // RTKLIB's azimuths and elevations for this station, one decimal.
  std::ifstream in(testing::FixtureFile("rinex/nav_rtklib_azel.csv"));
  ASSERT_TRUE(in) << "missing fixture";
  int checked = 0;
  // Only rows of the matching observation file are used. Their fields give the GPS week (2), the
  // seconds of the week (3), the satellite such as G05 (4), the azimuth (5) and the elevation (6).
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("obs-rinex2/arlm200a.15o,")) continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
    // GPS time counts from 1980-01-06, so week 2 and 86400 s give 1980-01-21 00:00:00.
    const Time t = Time::Date(1980, 1, 6, 0, 0, 0, 0)
                       .Add(kHour * (24 * 7 * std::stoll(f[2])))
                       .Add(DurationFromSeconds(std::stod(f[3])));
    // substr(1) drops the system letter, so G05 gives satellite number 5.
    const common::PRN prn = common::MakePRN(common::kSysGPS, std::stoi(f[4].substr(1)));
    auto ae = calcAzEl(eph_, prn, t, kX, kY, kZ);
    ASSERT_TRUE(ae) << ae.error().What();
    SCOPED_TRACE(line);
    // The reference holds one decimal, so rounding accounts for 0.05 degrees; the tolerance of
    // 0.15 is wider than that.
    EXPECT_NEAR(ae->first, std::stod(f[5]), 0.15);
    EXPECT_NEAR(ae->second, std::stod(f[6]), 0.15);
    ++checked;
  }
  // At least 21 rows must be checked, so a fixture whose rows are all filtered out fails the test.
  EXPECT_GT(checked, 20);
}

TEST_F(ToStringAzElTest, FieldsPresentOnlyWithOrbitsAndAPosition) {
  Fixture f;
  f.list.PRN = common::MakePRN(common::kSysGPS, 2);
  // Keeps each epoch's offset from kT but rebases it on 2015-07-19, giving 00:00:00, 00:00:30 and
  // 00:01:00 of that day, which the records read in SetUp serve.
  for (auto& t : f.list.T) t = Time::Date(2015, 7, 19, 0, 0, 0, 0).Add(t.Sub(kT));
  // Splits one call's output into lines without their newlines.
  auto lines = [&](const rinex::Ephemeris& eph, double x, double y, double z, const csvWriterOpt& opt) {
    std::vector<std::string> out;
    std::stringstream ss(toString(f.list, eph, x, y, z, f.codes, opt));
    for (std::string l; std::getline(ss, l);) out.push_back(l);
    return out;
  };
  const csvWriterOpt fixed;
  csvWriterOpt free;
  free.fixedWidth = false;
  free.sep = ",";
  // A visible missing-value text, so missing az and el fields show as - in free format.
  free.naRepr = "-";

  auto withAzEl = lines(eph_, kX, kY, kZ, fixed);
  EXPECT_EQ(withAzEl[0],
            "> PRN,                    time,      az,     el,            C1C,            L1C,            S1C");
  const auto ae = calcAzEl(eph_, f.list.PRN, f.list.T[0], kX, kY, kZ);
  ASSERT_TRUE(ae);
  // The first 49 characters run through the el field and the space after it: 6 for the PRN column,
  // 25 for the time, 9 for az at %7.2f, 8 for el at %6.2f, and 1 for the space.
  EXPECT_EQ(withAzEl[1].substr(0, 49),
            Sprintf("  G02, 2015-07-19 00:00:00.000, %7.2f, %6.2f, ", ae->first, ae->second));
  EXPECT_EQ(lines(eph_, kX, kY, kZ, free)[0], "> PRN,time,az,el,C1C,L1C,S1C");

  // A coordinate of 0: no position, no fields. NaN is no 0.
  EXPECT_EQ(lines(eph_, kX, 0, kZ, fixed)[0],
            "> PRN,                    time,            C1C,            L1C,            S1C");
  // Only the first 47 characters, through the el heading, are compared.
  EXPECT_EQ(lines(eph_, kX, NAN, kZ, fixed)[0].substr(0, 47), "> PRN,                    time,      az,     el");
  // No broadcast record: no fields.
  EXPECT_EQ(lines(rinex::Ephemeris(), kX, kY, kZ, free)[0], "> PRN,time,C1C,L1C,S1C");

  // A satellite the orbits do not know: both fields missing, in every line.
  f.list.PRN = common::MakePRN(common::kSysGPS, 31);
  // The broadcast records have nothing for G31, so each line carries the missing-value text in
  // both fields.
  const auto unknown = lines(eph_, kX, kY, kZ, free);
  // All three epochs, 00:00:00, 00:00:30 and 00:01:00, share this prefix.
  for (size_t i = 1; i < unknown.size(); ++i) EXPECT_TRUE(unknown[i].starts_with("G31,2015-07-19 00:0")) << unknown[i];
  // substr(27) skips the 4 characters of the PRN field and the 23 of the time. The trailing - is
  // the NaN S1C of the first epoch.
  EXPECT_EQ(unknown[1].substr(27), ",-,-,20000000.123,-1.500,-");
  const auto unknownFixed = lines(eph_, kX, kY, kZ, fixed);
  // In fixed width the default missing-value text is empty, so az and el are padded blanks. After
  // the 30 characters of the PRN and time columns, 17 characters cover the az and el fields with
  // their separators.
  EXPECT_EQ(unknownFixed[1].substr(30, 17), ",        ,       ");
}

// Three epochs of one satellite's series: values, blanks and infinities, and slips at the first
// epoch (MP1 and GF) and the last (MW).
struct QcFixture {
  qc::QcLog log;
  qc::SlipInfo slips;
  QcFixture() {
    // MP1 gives a plain value, a NaN and an infinity: 0.1234 prints as 0.123, the NaN as missing,
    // and INFINITY as +Inf.
    const double mp1[] = {0.1234, NAN, INFINITY};
    for (int i = 0; i < 3; ++i) {
      const Time t = kT.Add(kSecond * 30 * i);
      log.MP1.Add(t, mp1[i], 0, 0);
      // At the first epoch MP2 is -0.0. The QC lines print it as -0.000 rather than as missing,
      // unlike toString.
      log.MP2.Add(t, -0.5 * i, 0, 0);
      log.MP5.Add(t, NAN, 0, 0);
      log.GF.Add(t, 12.3456, 0, 0);
      log.MW.Add(t, -INFINITY, 0, 0);
      log.IOD1.Add(t, 1e6 + i, 0, 0);
    }
    // 359.999 rounds to 360.00 at two decimals. The NaN in each list leaves that epoch's field
    // missing.
    log.Az = {10.5, NAN, 359.999};
    log.El = {45, 20, NAN};
    // Slips are matched to lines by time. The MP1 and GF slips at kT mark s1 and sg on the first
    // line, and the MW slip at kT + 60 s marks sm on the third.
    slips.MP1.push_back({kT, "Offset-Mean", 2, 3, 45});
    slips.GF.push_back({kT, "Velocity-Single", 0.05, 1, 45});
    slips.MW.push_back({kT.Add(kSecond * 60), "Sigma-Mean", 4, 9, NAN});
  }
};

TEST(ToStringQCTest, Layouts) {
  const QcFixture f;
  // A GLONASS satellite, so each line starts with R07.
  const common::PRN prn = common::MakePRN(common::kSysGLO, 7);
  struct Case {
    const char* name;
    csvWriterOpt opt;
    std::string want;
  };
  csvWriterOpt free;
  free.fixedWidth = false;
  free.sep = ",";
  // The text x fills missing value columns, but slip columns without a mark stay blank.
  csvWriterOpt fixedNA;
  fixedNA.naRepr = "x";
  fixedNA.timeFormat = "HH:MM";  // the QC export keeps the default layout
  const Case cases[] = {
      {"fixed width",
       {},
       "> PRN,                    time,      az,     el,            MP1,            MP2,            MP5,             "
       "GF,"
       "             MW,           IOD1, s1, s2, s5, sg, sm, si\n"
       "  R07, 2021-03-04 05:06:07.890,   10.50,  45.00,          0.123,         -0.000,               ,         "
       "12.346,"
       "           -Inf,    1000000.000,  *,   ,   ,  *,   ,   \n"
       "  R07, 2021-03-04 05:06:37.890,        ,  20.00,               ,         -0.500,               ,         "
       "12.346,"
       "           -Inf,    1000001.000,   ,   ,   ,   ,   ,   \n"
       "  R07, 2021-03-04 05:07:07.890,  360.00,       ,           +Inf,         -1.000,               ,         "
       "12.346,"
       "           -Inf,    1000002.000,   ,   ,   ,   ,  *,   \n"},
      {"free format: unmarked columns are empty", free,
       "> PRN,time,az,el,MP1,MP2,MP5,GF,MW,IOD1,s1,s2,s5,sg,sm,si\n"
       "R07,2021-03-04 05:06:07.890,10.50,45.00,0.123,-0.000,,12.346,-Inf,1000000.000,*,,,*,,\n"
       "R07,2021-03-04 05:06:37.890,,20.00,,-0.500,,12.346,-Inf,1000001.000,,,,,,\n"
       "R07,2021-03-04 05:07:07.890,360.00,,+Inf,-1.000,,12.346,-Inf,1000002.000,,,,,*,\n"},
      {"a missing-value text, and no time format of the user's", fixedNA,
       "> PRN,                    time,      az,     el,            MP1,            MP2,            MP5,             "
       "GF,"
       "             MW,           IOD1, s1, s2, s5, sg, sm, si\n"
       "  R07, 2021-03-04 05:06:07.890,   10.50,  45.00,          0.123,         -0.000,              x,         "
       "12.346,"
       "           -Inf,    1000000.000,  *,   ,   ,  *,   ,   \n"
       "  R07, 2021-03-04 05:06:37.890,       x,  20.00,              x,         -0.500,              x,         "
       "12.346,"
       "           -Inf,    1000001.000,   ,   ,   ,   ,   ,   \n"
       "  R07, 2021-03-04 05:07:07.890,  360.00,      x,           +Inf,         -1.000,              x,         "
       "12.346,"
       "           -Inf,    1000002.000,   ,   ,   ,   ,  *,   \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toStringQC(prn, f.log, f.slips, c.opt), c.want);
  }
}

// With empty series there are no data lines, only the heading. The separator stays at its default,
// which the expected heading shows as a comma and a space.
TEST(ToStringQCTest, SatelliteWithoutSeries) {
  const common::PRN prn = common::MakePRN(common::kSysGPS, 1);
  csvWriterOpt opt;
  opt.fixedWidth = false;
  EXPECT_EQ(toStringQC(prn, qc::QcLog(), qc::SlipInfo(), opt),
            "> PRN, time, az, el, MP1, MP2, MP5, GF, MW, IOD1, s1, s2, s5, sg, sm, si\n");
  // Without the heading nothing remains, so the result is an empty string.
  opt.headerLabel = false;
  EXPECT_EQ(toStringQC(prn, qc::QcLog(), qc::SlipInfo(), opt), "");
}

}  // namespace
}  // namespace kavro::csv
