// Every option that names an output file, as a user names it: ".gz" gets the same bytes as the
// plain output, gzip-compressed; a name that promises a form the tool does not write (Compact
// RINEX, another compression, an archive) ends the run before any input is read, with a message
// naming the option and the file, and nothing written. The built binary is run on fixtures.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "binex/encoder.h"
#include "merge_test_util.h"
#include "support/gzip_member.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace merge;
using binex::test::Bytes;
using OutputGzipTest = MergeTest;

constexpr std::uint32_t kMinutes = 2300 * 10080 + 4 * 1440;  // 2024-02-08 00:00 GPS time

// A GPS epoch, a GPS ephemeris and an ancillary record: each output of tesmo has data.
std::string tesmoInput() {
  binex::test::EncObs g;
  g.Range = 22000000000;
  g.Phase = 1000;
  std::array<std::optional<Bytes>, 14> items;
  items[0] = binex::test::EncodeMgfzi(1013250);
  const Bytes records[] = {binex::test::Record(0x7F, binex::test::Message7f05(binex::test::EncEpoch{
                                                         kMinutes, 0, {}, 0, {}, {{5, 0, 0, {g}}}})),
                           binex::test::Record(0x01, binex::test::Message01(binex::test::SampleGPS())),
                           binex::test::Record(0x7E, binex::test::Message7e00(kMinutes, 0, items))};
  std::string out;
  for (const Bytes& b : records) out.append(b.begin(), b.end());
  return out;
}

// The text with the run's own time blanked wherever a header states it: in PGM / RUN BY / DATE
// and in the COMMENT naming the command, as "20261216 115132 UTC", "20261216 11:51:32UTC" or
// "2026/12/16 11:51:32UTC" (date, time of day, then UTC).
std::string blankRunDate(const std::string& text) {
  static const std::regex stamp(R"(\d{4}/?\d\d/?\d\d \d\d:?\d\d:?\d\d ?UTC)");
  return std::regex_replace(text, stamp, "RUN-TIME");
}

