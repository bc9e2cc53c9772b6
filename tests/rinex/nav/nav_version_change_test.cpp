// Navigation records written in another RINEX version: every field a version holds survives,
// what a version cannot hold is said (counted by kind), the time offsets and ionosphere models a
// version 3 header holds go there, and no version 2 file holds records of a version 3 layout.

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "nav4_test_util.h"
#include "nav_test_util.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/nav/nav_writer.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::rinex {
namespace {

using nav4test::ReadText;
using testing::HeaderLine;
using testing::LogCapture;
using testutil::KeepAll;
using testutil::ParseText;
using testutil::SameNum;

// ---- every field of a record, by name ----

using Fields = std::vector<std::pair<std::string, double>>;

// Builds a pair of the field's name, by stringizing, and its value, read from a parameter that
// must be named r.
#define KAVRO_F(x) \
  { #x, r.x }
// Fields are listed in a fixed order and diff compares them by position, so records compare only
// with their own type; a field added here becomes part of every version-change check.
Fields fieldsOf(const NavData& r) {
  return {
      KAVRO_F(Af0),      KAVRO_F(Af1),      KAVRO_F(Af2),      KAVRO_F(Iode),      KAVRO_F(Crs),      KAVRO_F(Dn),
      KAVRO_F(M0),       KAVRO_F(Cuc),      KAVRO_F(E),        KAVRO_F(Cus),       KAVRO_F(SqrtA),    KAVRO_F(Toesec),
      KAVRO_F(Topsec),   KAVRO_F(Cic),      KAVRO_F(OMEGA),    KAVRO_F(Cis),       KAVRO_F(I0),       KAVRO_F(Crc),
      KAVRO_F(OMG),      KAVRO_F(OMGdot),   KAVRO_F(Idot),     KAVRO_F(CodeL2),    KAVRO_F(Week),     KAVRO_F(L2Pf),
      KAVRO_F(Svacc),    KAVRO_F(Svhealth), KAVRO_F(TGD1),     KAVRO_F(TGD2),      KAVRO_F(Iodc),     KAVRO_F(Ttm),
      KAVRO_F(FitInt),   KAVRO_F(DataSrc),  KAVRO_F(Adot),     KAVRO_F(Dn0dot),    KAVRO_F(IntgFlag), KAVRO_F(URAIed),
      KAVRO_F(URAIned0), KAVRO_F(URAIned1), KAVRO_F(URAIned2), KAVRO_F(IscL1CA),   KAVRO_F(IscL2C),   KAVRO_F(IscL5I5),
      KAVRO_F(IscL5Q5),  KAVRO_F(IscL1Cd),  KAVRO_F(IscL1Cp),  KAVRO_F(SatType),   KAVRO_F(SISAIoe),  KAVRO_F(SISAIocb),
      KAVRO_F(SISAIoc1), KAVRO_F(SISAIoc2), KAVRO_F(IscB1Cd),  KAVRO_F(IscB2ad),   KAVRO_F(TGDB1Cp),  KAVRO_F(TGDB2ap),
      KAVRO_F(TGDB2bI),  KAVRO_F(SISMAI),   KAVRO_F(RSF),      KAVRO_F(TGDL1P_L5), KAVRO_F(TGDS_L5),  KAVRO_F(IscS),
      KAVRO_F(IscL1D),   KAVRO_F(IscL1PS),  KAVRO_F(IscL1DS),  KAVRO_F(WNop)};
}
Fields fieldsOf(const GNavData& r) {
  return {KAVRO_F(TauN),        KAVRO_F(GammaN),   KAVRO_F(Tk),       KAVRO_F(X),           KAVRO_F(Xv),
          KAVRO_F(Xa),          KAVRO_F(Y),        KAVRO_F(Yv),       KAVRO_F(Ya),          KAVRO_F(Z),
          KAVRO_F(Zv),          KAVRO_F(Za),       KAVRO_F(Health),   KAVRO_F(FCN),         KAVRO_F(Age),
          KAVRO_F(StatusFlags), KAVRO_F(TGD),      KAVRO_F(URAI),     KAVRO_F(HealthFlags), KAVRO_F(Beta),
          KAVRO_F(Validity),    KAVRO_F(TGDL2OCp), KAVRO_F(IscL3OCp), KAVRO_F(SatType),     KAVRO_F(SrcFlag),
          KAVRO_F(AODE),        KAVRO_F(AODC),     KAVRO_F(P2),       KAVRO_F(Tin),         KAVRO_F(Tau1),
          KAVRO_F(Tau2),        KAVRO_F(Psi),      KAVRO_F(Sn),       KAVRO_F(Omgin),       KAVRO_F(Omgdot),
          KAVRO_F(Omgmax),      KAVRO_F(XPC),      KAVRO_F(YPC),      KAVRO_F(ZPC),         KAVRO_F(URAIorb),
          KAVRO_F(URAIclk),     KAVRO_F(Ttm)};
}
Fields fieldsOf(const SNavData& r) {
  return {KAVRO_F(AGf0), KAVRO_F(AGf1), KAVRO_F(Toesec), KAVRO_F(X),   KAVRO_F(Xv),
          KAVRO_F(Xa),   KAVRO_F(Y),    KAVRO_F(Yv),     KAVRO_F(Ya),  KAVRO_F(Z),
          KAVRO_F(Zv),   KAVRO_F(Za),   KAVRO_F(Health), KAVRO_F(URA), KAVRO_F(IODN)};
}
#undef KAVRO_F

// Dispatches on the concrete type; anything neither NavData nor GNavData is cast to an SNavData
// reference, which throws std::bad_cast for any other type.
Fields fieldsOf(const EphData& r) {
  if (auto n = dynamic_cast<const NavData*>(&r)) return fieldsOf(*n);
  if (auto g = dynamic_cast<const GNavData*>(&r)) return fieldsOf(*g);
  return fieldsOf(dynamic_cast<const SNavData&>(r));
}

// The first difference between two records outside the fields named in `except`, or "".
std::string diff(const EphData& a, const EphData& b, const std::set<std::string>& except) {
  // Identity goes first: satellite, message type, Toc and Toe. The field lists of the three types
  // differ in length, so a size mismatch below means different types.
  if (!a.GetPRN().Equal(b.GetPRN())) return "PRN " + a.GetPRN().String() + " vs " + b.GetPRN().String();
  if (a.GetNavDataType() != b.GetNavDataType()) return "class";
  if (a.GetToc() != b.GetToc()) return "Toc";
  if (a.GetToe() != b.GetToe()) return "Toe";
  const Fields fa = fieldsOf(a), fb = fieldsOf(b);
  if (fa.size() != fb.size()) return "type";
  for (size_t i = 0; i < fa.size(); ++i) {
    // Names in except are skipped; they are the fields a version has no place for.
    if (except.contains(fa[i].first)) continue;
    // fmt's {} prints each double in its shortest exact form, so any difference shows in the
    // message.
    if (!SameNum(fa[i].second, fb[i].second))
      return fmt::format("{} {} vs {}", fa[i].first, fa[i].second, fb[i].second);
  }
  return "";
}

// The set written in a version and read back.
Ephemeris rewrite(const Ephemeris& in, const std::string& version) {
  // Log lines from writing are captured and discarded. A parse failure is only an EXPECT, so the
  // partly filled result is still returned and the caller's size checks report what follows.
  Ephemeris out = in;
  out.HeaderData.Version = version;
  std::string text;
  {
    LogCapture quiet;
    text = FormatNavRinex(out, KeepAll());
  }
  Ephemeris back;
  auto st = ParseText(text, back);
  EXPECT_TRUE(st) << (st ? "" : st.error().What());
  return back;
}

// ---- BeiDou AODC ----

// The age of the clock data of a BeiDou D1 or D2 record is written in the fit-interval place of
// RINEX 3 and the AODC place of RINEX 4; through every change of version it keeps its value.
TEST(NavVersionChange, BeiDouAgeOfClockDataThroughVersions) {
  struct Case {
    const char* name;
    std::vector<std::string> versions;
  };
  const Case cases[] = {
      {"3.04 to 4.02", {"3.04", "4.02"}},
      {"4.00 to 3.04 to 4.02", {"4.00", "3.04", "4.02"}},
      {"3.05 to 4.02 to 3.04 to 4.02", {"3.05", "4.02", "3.04", "4.02"}},
      {"4.01 to 3.03", {"4.01", "3.03"}},
  };
  for (const int num : {11, 1}) {  // D1 and D2 (a geostationary satellite)
    auto n = std::make_shared<NavData>();
    n->Prn = common::MakePRN(common::kSysBDS, num);
    n->Satsys = common::kSysBDS;
    n->NavDataType_ = EphType(common::kSysBDS, num == 1 ? "D2" : "D1");
    n->Toc = Time::Date(2020, 6, 25, 12, 0, 0, 0);
    // Iodc carries the age of the clock data, 9. FitInt is not set here and must read 0 after
    // every step, so the 9 never turns up in the fit-interval field.
    n->Week = 755, n->Toesec = 388800, n->Ttm = 388998, n->Iodc = 9, n->Iode = 10;
    Ephemeris start;
    start.HeaderData.FileType = "N";
    start.Data = {n};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + n->Prn.String());
      Ephemeris e = start;
      for (const auto& v : c.versions) {
        SCOPED_TRACE(v);
        // Each version reads the text written by the one before, so a value lost at any step fails
        // every later check.
        e = rewrite(e, v);
        ASSERT_EQ(e.Data.size(), 1u);
        auto got = std::dynamic_pointer_cast<const NavData>(e.Data[0]);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->Iodc, 9);
        EXPECT_EQ(got->FitInt, 0);
        // The last orbit line: transmission time and AODC.
        const std::string text = got->ToString(v);
        // size()-2 skips the final newline, so rfind finds the newline before the last line, and
        // +1 starts at that line.
        const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
        // Version 3 prints D exponents and pads the line with two blank 19-column fields (38
        // spaces); version 4 uses e exponents and ends after the AODC.
        if (v[0] == '3') {
          EXPECT_EQ(last, "     3.889980000000D+05 9.000000000000D+00" + std::string(38, ' ') + "\n");
        } else {
          EXPECT_EQ(last, "     3.889980000000e+05 9.000000000000e+00\n");
        }
      }
    }
  }
}

