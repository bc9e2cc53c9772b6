// How far navigation data reach, as users run the commands: the previous day's navigation file
// serves as the next day's does; a time window beside navigation data that end days before it
// leaves the elevation mask unapplied, as for the window cut to a file first; each command says
// once how many satellite records or angles no record reached, of which systems, and how far the
// nearest record lies, measured one way by merge, rnxcsv and qc alike. The records put their
// satellites at rest high over the station, so what each run keeps follows from the records'
// epochs alone.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cmd/run_kavro.h"
#include "common/message_format.h"
#include "support/geo_record.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

const Time kDay = Time::Date(2024, 5, 7, 0, 0, 0, 0);
constexpr double kLon = 30 * kGeoPi / 180;
const GeoStation kStation = StationAt(5 * kGeoPi / 180, kLon);

// A GPS navigation file of the records, satellite and reference epoch.
std::string navText(const std::vector<std::pair<const char*, Time>>& records) {
  std::string text = HeaderLine("     3.04           N: GNSS NAV DATA    G: GPS", "RINEX VERSION / TYPE") +
                     HeaderLine("test", "PGM / RUN BY / DATE") + HeaderLine("", "END OF HEADER");
  for (const auto& [sat, toe] : records) text += GeoRecord(sat, "LNAV", toe, kLon)->ToString("3.04");
  return text;
}

