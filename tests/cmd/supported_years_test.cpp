// The years kavro supports, run as a user runs it: epochs and navigation records outside them are
// left out with a count that names the file, and a time window given outside them, on the
// command line or in the configuration, is refused with a message saying what the years are.

#include <filesystem>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge_test_util.h"
#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;

// A RINEX 3 file of one GPS satellite and one code, two epochs 30 s apart on the given day
// ("2085 06 01").
std::string rinex3(const std::string& day) {
  return HeaderLine("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE") +
         HeaderLine("G    1 C1C", "SYS / # / OBS TYPES") + HeaderLine("", "END OF HEADER") + "> " + day +
         " 00 00  0.0000000  0  1\nG01  20000000.123\n> " + day + " 00 00 30.0000000  0  1\nG01  20000000.456\n";
}

// A RINEX 3 or 2 file of one GPS satellite and one code, an epoch at each time ("2079 12 31 23 59
// 59.5000000", " 79 12 31 23 59 59.5000000").
std::string rinex3At(const std::vector<std::string>& times) {
  std::string text = HeaderLine("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE") +
                     HeaderLine("G    1 C1C", "SYS / # / OBS TYPES") + HeaderLine("", "END OF HEADER");
  for (const auto& t : times) text += "> " + t + "  0  1\nG01  20000000.123\n";
  return text;
}
std::string rinex2At(const std::vector<std::string>& times) {
  std::string text = HeaderLine("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
                     HeaderLine("     1    C1", "# / TYPES OF OBSERV") + HeaderLine("", "END OF HEADER");
  for (const auto& t : times) text += t + "  0  1G01\n  20000000.123\n";
  return text;
}

// A RINEX 3 navigation file of one GPS record of the given year.
std::string nav3(const std::string& year) {
  std::string text = OneRecordNavText();
  text.replace(text.find("G01 2006 "), 9, "G01 " + year + " ");
  return text;
}

// Epoch records of RINEX 3 (">") and RINEX 2 (" yy mm dd hh mm ss.sssssss  f" followed by a
// satellite count).
size_t countEpochs(const std::string& text) {
  static const std::regex rinex2(R"(\n [ \d]\d [ \d]\d [ \d]\d [ \d]\d [ \d]\d [ \d]\d\.\d{7}  \d[ \d]{2}\d)");
  size_t n = 0;
  for (size_t at = text.find("\n> "); at != std::string::npos; at = text.find("\n> ", at + 1)) ++n;
  n += static_cast<size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), rinex2), std::sregex_iterator()));
  return n;
}

class SupportedYearsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  }
  TempDir home_;
  TempDir work_;
};

