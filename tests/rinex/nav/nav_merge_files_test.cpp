// Merging navigation files: the header corrections of every file are kept (a line that differs
// from the one kept is named), and the duplicates removed are counted by system.

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "nav_test_util.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/numconv.h"

namespace kavro::rinex {
namespace {

using testing::HeaderLine;
using testing::LogCapture;

// texts written to dir as the files f0.rnx, f1.rnx, ...: their paths, in order.
std::vector<std::string> writeFiles(const testing::TempDir& dir, const std::vector<std::string>& texts) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < texts.size(); ++i) {
    // The index in a file's name is the same as its index in texts. The expected warnings below
    // use that index in place of a path.
    paths.push_back((dir / ("f" + std::to_string(i) + ".rnx")).string());
    testing::WriteFileText(paths.back(), texts[i]);
  }
  return paths;
}

// The messages captured about header records.
std::vector<std::string> headerRecordWarnings(const LogCapture& log) {
  std::vector<std::string> got;
  for (const auto& m : log.Messages()) {
    // Only messages that mention "header record" count, so other messages from reading the files
    // do not affect the comparison.
    if (m.find("header record") != std::string::npos) got.push_back(m);
  }
  return got;
}

// A version 3 file of one record of sys with the given header lines.
std::string navFile(const std::string& version, char sys, const std::vector<std::string>& headerLines) {
  // The GPS record is turned into one of system sys by changing its first character. For Galileo,
  // the 18-character field just before 0.1395E+04 becomes 517. The duplicate tests use that same
  // value as a Galileo data source.
  std::string rec = testing::kOneGpsRecord3;
  rec[0] = sys;
  if (sys == 'E') rec.replace(rec.find("0.000000000000E+00 0.139500000000E+04"), 18, "0.517000000000E+03");
  // In version 3 the system letter follows the file type, in column 40.
  std::string t = HeaderLine("     " + version + "           N: GNSS NAV DATA    " + sys, "RINEX VERSION / TYPE");
  for (const auto& l : headerLines) t += l;
  return t + HeaderLine("", "END OF HEADER") + rec;
}

// A version 2 file of one record of its system with the given header lines: GPS (N),
// GLONASS (G), Galileo (E, 2.12) or SBAS (H, 2.10).
std::string v2File(char type, const std::vector<std::string>& headerLines) {
  static const std::string kGps =
      " 1 06 10  1  0  0  0.0 7.980456575750D-05 2.273736754430D-12 0.000000000000D+00\n"
      "    5.600000000000D+01-7.875000000000D+00 3.756585048270D-09 2.651299356120D+00\n"
      "   -4.116445779800D-07 6.401501013900D-03 3.810971975330D-06 5.153718528750D+03\n"
      "    0.000000000000D+00 7.823109626770D-08 1.886670865360D-01-3.911554813380D-08\n"
      "    9.890104415120D-01 3.200937500000D+02-1.784495897590D+00-7.759251775410D-09\n"
      "    8.286059433350D-11 0.000000000000D+00 1.395000000000D+03 0.000000000000D+00\n"
      "    2.000000000000D+00 0.000000000000D+00-3.259629011150D-09 5.600000000000D+01\n"
      "   -6.000000000000D+01 4.000000000000D+00\n";
  static const std::string kGlo =
      " 3 20 12 31 23 45  0.0 2.833176404238D-05 0.000000000000D+00 8.637000000000D+04\n"
      "    1.997111425781D+04 1.119024276733D+00 2.793967723846D-09 0.000000000000D+00\n"
      "    1.218920263672D+04 8.536128997803D-01 0.000000000000D+00 5.000000000000D+00\n"
      "   -1.019199707031D+04 3.197331428528D+00 3.725290298462D-09 0.000000000000D+00\n";
  static const std::string kGal =
      " 5 18  7 29  2 50  0.0 2.207611105405D-04-6.536993168993D-12 0.000000000000D+00\n"
      "    1.700000000000D+01 3.225000000000D+01 3.459786971157D-09 2.935818214738D+00\n"
      "    1.557171344757D-06 2.510042395443D-04 9.194016456604D-06 5.440621961594D+03\n"
      "    1.020000000000D+04 1.061707735062D-07-2.190819587401D+00 5.215406417847D-08\n"
      "    9.524086729698D-01 1.374687500000D+02-1.515546077332D+00-5.631663152804D-09\n"
      "    7.178870457341D-10 5.170000000000D+02 2.012000000000D+03\n"
      "    3.120000000000D+00 0.000000000000D+00-1.629814505577D-09-1.862645149231D-09\n"
      "    1.247000000000D+04\n";
  static const std::string kSbas =
      "20 16 06 05 23 59 28.0 0.000000000000D+00 0.000000000000D+00 8.645900000000D+04\n"
      "    4.063672000000D+04 0.000000000000D+00 0.000000000000D+00 6.300000000000D+01\n"
      "   -1.124591600000D+04 0.000000000000D+00 0.000000000000D+00 3.276700000000D+04\n"
      "    0.000000000000D+00 0.000000000000D+00 0.000000000000D+00 2.220000000000D+02\n";
  // type chooses both the first header line and the record: N is GPS, G is GLONASS, E is Galileo,
  // and any other letter gives the SBAS file of version 2.10.
  const char* first = type == 'N'   ? "     2.11           N: GPS NAV DATA"
                      : type == 'G' ? "     2.11           G: GLONASS NAV DATA"
                      : type == 'E' ? "     2.12           E: Galileo NAV DATA"
                                    : "     2.10           H: GEO NAV MSG DATA";
  std::string t = HeaderLine(first, "RINEX VERSION / TYPE");
  for (const auto& l : headerLines) t += l;
  return t + HeaderLine("", "END OF HEADER") + (type == 'N' ? kGps : type == 'G' ? kGlo : type == 'E' ? kGal : kSbas);
}

