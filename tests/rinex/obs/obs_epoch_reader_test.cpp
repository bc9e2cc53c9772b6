// Epochs outside the years kavro supports: every kind of observation file leaves them out and
// says once, at its end, how many there were; what lies inside comes through untouched.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/time_text.h"
#include "rinex/obs/obs_epoch_reader.h"
#include "rinex/obs/obs_reader.h"
#include "support/gzip_member.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::rinex {
namespace {

using testing::HeaderLine;
using testing::LogCapture;
using testing::TempDir;

// A RINEX 3 file of one GPS satellite and one code, an epoch at each time ("2085 01 01 00 00
// 0.0000000").
std::string rinex3(const std::vector<std::string>& times) {
  std::string text = HeaderLine("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE") +
                     HeaderLine("G    1 C1C", "SYS / # / OBS TYPES") +
                     HeaderLine("  2020     1     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
                     HeaderLine("", "END OF HEADER");
  for (const auto& t : times) text += "> " + t + "  0  1\nG01  20000000.123\n";
  return text;
}

// The same in RINEX 2, an epoch line at each time (" 80  1  6  0  0  0.0000000").
std::string rinex2(const std::vector<std::string>& times) {
  std::string text = HeaderLine("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
                     HeaderLine("     1    C1", "# / TYPES OF OBSERV") +
                     HeaderLine("  2020     1     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
                     HeaderLine("", "END OF HEADER");
  for (const auto& t : times) text += t + "  0  1G01\n  20000000.123\n";
  return text;
}

// The Compact RINEX 3 fixture with the years of its full epoch lines replaced, and its first line
// in the columns by which a file is taken for Compact RINEX.
std::string compact3(std::string_view year) {
  std::string text = testing::ReadFileText(testing::FixtureFile("crinex/crinex-v3.crx"));
  text.replace(0, text.find('\n') + 1, HeaderLine("3.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE"));
  for (size_t at = text.find("\n> 2021 "); at != std::string::npos; at = text.find("\n> 2021 ", at + 1))
    text.replace(at + 3, 4, year);
  return text;
}

// The messages about the supported years (the Compact RINEX fixture has warnings of its own).
std::vector<std::string> yearMessages(const LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& m : log.Messages()) {
    if (m.find("the years kavro supports") != std::string::npos) out.push_back(m);
  }
  return out;
}

std::vector<std::string> epochTimes(const std::vector<ObsData>& eps, bool tenths) {
  std::vector<std::string> out;
  for (const auto& ep : eps) {
    out.push_back(common::DateTimeText(ep.TT, '-'));
    if (tenths) out.back() += "." + std::to_string(ep.TT.Nanosecond() / 100000000);
  }
  return out;
}

TEST(ObsEpochReaderTest, EpochsOutsideTheSupportedYearsAreLeftOutAndCounted) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* file;
    std::string content;
    std::vector<std::string> kept;
    std::string warning;  // after "<path>: "; empty for none
  };
  const std::string two = "2 epochs lie outside the years kavro supports (1980-01-06 to 2079-12-31) and are left out\n";
  const Case cases[] = {
      {"before the start of GPS time",
       "y1979.rnx",
       rinex3({"1979 12 31 00 00  0.0000000", "1979 12 31 00 00 30.0000000"}),
       {},
       two},
      {"after 2079", "y2085.rnx", rinex3({"2085 06 01 00 00  0.0000000", "2085 06 01 00 00 30.0000000"}), {}, two},
      {"after 2099", "y2100.rnx", rinex3({"2100 01 01 00 00  0.0000000", "2100 01 01 00 00 30.0000000"}), {}, two},
      {"both ends are supported, the seconds beyond them are not",
       "edges.rnx",
       rinex3({"1980 01 05 23 59 59.0000000", "1980 01 06 00 00  0.0000000", "2079 12 31 23 59 59.0000000",
               "2080 01 01 00 00  0.0000000"}),
       {"1980-01-06 00:00:00", "2079-12-31 23:59:59"},
       two},
      {"the last half second of 2079 is supported",
       "half.rnx",
       rinex3({"2079 12 31 23 59 59.0000000", "2079 12 31 23 59 59.5000000"}),
       {"2079-12-31 23:59:59.0", "2079-12-31 23:59:59.5"},
       ""},
      // Two-digit years name 1980 to 2079: only the first days of 1980 lie outside, and an epoch
      // there is an epoch all the same.
      {"RINEX 2: the days before GPS time are counted, the edges kept",
       "edges.11o",
       rinex2({" 80  1  5 23 59 30.0000000", " 80  1  6  0  0  0.0000000", " 79 12 31 23 59 59.5000000"}),
       {"1980-01-06 00:00:00.0", "2079-12-31 23:59:59.5"},
       "1 epoch lies outside the years kavro supports (1980-01-06 to 2079-12-31) and is left out\n"},
      {"one epoch among supported ones",
       "one.rnx",
       rinex3({"2079 12 31 23 59  0.0000000", "2080 01 01 00 00  0.0000000", "2079 12 31 23 59 30.0000000"}),
       {"2079-12-31 23:59:00", "2079-12-31 23:59:30"},
       "1 epoch lies outside the years kavro supports (1980-01-06 to 2079-12-31) and is left out\n"},
      {"gzip",
       "y2100.rnx.gz",
       testing::GzipMember(rinex3({"2100 01 01 00 00  0.0000000", "2100 01 01 00 00 30.0000000"})),
       {},
       two},
      {"Compact RINEX", "y2085.crx", compact3("2085"), {}, two},
      {"all supported: no word", "y2079.rnx", rinex3({"2079 06 01 00 00  0.0000000"}), {"2079-06-01 00:00:00"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.file).string();
    testing::WriteFileText(path, c.content);
    const std::vector<std::string> want =
        c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{path + ": " + c.warning};
    // Kept times with tenths of a second where the case gives them.
    const bool tenths = !c.kept.empty() && c.kept[0].size() > 19;
    {
      SCOPED_TRACE("whole file");
      LogCapture log;
      auto obs = ReadObsFile(path);
      ASSERT_TRUE(obs.has_value()) << obs.error().What();
      EXPECT_EQ(epochTimes(obs->Data, tenths), c.kept);
      EXPECT_EQ(yearMessages(log), want) << log.All();
      EXPECT_FALSE(log.Contains("belong to no valid epoch record")) << log.All();
    }
    {
      // One at a time: an epoch left out is made up for by the next, so that only the end of the
      // file gives fewer than asked for.
      SCOPED_TRACE("one epoch at a time");
      LogCapture log;
      auto r = ObsEpochReader::Open(path);
      ASSERT_TRUE(r.has_value()) << r.error().What();
      std::vector<ObsData> eps;
      while ((*r)->Next(eps, 1) == 1) {}
      EXPECT_EQ(epochTimes(eps, tenths), c.kept);
      EXPECT_EQ(yearMessages(log), want) << log.All();
      EXPECT_FALSE(log.Contains("belong to no valid epoch record")) << log.All();
    }
  }
}

}  // namespace
}  // namespace kavro::rinex
