// Commands that write several outputs (qc, dorvan, tesmo, rnxcsv --outdir): a run that fails
// leaves none of its outputs, and a file that stood under an output's name before the run
// keeps its content. The built binary is run on fixtures; the qc cases need the shared data.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "binex/encoder.h"
#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using binex::test::Bytes;

constexpr std::uint32_t kMinutes = 2300 * 10080 + 4 * 1440;  // 2024-02-08 00:00 GPS time

// Two epochs of GPS and GLONASS, the ephemeris of each system and an ancillary record: every
// output of tesmo has data.
std::string binexFile() {
  binex::test::EncObs g;
  g.Range = 22000000000;
  g.Phase = 1000;
  binex::test::EncObs r = g;
  r.Fcn = -4;
  auto epoch = [&](std::uint32_t minute) {
    return binex::test::Record(
        0x7F, binex::test::Message7f05(binex::test::EncEpoch{minute, 0, {}, 0, {}, {{5, 0, 0, {g}}, {5, 1, 0, {r}}}}));
  };
  std::array<std::optional<Bytes>, 14> items;
  items[0] = binex::test::EncodeMgfzi(1013250);
  Bytes out;
  for (const Bytes& b :
       {epoch(kMinutes), binex::test::Record(0x01, binex::test::Message01(binex::test::SampleGPS())),
        binex::test::Record(0x01, binex::test::Message01(binex::test::SampleGLO())),
        binex::test::Record(0x7E, binex::test::Message7e00(kMinutes, 0, items)), epoch(kMinutes + 1)}) {
    out.insert(out.end(), b.begin(), b.end());
  }
  return std::string(out.begin(), out.end());
}

