// The qc command end to end: real observation and navigation pairs against golden reports,
// exit statuses, the option layers and the files it writes. Every run is a process of its own,
// so the high-rate mode a check switches on never reaches another case.

#include <gtest/gtest.h>

#include <regex>

#include "qc/qc_test_util.h"
#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

// A home folder without a configuration file, for every run.
const std::map<std::string, std::string>& homeEnv() {
  // The folder is made on the first call and kept for the rest of the test process, so every case
  // shares one empty home and none of them picks up a configuration file from the real one.
  static TempDir home;
  static const std::map<std::string, std::string> env = {{"HOME", home.Path().string()}};
  return env;
}

// The report and the messages with what changes from run to run taken out: the run time, the
// data folder, and the date, time and source line of each message.
std::string normalize(std::string text) {
  // The run time in the report header becomes one fixed stamp, which is the one the golden .sum
  // files carry; only digits, slashes, colons and spaces are matched before " UTC".
  text = std::regex_replace(text, std::regex("Executed at            : [0-9/: ]+ UTC"),
                            "Executed at            : 2006/01/02 15:04:05 UTC");
  const std::string dir = DataDir().string() + "/";
  // Each occurrence of the data folder with its trailing slash becomes DATA/, so
  // <data>/nav-rinex2/x.05n reads DATA/nav-rinex2/x.05n in the goldens on any machine; the search
  // starts again from the front after each replacement.
  for (size_t p; (p = text.find(dir)) != std::string::npos;) text.replace(p, dir.size(), "DATA/");
  return StripLogPrefixes(text);
}

// One golden run of qc: its options, its data files and the pair of golden files its output is
// held against.
struct GoldenCase {
  const char* name;  // golden files qc/<name>.sum and qc/<name>.err
  // Placed between "qc" and the files, in the order given.
  std::vector<std::string> options;
  std::vector<const char*> files;  // under the data folder
};