// A version 2 GPS file of one record with the given ION ALPHA.
std::string v2gps(const std::string& alpha) { return v2File('N', {HeaderLine(alpha, "ION ALPHA")}); }

TEST(NavMergeFiles, HeaderCorrectionsOfEveryFile) {
  const std::string gpsa = "GPSA   2.5146E-08  1.4901E-08 -1.1921E-07 -5.9605E-08 A     ";
  const std::string gpsb = "GPSB   1.2902E+05  8.1920E+04 -2.6214E+05  1.9661E+05 A     ";
  const std::string gput = "GPUT  9.3132257462E-10 1.776356839E-15 319488 2313        2 ";
  const std::string gput2 = "GPUT -3.7252902985E-09-1.065814104E-14 405504 2313        2 ";
  const std::string gal = "GAL    1.4525E+02  2.9297E-01  1.2451E-02  0.0000E+00 A 21  ";
  const std::string gagp = "GAGP -7.9936057773E-15 0.000000000E+00  86400 2313   E21    ";
  // gpgaD is gagp under the GPGA name used before 3.04, written with D exponents.
  const std::string gpgaD = "GPGA -7.9936057773D-15 0.000000000D+00  86400 2313          ";  // the same values
  const std::string sbutW = "SBUT  1.0000000000E-09 0.000000000E+00  86400 2313 WAAS   2 ";
  const std::string sbutE = "SBUT  2.0000000000E-09 0.000000000E+00  86400 2313 EGNOS  2 ";
  // These wrap a 60-column body in the labelled line that HeaderLine builds.
  auto ion = [](const std::string& l) { return HeaderLine(l, "IONOSPHERIC CORR"); };
  auto tsc = [](const std::string& l) { return HeaderLine(l, "TIME SYSTEM CORR"); };
  struct Case {
    const char* name;
    std::vector<std::string> files;
    NavHeaderMerge mode;
    std::vector<std::string> ionCorr, timeSystemCorr;
    std::vector<std::string> warnings;  // "<file index>:<line>: ..." with the file names put in
  };
  const Case cases[] = {
      {"GPS then Galileo",
       {navFile("3.05", 'G', {ion(gpsa), ion(gpsb), tsc(gput)}), navFile("3.03", 'E', {ion(gal), tsc(gagp)})},
       NavHeaderMerge::UnionOfCorrections,
       {gpsa, gpsb, gal},
       {gput, gagp},
       {}},
      {"Galileo then GPS",
       {navFile("3.03", 'E', {ion(gal), tsc(gagp)}), navFile("3.05", 'G', {ion(gpsa), ion(gpsb), tsc(gput)})},
       NavHeaderMerge::UnionOfCorrections,
       {gal, gpsa, gpsb},
       {gagp, gput},
       {}},
      {"first file only",
       {navFile("3.05", 'G', {ion(gpsa), tsc(gput)}), navFile("3.03", 'E', {ion(gal), tsc(gagp)})},
       NavHeaderMerge::FirstFile,
       {gpsa},
       {gput},
       {}},
      {"two days: the first day's offset kept",
       {navFile("3.05", 'G', {ion(gpsa), tsc(gput)}), navFile("3.05", 'G', {ion(gpsa), tsc(gput2)})},
       NavHeaderMerge::UnionOfCorrections,
       {gpsa},
       {gput},
       {"1:3: header record 'TIME SYSTEM CORR GPUT' left out: it differs from the one kept from 0: s='" +
        gput2.substr(0, 59) + "', kept='" + gput.substr(0, 59) + "'\n"}},
      {"the same values written otherwise, under the name before 3.04",
       {navFile("3.04", 'E', {tsc(gagp)}), navFile("3.03", 'E', {tsc(gpgaD)})},
       NavHeaderMerge::UnionOfCorrections,
       {},
       {gagp},
       {}},
      {"SBAS offsets of two providers",
       {navFile("3.04", 'G', {tsc(sbutW)}), navFile("3.04", 'G', {tsc(sbutE)})},
       NavHeaderMerge::UnionOfCorrections,
       {},
       {sbutW, sbutE},
       {}},
      // ION ALPHA of version 2 and GPSA of version 3 are one correction in two forms.
      {"version 2 first, then version 3 with other values",
       {v2gps("    0.1118D-07  0.1490D-07 -0.5960D-07 -0.5960D-07          "), navFile("3.05", 'G', {ion(gpsa)})},
       NavHeaderMerge::UnionOfCorrections,
       {},
       {},
       {"1:2: header record 'IONOSPHERIC CORR GPSA' left out: it differs from the one kept from 0: s='" +
        gpsa.substr(0, 55) + "', kept='    0.1118D-07  0.1490D-07 -0.5960D-07 -0.5960D-07'\n"}},
      {"version 2 first, then version 3 with the same values",
       {v2gps("    0.2515D-07  0.1490D-07 -0.1192D-06 -0.5960D-07          "),
        navFile("3.05", 'G', {ion("GPSA   2.5150E-08  1.4900E-08 -1.1920E-07 -5.9600E-08       ")})},
       NavHeaderMerge::UnionOfCorrections,
       {},
       {},
       {}},
      {"a file without records adds nothing",
       {navFile("3.05", 'G', {ion(gpsa)}),
        HeaderLine("     3.03           N: GNSS NAV DATA    E", "RINEX VERSION / TYPE") + ion(gal) +
            HeaderLine("", "END OF HEADER")},
       NavHeaderMerge::UnionOfCorrections,
       {gpsa},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::vector<std::string> paths = writeFiles(dir, c.files);
    LogCapture log;
    // Each case gets its own directory and log capture, so no files or messages carry over from
    // one case to the next.
    const Ephemeris e = ReadNavFilesParallel(paths, c.mode);
    EXPECT_EQ(e.HeaderData.IonCorr, c.ionCorr);
    EXPECT_EQ(e.HeaderData.TimeSystemCorr, c.timeSystemCorr);
    std::vector<std::string> want;
    // In this test the leading digit is always the later file, 1, and "from 0" always names the
    // first file.
    for (std::string w : c.warnings) {
      w.replace(w.find("0: s="), 1, paths[0]);
      w.replace(0, 1, paths[1]);
      want.push_back(w);
    }
    EXPECT_EQ(headerRecordWarnings(log), want);
  }
}

// Version 2 headers: the GLONASS correction to system time of a second file joins the GPS
// ionosphere and UTC records of the first.
TEST(NavMergeFiles, Version2HeaderRecordsOfEveryFile) {
  const auto gps = testing::DataFile("nav-rinex2/07590920.05n");
  const auto glo = testing::DataFile("nav-rinex2/dlf10010.21g");
  KAVRO_REQUIRE_DATA(gps);
  KAVRO_REQUIRE_DATA(glo);
  Ephemeris a, b;
  ASSERT_TRUE(ReadNavFile(gps.string(), a));
  ASSERT_TRUE(ReadNavFile(glo.string(), b));
  ASSERT_FALSE(b.HeaderData.DUTCGLO.empty());
  const Ephemeris e = ReadNavFilesParallel({gps.string(), glo.string()}, NavHeaderMerge::UnionOfCorrections);
  EXPECT_EQ(e.HeaderData.IonAlpha, a.HeaderData.IonAlpha);
  EXPECT_EQ(e.HeaderData.DUTCGPS, a.HeaderData.DUTCGPS);
  EXPECT_EQ(e.HeaderData.DUTCGLO, b.HeaderData.DUTCGLO);
}

// The version 2 records that are one correction of version 3 in another form (CORR TO SYSTEM
// TIME and GLUT; ION ALPHA and DELTA-UTC of a Galileo file and GAL, GAUT) are compared and kept
// as one; in a merge of several systems a Galileo file's records go into their version 3 lines,
// and a record that a mixed file has no place for is named.
TEST(NavMergeFiles, Version2RecordsAndTheirVersion3Lines) {
  // corr and glut hold the same GLONASS offset in the version 2 and version 3 forms. glut2 holds
  // another value. galD and gautD are the Galileo version 2 values as version 3 lines with D
  // exponents.
  const std::string corr = "  2021     1     1   -1.862645149231D-09";
  const std::string glut = "GLUT -1.8626451492D-09 0.000000000D+00 432000 2138          ";
  const std::string glut2 = "GLUT -2.0000000000D-09 0.000000000D+00 432000 2138          ";
  const std::string alpha = "    4.9250D+01  2.0703D-01  4.0283D-03";
  const std::string dutc = "    7.450580596924D-09-2.664535259100D-15        0     2012";
  const std::string gal = "GAL    4.9250E+01  2.0703E-01  4.0283E-03  0.0000E+00       ";
  const std::string gaut = "GAUT  7.4505805969E-09-2.664535259E-15      0 2012          ";
  const std::string galD = "GAL    4.9250D+01  2.0703D-01  4.0283D-03  0.0000D+00       ";
  const std::string gautD = "GAUT  7.4505805969D-09-2.664535259D-15      0 2012          ";
  const std::string gpsAlpha = "    0.1118D-07  0.1490D-07 -0.5960D-07 -0.5960D-07          ";
  // Kept version 2 records come back padded to 60 columns, so the expected text is padded the same
  // way.
  auto pad = [](std::string s) {
    s.resize(60, ' ');
    return s;
  };
  auto h = [](const std::string& l, const char* label) { return HeaderLine(l, label); };
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string ionAlpha, dutcGps, dutcGlo;
    std::vector<std::string> ionCorr, timeSystemCorr;
    std::vector<std::string> warnings;  // "<file index>:<line>: ..." with the file names put in
  };
  const Case cases[] = {
      {"CORR TO SYSTEM TIME, then GLUT with the same values",
       {v2File('G', {h(corr, "CORR TO SYSTEM TIME")}), navFile("3.04", 'G', {h(glut, "TIME SYSTEM CORR")})},
       "",
       "",
       pad(corr),
       {},
       {},
       {}},
      {"CORR TO SYSTEM TIME, then GLUT with other values",
       {v2File('G', {h(corr, "CORR TO SYSTEM TIME")}), navFile("3.04", 'G', {h(glut2, "TIME SYSTEM CORR")})},
       "",
       "",
       pad(corr),
       {},
       {},
       {"1:2: header record 'TIME SYSTEM CORR GLUT' left out: it differs from the one kept from 0: s='" +
        glut2.substr(0, 50) + "', kept='" + corr + "'\n"}},
      {"GLUT, then CORR TO SYSTEM TIME with other values",
       {navFile("3.04", 'G', {h(glut2, "TIME SYSTEM CORR")}), v2File('G', {h(corr, "CORR TO SYSTEM TIME")})},
       "",
       "",
       "",
       {},
       {glut2},
       {"1:2: header record 'CORR TO SYSTEM TIME' left out: it differs from the one kept from 0: s='" + corr +
        "', kept='" + glut2.substr(0, 50) + "'\n"}},
      {"GLUT, then CORR TO SYSTEM TIME with the same values",
       {navFile("3.04", 'G', {h(glut, "TIME SYSTEM CORR")}), v2File('G', {h(corr, "CORR TO SYSTEM TIME")})},
       "",
       "",
       "",
       {},
       {glut},
       {}},
      {"Galileo version 2, then version 3 with the same values",
       {v2File('E', {h(alpha, "ION ALPHA"), h(dutc, "DELTA-UTC: A0,A1,T,W")}),
        navFile("3.03", 'E', {h(gal, "IONOSPHERIC CORR"), h(gaut, "TIME SYSTEM CORR")})},
       pad(alpha),
       pad(dutc),
       "",
       {},
       {},
       {}},
      {"Galileo version 2, then GPS version 2",
       {v2File('E', {h(alpha, "ION ALPHA"), h(dutc, "DELTA-UTC: A0,A1,T,W")}), v2gps(gpsAlpha)},
       gpsAlpha,
       "",
       "",
       {galD},
       {gautD},
       {}},
      {"GPS version 2, then Galileo version 2",
       {v2gps(gpsAlpha), v2File('E', {h(alpha, "ION ALPHA"), h(dutc, "DELTA-UTC: A0,A1,T,W")})},
       gpsAlpha,
       "",
       "",
       {galD},
       {gautD},
       {}},
      {"Galileo version 2, then GLONASS version 2",
       {v2File('E', {h(alpha, "ION ALPHA")}), v2File('G', {h(corr, "CORR TO SYSTEM TIME")})},
       "",
       "",
       pad(corr),
       {galD},
       {},
       {}},
      // The CORR TO SYSTEM TIME of an SBAS file of version 2.10 is the SBAS network time's.
      {"SBAS version 2.10, then GLONASS",
       {v2File('H', {h("  2021     1     1    1.000000000000D-09", "CORR TO SYSTEM TIME")}),
        v2File('G', {h(corr, "CORR TO SYSTEM TIME")})},
       "",
       "",
       pad(corr),
       {},
       {},
       {"0:2: header record 'CORR TO SYSTEM TIME' left out: a file of several systems has no record for it: "
        "s='  2021     1     1    1.000000000000D-09'\n"}},
  };
  // Each file holds one record, so the merge must hold two.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::vector<std::string> paths = writeFiles(dir, c.files);
    LogCapture log;
    const Ephemeris e = ReadNavFilesParallel(paths, NavHeaderMerge::UnionOfCorrections);
    EXPECT_EQ(e.Data.size(), 2u);
    // gpsAlpha is already 60 columns, so pad leaves it unchanged.
    EXPECT_EQ(e.HeaderData.IonAlpha, c.ionAlpha.empty() ? "" : pad(c.ionAlpha));
    EXPECT_EQ(e.HeaderData.DUTCGPS, c.dutcGps);
    EXPECT_EQ(e.HeaderData.DUTCGLO, c.dutcGlo);
    EXPECT_EQ(e.HeaderData.IonCorr, c.ionCorr);
    EXPECT_EQ(e.HeaderData.TimeSystemCorr, c.timeSystemCorr);
    std::vector<std::string> want;
    for (std::string w : c.warnings) {
      // The leading digit is read before it is replaced and picks the path of the file the warning
      // is about. Here that can be file 0, as in the SBAS case.
      if (const auto at = w.find("from 0: s="); at != std::string::npos) w.replace(at + 5, 1, paths[0]);
      w.replace(0, 1, paths[w[0] - '0']);
      want.push_back(w);
    }
    EXPECT_EQ(headerRecordWarnings(log), want);
  }
}

