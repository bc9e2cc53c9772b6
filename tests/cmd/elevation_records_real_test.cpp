// One rule for the records that give elevations, in every command: a record whose health is not 0
// gives no position. ESBC00DNK of 2020-177 with its own navigation file, whose every SBAS record
// has health 63: merge's elevation mask, rnxcsv's columns, the quality check's series
// (rnxcsv --qcmode) and its grid of possible observations give no SBAS satellite an elevation, and
// each says so for the same satellite-epochs; every other satellite-epoch has an elevation in
// rnxcsv exactly where the mask of 0 degrees keeps it, and the quality check's series carries the
// same one.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cmd/run_kavro.h"
#include "merge_test_util.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

using SatEpoch = std::pair<std::string, std::string>;  // satellite, "YYYY-MM-DD HH:MM:SS"

// The satellite-epochs of a RINEX 3 observation file.
std::set<SatEpoch> written(const std::string& text) {
  std::set<SatEpoch> out;
  const size_t end = text.find("END OF HEADER\n");
  if (end == std::string::npos) return out;
  std::string epoch;
  for (const std::string& l : merge::Lines(text.substr(end + 14))) {
    if (l.starts_with("> ")) {
      // > 2020 06 25 00 00  0.0000000  0 38
      epoch = l.substr(2, 4) + "-" + l.substr(7, 2) + "-" + l.substr(10, 2) + " " + l.substr(13, 2) + ":" +
              l.substr(16, 2) + ":" + (l[19] == ' ' ? "0" : l.substr(19, 1)) + l.substr(20, 1);
    } else if (l.size() >= 3) {
      out.emplace(l.substr(0, 3), epoch);
    }
  }
  return out;
}