// Builds "qc <options> <files>" with each file resolved under the data folder, runs it with the
// empty home, and needs status 0. Standard output must equal qc/<name>.sum and standard error
// qc/<name>.err, both after normalize. A failed status check prints the messages.
void runGolden(const GoldenCase& c) {
  std::vector<std::string> args = {"qc"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  for (const char* f : c.files) {
    const auto p = DataFile(f);
    KAVRO_REQUIRE_DATA(p);
    args.push_back(p.string());
  }
  const RunResult r = RunKavro(args, homeEnv());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(normalize(r.out), ReadFileText(FixtureFile(std::string("qc/") + c.name + ".sum")));
  EXPECT_EQ(normalize(r.err), ReadFileText(FixtureFile(std::string("qc/") + c.name + ".err")));
}

// The window cuts the day of 30 s observations to two hours; 01:59:30 is the last 30 s epoch
// before 02:00.
TEST(QcCommandTest, EsbcMixedNavigation) {
  runGolden(
      {"esbc_2h",
       {"-s", "2020/06/25 00:00:00", "-e", "2020/06/25 01:59:30"},
       {"crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz", "nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz"}});
}

// The navigation files are GPS (GN), Galileo (EN) and BeiDou (CN) only, so GLONASS is left without
// navigation data.
TEST(QcCommandTest, NyaleSundWithoutGlonassNavigation) {
  runGolden({"nya1_2h",
             {"-s", "2024/05/03 06:00:00", "-e", "2024/05/03 07:59:30"},
             {"crinex3/NYA100NOR_S_20241240000_01D_30S_MO.crx.gz", "nav-rinex3/NYA100NOR_S_20241240000_01D_GN.rnx.gz",
              "nav-rinex3/NYA100NOR_S_20241240000_01D_EN.rnx.gz", "nav-rinex3/NYA100NOR_S_20241240000_01D_CN.rnx.gz"}});
}

// The window runs from 23:00 on one day into the next, so both daily observation files and both
// daily navigation files take part.
TEST(QcCommandTest, NyaleSundTwoDaysAcrossMidnight) {
  runGolden({"nya1_midnight",
             {"-s", "2024/05/06 23:00:00", "-e", "2024/05/07 00:59:30"},
             {"crinex3/NYA100NOR_S_20241270000_01D_30S_MO.crx.gz", "crinex3/NYA100NOR_S_20241280000_01D_30S_MO.crx.gz",
              "nav-rinex3/NYA100NOR_S_20241270000_01D_GN.rnx.gz", "nav-rinex3/NYA100NOR_S_20241280000_01D_GN.rnx.gz"}});
}

// No options, so no window: the whole 15-minute file is checked.
TEST(QcCommandTest, RosaliaWithNavic) {
  runGolden({"rosr", {}, {"obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx", "nav-rinex3/rref001a00.25p"}});
}

// By their names, the 1 Hz observations are from day 315 of 2022 and the navigation from day 209
// of 2024.
TEST(QcCommandTest, GrasOneHertzWithAnotherDaysNavigation) {
  runGolden(
      {"gras_1hz",
       {},
       {"crinex3/GRAS00FRA_R_20223151700_15M_01S_MO.crx.gz", "nav-rinex3/GRAS00FRA_R_20242090000_01D_EN.rnx.gz"}});
}

// The RINEX 2 navigation files are GPS (.16n) and GLONASS (.16g).
TEST(QcCommandTest, BerlinFiveHertzHighRate) {
  runGolden({"berlin_5hz",
             {},
             {"obs-rinex2/Berlin_Potsdamer_Platz.obs", "nav-rinex2/brdc1580.16n", "nav-rinex2/brdc1580.16g"}});
}

// The fourth argument of At is in nanoseconds, so the epochs fall at 0, 0.2 and 0.4 s, a 5 Hz
// rate. The message is at info level and needs -v.
TEST(QcCommandTest, HighRateModeSaid) {
  TempDir dir;
  const auto obs = dir / "5hz.rnx";
  const std::vector<qctest::SatLine> sats = {{"G05", {2e7, 1e8, 2e7, 8e7}}};
  qctest::WriteRinex3(obs, {qctest::At(0, 0, 0), qctest::At(0, 0, 0, 200'000'000), qctest::At(0, 0, 0, 400'000'000)},
                      {sats, sats, sats}, 4e6, 3e5, 4.9e6);
  // This GPS navigation file is from an unrelated RINEX 2 pair; the check asks only for status 0
  // and the message.
  const auto nav = DataFile("nav-rinex2/07590920.05n");
  KAVRO_REQUIRE_DATA(nav);
  const RunResult r = RunKavro({"qc", "-v", obs.string(), nav.string()}, homeEnv());
  EXPECT_EQ(r.status, 0) << r.err;
  // With newlines on both sides the text must be a whole line, and one that follows some earlier
  // message.
  EXPECT_NE(StripLogPrefixes(r.err).find("\n[info] switch to highrate QC mode: qcTimeResolution='100ms'\n"),
            std::string::npos)
      << r.err;
}

TEST(QcCommandTest, RinexTwoPairWithLogs) {
  TempDir dir;
  // The files all live in the temporary folder, so nothing is left behind.
  const auto slip = dir / "s.txt", qclog = dir / "q.txt", sum = dir / "qc.sum";
  runGolden({"rinex2_0759",
             {"--sliplog", slip.string(), "--qclog", qclog.string(), "-o", sum.string()},
             {"obs-rinex2/07590920.05o", "nav-rinex2/07590920.05n"}});
  if (!std::filesystem::exists(sum)) return;  // skipped
  // The written summary holds the run time and paths, so it is normalized. The slip log is
  // compared as written.
  EXPECT_EQ(normalize(ReadFileText(sum)), ReadFileText(FixtureFile("qc/rinex2_0759.summary")));
  EXPECT_EQ(ReadFileText(slip), ReadFileText(FixtureFile("qc/rinex2_0759.slip")));
  // The qc log holds a line per satellite and epoch; one satellite's block is kept as golden.
  const std::string q = ReadFileText(qclog);
  // The G08 block runs from its header up to G11's. If "> G11:" were missing, e would be npos, and
  // substr would take everything to the end of the log.
  const size_t b = q.find("> G08:"), e = q.find("> G11:");
  ASSERT_NE(b, std::string::npos);
  EXPECT_EQ(q.substr(b, e - b), ReadFileText(FixtureFile("qc/rinex2_0759_G08.qclog")));
}

// ---- exit statuses and messages ----

TEST(QcCommandTest, NothingToCheck) {
  const auto nav = DataFile("nav-rinex2/07590920.05n"), obs = DataFile("obs-rinex2/07590920.05o");
  KAVRO_REQUIRE_DATA(obs);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* err;
  };
  // Each case ends with status 1, nothing on standard output and a single info message. With
  // neither file given the observations are named, so they are looked for first.
  const Case cases[] = {
      {"no arguments", {"qc"}, "[info] no obs file found.\n"},
      {"navigation only", {"qc", nav.string()}, "[info] no obs file found.\n"},
      {"observations only", {"qc", obs.string()}, "[info] no nav file found.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunKavro(c.args, homeEnv());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(StripLogPrefixes(r.err), c.err);
  }
}

TEST(QcCommandTest, NothingLeftAfterTheSelections) {
  // Every epoch outside the time window: said as merge says it, no summary, exit status 1.
  TempDir dir;
  const auto obs = dir / "a.rnx", nav = dir / "b.rnx", sum = dir / "qc.sum";
  const std::vector<qctest::SatLine> sats = {{"G05", {2e7, 1e8, 2e7, 8e7}}};
  // A start of 01:00:00 lies after both epochs, at 00:00:00 and 00:00:30.
  qctest::WriteRinex3(obs, {qctest::At(0, 0, 0), qctest::At(0, 0, 30)}, {sats, sats}, 4e6, 3e5, 4.9e6, 30);
  // One GPS navigation record for G05 at the first epoch, enough for the pair to be complete.
  WriteFileText(nav, qctest::GpsNavText({{"G05", qctest::At(0, 0, 0)}}));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* err;
  };
  // The second case asks for a summary file to show that it is not made either.
  const Case cases[] = {
      {"window after the data", {"-s", "2020/06/25 01:00:00"}, "[warning] no data left after the time window\n"},
      {"window after the data, summary file",
       {"-s", "2020/06/25 01:00:00", "-o", sum.string()},
       "[warning] no data left after the time window\n"},
      {"the only system excluded", {"--exclSat", "G"}, "[warning] no data left after the system selection\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"qc"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The two files always come after the options.
    args.insert(args.end(), {obs.string(), nav.string()});
    const RunResult r = RunKavro(args, homeEnv());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(StripLogPrefixes(r.err), c.err);
    EXPECT_FALSE(std::filesystem::exists(sum));
  }
}

// Epochs 50 ms apart give interval 0.050, which is rejected, while the 200 ms of HighRateModeSaid
// is taken. The failure names both files in brackets on error lines and exits with status 1.
TEST(QcCommandTest, FailedCheck) {
  TempDir dir;
  const auto obs = dir / "fast.rnx";
  qctest::WriteRinex3(
      obs, {qctest::At(0, 0, 0), qctest::At(0, 0, 0, 50'000'000), qctest::At(0, 0, 0, 100'000'000)},
      {{{"G05", {2e7, 1e8, 2e7, 8e7}}}, {{"G05", {2e7, 1e8, 2e7, 8e7}}}, {{"G05", {2e7, 1e8, 2e7, 8e7}}}}, 4e6, 3e5,
      4.9e6);
  const auto nav = DataFile("nav-rinex2/07590920.05n");
  KAVRO_REQUIRE_DATA(nav);
  const RunResult r = RunKavro({"qc", obs.string(), nav.string()}, homeEnv());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(StripLogPrefixes(r.err),
            "[error] failed qc: obs='[" + obs.string() + "]'\n[error] failed qc: nav='[" + nav.string() +
                "]'\n[error] failed qc: err='interval is shorter than supported time interval: interval='0.050''\n");
}

TEST(QcCommandTest, LogThatCannotBeWrittenStopsBeforeTheSummary) {
  const auto nav = DataFile("nav-rinex2/07590920.05n"), obs = DataFile("obs-rinex2/07590920.05o");
  KAVRO_REQUIRE_DATA(obs);
  TempDir dir;
  // The folder "missing" is never made, so the slip log cannot be created.
  const auto bad = dir / "missing" / "s.txt", sum = dir / "qc.sum";
  const RunResult r =
      RunKavro({"qc", "--sliplog", bad.string(), "-o", sum.string(), obs.string(), nav.string()}, homeEnv());
  EXPECT_EQ(r.status, 1);
  // Only the part before the system's own reason is matched.
  EXPECT_NE(r.err.find("failed to create '" + bad.string() + "': "), std::string::npos) << r.err;
  // The logs are opened before the summary, so the failure leaves no summary file behind.
  EXPECT_FALSE(std::filesystem::exists(sum));
}

// ---- settings in layers: defaults, the configuration's qc section, then the options ----

struct LayerCase {
  const char* name;
  std::vector<std::string> options;
  // Each must show up as a whole line in the joined output.
  std::vector<std::string> want;      // lines of the summary or the messages
  // Matched anywhere, as plain substrings.
  std::vector<std::string> unwanted;  // texts that must not appear
};

// Runs the check of the RINEX 2 pair once per case; several settings go into one run where
// they do not meet, as every run costs a process.
void runLayers(const std::vector<LayerCase>& cases) {
  // The same RINEX 2 pair as the rinex2_0759 golden.
  const auto nav = DataFile("nav-rinex2/07590920.05n"), obs = DataFile("obs-rinex2/07590920.05o");
  KAVRO_REQUIRE_DATA(obs);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"qc"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(obs.string());
    args.push_back(nav.string());
    const RunResult r = RunKavro(args, homeEnv());
    // ASSERT ends the whole test on a failed run, so later cases do not run.
    ASSERT_EQ(r.status, 0) << r.err;
    // The report and the messages are joined, so a wanted line can sit in either. The leading
    // newline lets the very first report line match "\n<line>\n".
    const std::string all = "\n" + r.out + StripLogPrefixes(r.err);
    for (const auto& l : c.want) EXPECT_NE(all.find("\n" + l + "\n"), std::string::npos) << l << "\n" << all;
    for (const auto& u : c.unwanted) EXPECT_EQ(all.find(u), std::string::npos) << u << "\n" << all;
  }
}