// An observation file of the epochs, each with the satellites (C1C only), seen from kStation.
std::string obsText(const std::vector<Time>& epochs, const std::vector<const char*>& sats) {
  const Civil f = epochs.front().ToCivil();
  std::string text = HeaderLine("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
                     HeaderLine(Sprintf("%14.4f%14.4f%14.4f", kStation.X, kStation.Y, kStation.Z),
                                "APPROX POSITION XYZ") +
                     HeaderLine("G    1 C1C", "SYS / # / OBS TYPES") + HeaderLine("E    1 C1C", "SYS / # / OBS TYPES") +
                     HeaderLine(Sprintf("  %04d%6d%6d%6d%6d%13.7f     GPS", f.year, f.month, f.day, f.hour, f.min, 0.0),
                                "TIME OF FIRST OBS") +
                     HeaderLine("", "END OF HEADER");
  for (const Time& t : epochs) {
    const Civil c = t.ToCivil();
    text += Sprintf("> %04d %02d %02d %02d %02d%11.7f  0%3d\n", c.year, c.month, c.day, c.hour, c.min,
                    static_cast<double>(c.sec), static_cast<int>(sats.size()));
    for (const char* s : sats) text += std::string(s) + "  38000000.000\n";
  }
  return text;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The satellite lines of a RINEX observation file, by satellite.
std::map<std::string, int> satelliteLines(const std::string& text) {
  std::map<std::string, int> out;
  const size_t end = text.find("END OF HEADER\n");
  if (end == std::string::npos) return out;
  for (size_t at = end + 14; at < text.size();) {
    const size_t nl = text.find('\n', at);
    const std::string line = text.substr(at, nl - at);
    if (!line.empty() && line[0] != '>') ++out[line.substr(0, 3)];
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

struct Command {
  const char* name;
  std::vector<std::string> args;  // before the inputs
  std::string out;
  std::map<std::string, std::string> env;
};

// merge with the elevation mask (written while read, and read whole first), rnxcsv, qc.
std::vector<Command> commands() {
  return {
      {"merge", {"merge", "--elmaskf", "10"}, "out.rnx", {}},
      {"merge, read whole first", {"merge", "--elmaskf", "10"}, "whole.rnx", {{"KAVRO_MERGE_IN_MEMORY", "1"}}},
      {"rnxcsv", {"rnxcsv"}, "out.csv", {}},
      {"qc", {"qc"}, "out.sum", {}},
  };
}

RunResult run(const Command& r, const std::vector<std::string>& inputs, const TempDir& dir, const TempDir& home) {
  std::vector<std::string> args = r.args;
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.insert(args.end(), {"-o", (dir / r.out).string()});
  std::map<std::string, std::string> env = r.env;
  env["HOME"] = home.Path().string();
  return RunKavro(args, env);
}

// Observations of the next day's first minute against records of G07 and G08 moved from 3 days
// before them to 3 days after; G10's record lies at the observations, or an hour after G07's and
// G08's where those lie a day or two before them (a file of the day before, whose satellites' last
// records lie an hour or two apart); E05 has none. Where G10's record lies at the observations
// while G07's and G08's lie 4 h or more before them, G07 and G08 stopped broadcasting while G10
// went on: their records serve within 4 h only.
TEST(NavReachCommandTest, ThePreviousDaysNavigationFileServes) {
  TempDir dir, home;
  const std::string obs = (dir / "obs.rnx").string(), nav = (dir / "brdc.rnx").string();
  const Time t0 = kDay.Add(kHour * 24);
  WriteFileText(obs, obsText({t0, t0.Add(kSecond * 30), t0.Add(kSecond * 60)}, {"G07", "G08", "G10", "E05"}));
  struct Case {
    const char* name;
    Duration toe;      // of G07's and G08's records, from the first epoch
    bool kept;         // G07 and G08 have angles
    std::string said;  // the systems' part of every command's one warning
    bool g10AtTheObservations = false;  // else an hour after G07's and G08's when those lie 4 h or more before
  };
  const Case cases[] = {
      {"records 2 h before", -kHour * 2, true, "E: 3, no usable record"},
      {"records a day before", -kHour * 24, true, "E: 3, no usable record"},
      {"records 47 h before", -kHour * 47, true, "E: 3, no usable record"},
      {"records 3 h 59 min before, G10's at the observations", -(kHour * 4) + kSecond * 61, true,
       "E: 3, no usable record", true},
      {"records 5 h before, G10's at the observations", -kHour * 5, false,
       "G: 6, nearest record 5h0m0s (0.2 days) before; E: 3, no usable record", true},
      {"records a day before, G10's at the observations", -kHour * 24, false,
       "G: 6, nearest record 24h0m0s (1.0 days) before; E: 3, no usable record", true},
      {"records 3 days before", -kHour * 72, false,
       "G: 6, nearest record 72h0m0s (3.0 days) before; E: 3, no usable record"},
      {"records a day after", kHour * 24, true, "E: 3, no usable record"},
      {"records 3 days after", kHour * 72, false,
       "G: 6, nearest record 71h59m0s (3.0 days) after; E: 3, no usable record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool behind = c.toe <= -(kHour * 4) && c.toe > -(kHour * 48);
    const Time g10 = behind && !c.g10AtTheObservations ? t0.Add(c.toe + kHour) : t0;
    WriteFileText(nav, navText({{"G07", t0.Add(c.toe)}, {"G08", t0.Add(c.toe)}, {"G10", g10}}));
    const int n = c.kept ? 3 : 9;
    const std::map<std::string, std::string> warning = {
        {"merge", Sprintf("[warning] the elevation mask left out %d satellite records for want of a navigation "
                          "record (%s)\n",
                          n, c.said)},
        {"rnxcsv", Sprintf("[warning] azimuth and elevation left blank on %d lines for want of a navigation record "
                           "(%s)\n",
                           n, c.said)},
        {"qc", Sprintf("[warning] no elevation for %d satellite-epochs of the grid of possible observations for want "
                       "of a navigation record (%s)\n",
                       n, c.said)},
    };
    for (const Command& r : commands()) {
      SCOPED_TRACE(r.name);
      const RunResult res = run(r, {obs, nav}, dir, home);
      const std::string err = StripLogPrefixes(res.err);
      EXPECT_EQ(res.status, 0) << err;
      const std::string kind = std::string(r.name).substr(0, std::string(r.name).find(','));
      EXPECT_EQ(occurrences(err, "for want of a navigation record"), 1u) << err;
      EXPECT_EQ(occurrences(err, warning.at(kind)), 1u) << err;
      EXPECT_EQ(occurrences(err, "elevation mask not applied"), 0u) << err;
      if (kind == "merge") {
        const std::map<std::string, int> lines = satelliteLines(ReadFileText(dir / r.out));
        EXPECT_EQ(lines.count("G07") ? lines.at("G07") : 0, c.kept ? 3 : 0);
        EXPECT_EQ(lines.count("G10") ? lines.at("G10") : 0, 3);
        EXPECT_EQ(lines.count("E05"), 0u);
      }
    }
  }
}

// A time window on the third day beside records of the first: the mask finds no angle for what
// the window keeps, is not applied, and the window is written, as when it is cut to a file first
// and merged with the records then. The same for a system selection that keeps only satellites
// without a record.
TEST(NavReachCommandTest, NoAngleForWhatTheSelectionsKeepLeavesTheMaskUnapplied) {
  TempDir dir, home;
  const std::string obs = (dir / "obs.rnx").string(), nav = (dir / "brdc.rnx").string(),
                    cut = (dir / "cut.rnx").string();
  const Time day3 = kDay.Add(kHour * 61);
  WriteFileText(obs, obsText({kDay, kDay.Add(kSecond * 30), day3, day3.Add(kSecond * 30)}, {"G07", "E05"}));
  WriteFileText(nav, navText({{"G07", kDay}}));
  const std::string window = "2024/05/09 12:00:00";
  {
    const RunResult r = RunKavro({"merge", "-s", window, obs, "-o", cut}, {{"HOME", home.Path().string()}});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::string records = "records 2024-05-07 00:00:00 to 2024-05-07 00:00:00";
  const std::string thirdDay =
      "[warning] elevation mask not applied: the navigation data lie 61h0m0s (2.5 days) before the observations and "
      "give no elevation for any of their satellites (" +
      records + ", observations 2024-05-09 13:00:00 to 2024-05-09 13:00:30)\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string said;
    std::map<std::string, int> lines;  // satellite lines written
  };
  const Case cases[] = {
      {"a window, written while read", {"merge", "--elmaskf", "10", "-s", window, obs, nav}, {}, thirdDay,
       {{"G07", 2}, {"E05", 2}}},
      {"a window, read whole first", {"merge", "--elmaskf", "10", "-s", window, obs, nav},
       {{"KAVRO_MERGE_IN_MEMORY", "1"}}, thirdDay, {{"G07", 2}, {"E05", 2}}},
      {"the window cut to a file first", {"merge", "--elmaskf", "10", cut, nav}, {}, thirdDay,
       {{"G07", 2}, {"E05", 2}}},
      {"Galileo alone", {"merge", "--elmaskf", "10", "--inclSat", "E", obs, nav}, {},
       "[warning] elevation mask not applied: the navigation data give no elevation for any satellite of the "
       "observations (" +
           records + ", observations 2024-05-07 00:00:00 to 2024-05-09 13:00:30)\n",
       {{"E05", 4}}},
  };
  std::string first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    const std::string out = (dir / "out.rnx").string();
    args.insert(args.end(), {"-o", out});
    std::map<std::string, std::string> env = c.env;
    env["HOME"] = home.Path().string();
    const RunResult r = RunKavro(args, env);
    const std::string err = StripLogPrefixes(r.err);
    EXPECT_EQ(r.status, 0) << err;
    EXPECT_EQ(occurrences(err, c.said), 1u) << err;
    EXPECT_EQ(occurrences(err, "no data left"), 0u) << err;
    const std::string text = ReadFileText(out);
    EXPECT_EQ(satelliteLines(text), c.lines) << text;
    // The window's epochs come out the same whichever way they were cut.
    if (c.lines.size() == 2) {
      const std::string body = text.substr(text.find("END OF HEADER\n"));
      if (first.empty()) first = body;
      EXPECT_EQ(body, first);
    }
  }
}

// The mask is judged on the first epoch the selections keep: a window that begins after the
// first epochs is read up to, and the file is still written while it is read (no hand-over to
// reading it whole), with the same result; also when the window lies more epochs in than a day
// at 30 s (a window late in a 1 Hz day).
TEST(NavReachCommandTest, AMaskBehindATimeWindowIsJudgedWhileReading) {
  TempDir dir, home;
  const std::string obs30 = (dir / "obs30.rnx").string(), obs1 = (dir / "obs1.rnx").string(),
                    nav = (dir / "brdc.rnx").string();
  std::vector<Time> epochs30, epochs1;
  for (int i = 0; i < 240; ++i) epochs30.push_back(kDay.Add(kSecond * (30 * i)));
  for (int i = 0; i < 3600; ++i) epochs1.push_back(kDay.Add(kSecond * i));
  WriteFileText(obs30, obsText(epochs30, {"G07", "E05"}));
  WriteFileText(obs1, obsText(epochs1, {"G07"}));
  WriteFileText(nav, navText({{"G07", kDay.Add(kHour)}}));
  struct Case {
    const char* name;
    const std::string& obs;
    std::vector<std::string> args;  // after the mask
    std::map<std::string, int> lines;
  };
  const Case cases[] = {
      {"from the first epoch", obs30, {}, {{"G07", 240}}},
      {"a window an hour in", obs30, {"-s", "2024/05/07 01:00:00"}, {{"G07", 120}}},
      {"a window and a system", obs30, {"-s", "2024/05/07 01:00:00", "--exclSat", "E"}, {{"G07", 120}}},
      {"a window 3,300 epochs in", obs1, {"-s", "2024/05/07 00:55:00"}, {{"G07", 300}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"merge", "--elmaskf", "10"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {c.obs, nav, "-o"});
    std::vector<std::string> streamed = args, whole = args;
    streamed.push_back((dir / "streamed.rnx").string());
    streamed.push_back("--debug");
    whole.push_back((dir / "whole.rnx").string());
    const RunResult s = RunKavro(streamed, {{"HOME", home.Path().string()}});
    const RunResult w = RunKavro(whole, {{"HOME", home.Path().string()}, {"KAVRO_MERGE_IN_MEMORY", "1"}});
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(occurrences(s.err, "merged in memory"), 0u) << StripLogPrefixes(s.err);
    const std::string text = ReadFileText(dir / "streamed.rnx");
    EXPECT_EQ(satelliteLines(text), c.lines);
    EXPECT_EQ(text.substr(text.find("END OF HEADER\n")),
              ReadFileText(dir / "whole.rnx").substr(ReadFileText(dir / "whole.rnx").find("END OF HEADER\n")));
  }
}

// One measure of distance in every message: the nearest record of the satellites concerned,
// from the observations. G20's record, nearer but of a satellite not observed, counts in none.
// qc keeps no grid here (its every time lies more than 2 days before the records): it says where
// the records lie, and names no cut.
TEST(NavReachCommandTest, OneMeasureOfDistanceInEveryCommand) {
  TempDir dir, home;
  const std::string obs = (dir / "obs.rnx").string(), nav = (dir / "brdc.rnx").string();
  WriteFileText(obs, obsText({kDay, kDay.Add(kSecond * 30)}, {"G07"}));
  WriteFileText(nav, navText({{"G07", kDay.Add(kHour * 72)}, {"G20", kDay.Add(kHour * 54)}}));
  const std::string far = "71h59m30s (3.0 days) after";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"merge",
       {"merge", "--elmaskf", "10"},
       "out.rnx",
       {"[warning] elevation mask not applied: the navigation data lie " + far +
        " the observations and give no elevation for any of their satellites (records 2024-05-09 06:00:00 to "
        "2024-05-10 00:00:00, observations 2024-05-07 00:00:00 to 2024-05-07 00:00:30)\n"}},
      {"rnxcsv",
       {"rnxcsv"},
       "out.csv",
       {"[warning] azimuth and elevation left blank on 2 lines for want of a navigation record (G: 2, nearest "
        "record " +
        far + ")\n"}},
      {"qc",
       {"qc"},
       "out.sum",
       // No time of its grid lies within the records' reach: no cut is named (it would lie beyond
       // the observations' end), and no count of a grid it does not keep.
       {"[warning] the navigation data (2024-05-09 06:00:00 +0000 UTC to 2024-05-10 00:00:00 +0000 UTC) do not "
        "cover the observations: the check goes on without elevations\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {obs, nav, "-o", (dir / c.out).string()});
    const RunResult r = RunKavro(args, {{"HOME", home.Path().string()}});
    const std::string err = StripLogPrefixes(r.err);
    EXPECT_EQ(r.status, 0) << err;
    for (const std::string& s : c.said) EXPECT_EQ(occurrences(err, s), 1u) << err;
    // No other distance is given; qc, which keeps no grid, gives where the records lie instead.
    EXPECT_EQ(occurrences(err, " days)"), c.name == std::string("qc") ? 0u : 1u) << err;
    EXPECT_EQ(occurrences(err, "valid eph"), 0u) << err;
  }
}

}  // namespace
}  // namespace kavro::testing
