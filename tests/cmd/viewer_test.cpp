// The viewer command end to end: which inputs give a page, where it goes, and the messages and
// exit status of every case that gives none.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cmd/run_kavro.h"
#include "support/testdata.h"
#include "viewer/generator/viewer_test_util.h"

namespace kavro::testing {
namespace {

// SetUp writes a two-epoch observation file 30 s apart: G05 with two values in each epoch and R01
// only in the first. nav_ names a data file that may be absent, so the tests that use it call
// KAVRO_REQUIRE_DATA first.
class ViewerCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    obs_ = (dir_ / "a.rnx").string();
    WriteFileText(
        obs_, viewer::testutil::ObsText(
                  {{Time::Date(2024, 3, 31, 0, 0, 0, 0), {{"G05", {20000000.1, 105000000.2}}, {"R01", {19000000.3}}}},
                   {Time::Date(2024, 3, 31, 0, 0, 30, 0), {{"G05", {20000030.1, 105000030.2}}}}}));
    nav_ = DataFile("nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz").string();
  }
  // Each run has its own HOME, set to an empty temporary folder.
  RunResult run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"viewer"};
    all.insert(all.end(), args.begin(), args.end());
    return RunKavro(all, {{"HOME", home_.Path().string()}});
  }

  TempDir dir_, home_;
  std::string obs_, nav_;
};

TEST_F(ViewerCommandTest, NothingToShowGivesNoPage) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* want;  // the last line of standard error, without its prefix
  };
  // Only the last line of standard error is compared, because a run may log other lines before it.
  const Case cases[] = {
      {"no argument", {}, "[info] no input file found.\n"},
      {"pattern matching nothing", {(dir_ / "*.none").string()}, "[info] no input file found.\n"},
      {"not a RINEX file", {(dir_ / "x.txt").string()}, "[info] no obs RINEX file found.\n"},
      // clang-format off
      {"QC view without navigation", {"--qcmode", "A"}, "[error] error in generating QC viewer html: no nav file found.\n"},
      {"time window after the data", {"-s", "2030/01/01 00:00:00", "A"}, "[warning] no data left after the time window\n"},
      // clang-format on
      {"every satellite excluded", {"--exclSat", "GR", "A"}, "[warning] no data left after the system selection\n"},
  };
  // x.txt must exist so that its case fails for what it holds, not because it is missing.
  WriteFileText(dir_ / "x.txt", "hello\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // "A" stands for the observation file, whose path is known only after SetUp.
    for (auto& a : args)
      if (a == "A") a = obs_;
    // Every case asks for a page file, so the check below shows that a failing run creates none.
    args.insert(args.end(), {"-o", (dir_ / "page.html").string()});
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string err = StripLogPrefixes(r.err);
    EXPECT_TRUE(err.ends_with(c.want)) << err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "page.html"));
  }
}

TEST_F(ViewerCommandTest, QcViewOfAnEmptySelectionGivesNoPage) {
  KAVRO_REQUIRE_DATA(std::filesystem::path(nav_));
  const auto page = dir_ / "page.html";
  const RunResult r = run({"--qcmode", "-s", "2030/01/01 00:00:00", obs_, nav_, "-o", page.string()});
  EXPECT_EQ(r.status, 1);
  const std::string err = StripLogPrefixes(r.err);
  EXPECT_TRUE(err.ends_with("[warning] no data left after the time window\n")) << err;
  EXPECT_FALSE(std::filesystem::exists(page));
}

TEST_F(ViewerCommandTest, OnlyNavigationFiles) {
  KAVRO_REQUIRE_DATA(std::filesystem::path(nav_));
  const RunResult r = run({nav_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(StripLogPrefixes(r.err), "[info] no obs RINEX file found.\n");
}

TEST_F(ViewerCommandTest, PageGoesToStandardOutputOrTheFile) {
  const RunResult toStdout = run({obs_});
  ASSERT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_EQ(toStdout.err, "");
  // The page starts with a newline before the doctype and ends at "</html>" with no trailing
  // newline.
  EXPECT_TRUE(toStdout.out.starts_with("\n<!DOCTYPE html>\n"));
  EXPECT_TRUE(toStdout.out.ends_with("</html>"));

  const auto out = dir_ / "page.html";
  // 1 MiB of 'x' is far longer than the page, so an exact match below shows the file was cut to
  // the new content and no old tail is left.
  WriteFileText(out, std::string(1 << 20, 'x'));  // an older, longer file is replaced whole
  const RunResult toFile = run({obs_, "-o", out.string()});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  // The page written to the file is byte-for-byte the page written to standard output.
  EXPECT_EQ(ReadFileText(out), toStdout.out);
}

TEST_F(ViewerCommandTest, CodeMaskOption) {
  const RunResult masked = run({"-t", "C1C", obs_});
  ASSERT_EQ(masked.status, 0) << masked.err;
  EXPECT_NE(masked.out.find("G05:{C1C:["), std::string::npos);
  EXPECT_EQ(masked.out.find("L1C:["), std::string::npos);

  // A bad mask is said on its own line, without the log prefix, and masks nothing.
  const RunResult bad = run({"--obstypes", "X1C", obs_});
  ASSERT_EQ(bad.status, 0) << bad.err;
  // r.err is not stripped here, so the warning must be the very first bytes, with no log prefix.
  EXPECT_TRUE(bad.err.starts_with("[warning] ignore invalid obstypesOpt 'X1C', w='")) << bad.err;
  EXPECT_NE(bad.out.find("G05:{C1C:[{x:'2024-03-31T00:00:00.000',y:'NaN'},"), std::string::npos);
  EXPECT_NE(bad.out.find("L1C:["), std::string::npos);
}

TEST_F(ViewerCommandTest, FailedWriteIsReported) {
  // Standard output goes to /dev/full, so the page can't be written; the inner write error is
  // logged, and the outer error ends standard error.
  const RunResult r = RunKavro({"viewer", obs_}, {{"HOME", home_.Path().string()}}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  const std::string err = StripLogPrefixes(r.err);
  EXPECT_NE(err.find("[error] error in output HTML: failed to write '/dev/stdout': No space left on device"),
            std::string::npos)
      << err;
  EXPECT_TRUE(
      err.ends_with("[error] error in generating RINEX viewer html: failed to write '/dev/stdout': No space "
                    "left on device\n"))
      << err;
}

TEST_F(ViewerCommandTest, QcViewOfARealHour) {
  const auto obs = DataFile("obs-rinex2/07590920.05o");
  const auto nav = DataFile("nav-rinex2/07590920.05n");
  KAVRO_REQUIRE_DATA(obs);
  KAVRO_REQUIRE_DATA(nav);
  // The code mask plays no part in the QC view, but a bad one is still said.
  const RunResult r = run({"--qcmode", "-t", "X1C", obs.string(), nav.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("[warning] ignore invalid obstypesOpt 'X1C', w='")) << r.err;
  EXPECT_NE(r.out.find("<title>kavro viewer (QC view)</title>"), std::string::npos);
  EXPECT_NE(viewer::testutil::JoinDataBlocks(r.out).find("const viewMode = 'QCView';const allData = {G01:{MP1:["),
            std::string::npos);
}

}  // namespace
}  // namespace kavro::testing
