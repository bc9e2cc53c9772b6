// End-to-end checks of the merge command's run step and navigation path, by running the built
// binary on the shared real data.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "merge_test_util.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace merge;
using MergeNavTest = MergeTest;

size_t countRecords(const std::string& text, char sys) {
  size_t n = 0;
  for (const auto& l : DataLines(text)) n += !l.empty() && l[0] == sys;
  return n;
}

TEST_F(MergeNavTest, NothingToMerge) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string errEnd;  // the end of standard error
  };
  const auto met = DataFile("met-rinex2/arlm200a.15m");
  KAVRO_REQUIRE_DATA(met);
  const Case cases[] = {
      {"no argument", {"merge"}, "no input file"},
      {"patterns that match nothing",
       {"merge", (work_ / "nosuch*.rnx").string(), (work_ / "missing.rnx").string()},
       "no input file"},
      // An observation or navigation file after it would be merged.
      {"only readable file is meteorological",
       {"merge", (work_ / "missing.rnx").string(), met.string()},
       "[info] no obs or nav file found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_GE(r.err.size(), c.errEnd.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.errEnd.size()), c.errEnd) << r.err;
  }
  // Exactly the message, without a line break, when nothing was given at all.
  EXPECT_EQ(Run({"merge"}).err, "no input file");
}

