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
#include "utils/byte_source.h"
#include "utils/compressed_reader.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace merge;
using MergeNavTest = MergeTest;

// Counts the data lines whose first character is the system letter. In the RINEX 3 layout,
// continuation lines of a broadcast record begin with blanks, so each record adds one. A RINEX 4
// record's "> EPH" line starts with '>' and is not counted.
size_t countRecords(const std::string& text, char sys) {
  size_t n = 0;
  for (const auto& l : DataLines(text)) n += !l.empty() && l[0] == sys;
  return n;
}

// Each case must exit with status 1 and write nothing to standard output. Only the end of standard
// error is compared, so warnings about unmatched paths may come before it.
TEST_F(MergeNavTest, NothingToMerge) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string errEnd;  // the end of standard error
  };
  // The meteorological file is needed for the third case, where it is the only path that can be
  // opened.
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
    // The size check comes first. If standard error were shorter, size() - errEnd.size() would
    // wrap around and substr would throw instead of failing the test.
    ASSERT_GE(r.err.size(), c.errEnd.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.errEnd.size()), c.errEnd) << r.err;
  }
  // Exactly the message, without a line break, when nothing was given at all.
  EXPECT_EQ(Run({"merge"}).err, "no input file");
}

// Two RINEX 2 navigation files of different systems must come out as one mixed file at 3.04 with
// both G and R records, whatever output version is asked for. The cases differ only in whether the
// two notes on the change are written.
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
    // The version is right-aligned in nine columns, then come eleven blanks, the type in twenty
    // columns and 'M' for mixed. For "3.04" the line starts with five blanks and "3.04".
    EXPECT_EQ(vt[0], Sprintf("%9.9s%11s%-20.20s%-20.20s", c.version, "", "N: GNSS NAV DATA", "M"));
    const auto comments = HeaderLines(text, "COMMENT");
    const std::string note1 = Sprintf("%-60s", "  note: multi-GNSS data were included in the merged file.");
    const std::string note2 = Sprintf("%-60s", "  note: version was changed to v3.04.");
    // The flag is true only when both notes are present. With an explicit 3.04, at least one of
    // them must be missing.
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
  // A directory under 40 bytes keeps the filler count 52 - dir.size() - 2 positive. With a 20-byte
  // directory it is 30 letters, which with ".n" make 52 bytes.
  ASSERT_LT(dir.size(), 40u);
  const std::string p52 = dir + std::string(52 - dir.size() - 2, 'a') + ".n";
  const std::string p53 = dir + std::string(53 - dir.size() - 2, 'b') + ".n";
  fs::copy_file(nav, p52);
  fs::copy_file(nav, p53);
  // This path matches no file. It goes first, so the run must carry on past it to the two copies.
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
  // "  file: " takes 8 of the 60 content columns and leaves 52 for the path, so the 53-byte path
  // keeps only its first 52 bytes.
  EXPECT_EQ(comments[n - 1], "  file: " + p53.substr(0, 52));
  // The unmatched path gets no comment line but is still named on standard error.
  EXPECT_NE(r.err.find(missing), std::string::npos);

  // --h.no-inpfiles leaves out the per-input lines. The same output path is overwritten, so the
  // loop reads the header of this second run.
  auto quiet = Run({"merge", p52, "--h.no-inpfiles", "-o", out.string()});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  for (const auto& c : HeaderLines(ReadFileText(out), "COMMENT")) EXPECT_FALSE(c.starts_with("  file: ")) << c;
}

// A file that is not RINEX, given before a navigation file, costs a warning but does not fail the
// run. The navigation data are still written, and the junk path keeps its own comment line.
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
  // More than 1000 bytes after the END OF HEADER label show that records were written, not just a
  // header.
  EXPECT_GT(text.size() - text.find("END OF HEADER"), 1000u);
  const auto comments = HeaderLines(ReadFileText(out), "COMMENT");
  // The comment line is padded to 60 columns, so the expected text is padded the same way for the
  // exact match.
  EXPECT_NE(std::find(comments.begin(), comments.end(), Sprintf("%-60s", "  file: " + junk.string())), comments.end());
}

// A tar archive must merge to what the two plain navigation files give when named one by one. The
// two runs list different inputs, so only the output without the run comments is compared.
TEST_F(MergeNavTest, TarArchiveGivesTheOutputOfItsMembers) {
  const auto tar = DataFile("archives/nav-gps-glo.tar");
  const auto gps = DataFile("nav-rinex2/07590920.05n"), glo = DataFile("nav-rinex2/brdc0910.09g");
  KAVRO_REQUIRE_DATA(tar);
  KAVRO_REQUIRE_DATA(gps);
  KAVRO_REQUIRE_DATA(glo);
  const std::string fromTar = MergeOk({tar.string()});
  const std::string fromFiles = MergeOk({gps.string(), glo.string()});
  // The R count keeps the equality meaningful: two merges with no records would also compare
  // equal.
  EXPECT_GT(countRecords(fromTar, 'R'), 0u);
  EXPECT_EQ(WithoutRunComments(fromTar), WithoutRunComments(fromFiles));
}

