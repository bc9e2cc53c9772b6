// The RINEX 4 record loop, record heads and Keplerian ephemeris readers.

#include "rinex/nav/nav4_reader.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rinex/nav/nav4_test_util.h"
#include "support/log_capture.h"

namespace kavro::rinex {
namespace {

using nav4test::ReadSection;
using testing::LogCapture;

// A GPS LNAV record of G01 (2022-10-05 00:00:00, week 2230, Toe 259200 s).
const char* const kG01 =
    "> EPH G01 LNAV\n"
    "G01 2022 10 05 00 00 00 2.727881073952e-04-6.252776074689e-12 0.000000000000e+00\n"
    "     7.000000000000e+01 7.334375000000e+01 3.794800925833e-09 2.948187988778e+00\n"
    "     3.667548298836e-06 1.200602215249e-02 4.000961780548e-06 5.153660102844e+03\n"
    "     2.592000000000e+05-3.911554813385e-08 2.410755371695e-01-1.192092895508e-07\n"
    "     9.889225508565e-01 3.138750000000e+02 9.444071913331e-01-7.813182593274e-09\n"
    "     2.167947446570e-10 1.000000000000e+00 2.230000000000e+03 0.000000000000e+00\n"
    "     2.000000000000e+00 0.000000000000e+00 5.122274160385e-09 7.000000000000e+01\n"
    "     2.520180000000e+05 4.000000000000e+00\n";

// The same satellite two hours later.
const char* const kG01b =
    "> EPH G01 LNAV\n"
    "G01 2022 10 05 02 00 00 2.727429382503e-04-6.252776074689e-12 0.000000000000e+00\n"
    "     8.300000000000e+01 7.218750000000e+01 3.912305820384e-09-2.284843449198e+00\n"
    "     3.810971975327e-06 1.200663216878e-02 3.935769200325e-06 5.153658838272e+03\n"
    "     2.664000000000e+05 7.078051567078e-08 2.410187071909e-01-1.136213541031e-07\n"
    "     9.889243195245e-01 3.195937500000e+02 9.444381993447e-01-7.855327205909e-09\n"
    "     2.807259790781e-10 1.000000000000e+00 2.230000000000e+03 0.000000000000e+00\n"
    "     2.000000000000e+00 0.000000000000e+00 5.122274160385e-09 8.300000000000e+01\n"
    "     2.592180000000e+05 4.000000000000e+00\n";

// A GPS CNAV record: Toc Wednesday 01:30, t_op 186300 s, week of t_op 2230, integrity flag 1.
const char* const kG01Cnav =
    "> EPH G01 CNAV\n"
    "G01 2022 10 05 01 30 00 2.727544924710e-04-6.249223361010e-12 0.000000000000e+00\n"
    "    -5.971431732178e-03 8.059765625000e+01 3.902841140428e-09-2.547540217036e+00\n"
    "     4.114583134651e-06 1.200535643147e-02 3.921799361706e-06 5.153658956190e+03\n"
    "     1.863000000000e+05 6.798654794693e-08 2.410328126470e-01-9.872019290924e-08\n"
    "     9.889238104290e-01 3.195664062500e+02 9.445845335773e-01-7.854377829842e-09\n"
    "     2.891191858317e-10 6.631309981839e-14-6.000000000000e+00 2.000000000000e+00\n"
    "    -1.000000000000e+00 1.000000000000e+00 5.122274160385e-09 7.000000000000e+00\n"
    "    -3.492459654808e-10-2.823071554303e-09 6.810296326876e-09 6.897607818246e-09\n"
    "     2.592060000000e+05 2.230000000000e+03 1.000000000000e+00\n";

// BeiDou CNAV-1 of C19: Toc Sunday 2022-10-09 00:30 BDT (week 875 starts 2022-10-09 00:00),
// Toe 604200 s, which lies in the week before.
const char* const kC19Cnv1 =
    "> EPH C19 CNV1\n"
    "C19 2022 10 09 00 30 00-8.033910416998e-04-8.589928768288e-11 0.000000000000e+00\n"
    "    -1.139640808105e-02-1.300156250000e+02 3.453536710809e-09-8.439895553698e-01\n"
    "    -6.432645022869e-06 5.305649829097e-04 8.089467883110e-06 5.282638737345e+03\n"
    "     6.042000000000e+05-4.377216100693e-08 1.698788226948e+00-1.303851604462e-08\n"
    "     9.703601465722e-01 2.000742187500e+02-1.021547253715e+00-6.782425372384e-09\n"
    "    -8.911085468192e-11 9.367106834964e-14 3.000000000000e+00 6.042000000000e+05\n"
    "     0.000000000000e+00-5.000000000000e+00-1.000000000000e+00-1.000000000000e+00\n"
    "    -8.731149137020e-10                    9.487848728895e-09-5.820766091347e-09\n"
    "    -1.000000000000e+00 0.000000000000e+00 0.000000000000e+00 1.600000000000e+01\n"
    "     6.042000000000e+05                                       1.600000000000e+01\n";

// NavIC L1NV: no week or Toe in the layout; line 3 begins with the IODEC.
const char* const kI10L1nv =
    "> EPH I10 L1NV\n"
    "I10 2023 06 24 00 05 00 1.527369022369e-07 1.364242052659e-12 0.000000000000e+00\n"
    "     0.000000000000e+00-2.593125000000e+02 7.028864208979e-09 2.300305834983e+00\n"
    "    -8.691102266312e-06 4.531537415460e-04-3.855675458908e-06 6.493495117188e+03\n"
    "     7.000000000000e+00 1.341104507446e-07 1.359342162629e-01-7.078051567078e-08\n"
    "     8.594830530333e-02 1.214375000000e+02-5.136403830694e-02-5.858815471753e-09\n"
    "    -4.846630453041e-10 0.000000000000e+00                    1.000000000000e+00\n"
    "     1.500000000000e+01 0.000000000000e+00                   -3.608874976635e-09\n"
    "                                           6.984919309616e-09 5.995389074087e-09\n"
    "     5.191380000000e+05\n";

// Returns record i of the ephemeris as an orbit record. at() throws when i is past the end, and
// the cast gives null for a record of another kind.
std::shared_ptr<const NavData> navAt(const Ephemeris& eph, size_t i) {
  return std::dynamic_pointer_cast<const NavData>(eph.Data.at(i));
}

// Drops the line at index n (counted from 0) of a record text.
std::string withoutLine(const std::string& rec, size_t n) {
  std::string out;
  // i is the index of the line that starts at pos. It is compared before it is incremented, so the
  // line numbered n is the only one skipped.
  size_t i = 0, pos = 0;
  while (pos < rec.size()) {
    const size_t end = rec.find('\n', pos);
    if (i++ != n) out += rec.substr(pos, end - pos + 1);
    pos = end + 1;
  }
  return out;
}

// parseNavType splits a record head into its class and satellite. A subtype survives only where
// the system defines it: JAPN for QZSS and KLOB for NavIC are kept, while ABCD and a GPS WIDE are
// dropped from the class string.
TEST(ParseNavTypeTest, Heads) {
  struct Case {
    const char* name;
    const char* line;
    const char* cls;  // String() of the class, empty when an error is expected
    char sys;
    int num;
    const char* prn;
    const char* err;  // part of the error text
  };
  // A head that names only a system gives Num -1. Heads of 12, 13 or 14 columns parse alike, so
  // trailing padding after D1 does not matter.
  const Case cases[] = {
      {"ephemeris", "> EPH G05 LNAV", "EPH-LNAV", 'G', 5, "G05", ""},
      {"system only", "> STO G   LNAV", "STO-LNAV", 'G', -1, "G", ""},
      {"13 columns", "> EPH C01 D1 ", "EPH-D1", 'C', 1, "C01", ""},
      {"12 columns", "> EPH C01 D1", "EPH-D1", 'C', 1, "C01", ""},
      {"padded BeiDou", "> EPH C06 D1  ", "EPH-D1", 'C', 6, "C06", ""},
      {"QZSS subtype", "> ION J01 CNVX JAPN", "ION-CNVX-JAPN", 'J', 1, "J01", ""},
      {"QZSS other subtype", "> ION J01 CNVX ABCD", "ION-CNVX", 'J', 1, "J01", ""},
      {"NavIC Klobuchar", "> ION I10 L1NV KLOB", "ION-L1NV-KLOB", 'I', 10, "I10", ""},
      {"GPS subtype dropped", "> ION G01 CNVX WIDE", "ION-CNVX", 'G', 1, "G01", ""},
      {"too short", "> EPH G05", "", 0, 0, "", "too short string: s='> EPH G05'"},
      {"record type", "> XYZ G05 LNAV", "", 0, 0, "",
       "failed to determine NavDataType: err='unknown navigation data record type: s='XYZ''"},
      {"combination", "> STO C01 D1  ", "", 0, 0, "",
       "failed to determine NavDataType: err='unknown navigation data type: sys='C', recType='STO', "
       "msgType='D1', msgSubtype='''"},
      {"system", "> EPH X05 LNAV", "", 0, 0, "", "not supported satsys: s='X'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parseNavType(c.line);
    // An empty class string marks a case that must fail. Only a substring of the error is checked,
    // so wording added around the quoted part does not break the case.
    if (*c.cls == 0) {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().What().find(c.err), std::string::npos) << r.error().What();
      continue;
    }
    // Both halves of the result carry the system, the class in first and the satellite in second.
    ASSERT_TRUE(r) << r.error().What();
    EXPECT_EQ(r->first.String(), c.cls);
    EXPECT_EQ(r->first.Sys.Char(), c.sys);
    EXPECT_EQ(r->second.Sys.Char(), c.sys);
    EXPECT_EQ(r->second.Num, c.num);
    EXPECT_EQ(r->second.Str.View(), c.prn);
  }
}

TEST(ParseNav4DataTest, RecordsInFileOrder) {
  // The records are two G01 LNAV records, a CNAV record of the same satellite and a
  // system-time-offset record between them. The offset record must go to STO, not Data, so Data
  // keeps the three ephemerides in input order.
  const std::string text = std::string(kG01) + kG01Cnav +
                           "> STO G27 LNAV\n"
                           "    2022 10 07 19 56 48 GPUT                                  UTC(USNO)\n"
                           "     3.177840000000e+05-9.313225746155e-10-4.440892098501e-15 0.000000000000e+00\n" +
                           kG01b;
  LogCapture w;
  const Ephemeris eph = ReadSection(text);
  // A section with nothing wrong must read without any warning.
  EXPECT_TRUE(w.Warnings().empty());
  ASSERT_EQ(eph.Data.size(), 3u);
  ASSERT_EQ(eph.STO.size(), 1u);
  // The two LNAV records are told apart by their clock epochs, 00:00 and 02:00, which checks that
  // the order is kept around the CNAV and STO records.
  EXPECT_EQ(navAt(eph, 0)->Toc, Time::Date(2022, 10, 5, 0, 0, 0, 0));
  EXPECT_EQ(navAt(eph, 1)->NavDataType_.MsgType.View(), "CNAV");
  EXPECT_EQ(navAt(eph, 2)->Toc, Time::Date(2022, 10, 5, 2, 0, 0, 0));
  EXPECT_EQ(eph.STO[0].Prn.String(), "G27");
  EXPECT_EQ(eph.STO[0].Satsys.Char(), 'G');
  EXPECT_EQ(eph.STO[0].NavDataType_.String(), "STO-LNAV");
}

// The head names the satellite, whatever the epoch line says.
TEST(ParseNav4DataTest, SatelliteFromHead) {
  // Only the epoch line is changed, to G09. The record must still belong to G01, the satellite
  // named in the head.
  std::string text = kG01;
  text.replace(text.find("G01 2022"), 3, "G09");
  const Ephemeris eph = ReadSection(text);
  ASSERT_EQ(eph.Data.size(), 1u);
  EXPECT_EQ(navAt(eph, 0)->Prn.String(), "G01");
  EXPECT_EQ(navAt(eph, 0)->Satsys.Char(), 'G');
  EXPECT_EQ(navAt(eph, 0)->NavDataType_.String(), "EPH-LNAV");
}

// Lines between records never end the section, an empty line included; a record cut short
// gives the next head back; a record cut off by the end of input is dropped. Each record lost
// gives one warning.
TEST(ParseNav4DataTest, DamagedSections) {
  // Each case feeds ReadSection a damaged text and lists the clock epochs of the records that must
  // survive, together with the warning count.
  struct Case {
    const char* name;
    std::string text;
    std::vector<Time> tocs;  // the records read
    size_t warnings;
    const char* warning;  // part of the first warning
  };
  const Time t0 = Time::Date(2022, 10, 5, 0, 0, 0, 0), t2 = Time::Date(2022, 10, 5, 2, 0, 0, 0);
  const Case cases[] = {
      {"empty line", std::string(kG01) + "\n" + kG01b, {t0, t2}, 0, ""},
      {"blank line", std::string(kG01) + "   \n" + kG01b, {t0, t2}, 0, ""},
      {"record one line short",
       withoutLine(kG01, 8) + kG01b + kG01,
       {t2, t0},
       1,
       "line 9: failed to parse EPH, record dropped: err='"},
      {"head right after head",
       std::string("> EPH G01 LNAV\n") + kG01b,
       {t2},
       1,
       "line 2: failed to parse EPH, record dropped: err='"},
      {"unsupported class",
       std::string("> EPH E05 LNAV\n") + (kG01 + 15) + kG01b,
       {t2},
       1,
       "line 1: not supported satSys or navMsgType: '> EPH E05 LNAV'"},
      {"cut off by the end",
       std::string(kG01b) + withoutLine(kG01, 8),
       {t2},
       1,
       "record cut short by the end of input, dropped: '> EPH G01 LNAV'"},
      {"head on the last line", std::string(kG01b) + "> EPH G01 LNAV\n", {t2}, 1, "record cut short"},
      {"bad number",
       std::string(kG01).replace(std::string(kG01).find("7.334375"), 8, "7.33x375") + kG01b,
       {t2},
       1,
       "line 3: failed to parse EPH, record dropped: unreadable field Crs: err='"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture per case makes the warning count belong to that case alone.
    LogCapture w;
    const Ephemeris eph = ReadSection(c.text);
    ASSERT_EQ(eph.Data.size(), c.tocs.size());
    // GetToc is read through the base record type, so the check works for every record class.
    for (size_t i = 0; i < c.tocs.size(); ++i) EXPECT_EQ(eph.Data[i]->GetToc(), c.tocs[i]);
    ASSERT_EQ(w.Warnings().size(), c.warnings);
    if (c.warnings > 0) {
      EXPECT_NE(w.Warnings()[0].find(c.warning), std::string::npos) << w.Warnings()[0];
    }
  }
}

// The warning of a record that met the next head names the line and the cause.
TEST(ParseNav4DataTest, ShortRecordWarning) {
  LogCapture w;
  // The record without its last line meets the G01b head. The one warning must name the dropped
  // record's head and quote the parser's own reason.
  ReadSection(withoutLine(kG01, 8) + kG01b);
  ASSERT_EQ(w.Warnings().size(), 1u);
  EXPECT_NE(w.Warnings()[0].find("failed to parse '> EPH G01 LNAV'\nparser: may be epoch record, not orbit record'"),
            std::string::npos)
      << w.Warnings()[0];
}

// Galileo records take their class from the data-source bits.
TEST(ParseNav4DataTest, GalileoClassFromDataSource) {
  // Galileo's class comes from the data-source field, not only from the head. 517 sets bits 0, 2
  // and 9, 258 sets bits 1 and 8, and 516 sets bits 2 and 9. Per the case names, any I/NAV bit
  // gives INAV and an F/NAV bit alone gives FNAV. A field of zero or blanks keeps the class named
  // in the head.
  struct Case {
    const char* name;
    const char* head;
    const char* dataSrc;  // 19 columns
    const char* want;
  };
  const Case cases[] = {
      {"I/NAV bits", "INAV", " 5.170000000000e+02", "INAV"}, {"F/NAV bits", "INAV", " 2.580000000000e+02", "FNAV"},
      {"E5b bit", "FNAV", " 5.160000000000e+02", "INAV"},    {"no bit", "FNAV", " 0.000000000000e+00", "FNAV"},
      {"blank", "INAV", "                   ", "INAV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // dataSrc is spliced in as the second field of the sixth orbit line, between the Idot value
    // and the week.
    const std::string text = std::string("> EPH E11 ") + c.head +
                             "\n"
                             "E11 2022 10 05 00 30 00-6.353692035191e-04-8.313350008393e-12 0.000000000000e+00\n"
                             "     1.900000000000e+01-1.187500000000e+01 3.001196169689e-09 5.542453393120e-01\n"
                             "    -5.325675010681e-07 2.657652460039e-04 1.035258173943e-05 5.440627574921e+03\n"
                             "     2.610000000000e+05 2.048909664154e-08-1.437102541008e+00-5.774199962616e-08\n"
                             "     9.608096731982e-01 1.465312500000e+02 3.011143451213e+00-5.400224946758e-09\n"
                             "     2.375098933470e-10" +
                             c.dataSrc +
                             " 2.230000000000e+03\n"
                             "     3.120000000000e+00 0.000000000000e+00-1.862645149231e-09-2.095475792885e-09\n"
                             "     2.618900000000e+05\n";
    const Ephemeris eph = ReadSection(text);
    ASSERT_EQ(eph.Data.size(), 1u);
    EXPECT_EQ(navAt(eph, 0)->NavDataType_.MsgType.View(), c.want);
  }
}

// Each case checks the absolute Toe, the seconds of week and the week that ReadSection derives for
// one record layout under the given RINEX version.
TEST(Nav4ToeTest, TimeOfEphemeris) {
  struct Case {
    const char* name;
    std::string text;
    std::string version;
    Time toe;
    double toesec, week;
  };
  // kG01 gets a fractional Toe of 345600.7 s in week 2190. 345600 s is four days after the start
  // of that week, Sunday 2021-12-26, which gives 2021-12-30 00:00. The absolute Toe drops the 0.7
  // s, while Toesec keeps it.
  std::string lnavFrac = kG01;
  lnavFrac.replace(lnavFrac.find(" 2.592000000000e+05"), 19, " 3.456007000000e+05");
  lnavFrac.replace(lnavFrac.find(" 2.230000000000e+03"), 19, " 2.190000000000e+03");
  // A BeiDou D1 record with Toe 432000 s, five days into week 834, which falls on its clock epoch
  // of 2021-12-31.
  std::string bdsD1 =
      "> EPH C06 D1  \n"
      "C06 2021 12 31 00 00 00 9.048783686012e-04-1.184208286986e-11 2.574980159653e-19\n"
      "     6.000000000000e+00-7.187500000000e+00 1.097902874919e-09 2.152331220686e+00\n"
      "    -5.401670932770e-08 3.037390066311e-03 2.197921276093e-05 6.493546108246e+03\n"
      "     4.320000000000e+05-9.220093488693e-08 2.872027314940e+00-1.303851604462e-08\n"
      "     9.467625640496e-01-4.523750000000e+02-3.092539458236e+00-1.799360664880e-09\n"
      "     7.482454531408e-10 0.000000000000e+00 8.340000000000e+02 0.000000000000e+00\n"
      "     2.000000000000e+00 0.000000000000e+00 8.600000000000e-09-1.800000000000e-09\n"
      "     4.320000000000e+05 5.000000000000e+00\n";
  // For GPS CNAV, Toe is the clock epoch: 3·86400 + 5400 = 264600 s. The t_op of 186300 s is not
  // used. For BeiDou CNAV-1, Toc is 1800 s into week 875, and Toe 604200 s is placed in week 874
  // instead: 604200 − 6·86400 = 85800 s, so Toe is 23:50 on Saturday, 40 minutes before Toc. NavIC
  // has no Toe field, so Toe is the clock epoch, Saturday 00:05, which is 6·86400 + 300 s into
  // week 2267.
  const Case cases[] = {
      // The fraction of the seconds is cut off, the seconds keep it.
      {"GPS LNAV", lnavFrac, "4.00", Time::Date(2021, 12, 30, 0, 0, 0, 0), 345600.7, 2190},
      {"BeiDou D1", bdsD1, "4.00", Time::Date(2021, 12, 31, 0, 0, 0, 0), 432000, 834},
      // Toe is the clock epoch: Wednesday 01:30 of week 2230.
      {"GPS CNAV", kG01Cnav, "4.00", Time::Date(2022, 10, 5, 1, 30, 0, 0), 3 * 86400 + 5400, 2230},
      // The seconds of week lie before the start of the week of Toc.
      {"BeiDou CNAV-1 across a week", kC19Cnv1, "4.00", Time::Date(2022, 10, 8, 23, 50, 0, 0), 604200, 874},
      {"NavIC L1NV", kI10L1nv, "4.02", Time::Date(2023, 6, 24, 0, 5, 0, 0), 6 * 86400 + 300, 2267},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ephemeris eph = ReadSection(c.text, c.version);
    ASSERT_EQ(eph.Data.size(), 1u);
    const auto n = navAt(eph, 0);
    EXPECT_EQ(n->Toe, c.toe) << n->Toe.String();
    EXPECT_EQ(n->Toesec, c.toesec);
    EXPECT_EQ(n->Week, c.week);
  }
}

// CNAV keeps t_op and its week where they were read; the integrity flags count from 4.02 on.
TEST(Nav4ToeTest, CnavDataPredictTime) {
  // The same CNAV record is read under two versions. The integrity flag of 1 on its last line
  // counts only from 4.02, so 4.01 leaves IntgFlag at 0.
  const Ephemeris v401 = ReadSection(kG01Cnav, "4.01");
  const Ephemeris v402 = ReadSection(kG01Cnav, "4.02");
  ASSERT_EQ(v401.Data.size(), 1u);
  ASSERT_EQ(v402.Data.size(), 1u);
  const auto a = navAt(v401, 0);
  // t_op, its week and the transmission time come from the record as read. Adot is the first field
  // of the first orbit line.
  EXPECT_EQ(a->Topsec, 186300);
  EXPECT_EQ(a->WNop, 2230);
  EXPECT_EQ(a->Ttm, 259206);
  EXPECT_EQ(a->Adot, -5.971431732178e-03);
  EXPECT_EQ(a->IntgFlag, 0);
  EXPECT_EQ(navAt(v402, 0)->IntgFlag, 1);
  // Written in the 4.01 layout, t_op stays first on its orbit line, and the last line carries a
  // flag of 0, the value held after reading as 4.01.
  const std::string out = a->ToString("4.01");
  EXPECT_NE(out.find("\n     1.863000000000e+05 6.798654794693e-08"), std::string::npos) << out;
  EXPECT_NE(out.find("\n     2.592060000000e+05 2.230000000000e+03 0.000000000000e+00\n"), std::string::npos) << out;
}

// A blank transmission time or fit interval is 0 in GPS LNAV records, missing in QZSS ones.
TEST(Nav4ToeTest, BlankLnavTail) {
  // The 42 characters of the last line's two fields are removed, which leaves an empty line where
  // the transmission time and fit interval were.
  std::string gps = kG01;
  gps.replace(gps.find("     2.520180000000e+05 4.000000000000e+00"), 42, "");
  std::string qzs = gps;
  // Only the head is changed to J01. The head decides the satellite, so the same body becomes a
  // QZSS record.
  qzs.replace(qzs.find("G01 LNAV"), 3, "J01");
  const Ephemeris g = ReadSection(gps);
  const Ephemeris j = ReadSection(qzs);
  ASSERT_EQ(g.Data.size(), 1u);
  ASSERT_EQ(j.Data.size(), 1u);
  // GPS fills the blanks with 0, while QZSS leaves them NaN.
  EXPECT_EQ(navAt(g, 0)->Ttm, 0);
  EXPECT_EQ(navAt(g, 0)->FitInt, 0);
  EXPECT_TRUE(std::isnan(navAt(j, 0)->Ttm));
  EXPECT_TRUE(std::isnan(navAt(j, 0)->FitInt));
}

// A record whose week or seconds are missing keeps them missing when written, and is never
// chosen for evaluation.
TEST(Nav4ToeTest, UnusableTimesNotSelected) {
  std::string text = kG01;
  // The Toe seconds field is blanked to 19 spaces, so Toe cannot be built and stays zero.
  text.replace(text.find(" 2.592000000000e+05"), 19, std::string(19, ' '));
  Ephemeris eph = ReadSection(text);
  ASSERT_EQ(eph.Data.size(), 1u);
  EXPECT_TRUE(navAt(eph, 0)->Toe.IsZero());
  const std::string out = eph.Data[0]->ToString("4.00");
  // When written, the blank is kept: the 4-column indent plus 19 blanks come to 23 spaces before
  // Cic.
  EXPECT_NE(out.find("\n                       -3.911554813385e-08"), std::string::npos) << out;
  // The PRN list and satellite index are built before XYZ is asked for a position, and XYZ selects
  // among indexed records.
  eph.SetPRNList();
  eph.SetSatIndex();
  double x, y, z, clk;
  // With the only record rejected, XYZ reports failure and leaves the outputs NaN.
  EXPECT_FALSE(eph.XYZ(navAt(eph, 0)->Prn, Time::Date(2022, 10, 5, 0, 0, 0, 0), x, y, z, clk));
  EXPECT_TRUE(std::isnan(x));
}

// The BeiDou CNAV-1 record and the NavIC L1NV record evaluate near their clock epoch.
TEST(Nav4ToeTest, CnavTypeOrbitsEvaluate) {
  // Each orbit is evaluated at its clock epoch, and the radius must lie within 300 km of the
  // orbit's size. 5282.64² ≈ 27906 km for C19, and 6493.50² ≈ 42165 km for I10.
  struct Case {
    const char* name;
    const char* text;
    const char* version;
    double radius;  // m, the orbit's size
  };
  const Case cases[] = {{"BeiDou MEO CNAV-1", kC19Cnv1, "4.00", 27906e3},
                        {"NavIC GSO L1NV", kI10L1nv, "4.02", 42164e3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ephemeris eph = ReadSection(c.text, c.version);
    ASSERT_EQ(eph.Data.size(), 1u);
    const SatPos p = Nav2XYZ(*navAt(eph, 0), navAt(eph, 0)->Toc);
    EXPECT_NEAR(std::sqrt(p.X * p.X + p.Y * p.Y + p.Z * p.Z), c.radius, 300e3);
  }
}

}  // namespace
}  // namespace kavro::rinex
