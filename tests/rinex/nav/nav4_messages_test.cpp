// RINEX 4 STO, EOP and ION records: bodies read blank-aware and written so they read back.

#include "rinex/nav/nav4_messages.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "common/log.h"
#include "rinex/nav/nav4_test_util.h"
#include "support/log_capture.h"
#include "utils/byte_source.h"
#include "utils/line_scanner.h"

namespace kavro::rinex {
namespace {

using nav4test::ReadSection;
using testing::LogCapture;

// Reads one record and writes it back; the text read again gives the same record text.
template <class List>
std::string roundTrip(const std::string& text, List Ephemeris::*list) {
  // The pointer to member picks which of the three record lists is checked, so one helper serves
  // STO, EOP and ION; both reads parse the text as a version 4.02 section.
  const Ephemeris eph = ReadSection(text, "4.02");
  EXPECT_EQ((eph.*list).size(), 1u);
  // Returning on an empty list keeps the index below from reading out of range; the expectation
  // above has already recorded the failure.
  if ((eph.*list).empty()) return "";
  const std::string out = ToString((eph.*list)[0]);
  // The written text is read once more and must format to the same text, so a field the writer
  // puts out that the reader cannot take back shows as a text difference.
  const Ephemeris again = ReadSection(out, "4.02");
  EXPECT_EQ((again.*list).size(), 1u);
  if (!(again.*list).empty()) {
    EXPECT_EQ(ToString((again.*list)[0]), out);
  }
  // Callers compare this written text with the record they expect.
  return out;
}

// Each case varies only the first body line; the second line (transmission time, A0, A1, A2) is
// fixed, so the parsed values and the text written back can be checked against one constant.
TEST(Nav4StoTest, Texts) {
  struct Case {
    const char* name;
    const char* line1;
    const char* offset;
    const char* sbas;
    const char* utc;
    const char* written;  // line 1 as written
  };
  // The offset code, SBAS id and UTC id start at zero-based columns 24, 43 and 62; trailing blanks
  // after the UTC id are not written back, and an SBAS id that ends the line early is still read
  // whole.
  const Case cases[] = {
      {"code only", "    2022 10 07 19 56 48 GPUT", "GPUT", "", "", "    2022 10 07 19 56 48 GPUT"},
      {"with UTC id", "    2022 10 07 19 56 48 GPUT                                  UTC(USNO)         ", "GPUT", "",
       "UTC(USNO)", "    2022 10 07 19 56 48 GPUT                                  UTC(USNO)"},
      {"SBAS id cut at the end", "    2022 10 07 19 56 48 SBGP               EGNOS", "SBGP", "EGNOS", "",
       "    2022 10 07 19 56 48 SBGP               EGNOS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string("> STO G27 LNAV\n") + c.line1 +
                             "\n     3.177840000000e+05-9.313225746155e-10-4.440892098501e-15 0.000000000000e+00\n";
    const Ephemeris eph = ReadSection(text);
    ASSERT_EQ(eph.STO.size(), 1u);
    const NavSTO& r = eph.STO[0];
    EXPECT_EQ(r.Tot, Time::Date(2022, 10, 7, 19, 56, 48, 0));
    EXPECT_EQ(r.TimeOffset, c.offset);
    EXPECT_EQ(r.SBASId, c.sbas);
    EXPECT_EQ(r.UTCId, c.utc);
    // A0 is the second field of the line, after the transmission time 3.17784e+05.
    EXPECT_EQ(r.A0, -9.313225746155e-10);
    // A2 is written as an explicit zero, so it reads as 0 and not as a missing value.
    EXPECT_EQ(r.A2, 0);
    EXPECT_EQ(ToString(r), std::string("> STO G27 LNAV\n") + c.written +
                               "\n     3.177840000000e+05-9.313225746155e-10-4.440892098501e-15 0.000000000000e+00\n");
  }
}

// Missing values are blank fields on writing and NaN on reading, wherever they stand.
TEST(Nav4MessagesTest, MissingValuesReadBack) {
  // In every case the expected output equals the input, so a blank field must come back blank,
  // whether it was left empty mid-line or cut off by the end of the line.
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // the whole record as written
  };
  // In the EOP case the 42 spaces cover the four leading columns, the always-blank first field and
  // the blank Yp, so Ypv still starts at column 42; Xpa and DUT1a are missing because their lines
  // end early.
  const Case cases[] = {
      {"STO without A2",
       "> STO E   IFNV\n    2022 10 06 00 00 00 GAGP\n     3.043000000000e+05 1.309672370553e-09 5.329070518201e-15\n",
       "> STO E   IFNV\n    2022 10 06 00 00 00 GAGP\n     3.043000000000e+05 1.309672370553e-09 5.329070518201e-15\n"},
      {"EOP without Xpa, Yp, DUT1a",
       "> EOP G15 CNVX\n"
       "    2022 10 06 16 38 24 2.734127044678e-01-1.487731933594e-03\n" +
           std::string(42, ' ') +
           "-1.955032348633e-03 0.000000000000e+00\n"
           "     2.597280000000e+05-3.280282020569e-03 1.151263713837e-04\n",
       "> EOP G15 CNVX\n"
       "    2022 10 06 16 38 24 2.734127044678e-01-1.487731933594e-03\n" +
           std::string(42, ' ') +
           "-1.955032348633e-03 0.000000000000e+00\n"
           "     2.597280000000e+05-3.280282020569e-03 1.151263713837e-04\n"},
      {"Klobuchar without Beta3",
       "> ION G17 LNAV\n"
       "    2022 10 05 23 33 54 2.514570951462e-08 1.490116119385e-08-1.192092895508e-07\n"
       "    -5.960464477539e-08 1.331200000000e+05-1.638400000000e+04-2.621440000000e+05\n"
       "                        1.000000000000e+00\n",
       "> ION G17 LNAV\n"
       "    2022 10 05 23 33 54 2.514570951462e-08 1.490116119385e-08-1.192092895508e-07\n"
       "    -5.960464477539e-08 1.331200000000e+05-1.638400000000e+04-2.621440000000e+05\n"
       "                        1.000000000000e+00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture w;
    std::string out;
    // The third character of the head ('S', 'E' or 'I' from STO, EOP, ION) chooses the list, so
    // exactly one of these three calls runs per case.
    if (c.text[2] == 'S') out = roundTrip(c.text, &Ephemeris::STO);
    if (c.text[2] == 'E') out = roundTrip(c.text, &Ephemeris::EOP);
    if (c.text[2] == 'I') out = roundTrip(c.text, &Ephemeris::ION);
    EXPECT_EQ(out, c.want);
    // Missing values are expected to pass without any warning.
    EXPECT_TRUE(w.Warnings().empty());
  }
}

// Blank fields read as NaN rather than 0, and the fields after a blank keep their columns: Ypv is
// taken from column 42 even though Yp before it is empty.
TEST(Nav4MessagesTest, MissingValuesAreNaN) {
  const Ephemeris eph = ReadSection(
      "> EOP G15 CNVX\n"
      "    2022 10 06 16 38 24 2.734127044678e-01-1.487731933594e-03\n" +
      std::string(42, ' ') +
      "-1.955032348633e-03 0.000000000000e+00\n"
      "     2.597280000000e+05-3.280282020569e-03 1.151263713837e-04\n");
  ASSERT_EQ(eph.EOP.size(), 1u);
  const NavEOP& r = eph.EOP[0];
  EXPECT_EQ(r.Xpv, -1.487731933594e-03);
  EXPECT_TRUE(std::isnan(r.Xpa));
  EXPECT_TRUE(std::isnan(r.Yp));
  EXPECT_EQ(r.Ypv, -1.955032348633e-03);
  EXPECT_EQ(r.DUT1v, 1.151263713837e-04);
  EXPECT_TRUE(std::isnan(r.DUT1a));
}

// Every ION model writes the layout of its class; heads carry the subtype when there is one.
TEST(Nav4IonTest, LayoutsReadBack) {
  struct Case {
    const char* name;
    const char* text;
  };
  // The NavIC NeQuick-N body is one line holding a single value and then three regions of two
  // lines each: a0, a1, a2 and the flag, then the four extent values.
  const Case cases[] = {
      {"Klobuchar with region",
       "> ION J01 LNAV\n"
       "    2022 10 05 00 01 54 2.235174179077e-08 0.000000000000e+00-2.980232238770e-07\n"
       "    -4.172325134277e-07 1.187840000000e+05-6.553600000000e+04 2.621440000000e+05\n"
       "     8.519680000000e+05 1.000000000000e+00\n"},
      {"QZSS wide area",
       "> ION J01 CNVX WIDE\n"
       "    2022 10 05 00 01 54 2.235174179077e-08 0.000000000000e+00-2.980232238770e-07\n"
       "    -4.172325134277e-07 1.187840000000e+05-6.553600000000e+04 2.621440000000e+05\n"
       "     8.519680000000e+05\n"},
      {"NeQuick-G",
       "> ION E02 IFNV\n"
       "    2022 10 05 06 21 04 1.207500000000e+02-1.953125000000e-01-7.629394531250e-04\n"
       "     0.000000000000e+00\n"},
      {"BDGIM",
       "> ION C29 CNVX\n"
       "    2022 10 05 02 00 00 2.662500000000e+01-1.250000000000e-01 9.875000000000e+00\n"
       "     8.375000000000e+00-1.025000000000e+01 8.750000000000e-01 3.750000000000e-01\n"
       "     2.125000000000e+00 1.000000000000e+00\n"},
      {"NavIC Klobuchar",
       "> ION I10 L1NV KLOB\n"
       "    2023 06 24 00 07 30 1.000000000000e+00\n"
       "     5.867332220078e-08 2.533197402954e-07-1.430511474609e-06-7.510185241699e-06\n"
       "     1.495040000000e+05-5.406720000000e+05 2.883584000000e+06 8.323072000000e+06\n"
       "     5.000000000000e+01 1.100000000000e+02 0.000000000000e+00 5.000000000000e+01\n"},
      {"NavIC NeQuick-N",
       "> ION I10 L1NV NEQN\n"
       "    2023 06 24 00 17 24 0.000000000000e+00\n"
       "     1.982500000000e+02 0.000000000000e+00 0.000000000000e+00 1.000000000000e+00\n"
       "     3.000000000000e+01 1.300000000000e+02-3.000000000000e+01-1.000000000000e+01\n"
       "     2.085000000000e+02-3.085937500000e-01-3.417968750000e-03 1.000000000000e+00\n"
       "     3.000000000000e+01 1.300000000000e+02-5.000000000000e+00 3.000000000000e+01\n"
       "     1.982500000000e+02 0.000000000000e+00 0.000000000000e+00 1.000000000000e+00\n"
       "     3.000000000000e+01 1.300000000000e+02 3.500000000000e+01 5.000000000000e+01\n"},
      {"GLONASS CDMA",
       "> ION R22 LXOC\n"
       "    2024 02 03 00 01 09 1.000000000000e+00 1.410000000000e+02 5.000000000000e+00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture w;
    EXPECT_EQ(roundTrip(c.text, &Ephemeris::ION), c.text);
    EXPECT_TRUE(w.Warnings().empty());
  }
}

// Two records in one section check that the reader moves on cleanly from one layout to the next.
TEST(Nav4IonTest, Fields) {
  const Ephemeris eph = ReadSection(
      "> ION C29 CNVX\n"
      "    2022 10 05 02 00 00 2.662500000000e+01-1.250000000000e-01 9.875000000000e+00\n"
      "     8.375000000000e+00-1.025000000000e+01 8.750000000000e-01 3.750000000000e-01\n"
      "     2.125000000000e+00 1.000000000000e+00\n"
      "> ION I10 L1NV NEQN\n"
      "    2023 06 24 00 17 24 0.000000000000e+00\n"
      "     1.982500000000e+02 0.000000000000e+00 0.000000000000e+00 1.000000000000e+00\n"
      "     3.000000000000e+01 1.300000000000e+02-3.000000000000e+01-1.000000000000e+01\n"
      "     2.085000000000e+02-3.085937500000e-01-3.417968750000e-03 1.000000000000e+00\n"
      "     3.000000000000e+01 1.300000000000e+02-5.000000000000e+00 3.000000000000e+01\n"
      "     1.982500000000e+02 0.000000000000e+00 0.000000000000e+00 2.000000000000e+00\n"
      "     3.000000000000e+01 1.300000000000e+02 3.500000000000e+01 5.000000000000e+01\n");
  ASSERT_EQ(eph.ION.size(), 2u);
  // The nine BDGIM values run across three lines: index 0 follows the epoch, index 7 opens the
  // third line and index 8 is its last value.
  EXPECT_EQ(eph.ION[0].Alphas[0], 26.625);
  EXPECT_EQ(eph.ION[0].Alphas[7], 2.125);
  EXPECT_EQ(eph.ION[0].Alphas[8], 1);
  // The first-line epoch is stored as Ttm.
  EXPECT_EQ(eph.ION[0].Ttm, Time::Date(2022, 10, 5, 2, 0, 0, 0));
  EXPECT_EQ(eph.ION[1].NavDataType_.MsgSubType.View(), "NEQN");
  // Param[1] comes from the fourth body line, so Ai1 is its second field, -0.3085...; Extent[1][2]
  // is the third value of the fifth line, -5.
  EXPECT_EQ(eph.ION[1].IonNequickN.Param[1].Ai1, -3.085937500000e-01);
  // The third region's flag is 2 here, unlike 1 in the layout test, so the value is shown to come
  // from its own line.
  EXPECT_EQ(eph.ION[1].IonNequickN.Param[2].DistFlag, 2);
  EXPECT_EQ(eph.ION[1].IonNequickN.Extent[1][2], -5);
}

// A broken body costs its record alone, with a warning naming the line and the field; a record
// cut short by the next head gives that head back.
TEST(Nav4MessagesTest, BrokenBodies) {
  struct Case {
    const char* name;
    std::string text;
    size_t sto, eop, ion;
    const char* warning;
  };
  // A complete, valid STO record follows every broken one; each case expects it to be the one
  // record kept, proving the damage stays inside its own record.
  const std::string next =
      "> STO G27 LNAV\n    2022 10 07 19 56 48 GPUT\n"
      "     3.177840000000e+05-9.313225746155e-10-4.440892098501e-15 0.000000000000e+00\n";
  // "STO short epoch line" holds 14 characters, four blanks plus "2022 10 07", too few for an
  // epoch. In the EOP and NeQuick-N cases the next head is read where a body line should stand, is
  // named in the warning, and is still parsed as the STO that follows. A number cut by the end of
  // the line is an error, whereas a field missing entirely is not.
  const Case cases[] = {
      {"STO bad A1",
       "> STO G27 LNAV\n    2022 10 07 19 56 48 GPUT\n"
       "     3.177840000000e+05-9.31322x746155e-10-4.440892098501e-15 0.000000000000e+00\n" +
           next,
       1, 0, 0, "line 3: failed to parse STO, record dropped: unreadable field A0: err='"},
      {"STO bad epoch", "> STO G27 LNAV\n    2022 13 07 19 56 48 GPUT\n     3.177840000000e+05\n" + next, 1, 0, 0,
       "failed to parse Tot: s='2022 13 07 19 56 48'"},
      {"STO short epoch line", "> STO G27 LNAV\n    2022 10 07\n     3.177840000000e+05\n" + next, 1, 0, 0,
       "too short line: len=14"},
      {"EOP line 3 is a head",
       "> EOP G15 CNVX\n    2022 10 06 16 38 24 2.734127044678e-01-1.487731933594e-03 0.000000000000e+00\n"
       "                        2.485857009888e-01-1.955032348633e-03 0.000000000000e+00\n" +
           next,
       1, 0, 0, "line 4: failed to parse EOP (sys='G', PRN='G15', type='EOP-CNVX'), record dropped: err='"},
      {"NeQuick-G flag",
       "> ION E02 IFNV\n    2022 10 05 06 21 04 1.207500000000e+02-1.953125000000e-01\n    abc                \n" +
           next,
       1, 0, 0, "failed to parse Alpha3: s='abc                '"},
      {"NavIC NeQuick-N cut short",
       "> ION I10 L1NV NEQN\n    2023 06 24 00 17 24 0.000000000000e+00\n"
       "     1.982500000000e+02 0.000000000000e+00 0.000000000000e+00 1.000000000000e+00\n"
       "     3.000000000000e+01 1.300000000000e+02-3.000000000000e+01-1.000000000000e+01\n" +
           next,
       1, 0, 0, "failed to parse a0-2, IDF (Region2): s='> STO G27 LNAV'"},
      {"number cut off", "> ION E02 IFNV\n    2022 10 05 06 21 04 1.207500000000e+02-1.953125\n     0.0\n" + next, 1, 0,
       0, "failed to parse Alpha1: s='-1.953125'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture w;
    const Ephemeris eph = ReadSection(c.text);
    EXPECT_EQ(eph.STO.size(), c.sto);
    EXPECT_EQ(eph.EOP.size(), c.eop);
    EXPECT_EQ(eph.ION.size(), c.ion);
    // Exactly one warning per case; it is matched as a substring because the message goes on with
    // the parser's own error text.
    ASSERT_EQ(w.Warnings().size(), 1u);
    EXPECT_NE(w.Warnings()[0].find(c.warning), std::string::npos) << w.Warnings()[0];
  }
}

// With debug lines on, each message record is logged with its fields.
TEST(Nav4MessagesTest, DebugLines) {
  // The sink collects log lines in memory so their number and content can be checked.
  std::vector<std::string> debug;
  logger::SetSink([&](std::string_view line) { debug.emplace_back(line); });
  logger::g_debug = true;
  // The STO here lacks A1 and A2, so the debug lines are also produced for a record with missing
  // values.
  ReadSection(
      "> STO G27 LNAV\n    2022 10 07 19 56 48 GPUT\n     3.177840000000e+05-9.313225746155e-10\n"
      "> ION E02 IFNV\n    2022 10 05 06 21 04 1.207500000000e+02-1.953125000000e-01-7.629394531250e-04\n"
      "     0.000000000000e+00\n");
  // Debug mode and the sink are reset before any assertion, so a failing check cannot leave them
  // active for later tests.
  logger::g_debug = false;
  logger::SetSink(nullptr);
  // Two records give four lines: for each, the data type and then its fields; debug[2], the ION
  // type line, is not checked.
  ASSERT_EQ(debug.size(), 4u);
  EXPECT_NE(debug[0].find("NavDataType{Sys:\"G\", DataType:\"STO\", MsgType:\"LNAV\", MsgSubType:\"\"}"),
            std::string::npos)
      << debug[0];
  EXPECT_NE(debug[1].find("sto={Satsys:G PRN:G27 NavDataType:STO-LNAV TimeOffset:GPUT"), std::string::npos) << debug[1];
  EXPECT_NE(debug[3].find("ion={Satsys:E PRN:E02 NavDataType:ION-IFNV"), std::string::npos) << debug[3];
}

}  // namespace
}  // namespace kavro::rinex