// Over generated merges of GPS, GLONASS and Galileo files of versions 2 and 3, each giving some
// of five corrections with one of two sets of values, in the form of its version (a version 2
// file only those of its own system): every correction given is in the merged header once, in
// one of its forms, with the values of the first file that gives it, and each later file that
// gives other values is named once.
TEST(NavMergeFiles, HeaderCorrectionsSweep) {
  // The five corrections, and the names their version 3 lines carry in columns 0 to 3.
  enum Kind { kGpsAlpha, kGpsUtc, kGloUtc, kGalIon, kGalUtc, kKinds };
  const char* const tags[kKinds] = {"GPSA", "GPUT", "GLUT", "GAL", "GAUT"};
  // "%w.pE" with a D exponent marker.
  auto d = [](double v, int w, int p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*.*E", w, p, v);
    std::string t(buf);
    std::replace(t.begin(), t.end(), 'E', 'D');
    return t;
  };
  // Keeps exactly n characters of the printed number, so each column has a fixed width.
  auto num = [](int n, const char* f, int v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, f, v);
    return std::string(buf, static_cast<size_t>(n));
  };
  // The first value of each correction in value set p; the other values are the same in both.
  auto first = [](Kind k, int p) {
    // Value set p multiplies the base value by p + 1. For example, GLUT is -1.75e-9 in set 0 and
    // -3.5e-9 in set 1, so the two sets always differ.
    const double v[kKinds] = {1.0e-8, 1.5e-9, -1.75e-9, 49.25, 7.5e-9};
    return v[k] * (p + 1);
  };
  // Version 2 record (label, content) and version 3 line of correction k with value set p.
  auto v2 = [&](Kind k, int p) -> std::pair<const char*, std::string> {
    switch (k) {
      case kGpsAlpha:
        return {"ION ALPHA",
                "  " + d(first(k, p), 12, 4) + d(1.4901e-08, 12, 4) + d(-5.9605e-08, 12, 4) + d(-1.1921e-07, 12, 4)};
      case kGalIon: return {"ION ALPHA", "  " + d(first(k, p), 12, 4) + d(0.20703, 12, 4) + d(0.0040283, 12, 4)};
      case kGloUtc: return {"CORR TO SYSTEM TIME", "  2021     1     1   " + d(first(k, p), 19, 12)};
      default: {
        const bool gal = k == kGalUtc;
        return {"DELTA-UTC: A0,A1,T,W", "   " + d(first(k, p), 19, 12) + d(2.5e-15, 19, 12) +
                                            num(9, "%9d", gal ? 0 : 61440) + num(9, "%9d", gal ? 2012 : 2139)};
      }
    }
  };
  auto v3 = [&](Kind k, int p) -> std::pair<const char*, std::string> {
    switch (k) {
      case kGpsAlpha:
        return {"IONOSPHERIC CORR",
                "GPSA " + d(first(k, p), 12, 4) + d(1.4901e-08, 12, 4) + d(-5.9605e-08, 12, 4) + d(-1.1921e-07, 12, 4)};
      case kGalIon:
        return {"IONOSPHERIC CORR",
                "GAL  " + d(first(k, p), 12, 4) + d(0.20703, 12, 4) + d(0.0040283, 12, 4) + d(0, 12, 4)};
      case kGloUtc: return {"TIME SYSTEM CORR", "GLUT " + d(first(k, p), 17, 10) + d(0, 16, 9) + " 432000 2138"};
      default: {
        const bool gal = k == kGalUtc;
        // The GPUT and GAUT lines are built from their tag, with a 17-column first value and a
        // 16-column second value, like the GLUT line above.
        return {"TIME SYSTEM CORR", std::string(tags[k]) + " " + d(first(k, p), 17, 10) + d(2.5e-15, 16, 9) +
                                        num(7, "%7d", gal ? 0 : 61440) + num(5, "%5d", gal ? 2012 : 2139)};
      }
    }
  };
  // The seed is fixed, so a failing round can be run again exactly.
  std::mt19937 rng(58);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // Each round merges 2 or 3 files.
    const int nFiles = 2 + pick(2);
    std::vector<std::string> texts;
    std::vector<std::array<int, kKinds>> given;  // value set per correction, -1 for none
    std::string plan;
    for (int f = 0; f < nFiles; ++f) {
      const char sys = "GRE"[pick(3)];
      const bool version2 = pick(2) == 0;
      std::array<int, kKinds> g;
      g.fill(-1);
      std::vector<std::string> lines;
      for (int k = 0; k < kKinds; ++k) {
        const auto kind = static_cast<Kind>(k);
        const bool own = (sys == 'G' && (kind == kGpsAlpha || kind == kGpsUtc)) || (sys == 'R' && kind == kGloUtc) ||
                         (sys == 'E' && (kind == kGalIon || kind == kGalUtc));
        // A version 2 file gives only the corrections of its own system, and any file leaves out
        // each correction half the time.
        if ((version2 && !own) || pick(2) == 0) continue;
        g[static_cast<size_t>(k)] = pick(2);
        const auto [label, body] = version2 ? v2(kind, g[static_cast<size_t>(k)]) : v3(kind, g[static_cast<size_t>(k)]);
        lines.push_back(HeaderLine(body, label));
      }
      // Version 3 files come as GPS or Galileo files (their records' system).
      texts.push_back(version2 ? v2File(sys == 'G'   ? 'N'
                                        : sys == 'R' ? 'G'
                                                     : 'E',
                                        lines)
                               : navFile("3.04", sys == 'E' ? 'E' : 'G', lines));
      given.push_back(g);
      plan += std::string(version2 ? " v2 " : " v3 ") + sys;
    }
    SCOPED_TRACE(plan);
    // The truth: per correction the values of the first file giving it, and the later files
    // giving other values.
    std::array<int, kKinds> kept;
    kept.fill(-1);
    size_t differing = 0;
    // The first value set seen for a correction is the one kept. Each later file with the other
    // set adds one expected warning.
    for (const auto& g : given) {
      for (size_t k = 0; k < kKinds; ++k) {
        if (g[k] < 0) continue;
        if (kept[k] < 0) kept[k] = g[k];
        else differing += g[k] != kept[k];
      }
    }
    testing::TempDir dir;
    const std::vector<std::string> paths = writeFiles(dir, texts);
    LogCapture log;
    const Ephemeris e = ReadNavFilesParallel(paths, NavHeaderMerge::UnionOfCorrections);
    ASSERT_EQ(e.Data.size(), texts.size());
    // Every left-out warning must be about differing values. None may say a correction had no
    // record in the merged header.
    EXPECT_EQ(log.Count("left out: it differs"), differing) << log.All();
    EXPECT_EQ(log.Count("left out"), differing) << log.All();
    // Each correction in the merged header: its version 3 lines, and the version 2 records that
    // hold it in a file of the merged header's system.
    const RinexNavHeader& h = e.HeaderData;
    // The system of the merged header decides whether IonAlpha and DUTCGPS hold the Galileo
    // correction or the GPS one.
    const bool gal = h.SatSys == common::kSysGAL;
    for (int k = 0; k < kKinds; ++k) {
      const auto kind = static_cast<Kind>(k);
      std::vector<double> found;
      for (const auto* list : {&h.IonCorr, &h.TimeSystemCorr}) {
        for (const auto& l : *list) {
          // In a version 3 line the first value starts at column 5. It is 12 columns wide in an
          // ionosphere line and 17 in a time-system line.
          if (TrimSpace(Field(l, 0, 4)) != tags[k]) continue;
          found.push_back(*utils::Str2float(Field(l, 5, list == &h.IonCorr ? 12 : 17)));
        }
      }
      if (!h.IonAlpha.empty() && kind == (gal ? kGalIon : kGpsAlpha))
        found.push_back(*utils::Str2float(Field(h.IonAlpha, 2, 12)));
      if (!h.DUTCGPS.empty() && kind == (gal ? kGalUtc : kGpsUtc))
        found.push_back(*utils::Str2float(Field(h.DUTCGPS, 3, 19)));
      // A version 2 value starts at column 2 in ION ALPHA, at column 3 in DELTA-UTC, and at column
      // 21 in CORR TO SYSTEM TIME, after the date.
      if (!h.DUTCGLO.empty() && kind == kGloUtc) found.push_back(*utils::Str2float(Field(h.DUTCGLO, 21, 19)));
      SCOPED_TRACE(tags[k]);
      if (kept[static_cast<size_t>(k)] < 0) {
        EXPECT_TRUE(found.empty());
        continue;
      }
      // A correction found in two forms, or twice in one form, fails here even when the values
      // agree.
      EXPECT_EQ(found.size(), 1u);
      if (!found.empty()) {
        EXPECT_DOUBLE_EQ(found[0], first(kind, kept[static_cast<size_t>(k)]));
      }
    }
  }
}