// The file of the report, 3.05 to 4.02 to 3.04 to 4.02: every record once, every field that
// both versions of a step hold with the same value.
TEST(NavVersionChange, RealFileThroughThreeVersions) {
  const auto path = testing::DataFile("nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
  KAVRO_REQUIRE_DATA(path);
  Ephemeris a;
  {
    LogCapture quiet;
    ASSERT_TRUE(ReadNavFile(path.string(), a));
  }
  ASSERT_EQ(a.Data.size(), 4871u);
  // Each later version is written from the previous result, not from a.
  const Ephemeris b = rewrite(a, "4.02"), c = rewrite(b, "3.04"), d = rewrite(c, "4.02");
  // Places a version reads and does not keep: the fit-interval place of Galileo (spare in
  // RINEX 3, absent in RINEX 4), the codes and P flag places of BeiDou (spare in RINEX 3, blank in
  // RINEX 4); and the GLONASS status line, which RINEX 3.04 has not.
  auto spares = [](const EphData& r) -> std::set<std::string> {
    switch (r.GetPRN().Sys.Char()) {
      case 'E': return {"FitInt"};
      case 'C': return {"CodeL2", "L2Pf"};
      default: return {};
    }
  };
  const std::set<std::string> gloStatus = {"StatusFlags", "TGD", "URAI", "HealthFlags"};
  struct Step {
    const char* name;
    const Ephemeris& from;
    const Ephemeris& to;
    std::function<std::set<std::string>(const EphData&)> lost;
  };
  // Each step lists what may differ. 4.02 to 3.04 and 3.04 to 4.02 exclude no Galileo or BeiDou
  // spares, since their values already changed in the first step. The whole chain excludes the
  // union of both losses.
  const Step steps[] = {
      {"3.05 to 4.02", a, b, spares},
      {"4.02 to 3.04", b, c,
       [&](const EphData& r) { return r.GetPRN().Sys == common::kSysGLO ? gloStatus : std::set<std::string>{}; }},
      {"3.04 to 4.02", c, d, [](const EphData&) { return std::set<std::string>{}; }},
      {"3.05 to 4.02 to 3.04 to 4.02", a, d,
       [&](const EphData& r) { return r.GetPRN().Sys == common::kSysGLO ? gloStatus : spares(r); }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    // Records are compared by index, so every rewrite must keep the record order as well as the
    // count.
    ASSERT_EQ(s.to.Data.size(), s.from.Data.size());
    size_t bds = 0;
    for (size_t i = 0; i < s.from.Data.size(); ++i) {
      const EphData& x = *s.from.Data[i];
      ASSERT_EQ(diff(x, *s.to.Data[i], s.lost(x)), "")
          << "record " << i << " " << x.GetPRN().String() << " " << x.GetToc().String();
      // The bool adds 0 or 1; 357 BeiDou records per step is also the count listed for this file
      // in RecordCountsMatchTheDataManifest.
      bds += x.GetPRN().Sys == common::kSysBDS;
    }
    EXPECT_EQ(bds, 357u);
  }
}

// ---- down to version 3: what is dropped is said; ionosphere and time offsets to the header ----

std::string v4Text(const std::vector<std::shared_ptr<EphData>>& eph, const std::string& messages) {
  // Builds a minimal mixed-system 4.02 file: two header lines, the message records verbatim, then
  // each ephemeris as ToString("4.02") writes it.
  std::string t = HeaderLine("     4.02           NAVIGATION DATA     M", "RINEX VERSION / TYPE") +
                  HeaderLine("", "END OF HEADER") + messages;
  for (const auto& r : eph) t += r->ToString("4.02");
  return t;
}

// A minimal Keplerian record at 2020-06-25 00:00, with week 2111 for GPS or 755 in the BeiDou week
// count. Galileo gets DataSrc 517, which has bits 0, 2 and 9 set.
std::shared_ptr<NavData> kepler(SatSys sys, int num, std::string_view msg) {
  auto n = std::make_shared<NavData>();
  n->Prn = common::MakePRN(sys, num);
  n->Satsys = sys;
  n->NavDataType_ = EphType(sys, msg);
  n->Toc = Time::Date(2020, 6, 25, 0, 0, 0, 0);
  n->Week = sys == common::kSysBDS ? 755 : 2111;
  n->Toesec = 345600;
  n->Toe = n->Toc;  // second 345600 of the week: Thursday 00:00
  n->SqrtA = 5153.6;
  if (sys == common::kSysGAL) n->DataSrc = 517;
  return n;
}

// Two GPS LNAV ION records and two BDUT STO records compete for one header line each. G21 at
// 00:00:00 beats G12 at 00:08:54 on epoch. C05 beats C21 because C21 has a non-zero A2, which bars
// a record from a header line (see HeaderLinesFromRecordsSweep).
const std::string kMessages =
    "> STO G01 LNAV\n"
    "    2020 06 25 00 00 00 GPUT                                  UTC(USNO)\n"
    "     3.450180000000e+05 9.313225746155e-10 1.776356839400e-15 0.000000000000e+00\n"
    "> STO C21 CNVX\n"
    "    2020 06 25 00 20 00 BDGA\n"
    "     2.286000000000e+03-2.502929419279e-08 2.664535259100e-14 6.776263578034e-21\n"
    "> STO C21 CNVX\n"
    "    2020 06 25 00 00 00 BDUT                                  UTC(NTSC)\n"
    "     3.456000000000e+05 1.862645149231e-09 0.000000000000e+00-2.168404344971e-19\n"
    "> STO C05 D1D2\n"
    "    2020 06 25 00 00 14 BDUT                                  UTC(NTSC)\n"
    "     3.456140000000e+05 1.862645149231e-09 0.000000000000e+00 0.000000000000e+00\n"
    "> EOP G27 CNVX\n"
    "    2020 06 25 16 51 12-4.024982452393e-02 3.957748413086e-05 0.000000000000e+00\n"
    "                        3.562908172607e-01 2.602100372314e-03 0.000000000000e+00\n"
    "     4.392000000000e+03-1.940387487411e-02-1.411736011505e-04 0.000000000000e+00\n"
    "> ION G12 LNAV\n"
    "    2020 06 25 00 08 54 3.259629011154e-08 7.450580596924e-09-1.788139343262e-07\n"
    "     0.000000000000e+00 1.351680000000e+05 0.000000000000e+00-2.621440000000e+05\n"
    "     1.310720000000e+05\n"
    "> ION G21 LNAV\n"
    "    2020 06 25 00 00 00 1.100000000000e-08 2.200000000000e-08-3.300000000000e-08\n"
    "     4.400000000000e-08 1.000000000000e+05 2.000000000000e+05-3.000000000000e+05\n"
    "     4.000000000000e+05\n"
    "> ION G23 CNVX\n"
    "    2020 06 25 00 02 18 2.887099981308e-08 7.450580596924e-09-1.192092895508e-07\n"
    "     0.000000000000e+00 1.331200000000e+05 0.000000000000e+00-2.621440000000e+05\n"
    "     1.310720000000e+05\n"
    "> ION E02 IFNV\n"
    "    2020 06 25 00 11 25 1.607500000000e+02 3.710937500000e-01 9.063720703125e-03\n"
    "     0.000000000000e+00\n"
    "> ION I03 LNAV\n"
    "    2020 06 25 00 00 36 6.239861249924e-08 6.258487701416e-07 1.609325408936e-06\n"
    "    -7.510185241699e-06 2.314240000000e+05-3.604480000000e+05-6.488064000000e+06\n"
    "     3.801088000000e+06\n";

const std::string kGPSA = "GPSA   1.1000D-08  2.2000D-08 -3.3000D-08  4.4000D-08       ";
const std::string kGPSB = "GPSB   1.0000D+05  2.0000D+05 -3.0000D+05  4.0000D+05       ";
const std::string kGAL = "GAL    1.6075D+02  3.7109D-01  9.0637D-03  0.0000D+00       ";
const std::string kIRNA = "IRNA   6.2399D-08  6.2585D-07  1.6093D-06 -7.5102D-06       ";
const std::string kIRNB = "IRNB   2.3142D+05 -3.6045D+05 -6.4881D+06  3.8011D+06       ";
// The reference time comes from the record's epoch, not its first data field: G01's epoch is
// second 345600 of GPS week 2111 although its field says 345018. C05's epoch 00:00:14 is second
// 345614 of BeiDou week 755. The last digit is 2 for UTC(USNO) and 7 for UTC(NTSC).
const std::string kGPUT = "GPUT  9.3132257462D-10 1.776356839D-15 345600 2111        2 ";
const std::string kBDUT = "BDUT  1.8626451492D-09 0.000000000D+00 345614  755        7 ";

// Each case reads the message file, sets the version, the header's ION lines and the system
// filter, and formats; the writer changes e in place, so the header fields and e.Data are checked
// afterwards.
TEST(NavVersionChange, DownToVersion3SaysWhatIsDroppedAndKeepsTheModels) {
  const std::vector<std::shared_ptr<EphData>> eph = {
      kepler(common::kSysGPS, 1, "LNAV"), kepler(common::kSysGPS, 1, "CNAV"), kepler(common::kSysBDS, 20, "CNV1"),
      kepler(common::kSysBDS, 21, "D1")};
  const std::string infoGAL =
      "header record 'IONOSPHERIC CORR GAL' written from record 'ION E/IFNV' of E02 at 2020-06-25 00:11:25 +0000 UTC\n";
  const std::string infoGPS =
      "header record 'IONOSPHERIC CORR GPSA, GPSB' written from record 'ION G/LNAV' of G21 at 2020-06-25 00:00:00 "
      "+0000 UTC\n";
  const std::string infoIRN =
      "header record 'IONOSPHERIC CORR IRNA, IRNB' written from record 'ION I/LNAV' of I03 at 2020-06-25 00:00:36 "
      "+0000 UTC\n";
  const std::string infoBDUT =
      "header record 'TIME SYSTEM CORR BDUT' written from record 'STO C/D1D2' of C05 at 2020-06-25 00:00:14 +0000 "
      "UTC\n";
  const std::string infoGPUT =
      "header record 'TIME SYSTEM CORR GPUT' written from record 'STO G/LNAV' of G01 at 2020-06-25 00:00:00 +0000 "
      "UTC\n";
  struct Case {
    const char* name;
    std::string version;
    std::vector<SatSys> incl;
    std::vector<std::string> headerIon;  // IONOSPHERIC CORR lines already in the header
    std::vector<std::string> messages;   // the log, prefixes cut
    std::vector<std::string> ionCorr, timeSystemCorr, ionAlpha;
    size_t records;  // broadcast records written
  };
  // For 3.04 these are dropped, 7 in all: the CNAV and CNV1 ephemerides, both C21 STO records, the
  // EOP record, and the G12 and G23 ION records. G21, E02, I03, C05 and G01 each give a header
  // line and a notice; 2 ephemerides remain.
  const Case cases[] = {
      {"3.04",
       "3.04",
       {},
       {},
       {infoGAL, infoGPS, infoIRN, infoBDUT, infoGPUT,
        "7 records cannot be written in RINEX version 3.04 and are dropped: 1 EPH G/CNAV, 1 EPH C/CNV1, "
        "2 STO C/CNVX, 1 EOP G/CNVX, 1 ION G/LNAV, 1 ION G/CNVX\n"},
       {kGAL, kGPSA, kGPSB, kIRNA, kIRNB},
       {kBDUT, kGPUT},
       {},
       2},
      // NavIC lines come with RINEX 3.03.
      {"3.02",
       "3.02",
       {},
       {},
       {infoGAL, infoGPS, infoBDUT, infoGPUT,
        "8 records cannot be written in RINEX version 3.02 and are dropped: 1 EPH G/CNAV, 1 EPH C/CNV1, "
        "2 STO C/CNVX, 1 EOP G/CNVX, 1 ION G/LNAV, 1 ION G/CNVX, 1 ION I/LNAV\n"},
       {kGAL, kGPSA, kGPSB},
       {kBDUT, kGPUT},
       {},
       2},
      // A line the header has already stays; the records of its kind are dropped.
      {"header with GPSA",
       "3.04",
       {},
       {"GPSA   1.0000D-08  0.0000D+00  0.0000D+00  0.0000D+00       "},
       {infoGAL, infoIRN, infoBDUT, infoGPUT,
        "8 records cannot be written in RINEX version 3.04 and are dropped: 1 EPH G/CNAV, 1 EPH C/CNV1, "
        "2 STO C/CNVX, 1 EOP G/CNVX, 2 ION G/LNAV, 1 ION G/CNVX\n"},
       {"GPSA   1.0000D-08  0.0000D+00  0.0000D+00  0.0000D+00       ", kGAL, kIRNA, kIRNB},
       {kBDUT, kGPUT},
       {},
       2},
      // Version 2.11 holds the GPS set and the GPS UTC offset in its own records.
      {"2.11, GPS only",
       "2.11",
       {common::kSysGPS},
       {},
       {infoGPS, infoGPUT,
        "4 records cannot be written in RINEX version 2.11 and are dropped: 1 EPH G/CNAV, 1 EOP G/CNVX, "
        "1 ION G/LNAV, 1 ION G/CNVX\n"},
       {kGPSA, kGPSB},
       {kGPUT},
       {"    1.1000D-08  2.2000D-08 -3.3000D-08  4.4000D-08          "},
       1},
      {"4.02", "4.02", {}, {}, {}, {}, {}, {}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ephemeris e;
    {
      LogCapture quiet;
      e = ReadText(v4Text(eph, kMessages));
    }
    e.HeaderData.Version = c.version;
    // An existing GPSA line blocks the whole GPS LNAV model: neither GPSA nor GPSB is added and
    // G21 joins the dropped, while the existing line stays ahead of the new ones.
    e.HeaderData.IonCorr = c.headerIon;
    auto o = KeepAll();
    // With only GPS included, records of other systems are neither written nor counted as dropped,
    // so 2.11 reports 4; the GPS alpha set also goes to IonAlpha.
    o.InclSat = c.incl;
    LogCapture log;
    FormatNavRinex(e, o);
    EXPECT_EQ(log.Messages(), c.messages);
    EXPECT_EQ(e.HeaderData.IonCorr, c.ionCorr);
    EXPECT_EQ(e.HeaderData.TimeSystemCorr, c.timeSystemCorr);
    if (!c.ionAlpha.empty()) {
      EXPECT_EQ(e.HeaderData.IonAlpha, c.ionAlpha[0]);
    }
    // e.Data keeps only the broadcast records the version can hold: 2 for version 3, 1 for
    // GPS-only 2.11, all 4 for 4.02.
    EXPECT_EQ(e.Data.size(), c.records);
  }
}

// The report's file as 3.04: each kind that 3.04 cannot hold counted, the models in the header.
TEST(NavVersionChange, RealRinex4FileDownTo304) {
  const auto path = testing::DataFile("nav-rinex4/BRD400DLR_S_20230710000_01D_MN.rnx.gz");
  KAVRO_REQUIRE_DATA(path);
  Ephemeris e;
  {
    LogCapture quiet;
    ASSERT_TRUE(ReadNavFile(path.string(), e));
  }
  // Duplicates are removed first so the counts below are of distinct records.
  e.DeleteDuplNav();
  ASSERT_EQ(e.Data.size(), 19771u);
  ASSERT_EQ(e.STO.size() + e.EOP.size() + e.ION.size(), 288u);
  // Taken before writing, since writing removes the dropped records from e.
  const size_t records = e.Len();
  e.HeaderData.Version = "3.04";
  LogCapture log;
  const std::string text = FormatNavRinex(e, KeepAll());
  // The last message is the drop summary; each message before it reports one record taken into the
  // header.
  const auto msgs = log.Messages();
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back(),
            "2063 records cannot be written in RINEX version 3.04 and are dropped: 334 EPH G/CNAV, 96 EPH J/CNAV, "
            "96 EPH J/CNV2, 630 EPH C/CNV1, 633 EPH C/CNV2, 3 STO G/LNAV, 4 STO G/CNVX, 6 STO R/FDMA, 5 STO C/D1D2, "
            "96 STO C/CNVX, 3 STO I/LNAV, 4 EOP G/CNVX, 25 EOP J/CNVX, 2 EOP C/CNVX, 1 EOP I/LNAV, 2 ION G/LNAV, "
            "2 ION G/CNVX, 1 ION E/IFNV, 46 ION J/LNAV, 47 ION J/CNVX, 14 ION C/D1D2, 12 ION C/CNVX, 1 ION I/LNAV\n");
  // Every record is written, dropped or in the header: nothing else.
  EXPECT_EQ(e.Data.size() + 2063 + (msgs.size() - 1), records);
  std::vector<std::string> tags;
  for (const auto& l : e.HeaderData.IonCorr) tags.push_back(l.substr(0, 4));
  // ION lines follow the RINEX 3 table order; the time lines below come out sorted by code.
  EXPECT_EQ(tags, (std::vector<std::string>{"GAL ", "GPSA", "GPSB", "QZSA", "QZSB", "BDSA", "BDSB", "IRNA", "IRNB"}));
  tags.clear();
  for (const auto& l : e.HeaderData.TimeSystemCorr) tags.push_back(l.substr(0, 4));
  EXPECT_EQ(tags, (std::vector<std::string>{"BDUT", "GAGP", "GAUT", "GLGP", "GLUT", "GPUT", "IRUT", "QZGP", "QZUT"}));
  Ephemeris back = ReadText(text);
  EXPECT_EQ(back.Data.size(), e.Data.size());
  EXPECT_EQ(back.HeaderData.IonCorr, e.HeaderData.IonCorr);
}

// The rule for the header lines, over generated sets of records: per line that the version
// holds and the header lacks, the line of the record of that line with the earliest epoch (the
// first of equal epochs), written by an independent formatter; every other record counted.
TEST(NavVersionChange, HeaderLinesFromRecordsSweep) {
  // A fixed seed makes the 400 rounds the same on every run; pick(n) gives 0 to n-1 by modulo.
  std::mt19937 rng(58);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  struct IonKind {
    SatSys sys;
    const char* msg;
    const char* tags[2];  // "" for none
    bool irn;
  };
  // In the order of the lines in the header (that of the RINEX 3 table).
  const IonKind ionKinds[] = {
      {common::kSysGAL, "IFNV", {"GAL", ""}, false},      {common::kSysGPS, "LNAV", {"GPSA", "GPSB"}, false},
      {common::kSysGPS, "CNVX", {"", ""}, false},         {common::kSysQZS, "LNAV", {"QZSA", "QZSB"}, false},
      {common::kSysBDS, "D1D2", {"BDSA", "BDSB"}, false}, {common::kSysIRN, "LNAV", {"IRNA", "IRNB"}, true}};
  struct StoKind {
    SatSys sys;
    const char* msg;
    const char* code;
    bool holds;  // a version 3 header has a line of the code
  };
  // BDUT appears twice, from D1D2 and CNVX records, so the two message types compete for one line;
  // BDGP is the one code a version 3 header has no line for.
  const StoKind stoKinds[] = {{common::kSysGPS, "LNAV", "GPUT", true}, {common::kSysGAL, "IFNV", "GAUT", true},
                              {common::kSysGAL, "IFNV", "GAGP", true}, {common::kSysBDS, "D1D2", "BDUT", true},
                              {common::kSysBDS, "CNVX", "BDUT", true}, {common::kSysBDS, "CNVX", "BDGP", false},
                              {common::kSysGLO, "FDMA", "GLUT", true}, {common::kSysIRN, "LNAV", "IRUT", true},
                              {common::kSysQZS, "CNVX", "QZUT", true}, {common::kSysSBS, "SBAS", "SBUT", true}};
  const char* versions[] = {"3.02", "3.03", "3.04", "3.05"};
  const double nan = common::NaNValue();
  // Formats like the header's ION fields: {:12.4E} with D for E, so 1.1e-08 gives "  1.1000D-08",
  // as in kGPSA.
  auto d124 = [](double v) {
    std::string s = fmt::format("{:12.4E}", v);
    std::replace(s.begin(), s.end(), 'E', 'D');
    return s;
  };
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const std::string version = versions[pick(4)];
    // String comparison orders these versions correctly because all have the form d.dd.
    const bool irnHeld = version >= "3.03";
    Ephemeris e;
    e.HeaderData.Version = version;
    e.HeaderData.FileType = "N";
    // One GPS ephemeris keeps Data non-empty so the writer always has a record to write.
    e.Data = {kepler(common::kSysGPS, 1, "LNAV")};
    const Time day = Time::Date(2020, 6, 25, 0, 0, 0, 0);
    const int nIon = pick(8), nSto = pick(8);
    for (int i = 0; i < nIon; ++i) {
      const IonKind& k = ionKinds[pick(6)];
      NavION r;
      r.Prn = common::MakePRN(k.sys, 1 + pick(30));
      r.Satsys = k.sys;
      r.NavDataType_ = NavDataType{k.sys, "ION", k.msg, ""};
      // Epochs fall on hours 0 to 3 only, so equal epochs are frequent and the earliest-first tie
      // rule is exercised.
      r.Ttm = day.Add(kSecond * (3600 * pick(4)));  // equal epochs are common
      // Alpha1 is NaN half the time, which bars the record from a GPS-style header line; for
      // Galileo a NaN Ai1 does the same.
      r.Alpha0 = (1 + pick(9)) * 1e-8, r.Alpha1 = pick(2) ? nan : 2e-8, r.Alpha2 = -3e-8, r.Alpha3 = 4e-8;
      r.Beta0 = 1e5 * (1 + pick(9)), r.Beta1 = 2e5, r.Beta2 = -3e5, r.Beta3 = 4e5;
      r.IonNequickG = {100.0 + pick(50), pick(3) ? 0.25 : nan, 0.01, 0};
      e.ION.push_back(r);
    }
    for (int i = 0; i < nSto; ++i) {
      const StoKind& k = stoKinds[pick(10)];
      NavSTO r;
      r.Prn = common::MakePRN(k.sys, 1 + pick(30));
      r.Satsys = k.sys;
      r.NavDataType_ = NavDataType{k.sys, "STO", k.msg, ""};
      r.TimeOffset = k.code;
      r.SBASId = k.sys == common::kSysSBS ? "WAAS" : "";
      r.UTCId = pick(2) ? "UTC(USNO)" : "";
      r.Tot = day.Add(kSecond * (3600 * pick(4) + pick(2)));
      // A0 is NaN one time in four and A2 is 1e-20 one time in three, both of which bar the
      // record; otherwise A2 is 0 or NaN, which are allowed.
      r.A0 = pick(4) ? (1 + pick(9)) * 1e-9 : nan;
      r.A1 = 1e-15;
      r.A2 = pick(3) == 0 ? 1e-20 : pick(2) ? 0.0 : nan;
      e.STO.push_back(r);
    }
    // A header that has some of the lines already.
    const bool hasGPSA = pick(4) == 0, hasGPUT = pick(4) == 0;
    // An existing GPSA or GPUT line must stay, and it keeps its model from being added again.
    if (hasGPSA) e.HeaderData.IonCorr = {"GPSA   9.0000D-09  0.0000D+00  0.0000D+00  0.0000D+00       "};
    if (hasGPUT) e.HeaderData.TimeSystemCorr = {"GPUT  1.0000000000D-09 0.000000000D+00      0 2111          "};

    // The truth, found independently.
    std::vector<std::string> wantIon = e.HeaderData.IonCorr, wantTsc = e.HeaderData.TimeSystemCorr;
    std::set<size_t> usedIon, usedSto;
    for (const auto& k : ionKinds) {
      // Kinds without tags, NavIC before 3.03, and GPS LNAV under an existing GPSA give no line.
      if (*k.tags[0] == 0 || (k.irn && !irnHeld)) continue;
      if (std::string(k.tags[0]) == "GPSA" && hasGPSA) continue;
      std::optional<size_t> best;
      for (size_t i = 0; i < e.ION.size(); ++i) {
        const NavION& r = e.ION[i];
        // A candidate must match system and message type; the satellite number does not matter.
        if (r.NavDataType_ != NavDataType{k.sys, "ION", k.msg, ""}) continue;
        const bool gal = k.sys == common::kSysGAL;
        if (gal ? std::isnan(r.IonNequickG.Ai1) : std::isnan(r.Alpha1)) continue;
        // Strict < keeps the first of equal epochs.
        if (!best || r.Ttm < e.ION[*best].Ttm) best = i;
      }
      if (!best) continue;
      usedIon.insert(*best);
      const NavION& r = e.ION[*best];
      auto line = [&](const char* tag, double a, double b, double c, double d) {
        std::string l = fmt::format("{:<5}", tag) + d124(a) + d124(b) + d124(c) + d124(d);
        l.resize(60, ' ');
        return l;
      };
      if (k.sys == common::kSysGAL) {
        wantIon.push_back(line("GAL", r.IonNequickG.Ai0, r.IonNequickG.Ai1, r.IonNequickG.Ai2, 0));
      } else {
        wantIon.push_back(line(k.tags[0], r.Alpha0, r.Alpha1, r.Alpha2, r.Alpha3));
        wantIon.push_back(line(k.tags[1], r.Beta0, r.Beta1, r.Beta2, r.Beta3));
      }
    }
    std::set<std::string> codes;
    // std::set sorts the codes, so candidates are taken in the order BDGP, BDUT, GAGP, GAUT, GLUT,
    // GPUT, IRUT, QZUT, SBUT.
    for (const auto& k : stoKinds) codes.insert(k.code);  // in text order, as the header gets them
    for (const auto& code : codes) {
      if (code == "BDGP" || (code.starts_with("IR") && !irnHeld) || (code == "GPUT" && hasGPUT)) continue;
      std::optional<size_t> best;
      for (size_t i = 0; i < e.STO.size(); ++i) {
        const NavSTO& r = e.STO[i];
        // A record qualifies only with A0 present and A2 absent or zero.
        if (r.TimeOffset != code || std::isnan(r.A0) || !(std::isnan(r.A2) || r.A2 == 0)) continue;
        if (!best || r.Tot < e.STO[*best].Tot) best = i;
      }
      if (!best) continue;
      usedSto.insert(*best);
      const NavSTO& r = e.STO[*best];
      // BeiDou times count from 2006-01-01, others from 1980-01-06; s%604800 is the second of the
      // week and s/604800 the week, so 2020-06-25 00:00 GPS gives 345600 and 2111.
      const Time origin =
          code.starts_with("BD") ? Time::Date(2006, 1, 1, 0, 0, 0, 0) : Time::Date(1980, 1, 6, 0, 0, 0, 0);
      const int64_t s = static_cast<int64_t>(SecondsBetween(r.Tot, origin));
      std::string a0 = fmt::format("{:17.10E}", r.A0), a1 = fmt::format("{:16.9E}", r.A1);
      std::replace(a0.begin(), a0.end(), 'E', 'D');
      std::replace(a1.begin(), a1.end(), 'E', 'D');
      // The line holds the code, then A0 in 17.10 and A1 in 16.9 with D exponents. Next come the
      // second of week in 7 columns and the week in 5, the SBAS id left-aligned in 5, then " 2"
      // when a UTC id is given, all padded to 60.
      std::string l = code + " " + a0 + a1 +
                      fmt::format("{:7}{:5} {:<5} {}", s % 604800, s / 604800, r.SBASId, r.UTCId.empty() ? "  " : " 2");
      l.resize(60, ' ');
      wantTsc.push_back(l);
    }
    // Every ION and STO record not used for a header line counts as dropped.
    const size_t dropped = e.ION.size() + e.STO.size() - usedIon.size() - usedSto.size();
    // Before 3.04 the header names the Galileo to GPS offset GPGA, and says so.
    const bool relabel = version < "3.04" && std::any_of(wantTsc.begin(), wantTsc.end(),
                                                         [](const std::string& l) { return l.starts_with("GAGP"); });

    LogCapture log;
    FormatNavRinex(e, KeepAll());
    EXPECT_EQ(e.HeaderData.IonCorr, wantIon);
    EXPECT_EQ(e.HeaderData.TimeSystemCorr, wantTsc);
    // Singular and plural follow the count, as in "1 record ... is dropped".
    const std::string head = fmt::format("{} record{} cannot be written in RINEX version {} and {} dropped: ", dropped,
                                         dropped == 1 ? "" : "s", version, dropped == 1 ? "is" : "are");
    const auto msgs = log.Messages();
    // One notice per record used, one drop summary if any were dropped, and one notice if GAGP is
    // relabelled.
    EXPECT_EQ(msgs.size(), usedIon.size() + usedSto.size() + (dropped > 0 ? 1 : 0) + (relabel ? 1 : 0)) << log.All();
    if (dropped > 0) {
      EXPECT_TRUE(std::any_of(msgs.begin(), msgs.end(), [&](const std::string& m) { return m.starts_with(head); }))
          << log.All();
    }
  }
}

// ---- version 2 ----

// Version 2 has layouts for GPS, GLONASS, SBAS and QZSS records only: records of another system
// under a version 2 header are written as 3.04, with the reason.
TEST(NavVersionChange, Version2HoldsTheSystemsOfItsLayouts) {
  // One record per system: GLONASS and SBAS in their own types, the others Keplerian through
  // kepler with a message type of their system.
  auto one = [](SatSys sys) -> std::shared_ptr<EphData> {
    if (sys == common::kSysGLO) {
      auto g = std::make_shared<GNavData>();
      g->Prn = common::MakePRN(sys, 5);
      g->Satsys = sys;
      g->NavDataType_ = common::kEphGLOFDMA;
      g->Toc = Time::Date(2020, 6, 25, 0, 15, 0, 0);
      g->Tk = 4 * 86400 + 900;  // a Thursday
      // What a record read from a file without the status line holds.
      g->StatusFlags = g->HealthFlags = common::NaNValue();
      g->TGD = 999999999.999;
      g->URAI = 15;
      return g;
    }
    if (sys == common::kSysSBS) {
      auto s = std::make_shared<SNavData>();
      s->Prn = common::MakePRN(sys, 23);
      s->Satsys = sys;
      s->NavDataType_ = common::kEphSBSSBAS;
      s->Toc = Time::Date(2020, 6, 25, 0, 0, 16, 0);
      return s;
    }
    return kepler(sys, sys == common::kSysBDS ? 11 : 5,
                  sys == common::kSysGAL   ? "INAV"
                  : sys == common::kSysBDS ? "D1"
                                           : "LNAV");
  };
  struct Case {
    SatSys sys;
    const char* version;
    const char* wantVersion;
    const char* name;  // as the warning names the system; "" for none
  };
  // GPS, GLONASS and SBAS at 2.11 and QZSS at 2.12 keep their version. Galileo, BeiDou and NavIC
  // under any version 2 text, even a bare "2", are raised to 3.04.
  const Case cases[] = {
      {common::kSysGPS, "2.11", "2.11", ""},        {common::kSysGLO, "2.11", "2.11", ""},
      {common::kSysSBS, "2.11", "2.11", ""},        {common::kSysQZS, "2.12", "2.12", ""},
      {common::kSysGAL, "2.11", "3.04", "Galileo"}, {common::kSysGAL, "2.12", "3.04", "Galileo"},
      {common::kSysGAL, "2", "3.04", "Galileo"},    {common::kSysBDS, "2.11", "3.04", "BDS"},
      {common::kSysIRN, "2.10", "3.04", "NavIC"},   {common::kSysGAL, "3.04", "3.04", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sys.String() + " " + c.version);
    Ephemeris e;
    e.HeaderData.Version = c.version;
    e.HeaderData.FileType = "N";
    e.Data = {one(c.sys)};
    LogCapture log;
    const std::string text = FormatNavRinex(e, KeepAll());
    EXPECT_EQ(e.HeaderData.Version, c.wantVersion);
    if (*c.name == 0) {
      EXPECT_TRUE(log.Messages().empty()) << log.All();
    } else {
      // The warning quotes the version text as given, so "2" gives "RINEX v2".
      EXPECT_EQ(log.Messages(),
                (std::vector<std::string>{fmt::format("{} data found but RINEX v{} does not support {} navigation "
                                                      "file.\n",
                                                      c.name, c.version, c.name),
                                          "changed RINEX version to v3.04.\n"}));
    }
    // Read back where the version's header names the system (version 2 SBAS and QZSS files
    // carry it in a type letter of their own).
    if (c.wantVersion[0] == '3' || c.sys == common::kSysGPS || c.sys == common::kSysGLO) {
      Ephemeris back = ReadText(text);
      ASSERT_EQ(back.Data.size(), 1u);
      EXPECT_EQ(testutil::DiffRecords(*e.Data[0], *back.Data[0]), "");
    }
  }
}

// A version 2 Galileo file (2.12) rewritten: version 3.04, its NeQuick-G coefficients and UTC
// parameters in the Galileo lines of the header.
TEST(NavVersionChange, RealVersion2GalileoFile) {
  const auto path = testing::DataFile("nav-rinex2/ceda2100.18e");
  KAVRO_REQUIRE_DATA(path);
  Ephemeris e;
  ASSERT_TRUE(ReadNavFile(path.string(), e));
  const size_t n = e.Data.size();
  LogCapture log;
  const std::string text = FormatNavRinex(e, KeepAll());
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"Galileo data found but RINEX v2.12 does not support Galileo navigation file.\n",
                                      "changed RINEX version to v3.04.\n"}));
  EXPECT_EQ(e.HeaderData.IonCorr,
            (std::vector<std::string>{"GAL    4.9250D+01  2.0703D-01  4.0283D-03  0.0000D+00       "}));
  // The GAUT line is built from the file's own data: second 0 of week 2012.
  EXPECT_EQ(e.HeaderData.TimeSystemCorr,
            (std::vector<std::string>{"GAUT  7.4505805969D-09-2.664535259D-15      0 2012          "}));
  Ephemeris back = ReadText(text);
  EXPECT_EQ(back.HeaderData.Version, "3.04");
  EXPECT_EQ(back.Data.size(), n);
}

}  // namespace
}  // namespace kavro::rinex
