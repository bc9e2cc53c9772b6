// What the tool writes on standard error, run as a user runs it: file names in its messages are
// escaped as input bytes are, and a damaged file's repeated warnings end in a count.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;

// A RINEX 3 file of n epochs, each with one satellite line; with a bad clock, every epoch
// record is unreadable; junk adds a line no record claims after the first epoch.
std::string rinex3(int n, bool badClock, bool junk = false) {
  std::string t = HeaderLine("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
                  HeaderLine("G    1 C1C", "SYS / # / OBS TYPES") +
                  HeaderLine("  2020     1     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
                  HeaderLine("", "END OF HEADER");
  for (int m = 0; m < n; ++m) {
    t += fmt::format("> 2020 01 01 00 {:02d}  0.0000000  0  1{}\nG01  20000000.123\n", m,
                     badClock ? "          not-a-clock" : "");
    if (junk && m == 0) t += "JUNK\n";
  }
  return t;
}

bool hasControlBytes(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\n') || u == 0x7f;
  });
}

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  }
  RunResult run(const std::vector<std::string>& args) { return RunKavro(args, {{"HOME", dir_.Path().string()}}); }
  TempDir dir_;
};

TEST_F(MessagesTest, FileNamesAreEscaped) {
  const std::string esc = "\x1b[31mRED\x07";  // colours the terminal red and rings its bell
  const std::string shown = "\\x1b[31mRED\\x07";
  const std::string dir = dir_.Path().string();
  // Brackets would make the name a pattern: the damaged files are named without them.
  const std::string damaged = dir + "/a\x1b\x07.rnx";
  WriteFileText(damaged, rinex3(2, false, true));
  const std::string notRinex = dir + "/b\x1b.rnx";
  WriteFileText(notRinex, "not a RINEX file\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string want;  // a line of standard error, log prefix removed
  };
  const Case cases[] = {
      {"a name no file matches",
       {"merge", dir + "/nosuch" + esc},
       "[warning] no file matches '" + dir + "/nosuch" + shown + "'"},
      {"a warning in the data names its file",
       {"merge", damaged, "-o", dir + "/out.rnx"},
       "[warning] " + dir + "/a\\x1b\\x07.rnx:8: skipped 1 lines that belong to no valid epoch record"},
      {"a file that is no RINEX",
       {"merge", notRinex},
       "[warning] failed to read file '" + dir +
           "/b\\x1b.rnx', err=not a RINEX because too short header: 'not a RINEX "
           "file'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    EXPECT_FALSE(hasControlBytes(r.err)) << r.err;
    const std::string err = StripLogPrefixes(r.err);
    EXPECT_NE(err.find(c.want + "\n"), std::string::npos) << err;
  }
  // The output's header is no message: the input file's name is written there as the writer
  // writes every name, not escaped.
  const std::string out = ReadFileText(dir + "/out.rnx");
  EXPECT_NE(out.find("COMMENT"), std::string::npos);
  EXPECT_EQ(out.find("\\x1b"), std::string::npos);
}

// Text from outside (an option's value, a file name, a word of the command line) goes into
// every message escaped, a line end or a backslash in it included: it can neither act on the
// terminal nor pass for a line of its own or for an escape the tool wrote.
TEST_F(MessagesTest, OutsideTextIsEscapedInEveryMessage) {
  const std::string inj = "\x1b[2Jx\\y\nFAKE LINE";  // clears the screen, then a line of its own
  const std::string shown = "\\x1b[2Jx\\\\y\\x0aFAKE LINE";
  const std::string dir = dir_.Path().string();
  const std::string obs = FixtureFile("rinex/obs_mixed_304.rnx").string();
  // No "[" in a file name: it would be a pattern.
  const std::string name = dir + "/a\x1b\\b\nFAKE LINE.rnx";
  const std::string nameShown = dir + "/a\\x1b\\\\b\\x0aFAKE LINE.rnx";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> want;  // lines of standard error (log prefixes removed), or of standard output
    bool onStdout = false;
  };
  const Case cases[] = {
      {"start of the time window",
       {"merge", "-s", inj, obs, "-o", dir + "/out.rnx"},
       {"rootCmd: invalid stime '" + shown + "'", "cannot parse '" + shown + "' as dateTimestr"}},
      {"end of the time window",
       {"merge", "-e", inj, obs, "-o", dir + "/out.rnx"},
       {"rootCmd: invalid etime '" + shown + "'", "cannot parse '" + shown + "' as dateTimestr"}},
      {"a priori date",
       {"dorvan", "--aprdate", inj, "--outobs", dir + "/o.rnx", FixtureFile("rtcm3/msm7-week-end.rtcm3").string()},
       {"dorvan: invalid a priori date '" + shown + "'", "cannot parse '" + shown + "' as dateTimestr"}},
      {"GLONASS frequency numbers",
       {"clkcorr", "--gfn", inj, obs, "-o", dir + "/out.rnx"},
       {"[warning] glonass frequency number item ignored (expected Rnn:k): '" + shown + "'",
        "[error] failed to parse the glonass frequency numbers: " + shown}},
      {"a file name no file matches", {"merge", name}, {"[warning] no file matches '" + nameShown + "'"}},
      {"a help topic", {"help", inj}, {"Unknown help topic [" + shown + "]"}, true},
      {"a satellite system of the calendar",
       {"cal", "-n", "--satsys", inj},
       {"unknown SatSys: '" + shown + "'. use GPST instead."},
       true},
      {"an option value the command line refuses",
       {"merge", "--interval", inj},
       {"Error: Could not convert: --interval = " + shown}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    EXPECT_FALSE(hasControlBytes(r.err)) << r.err;
    EXPECT_FALSE(hasControlBytes(r.out)) << r.out;
    const std::string text = c.onStdout ? r.out : StripLogPrefixes(r.err);
    for (const auto& w : c.want) EXPECT_NE(text.find(w + "\n"), std::string::npos) << text;
    for (const std::string& t : {r.out, r.err}) {
      EXPECT_EQ(t.find("\nFAKE LINE"), std::string::npos) << t;
    }
  }
}

// Every epoch of the file is dropped: the run fails, and the count of what was held back still
// comes before it ends; --debug shows every warning.
TEST_F(MessagesTest, RepeatedWarningsEndInACount) {
  const std::string path = (dir_ / "clocks.rnx").string();
  WriteFileText(path, rinex3(25, true));
  const std::regex cause(R"(\[warning\] rinex: Invalid epoch record: failed to parse epoch record)");
  auto count = [&](const std::string& text, const std::regex& re) {
    const std::string t = StripLogPrefixes(text);
    return std::distance(std::sregex_iterator(t.begin(), t.end(), re), std::sregex_iterator());
  };
  {
    const RunResult r = run({"merge", path, "-o", (dir_ / "out.rnx").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.err, cause), 10) << r.err;
    const std::string summary =
        "[warning] and 15 more warnings like 'rinex: Invalid epoch record: failed to parse "
        "epoch record: pos='5', s='> 2020 01 01 00 00  0.0000000  0  1          not-a-clock', ";
    EXPECT_NE(StripLogPrefixes(r.err).find(summary), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("' in '" + path + "' (suppressed)\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("belong to no valid epoch record"), std::string::npos) << r.err;
  }
  {
    const RunResult r = run({"merge", "--debug", path, "-o", (dir_ / "out.rnx").string()});
    EXPECT_EQ(count(r.err, cause), 25);
    EXPECT_EQ(r.err.find("(suppressed)"), std::string::npos);
  }
}

// An RTCM 3 file with one bit of every frame's CRC flipped (16,564 warning lines before).
TEST_F(MessagesTest, RtcmFileWithEveryCrcWrong) {
  const fs::path src = DataFile("rtcm3/week-rollover-STR17.rtcm3");
  KAVRO_REQUIRE_DATA(src);
  std::string data = ReadFileText(src);
  int frames = 0;
  for (size_t i = 0; i + 6 <= data.size();) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(data[k]); };
    const size_t len = (static_cast<size_t>(b(i + 1) & 3) << 8) | b(i + 2);
    if (b(i) == 0xD3 && (b(i + 1) & 0xFC) == 0 && i + 6 + len <= data.size()) {
      data[i + 5 + len] = static_cast<char>(b(i + 5 + len) ^ 1);
      ++frames;
      i += 6 + len;
    } else {
      ++i;
    }
  }
  ASSERT_GT(frames, 1000);
  const std::string path = (dir_ / "broken.rtcm3").string();
  WriteFileText(path, data);
  const RunResult r =
      run({"dorvan", "--outobs", (dir_ / "o.rnx").string(), "--outnav", (dir_ / "n.rnx").string(), path});
  const std::string err = StripLogPrefixes(r.err);
  const std::regex crc(R"(\[warning\] CRC error: block# )");
  EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), crc), std::sregex_iterator()), 10);
  std::smatch dropped, more;
  ASSERT_TRUE(std::regex_search(err, dropped, std::regex(R"(frames dropped for a CRC that does not match: (\d+)\n)")))
      << err.substr(0, 3000);
  ASSERT_TRUE(std::regex_search(
      err, more,
      std::regex(R"(\[warning\] and (\d+) more warnings like 'CRC error: block# '0', [^\n]*\(suppressed\)\n)")))
      << err.substr(0, 3000);
  EXPECT_NE(more[0].str().find("' in '" + path + "' (suppressed)"), std::string::npos) << more[0].str();
  EXPECT_EQ(std::stol(more[1].str()) + 10, std::stol(dropped[1].str()));
  EXPECT_LT(std::count(err.begin(), err.end(), '\n'), 30) << err.substr(0, 3000);
}

}  // namespace
}  // namespace kavro::testing