TEST(QcCommandTest, ConfigurationThenOptions) {
  TempDir dir;
  const auto conf = dir / "conf.yaml";
  // The file sets a gap of 300 s and the offset GF type, both away from the defaults of 2m0s and
  // velocity.
  WriteFileText(conf, "qc:\n  maxTimeGap: 300s\n  slip:\n    gf:\n      type: offset\n");
  const auto generated = dir / "generated.yaml";
  // genconf's output is saved and read back as a configuration; it must set the MW threshold to 2,
  // where the default is 4.
  const RunResult gen = RunKavro({"genconf"}, homeEnv());
  ASSERT_EQ(gen.status, 0);
  WriteFileText(generated, gen.out);
  runLayers({
      // clang-format off
      {"a configuration made by genconf sets the MW threshold to 2", {"--config", generated.string()},
       {"# MW threshold        : 2.000 (sigmas)"}, {}},
      {"configured type and gap", {"-v", "--config", conf.string()},
       {"# GF detection type   : offset", "[info] update opt maxTimeGap '2m0s' -> '5m0s'."}, {}},
      // clang-format on
      // An option equal to the built-in default does not move the field, so the configured
      // value stays: 120 s leaves 300 s in force, velo leaves offset.
      {"options at the default do not undo the configuration",
       {"-v", "--config", conf.string(), "--s.gf.type", "velo", "--maxgap", "120"},
       {"# GF detection type   : offset", "[info] update opt maxTimeGap '2m0s' -> '5m0s'."},
       {"-> '2m0s'"}},
      {"options away from the default win",
       {"-v", "--config", conf.string(), "--s.gf.type", "sigma", "--maxgap", "60"},
       {"# GF detection type   : sigma", "[info] update opt maxTimeGap '2m0s' -> '5m0s'.",
        "[info] update opt maxTimeGap '5m0s' -> '1m0s'."},
       {}},
  });
}