// What a folder holds, with the content of each file ("<folder>" for a folder).
TEST(SeveralOutputsTest, AFailedRunLeavesNoneOfItsOutputs) {
  if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  TempDir home, in;
  const std::string obs = DataFile("obs-rinex2/07590920.05o").string(),
                    nav = DataFile("nav-rinex2/07590920.05n").string();
  const std::string rtcm = FixtureFile("rtcm3/msm7-week-end.rtcm3").string();
  const std::string rtcmEph = FixtureFile("rtcm3/eph-each.rtcm3").string();
  const std::string rinex = FixtureFile("rinex/obs_mixed_304.rnx").string();
  const std::string bnx = (in / "a.bnx").string();
  WriteFileText(bnx, binexFile());

  struct Case {
    const char* name;
    std::vector<std::string> args;              // "OUT/" stands for the case's output folder
    std::map<std::string, std::string> before;  // files there before the run ("<folder>": a folder)
    std::string errHas;
    bool realData = false;
  };
  const Case cases[] = {
      {"qc: the summary's folder is missing",
       {"qc", obs, nav, "--sliplog", "OUT/s.log", "--qclog", "OUT/q.log", "-o", "OUT/nodir/x.sum"},
       {{"q.log", "old log\n"}},
       "failed to create '",
       true},
      {"qc: the summary cannot be written at the end",
       {"qc", obs, nav, "--sliplog", "OUT/s.log", "--qclog", "OUT/q.log", "-o", "/dev/full"},
       {{"s.log", "old log\n"}},
       "failed to write '/dev/full'",
       true},
      {"dorvan: the navigation file's folder is missing",
       {"dorvan", "--outobs", "OUT/o.rnx", "--outnav", "OUT/nodir/n.rnx", rtcm, rtcmEph},
       {},
       "[error] cannot output nav data. err='failed to create '"},
      {"dorvan: the observation file fails after the navigation file was written",
       {"dorvan", "--outvero", "3.06", "--outobs", "OUT/o.rnx", "--outnav", "OUT/n.rnx", rtcm, rtcmEph},
       {{"n.rnx", "the navigation file of an earlier run\n"}},
       "[error] cannot output obs data. err='"},
      {"tesmo: the navigation file's folder is missing",
       {"tesmo", "--outobs", "OUT/o.rnx", "--outnav", "OUT/nodir/n.rnx", "--outextra", "OUT/x.csv", bnx},
       {{"x.csv", "old extra data\n"}},
       "[error] failed to output RINEX nav: err=failed to create '"},
      {"tesmo: the extra file fails after the others were written",
       {"tesmo", "--outobs", "OUT/o.rnx", "--outnav", "OUT/n.rnx", "--outextra", "/dev/full", bnx},
       {{"o.rnx", "the observation file of an earlier run\n"}},
       "[error] failed to output extra site data: err=failed to write '/dev/full'"},
      {"rnxcsv --outdir: nothing to export into a new folder",
       {"rnxcsv", "--outdir", "OUT/new/sub", "--inclSat", "E", rinex},
       {},
       "[error] failed to output csv, w='no observation left to export'"},
      {"rnxcsv --outdir: a folder stands under one satellite's name",
       {"rnxcsv", "--outdir", "OUT", rinex},
       {{"G12.csv", "<folder>"}, {"G03.csv", "old G03\n"}},
       "[error] failed to output csv, w='could not write 1 of 3 satellite files: failed to create '"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.realData && !fs::exists(obs)) {
      std::cout << "skipped without the real data (set KAVRO_TESTDATA): " << c.name << "\n";
      continue;
    }
    const fs::path dir = in / ("case" + std::to_string(n++));
    fs::create_directories(dir);
    for (const auto& [name, text] : c.before) {
      if (text == "<folder>") {
        fs::create_directories(dir / name);
      } else {
        WriteFileText(dir / name, text);
      }
    }
    std::vector<std::string> args;
    for (std::string a : c.args) {
      if (a.starts_with("OUT")) a = dir.string() + a.substr(3);
      args.push_back(a);
    }
    const RunResult r = RunKavro(args, {{"HOME", home.Path().string()}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    EXPECT_EQ(TreeContents(dir), c.before);
  }
}

// A daily job writes the same names every day: every command's outputs, written by a first run,
// are replaced by a second run of the same command, which ends as the first did. The second run
// of qc with a qc log was once refused: the log's first line read as the type line of an IONEX
// file.
TEST(SeveralOutputsTest, EveryCommandRunTwiceOntoTheSameNames) {
  if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  TempDir home, in;
  const fs::path samples = FixtureFile("x").parent_path().parent_path().parent_path() / "samples";
  const std::string obs = (samples / "KAVR00TST_R_20260011200_10M_30S_GO.rnx").string(),
                    nav = (samples / "KAVR00TST_R_20260011200_01H_GN.rnx").string(),
                    ionex = (samples / "kavr0010.26i").string(),
                    rtcm = (samples / "KAVR00TST_R_20260011200_01M_GO.rtcm3").string();
  ASSERT_TRUE(fs::exists(obs)) << obs;
  const std::string bnx = (in / "a.bnx").string();
  WriteFileText(bnx, binexFile());
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "OUT/" stands for the case's output folder
  };
  const Case cases[] = {
      {"merge of observation files", {"merge", obs, "-o", "OUT/m.rnx"}},
      {"merge with an elevation mask", {"merge", "--elmaskf", "10", obs, nav, "-o", "OUT/m.rnx"}},
      {"merge of navigation files", {"merge", nav, "-o", "OUT/n.rnx"}},
      {"qc with its logs", {"qc", obs, nav, "-o", "OUT/q.sum", "--qclog", "OUT/q.log", "--sliplog", "OUT/s.log"}},
      {"rnxcsv", {"rnxcsv", obs, nav, "-o", "OUT/c.csv"}},
      {"rnxcsv without blanks", {"rnxcsv", "--no-space", obs, "-o", "OUT/c.csv"}},
      {"rnxcsv per satellite", {"rnxcsv", obs, nav, "--outdir", "OUT/csv"}},
      {"rnxcsv of the quality check", {"rnxcsv", "--qcmode", obs, nav, "-o", "OUT/qc.csv"}},
      {"rnxcsv of the quality check per satellite", {"rnxcsv", "--qcmode", obs, nav, "--outdir", "OUT/csv"}},
      {"viewer", {"viewer", obs, "-o", "OUT/v.html"}},
      {"viewer of the quality check", {"viewer", "--qcmode", obs, nav, "-o", "OUT/v.html"}},
      {"clkcorr", {"clkcorr", "--smpr", obs, "-o", "OUT/clk.rnx"}},
      {"ioncorr", {"ioncorr", "-1", ionex, obs, nav, "-o", "OUT/ion.rnx"}},
      {"dorvan", {"dorvan", "--outobs", "OUT/o.rnx", "--outnav", "OUT/n.rnx", rtcm}},
      {"tesmo", {"tesmo", "--outobs", "OUT/o.rnx", "--outnav", "OUT/n.rnx", "--outextra", "OUT/x.csv", bnx}},
      {"completion", {"completion", "bash", "-o", "OUT/kavro.bash"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = in / ("case" + std::to_string(n++));
    fs::create_directories(dir);
    std::vector<std::string> args;
    for (std::string a : c.args) {
      if (a.starts_with("OUT")) a = dir.string() + a.substr(3);
      args.push_back(a);
    }
    const RunResult first = RunKavro(args, {{"HOME", home.Path().string()}});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::set<std::string> written = EntryNames(dir);
    const RunResult second = RunKavro(args, {{"HOME", home.Path().string()}});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(StripLogPrefixes(second.err), StripLogPrefixes(first.err));
    EXPECT_EQ(EntryNames(dir), written);
  }
}

// Several outputs of one run on one standard output redirected to a regular file (> or >>), one
// of them failing: a file size limit (ulimit -f) the last one passes, or another output that
// cannot be written (/dev/full). The file holds what it held before the run, not the outputs
// that were complete before the failure.
TEST(SeveralOutputsTest, OutputsOnOneStandardOutputFailTogether) {
  if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  TempDir home, in;
  const std::string obs = FixtureFile("rinex/obs_mixed_304.rnx").string();
  const std::string nav = (in / "brdc.rnx").string();
  WriteFileText(nav, OneRecordNavText());
  const std::string rtcm = FixtureFile("rtcm3/msm7-week-end.rtcm3").string();
  const std::string rtcmEph = FixtureFile("rtcm3/eph-each.rtcm3").string();
  const std::string bnx = (in / "a.bnx").string();
  WriteFileText(bnx, binexFile());
  const std::string out = "/dev/stdout";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool append;     // >> (else > after the text already there)
    bool limited;    // the file may not grow past its text and all but the last byte of the outputs
    std::string errHas;
  };
  const std::string tooLarge = "failed to write '/dev/stdout': File too large";
  const Case cases[] = {
      {"qc: slip log, qc log and summary, >>, the summary passes the limit",
       {"qc", obs, nav, "--sliplog", out, "--qclog", out, "-o", out}, true, true, tooLarge},
      {"qc: slip log, qc log and summary, >, the summary passes the limit",
       {"qc", obs, nav, "--sliplog", out, "--qclog", out, "-o", out}, false, true, tooLarge},
      {"qc: the logs, >>, the summary to a full disk",
       {"qc", obs, nav, "--sliplog", out, "--qclog", out, "-o", "/dev/full"}, true, false,
       "failed to write '/dev/full'"},
      {"dorvan: both files, >>, the observations pass the limit",
       {"dorvan", "--outobs", out, "--outnav", out, rtcm, rtcmEph}, true, true, tooLarge},
      {"dorvan: the navigation file, >>, the observations to a full disk",
       {"dorvan", "--outnav", out, "--outobs", "/dev/full", rtcm, rtcmEph}, true, false,
       "failed to write '/dev/full'"},
      {"tesmo: navigation and observations, >, the extra data to a full disk",
       {"tesmo", "--outnav", out, "--outobs", out, "--outextra", "/dev/full", bnx}, false, false,
       "failed to write '/dev/full'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = in / "stdout.txt";
    auto run = [&](rlim_t limit) {
      return RunKavro(c.args, {{"HOME", home.Path().string()}}, "", RunEnv::WithPathAndTZ, [&] {
        const int fd = ::open(file.c_str(), O_WRONLY | (c.append ? O_APPEND : 0));
        if (fd < 0) ::_exit(126);
        ::lseek(fd, 0, SEEK_END);
        ::dup2(fd, 1);
        ::close(fd);
        if (limit > 0) {
          const rlimit lim{limit, limit};
          if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(126);
        }
      });
    };
    rlim_t limit = 0;
    if (c.limited) {
      // How much the outputs are, written whole.
      std::vector<std::string> whole = c.args;
      WriteFileText(file, "");
      const RunResult r = RunKavro(whole, {{"HOME", home.Path().string()}}, file.string());
      ASSERT_EQ(r.status, 0) << r.err;
      limit = 4 + fs::file_size(file) - 1;
    }
    WriteFileText(file, "pre\n");
    const RunResult r = run(limit);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("stays in the file"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileText(file), "pre\n");
  }
}

}  // namespace
}  // namespace kavro::testing