// Three compressed RINEX 3 navigation files must merge into one mixed file holding G, E and C
// records. A second run naming each file twice must give the same counts.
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
  // Column 40 of the version line holds the satellite system, and 'M' marks a mixed file.
  EXPECT_EQ(vt[0].substr(40, 1), "M");
  for (char sys : {'G', 'E', 'C'}) {
    SCOPED_TRACE(sys);
    EXPECT_GT(countRecords(text, sys), 0u);
  }
  // Merging the same files twice removes the duplicates: the output is the same.
  args.insert(args.begin() + 1, args.begin() + 1, args.begin() + 4);
  const auto out2 = work_ / "mn2.rnx";
  // The last argument is the output path. The second run writes to its own file so the first
  // output stays for the comparison.
  args.back() = out2.string();
  auto r2 = Run(args);
  ASSERT_EQ(r2.status, 0) << r2.err;
  // Equal counts per system show that each record read twice is written once.
  for (char sys : {'G', 'E', 'C'}) EXPECT_EQ(countRecords(ReadFileText(out2), sys), countRecords(text, sys));
}

// Header options on a navigation merge. The agency reaches the PGM line at both versions, while
// receiver, DOI, licence and station records are checked at 4.02 only. --h.mname has no place in a
// navigation header.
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
    // Columns 20 to 39 of the PGM / RUN BY / DATE line hold the run-by field, padded to 20.
    EXPECT_EQ(pgm[0].substr(20, 20), Sprintf("%-20s", "MYAGENCY"));
    // The marker name value must not appear anywhere, since a navigation header has no marker
    // record.
    EXPECT_EQ(text.find("IGNORED"), std::string::npos);
    // More than 100 data lines show that the records were written along with the rewritten header.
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
    // The licence text is split at each ';'. The empty piece between the two semicolons becomes a
    // line of 60 blanks.
    EXPECT_EQ(HeaderLines(text, "LICENSE OF USE"),
              (std::vector<std::string>{Sprintf("%-60s", "first"), std::string(60, ' '), Sprintf("%-60s", "third")}));
    EXPECT_EQ(HeaderLines(text, "STATION INFORMATION"),
              (std::vector<std::string>{Sprintf("%-60s", "s1"), Sprintf("%-60s", "s2")}));
    size_t eph = 0;
    // RINEX 4 navigation records open with a "> EPH" line, so GPS ephemerides are counted by the
    // "> EPH G" prefix.
    for (const auto& l : DataLines(text)) eph += l.starts_with("> EPH G");
    EXPECT_GT(eph, 0u);
  }
}

// RINEX 4 inputs with ephemerides and STO, ION and EOP message records must keep all four kinds.
// The output version line must read 4.00.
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
    // The three letters after "> " name the record kind, so a "> STO" line counts under STO.
    if (l.starts_with("> ")) ++kinds[l.substr(2, 3)];
  }
  for (const char* k : {"EPH", "STO", "ION", "EOP"}) {
    SCOPED_TRACE(k);
    EXPECT_GT(kinds[k], 0u);
  }
}

// Each failure exits with status 1 and leaves no file at the output path that was asked for.
TEST_F(MergeNavTest, NavigationFailures) {
  // A navigation header without records.
  const auto empty = work_ / "empty.rnx";
  WriteFileText(empty,
                "     3.04           N: GNSS NAV DATA    G: GPS              RINEX VERSION / TYPE\n"
                "                                                            END OF HEADER\n");
  auto r = Run({"merge", empty.string(), "-o", (work_ / "x.rnx").string()});
  EXPECT_EQ(r.status, 1);
  // A header without records ends standard error with the "no nav data found" line.
  EXPECT_TRUE(StripLogPrefixes(r.err).ends_with("no nav data found\n")) << r.err;
  EXPECT_FALSE(fs::exists(work_ / "x.rnx"));

  // A version this tool does not read.
  const auto v5src = DataFile("nav-rinex3/Example_Mixed_Rinex305.n");
  KAVRO_REQUIRE_DATA(v5src);
  std::string v5text = ReadFileText(v5src);
  // Only the nine-column version field changes, so the records stay as readable as before and the
  // version alone is rejected.
  v5text.replace(0, 9, "     5.00");
  const auto v5 = work_ / "v5.rnx";
  WriteFileText(v5, v5text);
  auto u = Run({"merge", v5.string(), "-o", (work_ / "y.rnx").string()});
  EXPECT_EQ(u.status, 1);
  // An unread version ends the same way as an empty file: no navigation data were found.
  EXPECT_TRUE(StripLogPrefixes(u.err).ends_with("no nav data found\n")) << u.err;
  EXPECT_FALSE(fs::exists(work_ / "y.rnx"));

  // An output that cannot be written.
  const auto nav = DataFile("nav-rinex2/07590920.05n");
  KAVRO_REQUIRE_DATA(nav);
  // The output directory does not exist. Only the status and a non-empty standard error are
  // required.
  auto w = Run({"merge", nav.string(), "-o", (work_ / "no/such/dir/out.rnx").string()});
  EXPECT_EQ(w.status, 1) << w.err;
  EXPECT_FALSE(w.err.empty());
}

}  // namespace
}  // namespace kavro::testing

