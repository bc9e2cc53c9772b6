// The observation export on files built in code, and the files of the per-satellite export.

#include "csv/csv_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/message_format.h"
#include "common/time_text.h"
#include "rinex/obs/obs_writer.h"
#include "support/log_capture.h"
#include "support/obs_text.h"
#include "support/testdata.h"

namespace kavro::csv {
namespace {

TEST(SatelliteFilePathTest, OnlyLettersAndDigitsNameTheFile) {
  struct Case {
    const char* name;
    std::string dir, sat, want;
  };
  const Case cases[] = {
      {"a satellite", "out", "G01", "out/G01.csv"},
      {"a directory with its slash", "/tmp/out/", "R24", "/tmp/out/R24.csv"},
      {"a slash cannot leave the directory", "out", "/01", "out/_2F01.csv"},
      {"nor can dots", "out", "..1", "out/_2E_2E1.csv"},
      {"an empty text", "out", "", "out/_.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SatelliteFilePath(c.dir, c.sat), c.want);
  }
}

// Azimuth and elevation come from no record 2 days or more away on either side: a navigation
// file far from the observations leaves the fields empty, as for a satellite without a record;
// one warning says on how many lines, and how far the nearest record lies. An elevation mask that
// finds no elevation for any satellite is not applied, and says so as well: every observation
// is exported.
TEST(ObsToCsvTest, RecordsTwoDaysOrMoreAwayGiveNoAngles) {
  const Time toe = Time::Date(2006, 10, 1, 0, 0, 0, 0);
  struct Case {
    const char* name;
    Time t0;           // first epoch
    std::string mask;  // elevation mask
    bool angles;       // the fields are filled
    std::string far;   // how far the warning of the empty fields says the nearest record lies
    std::string notApplied = "";  // what the warning of a mask not applied says after its head
  };
  const Case cases[] = {
      {"at the record", toe, "", true, ""},
      {"3 h before it", toe.Add(kHour * -3), "", true, ""},
      {"3 h after it", toe.Add(kHour * 3), "", true, ""},
      {"5 h before it", toe.Add(kHour * -5), "", true, ""},
      {"a day before it", toe.Add(kHour * -24), "", true, ""},
      // The previous day's file serves as the next day's does.
      {"5 h after it", toe.Add(kHour * 5), "", true, ""},
      {"a day after it", toe.Add(kHour * 24), "", true, ""},
      {"2 days less 31 s after it", toe.Add(kHour * 48 - kSecond * 31), "", true, ""},
      // The second epoch exactly 2 days before it.
      {"2 days and 30 s before it", toe.Add(kHour * -48 - kSecond * 30), "", false, "48h0m0s (2.0 days) after"},
      // The first epoch exactly 2 days after it.
      {"2 days after it", toe.Add(kHour * 48), "", false, "48h0m0s (2.0 days) before"},
      {"3 days after it", toe.Add(kHour * 72), "", false, "72h0m0s (3.0 days) before"},
      {"six years before it", Time::Date(2000, 10, 1, 0, 0, 0, 0), "", false, "52583h59m30s (2191.0 days) after"},
      // The mask finds no elevation for any satellite: it says so, with how far the records lie,
      // and is not applied; the columns say what they lack, measured the same way.
      {"six years before it, under a mask", Time::Date(2000, 10, 1, 0, 0, 0, 0), "5", false,
       "52583h59m30s (2191.0 days) after",
       "the navigation data lie 52583h59m30s (2191.0 days) after the observations and give no elevation for any "
       "of their satellites (records 2006-10-01 00:00:00 to 2006-10-01 00:00:00, observations 2000-10-01 00:00:00 "
       "to 2000-10-01 00:00:30)"},
  };
  testing::TempDir dir;
  const std::string nav = (dir / "brdc.rnx").string(), obs = (dir / "obs.rnx").string(),
                    out = (dir / "out.csv").string();
  testing::WriteFileText(nav, testing::OneRecordNavText());  // G01, reference epoch toe
  csvWriterOpt opt;
  opt.fixedWidth = false;
  opt.sep = ",";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFileText(obs, testing::TwoEpochsOfG01Text(c.t0));
    std::filesystem::remove(out);
    rinex::OutOptRinexObs sel;
    sel.ElmaskVal = c.mask;
    testing::LogCapture log;
    auto st = obsToCsv({obs}, {nav}, out, opt, sel);
    EXPECT_EQ(log.Count("left blank"), c.far.empty() ? 0u : 1u) << log.All();
    if (!c.far.empty()) {
      EXPECT_TRUE(log.Contains("[warning] azimuth and elevation left blank on 2 lines for want of a navigation "
                               "record (G: 2, nearest record " +
                               c.far + ")\n"))
          << log.All();
    }
    EXPECT_EQ(log.Count("elevation mask not applied"), c.notApplied.empty() ? 0u : 1u) << log.All();
    if (!c.notApplied.empty()) {
      EXPECT_TRUE(log.Contains("[warning] elevation mask not applied: " + c.notApplied)) << log.All();
    }
    EXPECT_EQ(log.Count("failed to get azel"), 0u) << log.All();
    ASSERT_TRUE(st) << st.error().What();
    const std::string text = testing::ReadFileText(out);
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(text.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(lines[0], "> PRN,time,az,el,C1C");
    for (size_t i = 1; i < 3; ++i) {
      const std::string time = common::DateTimeText(c.t0.Add(kSecond * (30 * static_cast<int>(i - 1))), '-');
      if (c.angles) {
        EXPECT_TRUE(lines[i].starts_with("G01," + time + ".000,")) << lines[i];
        EXPECT_FALSE(lines[i].starts_with("G01," + time + ".000,,,")) << lines[i];
      } else {
        EXPECT_EQ(lines[i], "G01," + time + ".000,,,21000000.000");
      }
    }
  }
}

// RINEX writes 0.000 for a signal not observed: the export writes it as missing, as a blank,
// in code, phase, Doppler and signal-strength columns alike, of RINEX 2 and 3 files.
TEST(ObsToCsvTest, ZeroValuesAreWrittenAsMissing) {
  csvWriterOpt free;
  free.fixedWidth = false;
  free.sep = ",";
  free.naRepr = "NA";
  struct Case {
    const char* name;
    const char* file;
    csvWriterOpt opt;
    std::string want;
  };
  const Case cases[] = {
      {"RINEX 2, free format", "rinex/obs_zeros_211.rnx", free,
       "> PRN,time,C1,L1,D1,S1\n"
       "G01,2024-05-03 00:00:00.000,20000000.123,105000000.456,-1234.567,45.000\n"
       "G01,2024-05-03 00:00:30.000,NA,NA,NA,NA\n"
       "G01,2024-05-03 00:01:00.000,20000060.123,105000060.456,-1234.550,47.000\n"
       "> PRN,time,C1,L1,D1,S1\n"
       "G02,2024-05-03 00:00:00.000,NA,NA,NA,NA\n"
       "G02,2024-05-03 00:00:30.000,21000030.123,110000030.456,987.650,40.000\n"
       "G02,2024-05-03 00:01:00.000,21000060.123,NA,NA,NA\n"},
      {"RINEX 3, free format", "rinex/obs_zeros_304.rnx", free,
       "> PRN,time,C1C,L1C,D1C,S1C\n"
       "G01,2024-05-03 00:00:00.000,20000000.123,105000000.456,-1234.567,45.000\n"
       "G01,2024-05-03 00:00:30.000,NA,NA,NA,NA\n"
       "G01,2024-05-03 00:01:00.000,20000060.123,105000060.456,-1234.550,47.000\n"
       "> PRN,time,C1C,L1C,D1C,S1C\n"
       "G02,2024-05-03 00:00:00.000,NA,NA,NA,NA\n"
       "G02,2024-05-03 00:00:30.000,21000030.123,110000030.456,987.650,40.000\n"
       "G02,2024-05-03 00:01:00.000,21000060.123,NA,NA,NA\n"},
      {"RINEX 3, fixed width",
       "rinex/obs_zeros_304.rnx",
       {},
       "> PRN,                    time,            C1C,            L1C,            D1C,            S1C\n"
       "  G01, 2024-05-03 00:00:00.000,   20000000.123,  105000000.456,      -1234.567,         45.000\n"
       "  G01, 2024-05-03 00:00:30.000,               ,               ,               ,               \n"
       "  G01, 2024-05-03 00:01:00.000,   20000060.123,  105000060.456,      -1234.550,         47.000\n"
       "> PRN,                    time,            C1C,            L1C,            D1C,            S1C\n"
       "  G02, 2024-05-03 00:00:00.000,               ,               ,               ,               \n"
       "  G02, 2024-05-03 00:00:30.000,   21000030.123,  110000030.456,        987.650,         40.000\n"
       "  G02, 2024-05-03 00:01:00.000,   21000060.123,               ,               ,               \n"},
  };
  testing::TempDir dir;
  const std::string out = (dir / "out.csv").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out);
    auto st = obsToCsv({testing::FixtureFile(c.file).string()}, {}, out, c.opt, rinex::OutOptRinexObs());
    ASSERT_TRUE(st) << st.error().What();
    EXPECT_EQ(testing::ReadFileText(out), c.want);
  }
}

}  // namespace
}  // namespace kavro::csv
