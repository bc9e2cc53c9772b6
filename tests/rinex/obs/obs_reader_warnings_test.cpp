// The warnings a damaged observation file gives, line by line: every epoch bad the same way
// shows the first few of each cause and one count, and one bad record is said once.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "rinex/obs/obs_reader.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::rinex {
namespace {

using testing::HeaderLine;
using testing::LogCapture;
using testing::TempDir;
using testing::WarningLimit;

constexpr uint32_t kLimit = 3;

// Four header lines: data from file line 5 on.
std::string header3() {
  return HeaderLine("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
         HeaderLine("G    1 C1C", "SYS / # / OBS TYPES") +
         HeaderLine("  2020     1     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
         HeaderLine("", "END OF HEADER");
}
std::string header2() {
  return HeaderLine("     2.11           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE") +
         HeaderLine("     1    C1", "# / TYPES OF OBSERV") +
         HeaderLine("  2020     1     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
         HeaderLine("", "END OF HEADER");
}

// RINEX 3 record of minute m, one satellite, with an unreadable clock (columns 42-56).
std::string badClock3(int m) { return fmt::format("> 2020 01 01 00 {:02d}  0.0000000  0  1          not-a-clock", m); }
// RINEX 2 epoch line of minute m, one satellite, with an unreadable clock (columns 69-80).
std::string badClock2(int m) { return fmt::format(" 20  1  1  0 {:2d}  0.0000000  0  1G01{:33}not-a-clock!", m, ""); }
const std::string kSat3 = "G01  20000000.123";
const std::string kBadSat3 = "G01           abc";
const std::string kSat2 = "  20000000.123";

std::string record3Warning(int m, int pos) {
  const std::string rec = badClock3(m);
  return fmt::format(
      "rinex: Invalid epoch record: failed to parse epoch record: pos='{}', s='{}', err='<at> failed to read receiver "
      "clk offset: s='{}', err='not a number: \"not-a-clock\"''\n",
      pos, rec, rec);
}
std::string record2Warning(int pos) {
  return fmt::format(
      "rinex: Invalid epoch record: failed to read receiver clock offset: pos='{}', s='not-a-clock!', "
      "err='not a number: \"not-a-clock!\"'\n",
      pos);
}
std::string summary(int n, const std::string& like, const std::string& path) {
  std::string first = like.substr(0, like.find('\n'));
  return fmt::format("and {} more warnings like '{}' in '{}' (suppressed)\n", n, first, path);
}

// The messages of the log, with the time and place that errors built deep in the readers carry
// ("2006/01/02 15:04:05 obs_scanner.cpp:387: ") put as "<at> ".
std::vector<std::string> messages(const LogCapture& log) {
  static const std::regex at(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [A-Za-z0-9_.]+:\d+: )");
  std::vector<std::string> out;
  for (const auto& m : log.Messages()) out.push_back(std::regex_replace(m, at, "<at> "));
  return out;
}

TEST(ObsReaderWarningsTest, FloodsAreCountedAndCausesSaidOnce) {
  TempDir dir;
  const std::string path = (dir / "damaged.rnx").string();
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  };
  std::vector<Case> cases;
  {
    // Each record is line 5 + 2m; its one satellite line goes with it, unmentioned.
    Case c{"RINEX 3: every clock unreadable", header3(), {}};
    for (int m = 0; m < 5; ++m) c.text += badClock3(m) + "\n" + kSat3 + "\n";
    for (int m = 0; m < 3; ++m) c.want.push_back(record3Warning(m, 5 + 2 * m));
    c.want.push_back(summary(2, record3Warning(0, 5), path));
    cases.push_back(c);
  }
  {
    Case c{"RINEX 3: lines beyond those the bad record announced are said",
           header3() + badClock3(0) + "\n" + kSat3 + "\nJUNK 1\nJUNK 2\n> 2020 01 01 00 01  0.0000000  0  1\n" + kSat3 +
               "\n",
           {record3Warning(0, 5), path + ":9: skipped 3 lines that belong to no valid epoch record\n"}};
    cases.push_back(c);
  }
  {
    // Each bad satellite line is one report of three lines.
    Case c{"RINEX 3: a bad value in every epoch", header3(), {}};
    for (int m = 0; m < 5; ++m) c.text += fmt::format("> 2020 01 01 00 {:02d}  0.0000000  0  1\n", m) + kBadSat3 + "\n";
    for (int m = 0; m < 3; ++m) {
      c.want.push_back(fmt::format("skipped invalid data at '2020-01-01 00:{:02d}:00', pos='{}'\n", m, 6 + 2 * m));
      c.want.push_back("s='" + kBadSat3 + "'\n");
      c.want.push_back("err='invalid obs: '           abc', err=not a number: \"abc\"'\n");
    }
    c.want.push_back(summary(2, "skipped invalid data at '2020-01-01 00:00:00', pos='6'", path));
    cases.push_back(c);
  }
  {
    // Each epoch line is 5 + 2m; the search says where valid data begins again.
    Case c{"RINEX 2: every clock unreadable", header2(), {}};
    for (int m = 0; m < 5; ++m) c.text += badClock2(m) + "\n" + kSat2 + "\n";
    for (int m = 0; m < 4; ++m) {
      if (m > 0)
        c.want.push_back(fmt::format("found valid data from t='2020-01-01 00:{:02d}:00', pos='{}'\n", m, 5 + 2 * m));
      if (m < 3) c.want.push_back(record2Warning(5 + 2 * m));
    }
    c.want.push_back(summary(2, record2Warning(5), path));
    c.want.push_back(summary(1, "found valid data from t='2020-01-01 00:01:00', pos='7'", path));
    cases.push_back(c);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFileText(path, c.text);
    LogCapture log;
    {
      WarningLimit limit(kLimit);
      auto obs = ReadObsFile(path);
      ASSERT_TRUE(obs.has_value()) << obs.error().What();
    }
    EXPECT_EQ(messages(log), c.want) << log.All();
  }
}

}  // namespace
}  // namespace kavro::rinex