namespace kavro::testing {
namespace {

using namespace merge;
using MergeNavFileTest = MergeTest;

// The text of a file as kavro reads it (unpacked).
std::string unpacked(const std::filesystem::path& p) {
  auto file = utils::FileSource::Open(p.string());
  EXPECT_TRUE(file);
  auto sc = utils::NewCompressedFileScanner(**file);
  EXPECT_TRUE(sc);
  std::string text;
  while (sc->Next()) {
    text += sc->Line();
    text += '\n';
  }
  return text;
}

// The messages of a run: standard error without the stamps, line by line.
std::vector<std::string> messages(const RunResult& r) { return Lines(StripLogPrefixes(r.err)); }

// Counts the first lines of records: longer than three characters, starting with the system letter
// and then a digit, as in "G05 ...". Lines such as "GPSA ..." or "GAL ..." fail the digit test.
size_t records(const std::string& text, char sys) {
  size_t n = 0;
  for (const auto& l : DataLines(text)) n += l.size() > 3 && l[0] == sys && l[1] >= '0' && l[1] <= '9';
  return n;
}

// Nothing read is lost or changed without a word, as a data centre merging and converting
// broadcast navigation files runs it; each case is one item of the report.
TEST_F(MergeNavFileTest, NothingLostOrChangedWithoutAWord) {
  const std::string d = "nav-rinex3/";
  const auto gn = DataFile(d + "NYA100NOR_S_20241270000_01D_GN.rnx.gz");
  const auto en = DataFile(d + "NYA100NOR_S_20241270000_01D_EN.rnx.gz");
  const auto esbc = DataFile(d + "ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
  const auto gras = DataFile(d + "GRAS00FRA_R_20242090000_01D_EN.rnx.gz");
  const auto brd4 = DataFile("nav-rinex4/BRD400DLR_S_20230710000_01D_MN.rnx.gz");
  const auto qzss = DataFile("nav-rinex2/brdc3050.12q");
  for (const auto& p : {gn, en, esbc, gras, brd4, qzss}) KAVRO_REQUIRE_DATA(p);

  {
    SCOPED_TRACE("one field of line 30 unreadable");
    std::vector<std::string> lines = Lines(unpacked(gn));
    lines[29].replace(4, 19, "abc                ");
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    const auto bad = work_ / "gn_bad.rnx";
    WriteFileText(bad, text);
    RunResult r;
    const std::string out = MergeOk({bad.string()}, &r);
    // After the record holding the damaged line is dropped, 216 GPS records remain.
    EXPECT_EQ(records(out, 'G'), 216u);
    const auto m = messages(r);
    // There must be exactly one message. It names the file, the 1-based line number 30, the field
    // and the whole line as read.
    ASSERT_EQ(m.size(), 1u) << r.err;
    EXPECT_TRUE(m[0].starts_with("[warning] " + bad.string() +
                                 ":30: invalid NavData, record dropped: unreadable field Svacc: s='" + lines[29] + "'"))
        << m[0];
  }
  {
    // The BeiDou file is written at 4.02. The line seven below the C11 record's first line must
    // hold the expected pair of values.
    SCOPED_TRACE("BeiDou AODC in RINEX 4");
    const std::string out = MergeOk({esbc.string(), "--outver", "4.02"});
    const auto l = Lines(out);
    const auto at = std::find(l.begin(), l.end(),
                              "C11 2020 06 25 12 00 00-4.506245022640e-04-2.404831889180e-11-4.065758146821e-20");
    ASSERT_NE(at, l.end());
    EXPECT_EQ(*(at + 7), "     3.889980000000e+05 9.000000000000e+00");
  }
  {
    // Writing RINEX 4 records at 3.04 drops every record without a 3.04 form, counted by kind in
    // one warning. A GPS ionospheric record is moved into the header, with an info line naming its
    // source.
    SCOPED_TRACE("RINEX 4 as 3.04");
    RunResult r;
    const std::string out = MergeOk({brd4.string(), "--outver", "3.04"}, &r);
    const auto m = messages(r);
    EXPECT_TRUE(Contains(m,
                         "[warning] 2063 records cannot be written in RINEX version 3.04 and are dropped: 334 EPH "
                         "G/CNAV, 96 EPH J/CNAV, 96 EPH J/CNV2, 630 EPH C/CNV1, 633 EPH C/CNV2, 3 STO G/LNAV, 4 STO "
                         "G/CNVX, 6 STO R/FDMA, 5 STO C/D1D2, 96 STO C/CNVX, 3 STO I/LNAV, 4 EOP G/CNVX, 25 EOP "
                         "J/CNVX, 2 EOP C/CNVX, 1 EOP I/LNAV, 2 ION G/LNAV, 2 ION G/CNVX, 1 ION E/IFNV, 46 ION "
                         "J/LNAV, 47 ION J/CNVX, 14 ION C/D1D2, 12 ION C/CNVX, 1 ION I/LNAV"))
        << r.err;
    EXPECT_TRUE(Contains(m,
                         "[info] header record 'IONOSPHERIC CORR GPSA, GPSB' written from record 'ION G/LNAV' of "
                         "G12 at 2023-03-12 00:08:54 +0000 UTC"))
        << r.err;
    // The header lines use the 'D' exponent in fixed columns, and the comparison is exact,
    // trailing blanks included.
    EXPECT_TRUE(
        Contains(HeaderLines(out, "IONOSPHERIC CORR"), "GPSA   3.2596D-08  7.4506D-09 -1.7881D-07  0.0000D+00       "));
    EXPECT_TRUE(
        Contains(HeaderLines(out, "TIME SYSTEM CORR"), "GPUT -3.7252902985D-09-2.664535259D-15 233472 2253        2 "));
  }
  {
    SCOPED_TRACE("header corrections of both files, in either order");
    const std::string gpsa = "GPSA   2.5146E-08  1.4901E-08 -1.1921E-07 -5.9605E-08 A     ";
    const std::string gal = "GAL    1.4525E+02  2.9297E-01  1.2451E-02  0.0000E+00 A 21  ";
    // Both orders are run. Each time, the ionospheric lines of both inputs must be in the header.
    for (const auto& order : {std::vector{gn, en}, std::vector{en, gn}}) {
      RunResult r;
      const std::string out = MergeOk({order[0].string(), order[1].string()}, &r);
      const auto ion = HeaderLines(out, "IONOSPHERIC CORR");
      EXPECT_TRUE(Contains(ion, gpsa) && Contains(ion, gal)) << out.substr(0, 1000);
      std::vector<std::string> tags;
      // The first four columns of a TIME SYSTEM CORR line are its tag. Sorting makes the check
      // independent of line order.
      for (const auto& l : HeaderLines(out, "TIME SYSTEM CORR")) tags.push_back(l.substr(0, 4));
      std::sort(tags.begin(), tags.end());
      // The output takes the version of the first file: 3.03 names the Galileo to GPS offset GPGA.
      EXPECT_EQ(tags, (std::vector<std::string>{order[0] == gn ? "GAGP" : "GPGA", "GPUT"}));
    }
  }
  {
    SCOPED_TRACE("duplicates counted");
    RunResult r;
    const std::string out = MergeOk({qzss.string()}, &r);
    // One RINEX 2 file with repeated J records leaves 24 records, and a single warning gives how
    // many were removed and how many of those differed in contents.
    EXPECT_EQ(records(out, 'J'), 24u);
    EXPECT_EQ(messages(r),
              (std::vector<std::string>{"[warning] 72 duplicate navigation records of J removed (the satellite, "
                                        "message type and clock time of a record kept), 72 of them with other "
                                        "contents"}));
  }
  {
    SCOPED_TRACE("Galileo asked for in 2.11");
    RunResult r;
    // Galileo records asked for at 2.11: the version is raised to 3.04 with two warnings, and more
    // than 2000 E records are kept.
    const std::string out = MergeOk({gras.string(), "--outver", "2.11"}, &r);
    EXPECT_EQ(HeaderLines(out, "RINEX VERSION / TYPE")[0].substr(0, 9), "     3.04");
    const auto m = messages(r);
    EXPECT_TRUE(Contains(m, "[warning] Galileo data found but RINEX v2.11 does not support Galileo navigation file."));
    EXPECT_TRUE(Contains(m, "[warning] changed RINEX version to v3.04."));
    EXPECT_GT(records(out, 'E'), 2000u);
  }
}

}  // namespace
}  // namespace kavro::testing