// The elevation text of each line of rnxcsv's output ("--no-space --no-header"), by satellite-epoch.
std::map<SatEpoch, std::string> elevations(const std::string& csv) {
  std::map<SatEpoch, std::string> out;
  for (const std::string& l : merge::Lines(csv)) {
    std::vector<std::string> f;
    for (size_t at = 0; f.size() < 4;) {
      const size_t comma = l.find(',', at);
      f.push_back(l.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    if (f.size() < 4 || f[1].size() < 19) continue;
    out.emplace(SatEpoch{f[0], f[1].substr(0, 19)}, f[3]);
  }
  return out;
}

TEST(ElevationRecordsRealTest, MergeRnxcsvAndQcGiveElevationsToTheSameSatelliteEpochsOfESBC) {
  const auto obs = DataFile("crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz");
  const auto nav = DataFile("nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
  KAVRO_REQUIRE_DATA(obs);
  KAVRO_REQUIRE_DATA(nav);
  TempDir dir, home;
  const std::map<std::string, std::string> env = {{"HOME", home.Path().string()}};
  auto run = [&](std::vector<std::string> args, const std::string& out) {
    args.insert(args.end(), {obs.string(), nav.string(), "-o", (dir / out).string()});
    RunResult r = RunKavro(args, env);
    EXPECT_EQ(r.status, 0) << r.err;
    r.err = StripLogPrefixes(r.err);
    return r;
  };
  const RunResult merge = run({"merge", "--elmaskf", "0"}, "out.rnx");
  const RunResult csv = run({"rnxcsv", "--no-space", "--no-header"}, "out.csv");
  const RunResult series = run({"rnxcsv", "--qcmode", "--no-space", "--no-header"}, "qc.csv");
  const RunResult qc = run({"qc"}, "out.sum");

  // Each command says it once, of the same satellite-epochs (qc of its grid: every grid time of the
  // 5 SBAS satellites, observed or not).
  EXPECT_EQ(Occurrences(merge.err,
                        "[warning] the elevation mask left out 12435 satellite records for want of a "
                        "navigation record (S: 12435, no usable record)\n"),
            1u)
      << merge.err;
  EXPECT_EQ(Occurrences(csv.err,
                        "[warning] azimuth and elevation left blank on 12435 lines for want of a navigation "
                        "record (S: 12435, no usable record)\n"),
            1u)
      << csv.err;
  EXPECT_EQ(Occurrences(qc.err, "S: 14400, no usable record)\n"), 1u) << qc.err;
  EXPECT_EQ(Occurrences(qc.err, "of the grid of possible observations"), 1u) << qc.err;

  const std::set<SatEpoch> kept = written(ReadFileText(dir / "out.rnx"));
  const std::map<SatEpoch, std::string> el = elevations(ReadFileText(dir / "out.csv"));
  const std::map<SatEpoch, std::string> qcEl = elevations(ReadFileText(dir / "qc.csv"));
  ASSERT_GT(el.size(), 100000u);
  ASSERT_GT(qcEl.size(), 90000u);
  size_t sbas = 0, compared = 0;
  for (const auto& [key, e] : el) {
    SCOPED_TRACE(key.first + " " + key.second + " elevation '" + e + "'");
    if (key.first[0] == 'S') {
      ++sbas;
      EXPECT_EQ(e, "");
      EXPECT_FALSE(kept.contains(key));
      continue;
    }
    // Printed to two decimals: "-0.00" and "0.00" may lie on either side of the mask.
    if (e == "-0.00" || e == "0.00") continue;
    EXPECT_EQ(kept.contains(key), !e.empty() && std::stod(e) >= 0);
    ++compared;
  }
  EXPECT_EQ(sbas, 12435u);
  EXPECT_GT(compared, 100000u);
  // The quality check's series: a line for some of the satellite-epochs (those that form a
  // combination), each with the elevation rnxcsv gives.
  size_t sbasSeries = 0;
  for (const auto& [key, e] : qcEl) {
    SCOPED_TRACE(key.first + " " + key.second);
    sbasSeries += key.first[0] == 'S';
    const auto it = el.find(key);
    ASSERT_NE(it, el.end());
    EXPECT_EQ(e, it->second);
  }
  EXPECT_GT(sbasSeries, 5000u);
  // Everything kept is a line of rnxcsv's.
  for (const SatEpoch& k : kept) EXPECT_TRUE(el.contains(k)) << k.first << " " << k.second;
}

// NYA100NOR's own navigation files (a station's: they hold no record of a satellite below its
// horizon). On day 128, E05's last record is 13:50 while the other Galileo satellites go on to
// 23:40; E05 stands above 10 degrees from 23:25 to the end of the day, observed no longer: 70
// possible observations above 10 degrees that its 10 h old record gave are gone (52903 before),
// and every other count equals what a reach of 4 h gives within a day's own file. With day 127's
// files instead, the satellites that rise after that file ends have their elevations as before:
// the previous day's file serves the whole day, and rnxcsv leaves no line more without angles.
TEST(ElevationRecordsRealTest, NYA1ASatelliteThatStoppedIsNoLongerPossibleTheDayBeforesFileStillServes) {
  const auto obs = DataFile("crinex3/NYA100NOR_S_20241280000_01D_30S_MO.crx.gz");
  const std::vector<std::string> own = {DataFile("nav-rinex3/NYA100NOR_S_20241280000_01D_GN.rnx.gz").string(),
                                        DataFile("nav-rinex3/NYA100NOR_S_20241280000_01D_EN.rnx.gz").string()};
  const std::vector<std::string> before = {DataFile("nav-rinex3/NYA100NOR_S_20241270000_01D_GN.rnx.gz").string(),
                                           DataFile("nav-rinex3/NYA100NOR_S_20241270000_01D_EN.rnx.gz").string()};
  KAVRO_REQUIRE_DATA(obs);
  for (const auto& n : own) KAVRO_REQUIRE_DATA(std::filesystem::path(n));
  for (const auto& n : before) KAVRO_REQUIRE_DATA(std::filesystem::path(n));
  TempDir dir, home;
  const std::map<std::string, std::string> env = {{"HOME", home.Path().string()}};
  struct Case {
    const char* name;
    const std::vector<std::string>& nav;
    const char* above0;
    const char* above10;
  };
  const Case cases[] = {
      {"its own day's files", own, "63601", "52833"},
      {"the day before's files", before, "63730", "52903"},
  };
  const std::string blank =
      "[warning] azimuth and elevation left blank on 46343 lines for want of a navigation "
      "record (R: 26209, no usable record; C: 20134, no usable record)\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> inputs = {obs.string()};
    inputs.insert(inputs.end(), c.nav.begin(), c.nav.end());
    std::vector<std::string> qc = {"qc", "-o", (dir / "out.sum").string()};
    qc.insert(qc.end(), inputs.begin(), inputs.end());
    const RunResult q = RunKavro(qc, env);
    ASSERT_EQ(q.status, 0) << q.err;
    const std::string sum = ReadFileText(dir / "out.sum");
    EXPECT_NE(sum.find(std::string("# N possible obs (> 0deg): ") + c.above0 + "\n"), std::string::npos) << sum;
    EXPECT_NE(sum.find(std::string("# N possible obs (>10deg): ") + c.above10 + "\n"), std::string::npos) << sum;
    // The observed satellites keep their angles, with either file.
    std::vector<std::string> csv = {"rnxcsv", "-o", (dir / "out.csv").string()};
    csv.insert(csv.end(), inputs.begin(), inputs.end());
    const RunResult r = RunKavro(csv, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(StripLogPrefixes(r.err), blank);
  }
}

}  // namespace
}  // namespace kavro::testing