TEST_F(MergeNavTest, NavigationRinex2GpsAndGlonassBecome304) {
  const auto gps = DataFile("nav-rinex2/07590920.05n"), glo = DataFile("nav-rinex2/brdc0910.09g");
  KAVRO_REQUIRE_DATA(gps);
  KAVRO_REQUIRE_DATA(glo);
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string version;
    bool notes;
  };
  const Case cases[] = {
      {"no output version", {}, "3.04", true},
      {"output version 3.04", {"--outver", "3.04"}, "3.04", false},
      // The notes are added, the writer then raises the chosen 2.11 to 3.04 itself.
      {"output version 2.11", {"--outver", "2.11"}, "3.04", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = work_ / "mixed.rnx";
    std::vector<std::string> args{"merge", gps.string(), glo.string(), "-o", out.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadFileText(out);
    const auto vt = HeaderLines(text, "RINEX VERSION / TYPE");
    ASSERT_EQ(vt.size(), 1u);
    EXPECT_EQ(vt[0], Sprintf("%9.9s%11s%-20.20s%-20.20s", c.version, "", "N: GNSS NAV DATA", "M"));
    const auto comments = HeaderLines(text, "COMMENT");
    const std::string note1 = Sprintf("%-60s", "  note: multi-GNSS data were included in the merged file.");
    const std::string note2 = Sprintf("%-60s", "  note: version was changed to v3.04.");
    const bool hasNotes = std::find(comments.begin(), comments.end(), note1) != comments.end() &&
                          std::find(comments.begin(), comments.end(), note2) != comments.end();
    EXPECT_EQ(hasNotes, c.notes);
    EXPECT_GT(countRecords(text, 'G'), 0u);
    EXPECT_GT(countRecords(text, 'R'), 0u);
  }
}

TEST_F(MergeNavTest, NavigationCommentLines) {
  const auto nav = DataFile("nav-rinex2/07590920.05n");
  KAVRO_REQUIRE_DATA(nav);
  // Paths of exactly 52 and 53 bytes: the first is listed whole, the second cut to its first 52.
  const std::string dir = work_.Path().string() + "/";
  ASSERT_LT(dir.size(), 40u);
  const std::string p52 = dir + std::string(52 - dir.size() - 2, 'a') + ".n";
  const std::string p53 = dir + std::string(53 - dir.size() - 2, 'b') + ".n";
  fs::copy_file(nav, p52);
  fs::copy_file(nav, p53);
  const std::string missing = dir + "missing.n";
  const auto out = work_ / "out.rnx";
  auto r = Run({"merge", missing, p52, p53, "-o", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto comments = HeaderLines(ReadFileText(out), "COMMENT");
  ASSERT_GE(comments.size(), 3u);
  // The tool line, then one line per input; a path that matches nothing is not an input.
  const size_t n = comments.size();
  EXPECT_TRUE(comments[n - 3].starts_with(std::string("merge by kavro software v") + common::kVersion))
      << comments[n - 3];
  EXPECT_EQ(comments[n - 2], "  file: " + p52);
  EXPECT_EQ(comments[n - 1], "  file: " + p53.substr(0, 52));
  EXPECT_NE(r.err.find(missing), std::string::npos);

  auto quiet = Run({"merge", p52, "--h.no-inpfiles", "-o", out.string()});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  for (const auto& c : HeaderLines(ReadFileText(out), "COMMENT")) EXPECT_FALSE(c.starts_with("  file: ")) << c;
}

TEST_F(MergeNavTest, UnreadableFileAheadOfNavigationFile) {
  const auto nav = DataFile("nav-rinex2/07590920.05n");
  KAVRO_REQUIRE_DATA(nav);
  const auto junk = work_ / "junk.txt";
  WriteFileText(junk, "this is not a RINEX file\n");
  const auto out = work_ / "out.rnx";
  auto r = Run({"merge", junk.string(), nav.string(), "-o", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string err = StripLogPrefixes(r.err);
  EXPECT_NE(err.find("[warning] failed to read file '" + junk.string() + "', err="), std::string::npos) << err;
  const std::string text = ReadFileText(out);
  EXPECT_GT(text.size() - text.find("END OF HEADER"), 1000u);
  const auto comments = HeaderLines(ReadFileText(out), "COMMENT");
  EXPECT_NE(std::find(comments.begin(), comments.end(), Sprintf("%-60s", "  file: " + junk.string())), comments.end());
}

TEST_F(MergeNavTest, TarArchiveGivesTheOutputOfItsMembers) {
  const auto tar = DataFile("archives/nav-gps-glo.tar");
  const auto gps = DataFile("nav-rinex2/07590920.05n"), glo = DataFile("nav-rinex2/brdc0910.09g");
  KAVRO_REQUIRE_DATA(tar);
  KAVRO_REQUIRE_DATA(gps);
  KAVRO_REQUIRE_DATA(glo);
  const std::string fromTar = MergeOk({tar.string()});
  const std::string fromFiles = MergeOk({gps.string(), glo.string()});
  EXPECT_GT(countRecords(fromTar, 'R'), 0u);
  EXPECT_EQ(WithoutRunComments(fromTar), WithoutRunComments(fromFiles));
}

TEST_F(MergeNavTest, NavigationMultiSystemRinex3) {
  const char* files[] = {"nav-rinex3/NYA100NOR_S_20241240000_01D_GN.rnx.gz",
                         "nav-rinex3/NYA100NOR_S_20241240000_01D_EN.rnx.gz",
                         "nav-rinex3/NYA100NOR_S_20241240000_01D_CN.rnx.gz"};
  std::vector<std::string> args{"merge"};
  for (const char* f : files) {
    const auto p = DataFile(f);
    KAVRO_REQUIRE_DATA(p);
    args.push_back(p.string());
  }
  const auto out = work_ / "mn.rnx";
  args.insert(args.end(), {"-o", out.string()});
  auto r = Run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = ReadFileText(out);
  const auto vt = HeaderLines(text, "RINEX VERSION / TYPE");
  ASSERT_EQ(vt.size(), 1u);
  EXPECT_EQ(vt[0].substr(40, 1), "M");
  for (char sys : {'G', 'E', 'C'}) {
    SCOPED_TRACE(sys);
    EXPECT_GT(countRecords(text, sys), 0u);
  }
  // Merging the same files twice removes the duplicates: the output is the same.
  args.insert(args.begin() + 1, args.begin() + 1, args.begin() + 4);
  const auto out2 = work_ / "mn2.rnx";
  args.back() = out2.string();
  auto r2 = Run(args);
  ASSERT_EQ(r2.status, 0) << r2.err;
  for (char sys : {'G', 'E', 'C'}) EXPECT_EQ(countRecords(ReadFileText(out2), sys), countRecords(text, sys));
}

TEST_F(MergeNavTest, NavigationHeaderOptions) {
  const auto nav = DataFile("nav-rinex3/NYA100NOR_S_20241240000_01D_GN.rnx.gz");
  KAVRO_REQUIRE_DATA(nav);
  const std::vector<std::string> opts{
      "--h.agency", "MYAGENCY",    "--h.recnum",  "123",          "--h.rectype", "RTYPE", "--h.recver", "RVER",
      "--h.doi",    "10.1234/abc", "--h.license", "first;;third", "--h.stainfo", "s1;s2", "--h.mname",  "IGNORED"};
  {
    SCOPED_TRACE("3.04: the records a version 3 header has");
    std::vector<std::string> args{nav.string(), "--outver", "3.04"};
    args.insert(args.end(), opts.begin(), opts.end());
    const std::string text = MergeOk(args);
    const auto pgm = HeaderLines(text, "PGM / RUN BY / DATE");
    ASSERT_EQ(pgm.size(), 1u);
    EXPECT_EQ(pgm[0].substr(20, 20), Sprintf("%-20s", "MYAGENCY"));
    EXPECT_EQ(text.find("IGNORED"), std::string::npos);
    EXPECT_GT(DataLines(text).size(), 100u);
  }
  {
    SCOPED_TRACE("4.02: receiver, DOI, licence and station information too");
    std::vector<std::string> args{nav.string(), "--outver", "4.02"};
    args.insert(args.end(), opts.begin(), opts.end());
    const std::string text = MergeOk(args);
    EXPECT_EQ(HeaderLines(text, "RINEX VERSION / TYPE").at(0).substr(0, 9), "     4.02");
    EXPECT_EQ(HeaderLines(text, "PGM / RUN BY / DATE").at(0).substr(20, 20), Sprintf("%-20s", "MYAGENCY"));
    EXPECT_EQ(HeaderLines(text, "REC # / TYPE / VERS"),
              std::vector<std::string>{Sprintf("%-20s%-20s%-20s", "123", "RTYPE", "RVER")});
    EXPECT_EQ(HeaderLines(text, "DOI"), std::vector<std::string>{Sprintf("%-60s", "10.1234/abc")});
    EXPECT_EQ(HeaderLines(text, "LICENSE OF USE"),
              (std::vector<std::string>{Sprintf("%-60s", "first"), std::string(60, ' '), Sprintf("%-60s", "third")}));
    EXPECT_EQ(HeaderLines(text, "STATION INFORMATION"),
              (std::vector<std::string>{Sprintf("%-60s", "s1"), Sprintf("%-60s", "s2")}));
    size_t eph = 0;
    for (const auto& l : DataLines(text)) eph += l.starts_with("> EPH G");
    EXPECT_GT(eph, 0u);
  }
}

TEST_F(MergeNavTest, NavigationRinex4MessageRecords) {
  const char* files[] = {"nav-rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz", "nav-rinex4/Example_Sto_Rinex400.n",
                         "nav-rinex4/Example_Ion_Rinex400.n", "nav-rinex4/Example_Eop_Rinex400.n"};
  std::vector<std::string> args;
  for (const char* f : files) {
    const auto p = DataFile(f);
    KAVRO_REQUIRE_DATA(p);
    args.push_back(p.string());
  }
  const std::string text = MergeOk(args);
  EXPECT_EQ(HeaderLines(text, "RINEX VERSION / TYPE").at(0).substr(0, 9), "     4.00");
  std::map<std::string, size_t> kinds;
  for (const auto& l : DataLines(text)) {
    if (l.starts_with("> ")) ++kinds[l.substr(2, 3)];
  }
  for (const char* k : {"EPH", "STO", "ION", "EOP"}) {
    SCOPED_TRACE(k);
    EXPECT_GT(kinds[k], 0u);
  }
}

TEST_F(MergeNavTest, NavigationFailures) {
  // A navigation header without records.
  const auto empty = work_ / "empty.rnx";
  WriteFileText(empty,
                "     3.04           N: GNSS NAV DATA    G: GPS              RINEX VERSION / TYPE\n"
                "                                                            END OF HEADER\n");
  auto r = Run({"merge", empty.string(), "-o", (work_ / "x.rnx").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(StripLogPrefixes(r.err).ends_with("no nav data found\n")) << r.err;
  EXPECT_FALSE(fs::exists(work_ / "x.rnx"));

  // A version this tool does not read.
  const auto v5src = DataFile("nav-rinex3/Example_Mixed_Rinex305.n");
  KAVRO_REQUIRE_DATA(v5src);
  std::string v5text = ReadFileText(v5src);
  v5text.replace(0, 9, "     5.00");
  const auto v5 = work_ / "v5.rnx";
  WriteFileText(v5, v5text);
  auto u = Run({"merge", v5.string(), "-o", (work_ / "y.rnx").string()});
  EXPECT_EQ(u.status, 1);
  EXPECT_TRUE(StripLogPrefixes(u.err).ends_with("no nav data found\n")) << u.err;
  EXPECT_FALSE(fs::exists(work_ / "y.rnx"));

  // An output that cannot be written.
  const auto nav = DataFile("nav-rinex2/07590920.05n");
  KAVRO_REQUIRE_DATA(nav);
  auto w = Run({"merge", nav.string(), "-o", (work_ / "no/such/dir/out.rnx").string()});
  EXPECT_EQ(w.status, 1) << w.err;
  EXPECT_FALSE(w.err.empty());
}

}  // namespace
}  // namespace kavro::testing
