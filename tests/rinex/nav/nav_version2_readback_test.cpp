// SBAS records written as RINEX 2.11 (the GEO navigation file, type H) and QZSS records written
// as 2.12 read back as the same records: the file is taken for a navigation file, its header
// names the system, and every field comes back equal.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nav_test_util.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/nav/nav_writer.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/rinex_files.h"

namespace kavro::rinex {
namespace {

using testing::HeaderLine;
using testing::LogCapture;
using testutil::DiffRecords;
using testutil::KeepAll;
using testutil::ParseText;

// Writes the records of sys in eph at version, then reads the file as a user's next run would:
// classified from its first line, then read. Every record must come back equal.
void expectReadBack(Ephemeris eph, SatSys sys, const std::string& version, utils::FileKind kind) {
  OutOptRinexNav opt = KeepAll();
  opt.InclSat = {sys};
  eph.HeaderData.Version = version;
  std::string text;
  {
    LogCapture quiet;  // what the version leaves out of the header is the writer tests' business
    text = FormatNavRinex(eph, opt);
  }
  ASSERT_EQ(eph.HeaderData.Version, version);
  ASSERT_FALSE(eph.Data.empty());

  testing::TempDir dir;
  const std::string path = (dir / "written.nav").string();
  testing::WriteFileText(path, text);
  LogCapture log;
  const auto type = utils::CheckRinexType(path);
  ASSERT_TRUE(type.has_value());
  EXPECT_EQ(type->Kind, kind);
  // A version 2 "N" file is taken for GPS here whatever its column 41 says; the reader below
  // goes by column 41.
  if (kind == utils::FileKind::GeoNavigation) {
    EXPECT_EQ(type->Satsys, "S");
  }
  const auto [obs, nav] = utils::FindRinexFiles({path});
  EXPECT_EQ(nav, std::vector<std::string>{path});
  Ephemeris back;
  ASSERT_TRUE(ReadNavFile(path, back));
  EXPECT_TRUE(log.Lines().empty()) << log.All();
  EXPECT_EQ(back.HeaderData.SatSys, sys);
  ASSERT_EQ(back.Data.size(), eph.Data.size());
  for (size_t i = 0; i < eph.Data.size(); ++i) {
    ASSERT_EQ(DiffRecords(*eph.Data[i], *back.Data[i]), "") << "record " << i;
  }
}

TEST(NavVersion2Readback, RealFiles) {
  struct Case {
    const char* file;
    SatSys sys;
    const char* version;
    utils::FileKind kind;
  };
  const Case cases[] = {
      {"nav-rinex3/REDU00BEL_R_20161580000_01D_SN.rnx", common::kSysSBS, "2.11", utils::FileKind::GeoNavigation},
      {"nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz", common::kSysSBS, "2.11", utils::FileKind::GeoNavigation},
      {"nav-rinex3/Example_SBAS_Rinex304.n", common::kSysSBS, "2.11", utils::FileKind::GeoNavigation},
      {"nav-rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz", common::kSysSBS, "2.11", utils::FileKind::GeoNavigation},
      {"nav-rinex4/Example_SBAS_Rinex400.n", common::kSysSBS, "2.11", utils::FileKind::GeoNavigation},
      {"nav-rinex3/Example_QZSS_Rinex304.n", common::kSysQZS, "2.12", utils::FileKind::Navigation},
      {"nav-rinex3/qzss_nav3.14n", common::kSysQZS, "2.12", utils::FileKind::Navigation},
      {"nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz", common::kSysQZS, "2.12", utils::FileKind::Navigation},
      {"nav-rinex2/brdc3050.12q", common::kSysQZS, "2.12", utils::FileKind::Navigation},
      {"nav-rinex4/Example_QZSS_Rinex400.n", common::kSysQZS, "2.12", utils::FileKind::Navigation},
      {"nav-rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz", common::kSysQZS, "2.12", utils::FileKind::Navigation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.version);
    const auto path = testing::DataFile(c.file);
    KAVRO_REQUIRE_DATA(path);
    Ephemeris eph;
    {
      LogCapture quiet;  // what reading the source says is its own tests' business
      ASSERT_TRUE(ReadNavFile(path.string(), eph));
    }
    expectReadBack(std::move(eph), c.sys, c.version, c.kind);
  }
}

// Headers that name the system only where the writer puts it: a header built without type and
// system texts (as a conversion builds it), and version 3 files whose system column is blank.
TEST(NavVersion2Readback, HeadersWithoutSystemTexts) {
  const std::string sbas3 =
      "S20 2016 06 05 23 59 28 0.000000000000E+00 0.000000000000E+00 8.645900000000E+04\n"
      "     4.063672000000E+04 0.000000000000E+00 0.000000000000E+00 6.300000000000E+01\n"
      "    -1.124591600000E+04 0.000000000000E+00 0.000000000000E+00 3.276700000000E+04\n"
      "     0.000000000000E+00 0.000000000000E+00 0.000000000000E+00 2.220000000000E+02\n";
  std::string qzss3 = testing::kOneGpsRecord3;
  qzss3[0] = 'J';
  struct Case {
    const char* name;
    std::string firstLine;  // "" for a header built in code
    std::string record;
    SatSys sys;
    const char* version;
    utils::FileKind kind;
    const char* wantFirstLine;
  };
  const Case cases[] = {
      {"SBAS, header built in code", "", sbas3, common::kSysSBS, "2.11", utils::FileKind::GeoNavigation,
       "     2.11           H                                       RINEX VERSION / TYPE"},
      {"SBAS, version 3 file without system text", "     3.04           N", sbas3, common::kSysSBS, "2.11",
       utils::FileKind::GeoNavigation,
       "     2.11           H                                       RINEX VERSION / TYPE"},
      {"QZSS, header built in code", "", qzss3, common::kSysQZS, "2.12", utils::FileKind::Navigation,
       "     2.12           N                   J                   RINEX VERSION / TYPE"},
      {"QZSS, version 3 file without system text", "     3.04           N: GNSS NAV DATA", qzss3, common::kSysQZS,
       "2.12", utils::FileKind::Navigation,
       "     2.12           N: GNSS NAV DATA    J                   RINEX VERSION / TYPE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ephemeris eph;
    const std::string head = c.firstLine.empty()
                                 ? HeaderLine("     3.04           N: GNSS NAV DATA    M", "RINEX VERSION / TYPE")
                                 : HeaderLine(c.firstLine, "RINEX VERSION / TYPE");
    ASSERT_TRUE(ParseText(head + HeaderLine("", "END OF HEADER") + c.record, eph));
    ASSERT_EQ(eph.Data.size(), 1u);
    if (c.firstLine.empty()) {
      eph.HeaderData = RinexNavHeader();
      eph.HeaderData.FileType = "N";
    }
    Ephemeris copy = eph;
    copy.HeaderData.Version = c.version;
    const std::string text = FormatNavRinex(copy, KeepAll());
    EXPECT_EQ(text.substr(0, text.find('\n')), c.wantFirstLine);
    expectReadBack(std::move(eph), c.sys, c.version, c.kind);
  }
}

// Version 2 GLONASS (G) and SBAS (H) files written as version 3: navigation files (N) of the
// system, whatever the type text they came with.
TEST(NavVersion2Readback, GlonassAndSbasFilesAsVersion3) {
  const std::string sbas2 =
      "20 16 06 05 23 59 28.0 0.000000000000D+00 0.000000000000D+00 8.645900000000D+04\n"
      "    4.063672000000D+04 0.000000000000D+00 0.000000000000D+00 6.300000000000D+01\n"
      "   -1.124591600000D+04 0.000000000000D+00 0.000000000000D+00 3.276700000000D+04\n"
      "    0.000000000000D+00 0.000000000000D+00 0.000000000000D+00 2.220000000000D+02\n";
  const std::string glo2 =
      " 3 20 12 31 23 45  0.0 2.833176404238D-05 0.000000000000D+00 8.637000000000D+04\n"
      "    1.997111425781D+04 1.119024276733D+00 2.793967723846D-09 0.000000000000D+00\n"
      "    1.218920263672D+04 8.536128997803D-01 0.000000000000D+00 5.000000000000D+00\n"
      "   -1.019199707031D+04 3.197331428528D+00 3.725290298462D-09 0.000000000000D+00\n";
  struct Case {
    const char* name;
    std::string firstLine, records, want;
  };
  const Case cases[] = {
      {"SBAS with a system text", "     2.11           H: GEO NAV MSG DATA S: SBAS Payload", sbas2,
       "     3.04           N: GNSS NAV DATA    S: SBAS Payload     RINEX VERSION / TYPE"},
      {"SBAS", "     2.11           H: GEO NAV MSG DATA", sbas2,
       "     3.04           N                   S                   RINEX VERSION / TYPE"},
      {"GLONASS with a system text", "     2.11           G: GLONASS NAV DATA R", glo2,
       "     3.04           N: GNSS NAV DATA    R                   RINEX VERSION / TYPE"},
      {"GLONASS", "     2.11           G: GLONASS NAV DATA", glo2,
       "     3.04           N                   R                   RINEX VERSION / TYPE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ephemeris eph;
    ASSERT_TRUE(
        ParseText(HeaderLine(c.firstLine, "RINEX VERSION / TYPE") + HeaderLine("", "END OF HEADER") + c.records, eph));
    ASSERT_EQ(eph.Data.size(), 1u);
    Ephemeris v3 = eph;
    v3.HeaderData.Version = "3.04";
    LogCapture log;
    const std::string text = FormatNavRinex(v3, KeepAll());
    EXPECT_TRUE(log.Lines().empty()) << log.All();
    EXPECT_EQ(text.substr(0, text.find('\n')), c.want);
    Ephemeris back;
    ASSERT_TRUE(ParseText(text, back));
    ASSERT_EQ(back.Data.size(), 1u);
    EXPECT_EQ(DiffRecords(*eph.Data[0], *back.Data[0]), "");
  }
}

}  // namespace
}  // namespace kavro::rinex
