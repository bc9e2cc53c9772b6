// The observation export on files built in code, and the files of the per-satellite export.

#include "csv/csv_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/message_format.h"
#include "common/time_text.h"
#include "rinex/obs/obs_writer.h"
#include "support/log_capture.h"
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

// Two epochs of G01, 30 s apart from t0, seen from a station in Europe.
std::string twoEpochsObs(Time t0) {
  const Civil f = t0.ToCivil();
  std::string text =
      testing::HeaderLine("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE") +
      testing::HeaderLine("  4027881.8478   306998.7629  4919498.6107", "APPROX POSITION XYZ") +
      testing::HeaderLine("G    1 C1C", "SYS / # / OBS TYPES") +
      testing::HeaderLine(Sprintf("  %04d%6d%6d%6d%6d%13.7f     GPS", f.year, f.month, f.day, f.hour, f.min, 0.0),
                          "TIME OF FIRST OBS") +
      testing::HeaderLine("", "END OF HEADER");
  for (int i = 0; i < 2; ++i) {
    const Civil c = t0.Add(kSecond * (30 * i)).ToCivil();
    text += Sprintf("> %04d %02d %02d %02d %02d%11.7f  0  1\n", c.year, c.month, c.day, c.hour, c.min,
                    static_cast<double>(c.sec));
    text += "G01  21000000.000\n";
  }
  return text;
}

// Azimuth and elevation come from a record within its usual validity only: a navigation file far
// from the observations leaves the fields empty, as for a satellite without a record, and the
// elevation mask drops the satellite; one warning says how far the records lie.
TEST(ObsToCsvTest, RecordsBeyondTheirUsualValidityGiveNoAngles) {
  const Time toe = Time::Date(2006, 10, 1, 0, 0, 0, 0);
  struct Case {
    const char* name;
    Time t0;           // first epoch
    std::string mask;  // elevation mask
    bool angles;       // the fields are filled
    std::string far;   // what the warning says of the distance and epoch; "" for no warning
  };
  const Case cases[] = {
      {"at the record", toe, "", true, ""},
      {"3 h before it", toe.Add(kHour * -3), "", true, ""},
      {"3 h after it", toe.Add(kHour * 3), "", true, ""},
      {"5 h before it", toe.Add(kHour * -5), "", false,
       "5h0m0s (0.2 days) after the observation at 2006-09-30 19:00:00"},
      {"six years before it", Time::Date(2000, 10, 1, 0, 0, 0, 0), "", false,
       "52584h0m0s (2191.0 days) after the observation at 2000-10-01 00:00:00"},
      // The mask finds no record either and drops the satellite; the warning is not repeated.
      {"six years before it, under a mask", Time::Date(2000, 10, 1, 0, 0, 0, 0), "5", false,
       "52584h0m0s (2191.0 days) after the observation at 2000-10-01 00:00:00"},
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
    testing::WriteFileText(obs, twoEpochsObs(c.t0));
    std::filesystem::remove(out);
    rinex::OutOptRinexObs sel;
    sel.ElmaskVal = c.mask;
    testing::LogCapture log;
    auto st = obsToCsv({obs}, {nav}, out, opt, sel);
    EXPECT_EQ(log.Count("the navigation records of"), c.far.empty() ? 0u : 1u) << log.All();
    if (!c.far.empty()) {
      EXPECT_TRUE(log.Contains("the navigation records of G01 lie " + c.far +
                               ": elevations come only from records within their usual validity"))
          << log.All();
    }
    if (!c.mask.empty()) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().What(), "no observation left to export");
      continue;
    }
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

}  // namespace
}  // namespace kavro::csv
