// Every command that applies an elevation mask, given navigation data far from every
// observation: the mask is not applied (as without navigation data), one warning says how far
// the data lie, and the command writes its output and succeeds instead of ending with nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cmd/run_kavro.h"
#include "support/obs_text.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;

// The data lines of a RINEX observation file (after END OF HEADER).
std::string body(const std::string& text) {
  const size_t end = text.find("END OF HEADER\n");
  return end == std::string::npos ? "" : text.substr(end + 14);
}

TEST(ElevationMaskNavTest, NavigationDataFarFromEveryObservationLeaveTheMaskUnapplied) {
  TempDir dir, home;
  const std::string nav = (dir / "brdc.rnx").string(), obs = (dir / "obs.rnx").string();
  WriteFileText(nav, OneRecordNavText());                                     // G01 on 2006-10-01
  WriteFileText(obs, TwoEpochsOfG01Text(Time::Date(2000, 10, 1, 0, 0, 0, 0)));  // six years before
  struct Case {
    const char* name;
    std::vector<std::string> args;  // before the inputs
    std::string out;
    std::map<std::string, std::string> env;
    std::string holds;  // a text the output holds: the second epoch is there
    size_t warnings = 1;
  };
  const Case cases[] = {
      {"merge, written while read", {"merge"}, "out.rnx", {}, "> 2000 10 01 00 00 30.0000000  0  1\nG01"},
      {"merge, read whole first",
       {"merge"},
       "whole.rnx",
       {{"KAVRO_MERGE_IN_MEMORY", "1"}},
       "> 2000 10 01 00 00 30.0000000  0  1\nG01"},
      // The empty angle columns say so as well.
      {"rnxcsv", {"rnxcsv"}, "out.csv", {}, "G01, 2000-10-01 00:00:30.000,        ,       ,   21000000.000", 2},
      // The check goes on without elevations, and says so in its own words: the navigation data do
      // not cover the observations (no cut of a grid it does not keep, no count of one).
      {"qc", {"qc"}, "out.sum", {}, "Time of End            : 2000/10/01 00:00:30.000", 2},
      {"viewer", {"viewer"}, "out.html", {}, "{x:'2000-10-01T00:00:30.000',y:'21000000.000'}"},
  };
  const std::string said =
      "[warning] elevation mask not applied: the navigation data lie 52583h59m30s (2191.0 days) after the "
      "observations and give no elevation for any of their satellites (records 2006-10-01 00:00:00 to 2006-10-01 "
      "00:00:00, observations 2000-10-01 00:00:00 to 2000-10-01 00:00:30)\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    const std::string out = (dir / c.out).string();
    args.insert(args.end(), {"--elmaskf", "10", obs, nav, "-o", out});
    std::map<std::string, std::string> env = c.env;
    env["HOME"] = home.Path().string();
    const RunResult r = RunKavro(args, env);
    const std::string err = StripLogPrefixes(r.err);
    EXPECT_EQ(r.status, 0) << err;
    EXPECT_EQ(Occurrences(err, said), 1u) << err;
    EXPECT_EQ(Occurrences(err, "[warning]"), c.warnings) << err;
    ASSERT_TRUE(fs::exists(out)) << err;
    EXPECT_NE(ReadFileText(out).find(c.holds), std::string::npos);
  }
  // Either way of merging writes the same epochs.
  EXPECT_EQ(body(ReadFileText(dir / "out.rnx")), body(ReadFileText(dir / "whole.rnx")));
}

}  // namespace
}  // namespace kavro::testing