TEST_F(SupportedYearsTest, OutsideTheYearsIsSaidSo) {
  const std::string kYears = "the years kavro supports (1980-01-06 to 2079-12-31)";
  struct Case {
    const char* name;
    std::string input;    // file name; its text is made from the name
    std::string content;  // of the input
    std::vector<std::string> args;
    std::string config;  // configuration file text, "" for none
    int status;
    std::string err;  // standard error without log prefixes; "<in>" and "<conf>" stand for the paths
    size_t epochs;    // written (observation files)
  };
  const Case cases[] = {
      // clang-format off
      {"epochs before 1980-01-06", "y1979.rnx", rinex3("1979 12 31"), {}, "", 1,
       "[warning] <in>: 2 epochs lie outside " + kYears + " and are left out\n"
       "[warning] no data found in '<in>'\n"
       "cmd.mergeObs: failed to read rinex obs file\nno data found\n",
       0},
      {"epochs after 2079", "y2085.rnx", rinex3("2085 06 01"), {}, "", 1,
       "[warning] <in>: 2 epochs lie outside " + kYears + " and are left out\n"
       "[warning] no data found in '<in>'\n"
       "cmd.mergeObs: failed to read rinex obs file\nno data found\n",
       0},
      {"epochs after 2099", "y2100.rnx", rinex3("2100 01 01"), {}, "", 1,
       "[warning] <in>: 2 epochs lie outside " + kYears + " and are left out\n"
       "[warning] no data found in '<in>'\n"
       "cmd.mergeObs: failed to read rinex obs file\nno data found\n",
       0},
      {"-e beyond the limit", "y2026.rnx", rinex3("2026 01 01"), {"-e", "2085/01/01 00:00:00"}, "", 0,
       "rootCmd: invalid etime '2085/01/01 00:00:00'\n2085-01-01 00:00:00 +0000 UTC lies outside the years kavro "
       "supports\nrootCmd: etime is reset to '2079-12-31 23:59:59.999999999 +0000 UTC', the end of " +
           kYears + "\n",
       2},
      {"-s before the start", "y2026.rnx", rinex3("2026 01 01"), {"-s", "1979/12/31 00:00:00"}, "", 0,
       "rootCmd: invalid stime '1979/12/31 00:00:00'\n1979-12-31 00:00:00 +0000 UTC lies outside the years kavro "
       "supports\nrootCmd: stime is reset to '1980-01-06 00:00:00 +0000 UTC', the start of " +
           kYears + "\n",
       2},
      {"-e that is no time", "y2026.rnx", rinex3("2026 01 01"), {"-e", "2085-01-01"}, "", 0,
       "rootCmd: invalid etime '2085-01-01'\ncannot parse '2085-01-01' as dateTimestr\nrootCmd: etime is reset to "
       "'2079-12-31 23:59:59.999999999 +0000 UTC', the end of " +
           kYears + "\n",
       2},
      {"configuration etime beyond the limit", "y2026.rnx", rinex3("2026 01 01"), {},
       "commonOpt:\n  etime: 2080-01-01 00:00:00\n", 0,
       "[warning] <conf>:2: commonOpt.etime: expected a time in " + kYears + ", found '2080-01-01 00:00:00'; ignored\n",
       2},
      {"configuration etime in Unix seconds beyond the limit", "y2026.rnx", rinex3("2026 01 01"), {},
       "commonOpt:\n  etime: 3471292800\n", 0,
       "[warning] <conf>:2: commonOpt.etime: expected a time in " + kYears + ", found 3471292800; ignored\n",
       2},
      {"configuration stime before the start", "y2026.rnx", rinex3("2026 01 01"), {},
       "commonOpt:\n  stime: 1975-01-01 00:00:00\n", 0,
       "[warning] <conf>:2: commonOpt.stime: expected a time in " + kYears + ", found '1975-01-01 00:00:00'; ignored\n",
       2},
      // The edges themselves lie inside, read and written in RINEX 3 and 2, and a window reset to
      // them keeps them.
      {"RINEX 3: the first second of GPS time", "y1980.rnx", rinex3("1980 01 06"), {}, "", 0, "", 2},
      {"RINEX 2: the first second of GPS time", "y1980.80o",
       rinex2At({" 80  1  6  0  0  0.0000000", " 80  1  6  0  0 30.0000000"}), {}, "", 0, "", 2},
      {"RINEX 3: the last half second of 2079", "y2079.rnx",
       rinex3At({"2079 12 31 23 59 59.0000000", "2079 12 31 23 59 59.5000000"}), {}, "", 0, "", 2},
      {"RINEX 2: the last half second of 2079", "y2079.79o",
       rinex2At({" 79 12 31 23 59 59.0000000", " 79 12 31 23 59 59.5000000"}), {}, "", 0, "", 2},
      {"-s before the start keeps the first second", "y1980.rnx", rinex3("1980 01 06"), {"-s", "1979/12/31 00:00:00"},
       "", 0,
       "rootCmd: invalid stime '1979/12/31 00:00:00'\n1979-12-31 00:00:00 +0000 UTC lies outside the years kavro "
       "supports\nrootCmd: stime is reset to '1980-01-06 00:00:00 +0000 UTC', the start of " +
           kYears + "\n",
       2},
      {"-e beyond the limit keeps the last half second", "y2079.rnx",
       rinex3At({"2079 12 31 23 59 59.0000000", "2079 12 31 23 59 59.5000000"}), {"-e", "2085/01/01 00:00:00"}, "", 0,
       "rootCmd: invalid etime '2085/01/01 00:00:00'\n2085-01-01 00:00:00 +0000 UTC lies outside the years kavro "
       "supports\nrootCmd: etime is reset to '2079-12-31 23:59:59.999999999 +0000 UTC', the end of " +
           kYears + "\n",
       2},
      // RINEX 2 dates are two-digit years: only the first days of 1980 lie outside.
      {"RINEX 2: an epoch before GPS time", "y1980.80o",
       rinex2At({" 80  1  5 23 59 30.0000000", " 80  1  6  0  0  0.0000000"}), {}, "", 0,
       "[warning] <in>: 1 epoch lies outside " + kYears + " and is left out\n", 1},
      {"navigation record after 2079", "y2085.nav", nav3("2085"), {}, "", 1,
       "[warning] <in>: 1 navigation record lies outside " + kYears + " and is left out\n"
       "no nav data found\n",
       0},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = work_ / c.input, out = work_ / "out.rnx";
    WriteFileText(in, c.content);
    fs::remove(out);
    std::vector<std::string> args = {"merge", in.string(), "-o", out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (!c.config.empty()) {
      WriteFileText(work_ / "conf.yml", c.config);
      args.insert(args.end(), {"--config", (work_ / "conf.yml").string()});
    }
    const RunResult r = RunKavro(args, {{"HOME", home_.Path().string()}});
    EXPECT_EQ(r.status, c.status);
    std::string want = c.err;
    for (size_t at = want.find("<in>"); at != std::string::npos; at = want.find("<in>", at))
      want.replace(at, 4, in.string());
    for (size_t at = want.find("<conf>"); at != std::string::npos; at = want.find("<conf>", at))
      want.replace(at, 6, (work_ / "conf.yml").string());
    EXPECT_EQ(StripLogPrefixes(r.err), want);
    EXPECT_EQ(fs::exists(out) ? countEpochs(ReadFileText(out)) : 0, c.epochs);
  }
}

}  // namespace
}  // namespace kavro::testing
