#include "utils/output_check.h"

#include <gtest/gtest.h>

#include <string>

#include "support/gzip_member.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::utils {
namespace {

using kavro::testing::GzipMember;
using kavro::testing::HeaderLine;
using kavro::testing::LogCapture;
using kavro::testing::TempDir;
using kavro::testing::WriteFileText;

// A file found under an output's name that no input names may be replaced unless it is a RINEX,
// Compact RINEX or IONEX file of another kind, as its header label declares it. Texts this tool
// writes itself hold any letter in column 21 of their first line, and must be replaceable by the
// next run of the same command.
TEST(CheckRunFilesTest, FileFoundUnderAnOutputName) {
  const std::string obs3 = HeaderLine("     3.04           OBSERVATION DATA    M: MIXED", "RINEX VERSION / TYPE") +
                           HeaderLine("", "END OF HEADER");
  const std::string crx = HeaderLine("3.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") +
                          HeaderLine("RNX2CRX ver.4.1.0", "CRINEX PROG / DATE") + obs3;
  const std::string ionex = HeaderLine("     1.0            IONOSPHERE MAPS     GPS", "IONEX VERSION / TYPE") +
                            HeaderLine("", "END OF HEADER");
  const std::string meteo =
      HeaderLine("     3.04           METEOROLOGICAL DATA", "RINEX VERSION / TYPE") + HeaderLine("", "END OF HEADER");
  // Column 21 of each first line: 'I' (read as IONEX), 'O' (observation), 'N' (navigation).
  const std::string qcLog =
      "> G03:             time,      az,     el,    mp1(m),  mean mp1,   std mp1,    mp2(m),  mean mp2\n"
      "2026/01/01 12:00:00.000, 228.184, 47.140,   0.12063,   0.00000,   0.00000,   0.23200,   0.00000\n";
  const std::string csvO = "> PRN, time,C1C,L1C,OBS,S1C,C2W,L2W,S2W,C5Q,L5Q,S5Q,C1W,L1W,S1W,C7Q,L7Q\n";
  const std::string summaryN = "# kavro qc summary: NAV and OBS files of station KAVR, 2026-01-01 12:00 to 12:10\n";
  // The label alone, at another place, makes no RINEX file.
  const std::string labelElsewhere = "     3.04           OBSERVATION DATA    M: MIXED RINEX VERSION / TYPE\n";
  struct Case {
    const char* name;
    std::string text;  // the file under the output's name
    bool gzip;
    Content output;
    std::string refused;  // what the output would replace; empty: allowed
  };
  const Case cases[] = {
      {"qc log over a qc log", qcLog, false, Content::QcLog, ""},
      {"summary over a qc log", qcLog, false, Content::Summary, ""},
      {"CSV over a CSV table", csvO, false, Content::Csv, ""},
      {"slip log over a summary", summaryN, false, Content::SlipLog, ""},
      {"viewer page over a text with the label misplaced", labelElsewhere, false, Content::Page, ""},
      {"qc log over a meteorological file", meteo, false, Content::QcLog, ""},
      {"observation output over an observation file", obs3, false, Content::Observation, ""},
      {"qc log over an observation file", obs3, false, Content::QcLog, "the RINEX observation file"},
      {"CSV over a gzip observation file", obs3, true, Content::Csv, "the RINEX observation file"},
      {"summary over a Compact RINEX file", crx, false, Content::Summary, "the RINEX observation file"},
      {"observation output over a navigation file", testing::OneRecordNavText(), false, Content::Observation,
       "the RINEX navigation file"},
      {"qc log over an IONEX file", ionex, false, Content::QcLog, "the IONEX file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = (dir / "out.txt").string();
    WriteFileText(path, c.gzip ? GzipMember(c.text) : c.text);
    LogCapture log;  // nothing is said about a file that is no RINEX file
    const Status st = CheckRunFiles({}, {{path, c.output}});
    if (c.refused.empty()) {
      EXPECT_TRUE(st.has_value()) << st.error().What();
      EXPECT_EQ(log.All(), "");
      continue;
    }
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().What(),
              std::string(OutputName(c.output)) + " '" + path + "' would replace " + c.refused + " '" + path + "'");
  }
}

}  // namespace
}  // namespace kavro::utils