// The file of each output option of each command: written under a ".gz" name, it holds one gzip
// member whose content is the file the same run writes under a plain name, byte for byte, and
// the run says the same. The run's own time in the header is the one place where two runs may
// differ: a slow build takes more than a second per run, so it is blanked in both before they
// are compared.
TEST_F(OutputGzipTest, GzipHoldsThePlainOutput) {
  const std::string obs = FixtureFile("rinex/obs_mixed_304.rnx").string();
  const fs::path nav = work_ / "brdc.rnx";
  WriteFileText(nav, OneRecordNavText());
  const fs::path bnx = work_ / "a.bnx";
  WriteFileText(bnx, tesmoInput());
  const fs::path ionObs = DataFile("obs-rinex2/aopr0010.17o"), ionNav = DataFile("nav-rinex2/07590920.05n"),
                 ionMap = DataFile("ionex/jplg0010.17i.gz");
  const bool ionData = fs::exists(ionObs) && fs::exists(ionNav) && fs::exists(ionMap);
  const std::regex clock(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  struct Case {
    const char* name;
    std::vector<std::string> args;  // OUT: the output's name, without ".gz"
    bool run = true;
  };
  const Case cases[] = {
      {"merge, one observation file written while read", {"merge", obs, "-o", "OUT"}},
      {"merge, observation files read whole first", {"merge", obs, obs, "-o", "OUT"}},
      {"merge, a time window", {"merge", obs, "-e", "2024/01/02 03:04:10", "-o", "OUT"}},
      {"merge, RINEX 2 output", {"merge", obs, "--outver", "2.11", "-o", "OUT"}},
      {"merge, navigation", {"merge", nav.string(), "-o", "OUT"}},
      {"qc summary", {"qc", obs, nav.string(), "-o", "OUT"}},
      {"qc slip log", {"qc", obs, nav.string(), "--sliplog", "OUT"}},
      {"qc log", {"qc", obs, nav.string(), "--qclog", "OUT"}},
      {"CSV export", {"rnxcsv", obs, "-o", "OUT"}},
      {"clock jump correction", {"clkcorr", obs, "-o", "OUT"}},
      {"ionospheric correction", {"ioncorr", ionObs.string(), ionNav.string(), ionMap.string(), "-o", "OUT"}, ionData},
      {"viewer page", {"viewer", obs, "-o", "OUT"}},
      {"RTCM 3 observations", {"dorvan", "--outobs", "OUT", FixtureFile("rtcm3/msm7-week-end.rtcm3").string()}},
      {"RTCM 3 navigation", {"dorvan", "--outnav", "OUT", FixtureFile("rtcm3/eph-each.rtcm3").string()}},
      {"BINEX observations", {"tesmo", "--outobs", "OUT", bnx.string()}},
      {"BINEX navigation", {"tesmo", "--outnav", "OUT", bnx.string()}},
      {"BINEX extra site data", {"tesmo", "--outextra", "OUT", bnx.string()}},
      {"completion script", {"completion", "bash", "-o", "OUT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.run) {
      std::cerr << "skipped '" << c.name << "': shared data absent\n";
      continue;
    }
    TempDir dir;
    const fs::path plain = dir / "out.txt", packed = dir / "out.txt.gz";
    auto run = [&](const fs::path& out) {
      std::vector<std::string> args = c.args;
      for (auto& a : args) {
        if (a == "OUT") a = out.string();
      }
      const RunResult r = Run(args);
      EXPECT_EQ(r.status, 0) << StripLogPrefixes(r.err);
      return r;
    };
    std::string want, gErr, pErr;
    std::optional<std::string> got;
    {
      const RunResult p = run(plain);
      const RunResult g = run(packed);
      // The same messages, the name and the clock aside.
      gErr = std::regex_replace(StripLogPrefixes(g.err), clock, "TIME");
      pErr = std::regex_replace(StripLogPrefixes(p.err), clock, "TIME");
      for (size_t at; (at = gErr.find(packed.string())) != std::string::npos;) {
        gErr.replace(at, packed.string().size(), plain.string());
      }
      want = blankRunDate(ReadFileText(plain));
      got = GzipContent(ReadFileText(packed));
      if (got) got = blankRunDate(*got);
    }
    EXPECT_EQ(gErr, pErr);
    EXPECT_FALSE(want.empty());
    if (!got) {
      ADD_FAILURE() << "'" << packed.string() << "' is not one gzip member";
      continue;
    }
    EXPECT_TRUE(*got == want) << got->size() << " bytes, the plain output " << want.size();
    EXPECT_EQ(EntryNames(dir.Path()), (std::set<std::string>{"out.txt", "out.txt.gz"}));
  }
}

// A name that promises Compact RINEX, another compression or an archive: the run ends with
// status 1 before any input is read (the missing input is never looked at), with one message
// naming the option and the file; nothing is written, an input of that name included.
TEST_F(OutputGzipTest, NamesOfAnotherFormAreRefusedBeforeReading) {
  const std::string obs = FixtureFile("rinex/obs_mixed_304.rnx").string();
  const fs::path nav = work_ / "brdc.rnx";
  WriteFileText(nav, OneRecordNavText());
  const std::string missing = (work_ / "missing.rnx").string();
  const std::string hint = " cannot be written: outputs are plain text, or gzip where the name ends in .gz\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;  // DIR/: the case's folder
    std::string want;               // the message, DIR/ for the folder
  };
  const Case cases[] = {
      {"merge, Compact RINEX",
       {"merge", obs, missing, "-o", "DIR/out.crx"},
       "--outfile 'DIR/out.crx': Compact RINEX (.crx)"},
      {"merge, Compact RINEX gzip",
       {"merge", obs, missing, "-o", "DIR/out.crx.gz"},
       "--outfile 'DIR/out.crx.gz': Compact RINEX (.crx.gz)"},
      {"merge, RINEX 2 Compact name",
       {"merge", obs, missing, "-o", "DIR/abmf1330.18d"},
       "--outfile 'DIR/abmf1330.18d': Compact RINEX (.18d)"},
      {"merge, Unix compress",
       {"merge", nav.string(), missing, "-o", "DIR/n.rnx.Z"},
       "--outfile 'DIR/n.rnx.Z': Unix compress (.Z)"},
      {"merge, bzip2", {"merge", obs, missing, "-o", "DIR/out.rnx.bz2"}, "--outfile 'DIR/out.rnx.bz2': bzip2 (.bz2)"},
      {"qc slip log",
       {"qc", obs, nav.string(), missing, "--sliplog", "DIR/s.log.xz"},
       "--sliplog 'DIR/s.log.xz': xz (.xz)"},
      {"qc log",
       {"qc", obs, nav.string(), missing, "--qclog", "DIR/q.log.bz2"},
       "--qclog 'DIR/q.log.bz2': bzip2 (.bz2)"},
      {"qc summary",
       {"qc", obs, nav.string(), missing, "-o", "DIR/q.sum.zip"},
       "--outfile 'DIR/q.sum.zip': a zip archive (.zip)"},
      {"CSV export",
       {"rnxcsv", obs, missing, "-o", "DIR/out.csv.tar.gz"},
       "--outfile 'DIR/out.csv.tar.gz': a tar archive (.tar.gz)"},
      {"clock jump correction",
       {"clkcorr", missing, "-o", "DIR/out.crx"},
       "--outfile 'DIR/out.crx': Compact RINEX (.crx)"},
      {"ionospheric correction",
       {"ioncorr", obs, nav.string(), missing, "-o", "DIR/out.crx"},
       "--outfile 'DIR/out.crx': Compact RINEX (.crx)"},
      {"viewer page",
       {"viewer", obs, missing, "-o", "DIR/page.html.bz2"},
       "--outfile 'DIR/page.html.bz2': bzip2 (.bz2)"},
      {"RTCM 3 observations",
       {"dorvan", "--outobs", "DIR/o.crx", missing},
       "--outobs 'DIR/o.crx': Compact RINEX (.crx)"},
      {"RTCM 3 navigation",
       {"dorvan", "--outnav", "DIR/n.rnx.Z", missing},
       "--outnav 'DIR/n.rnx.Z': Unix compress (.Z)"},
      {"BINEX observations", {"tesmo", "--outobs", "DIR/o.24D", missing}, "--outobs 'DIR/o.24D': Compact RINEX (.24D)"},
      {"BINEX navigation", {"tesmo", "--outnav", "DIR/n.rnx.zst", missing}, "--outnav 'DIR/n.rnx.zst': zstd (.zst)"},
      {"BINEX extra site data",
       {"tesmo", "--outextra", "DIR/x.txt.Z", missing},
       "--outextra 'DIR/x.txt.Z': Unix compress (.Z)"},
      {"completion script", {"completion", "bash", "-o", "DIR/c.tgz"}, "--outfile 'DIR/c.tgz': a tar archive (.tgz)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string d = dir.Path().string() + "/";
    std::vector<std::string> args = c.args;
    for (auto& a : args) {
      if (a.starts_with("DIR/")) a.replace(0, 4, d);
    }
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    std::string err = StripLogPrefixes(r.err);
    for (size_t at; (at = err.find(d)) != std::string::npos;) err.replace(at, d.size(), "DIR/");
    EXPECT_EQ(err, "[error] " + c.want + hint);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(EntryNames(dir.Path()).empty());
  }
}

// An output named as one of the run's inputs: a gzip input is replaced by gzip that this tool
// reads again (the epochs compared: the header holds the time of each run); a Compact RINEX
// input is refused and stays as it was.
TEST_F(OutputGzipTest, OutputNamedAsACompressedInput) {
  const std::string text = ReadFileText(FixtureFile("rinex/obs_mixed_304.rnx"));
  const fs::path gz = work_ / "in.rnx.gz";
  WriteFileText(gz, GzipMember(text));
  const std::string want = MergeOk({gz.string()});
  ASSERT_FALSE(want.empty());

  RunResult r = Run({"merge", gz.string(), "-o", gz.string()});
  EXPECT_EQ(r.status, 0) << StripLogPrefixes(r.err);
  const auto got = GzipContent(ReadFileText(gz));
  if (got) {
    EXPECT_EQ(DataLines(*got), DataLines(want));
    EXPECT_EQ(DataLines(MergeOk({gz.string()})), DataLines(want));
  } else {
    ADD_FAILURE() << "not one gzip member";
  }

  const fs::path crx = work_ / "in.crx";
  WriteFileText(crx, text);
  r = Run({"merge", crx.string(), "-o", crx.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(StripLogPrefixes(r.err), "[error] --outfile '" + crx.string() +
                                         "': Compact RINEX (.crx) cannot be written: outputs are plain text, or gzip "
                                         "where the name ends in .gz\n");
  EXPECT_EQ(ReadFileText(crx), text);
}

}  // namespace
}  // namespace kavro::testing