// ---- duplicates ----

std::shared_ptr<NavData> gps(int num, Time toc, double af0, const char* msg = "LNAV") {
  // Only the fields used as the duplicate key (satellite, navigation message type, data source,
  // clock time) and the clock bias Af0 are set.
  auto n = std::make_shared<NavData>();
  n->Prn = common::MakePRN(common::kSysGPS, num);
  n->Satsys = common::kSysGPS;
  n->NavDataType_ = EphType(common::kSysGPS, msg);
  n->Toc = toc;
  n->Af0 = af0;
  return n;
}

std::shared_ptr<NavData> galileo(int num, Time toc, double src, double af0) {
  // Data source 258 makes the record FNAV, and any other source makes it INAV. The system and type
  // are then switched to Galileo.
  auto n = gps(num, toc, af0, src == 258 ? "FNAV" : "INAV");
  n->Prn = common::MakePRN(common::kSysGAL, num);
  n->Satsys = common::kSysGAL;
  n->NavDataType_.Sys = common::kSysGAL;
  n->DataSrc = src;
  return n;
}

TEST(NavMergeFiles, DuplicatesCountedBySystem) {
  const Time t0 = Time::Date(2020, 6, 25, 0, 0, 0, 0), t1 = t0.Add(kSecond);
  NavSTO sto;
  sto.Prn = common::MakePRN(common::kSysBDS, 21);
  sto.NavDataType_ = NavDataType{common::kSysBDS, "STO", "CNVX", ""};
  sto.TimeOffset = "BDGP";
  sto.Tot = t0;
  // other differs from sto only in the time-offset name.
  NavSTO other = sto;
  other.TimeOffset = "BDUT";
  struct Count {
    int removed, other;
  };
  struct Case {
    const char* name;
    std::vector<EphPtr> data;
    std::vector<NavSTO> sto;
    std::map<char, Count> want;
    size_t kept;
  };
  // A record is a duplicate when an earlier one has the same key. The "other" count is for
  // duplicates whose contents differ from the first. In the second case both later records are
  // removed, and only the one with Af0 2e-4 counts as other.
  const Case cases[] = {
      {"the same record twice", {gps(1, t0, 1e-4), gps(1, t0, 1e-4)}, {}, {{'G', {1, 0}}}, 1},
      {"another clock bias", {gps(1, t0, 1e-4), gps(1, t0, 2e-4), gps(1, t0, 1e-4)}, {}, {{'G', {2, 1}}}, 1},
      {"one second apart", {gps(1, t0, 1e-4), gps(1, t1, 1e-4)}, {}, {}, 2},
      {"LNAV and CNAV", {gps(1, t0, 1e-4), gps(1, t0, 1e-4, "CNAV")}, {}, {}, 2},
      {"two Galileo data sources", {galileo(11, t0, 517, 1e-4), galileo(11, t0, 516, 1e-4)}, {}, {}, 2},
      {"Galileo and GPS",
       {galileo(11, t0, 517, 1e-4), gps(3, t0, 1e-4), galileo(11, t0, 513, 3e-4), gps(3, t0, 1e-4)},
       {},
       {{'G', {1, 0}}, {'E', {1, 1}}},
       2},
      {"time offsets: only records equal in every field", {}, {sto, other, sto}, {{'C', {1, 0}}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ephemeris e;
    e.Data = c.data;
    e.STO = c.sto;
    const NavDuplicates d = e.DeleteDuplNav();
    std::map<char, Count> got;
    // BySystem is compared by system letter. A system with nothing removed must not appear at all.
    for (const auto& [sys, n] : d.BySystem) got[sys.Char()] = {n.Removed, n.OtherContents};
    ASSERT_EQ(got.size(), c.want.size());
    for (const auto& [sys, n] : c.want) {
      EXPECT_EQ(got[sys].removed, n.removed) << sys;
      EXPECT_EQ(got[sys].other, n.other) << sys;
    }
    EXPECT_EQ(e.Data.size(), c.kept);
  }
}

// Over generated sets: the counts by system are the records removed, and those with other
// contents are the ones whose values differ from the first of their satellite, class, data
// source and clock time.
TEST(NavMergeFiles, DuplicatesCountSweep) {
  std::mt19937 rng(5);
  // Records vary over 3 satellites, 3 hours plus 0 or 1 second, two clock biases, LNAV or CNAV
  // (CNAV one time in four), and four Galileo sources.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const Time t0 = Time::Date(2020, 6, 25, 0, 0, 0, 0);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Ephemeris e;
    const int n = pick(30);
    for (int i = 0; i < n; ++i) {
      const Time toc = t0.Add(kSecond * (pick(3) * 3600 + pick(2)));
      const double af0 = 1e-4 * (1 + pick(2));
      if (pick(2)) {
        e.Data.push_back(gps(1 + pick(3), toc, af0, pick(4) ? "LNAV" : "CNAV"));
      } else {
        const double srcs[] = {517, 513, 516, 258};
        e.Data.push_back(galileo(1 + pick(3), toc, srcs[pick(4)], af0));
      }
    }
    // The truth: for each record, the first before it of the same key.
    std::map<char, std::pair<int, int>> want;
    size_t kept = 0;
    for (size_t i = 0; i < e.Data.size(); ++i) {
      // Each record is checked against every record before it, which is simple enough to trust as
      // the reference for DeleteDuplNav.
      const auto& x = dynamic_cast<const NavData&>(*e.Data[i]);
      const NavData* first = nullptr;
      for (size_t j = 0; j < i && first == nullptr; ++j) {
        const auto& y = dynamic_cast<const NavData&>(*e.Data[j]);
        if (y.Prn == x.Prn && y.NavDataType_ == x.NavDataType_ && y.GetDataSrc() == x.GetDataSrc() && y.Toc == x.Toc)
          first = &y;
      }
      if (first == nullptr) {
        ++kept;
        continue;
      }
      auto& w = want[x.Satsys.Char()];
      ++w.first;
      // The key compares GetDataSrc, but other contents compares the raw DataSrc. So sources 517
      // and 513 with equal Af0 still count as other.
      w.second += first->Af0 != x.Af0 || first->DataSrc != x.DataSrc;
    }
    const NavDuplicates d = e.DeleteDuplNav();
    std::map<char, std::pair<int, int>> got;
    for (const auto& [sys, c] : d.BySystem) got[sys.Char()] = {c.Removed, c.OtherContents};
    EXPECT_EQ(got, want);
    EXPECT_EQ(e.Data.size(), kept);
  }
}

}  // namespace
}  // namespace kavro::rinex