// Checks how each value is shown in the summary, and which values are rejected and leave the
// earlier layer in force.
TEST(QcCommandTest, OptionValues) {
  TempDir dir;
  const auto conf = dir / "conf.yaml";
  // This sets offset, so a rejected --s.gf.type can be seen to keep it.
  WriteFileText(conf, "qc:\n  slip:\n    gf:\n      type: offset\n");
  runLayers({
      {"defaults",
       {},
       {"# GF detection type   : velocity", "# MW threshold        : 4.000 (sigmas)", "# Elmask (slip detect): 0.0"},
       {}},
      {"values that are not accepted",
       {"--config", conf.string(), "--s.gf.type", "Velo", "--s.mp.win", "0", "--elmask", "95", "--elmasknumobs", "-1"},
       {"# GF detection type   : offset", "# MP reference type   : rolling average (window=50epochs)",
        "# Elmask (slip detect): 0.0", "[info] ignored invalid elmaskNumObsCount: '-1.000000' (must be 0<v<90)"},
       {}},
      {"masks and an unchecked threshold",
       {"--elmask", "5", "--elmasknumobs", "10.7", "--s.mp.thresh", "-1"},
       {"# Elmask (slip detect): 5.0", "# N obs data     (>10deg): 806", "# MP threshold        : -1.000 (m)"},
       {}},
  });
}

}  // namespace
}  // namespace kavro::testing
