// End-to-end checks that the merge command reads every input wrapper the same way: Compact
// RINEX, .Z, gzip, bzip2 and tar inputs give the output of their plain twins.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "merge_test_util.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace merge;
using MergeInputTest = MergeTest;

TEST_F(MergeInputTest, WrappedAndCompactInputsGiveThePlainTwinsOutput) {
  struct Case {
    const char* name;
    std::vector<const char*> wrapped;
    std::vector<const char*> plain;
  };
  const Case cases[] = {
      {"gzip", {"compressed/sample.rnx.gz"}, {"compressed/sample.rnx"}},
      {".Z", {"compressed/sample.rnx.Z"}, {"compressed/sample.rnx"}},
      {"bzip2", {"compressed/sample.rnx.bz2"}, {"compressed/sample.rnx"}},
      {"Compact RINEX 3", {"compressed/sample.crx"}, {"compressed/sample.rnx"}},
      {"Compact RINEX 3, gzip", {"compressed/sample.crx.gz"}, {"compressed/sample.rnx"}},
      {"Compact RINEX 3 twin, ACOR",
       {"crinex3/ACOR00ESP_R_20213550000_01D_30S_MO.crx"},
       {"obs-rinex3/ACOR00ESP_R_20213550000_01D_30S_MO.rnx"}},
      {"Compact RINEX 3 twin, flrs", {"crinex3/flrs0010.12d"}, {"obs-rinex3/flrs0010.12o"}},
      {"Compact RINEX 3 twin, pdel", {"crinex3/pdel0010.21d"}, {"obs-rinex3/pdel0010.21o"}},
      {"Compact RINEX 3 twin, DUTH", {"crinex3/DUTH0630.22D"}, {"obs-rinex3/DUTH0630.22O"}},
      {"Compact RINEX 1 twin, AJAC", {"crinex1/AJAC3550.21D"}, {"obs-rinex2/AJAC3550.21O"}},
      {"Compact RINEX 1, gzip", {"archives/delf0010.21d.gz"}, {"obs-rinex2/delf0010.21o"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> a, b;
    for (const char* f : c.wrapped) {
      const auto p = DataFile(f);
      KAVRO_REQUIRE_DATA(p);
      a.push_back(p.string());
    }
    for (const char* f : c.plain) {
      const auto p = DataFile(f);
      KAVRO_REQUIRE_DATA(p);
      b.push_back(p.string());
    }
    const std::string wrapped = MergeOk(a), plain = MergeOk(b);
    ASSERT_FALSE(DataLines(plain).empty());
    EXPECT_EQ(WithoutRunComments(wrapped), WithoutRunComments(plain));
  }
}

// A damaged or foreign input among several is named, with its reason, at the default
// verbosity; the run goes on with the rest and succeeds when something is written. A pipe is
// not a file the type check and the reader can both read: it is refused by name.
TEST_F(MergeInputTest, SkippedInputsAreNamed) {
  const auto good = FixtureFile("rinex/obs_mixed_304.rnx").string();
  const std::string text = ReadFileText(good);
  const std::string dir = work_.Path().string();
  // A gzip file cut inside its header, an observation header without epochs, a
  // meteorological file, a FIFO and a zip archive.
  WriteFileText(work_ / "cut.rnx.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10));
  WriteFileText(work_ / "empty.rnx", text.substr(0, text.find("END OF HEADER") + 14));
  std::string met = "     3.04           METEOROLOGICAL DATA";
  met.resize(60, ' ');
  WriteFileText(work_ / "met.rnx", met + "RINEX VERSION / TYPE\n");
  ASSERT_EQ(::mkfifo((dir + "/pipe.rnx").c_str(), 0600), 0);
  WriteFileText(work_ / "brdc.rnx", OneRecordNavText());
  // A zip archive's first bytes: a member's local header.
  WriteFileText(work_ / "obs.zip", std::string("PK\x03\x04\x14\x00\x08\x00", 8) + "obs.rnx");
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    int status;
    std::string said;  // a line of standard error, log prefix removed
  };
  const Case cases[] = {
      {"gzip cut short",
       {good, dir + "/cut.rnx.gz"},
       0,
       "[warning] not a RINEX file and skipped: file='" + dir + "/cut.rnx.gz', err='unexpected EOF'"},
      {"no epochs", {good, dir + "/empty.rnx"}, 0, "[warning] no data found in '" + dir + "/empty.rnx'"},
      {"meteorological file",
       {good, dir + "/met.rnx"},
       0,
       "[warning] neither observation nor navigation data and skipped: file='" + dir + "/met.rnx', type='M'"},
      {"FIFO among files",
       {good, dir + "/pipe.rnx"},
       0,
       "[warning] not a RINEX file and skipped: file='" + dir + "/pipe.rnx', err='not a regular file: " + dir +
           "/pipe.rnx'"},
      {"FIFO alone",
       {dir + "/pipe.rnx"},
       1,
       "[warning] failed to read file '" + dir + "/pipe.rnx', err=not a regular file: " + dir + "/pipe.rnx"},
      {"zip archive among files",
       {good, dir + "/obs.zip"},
       0,
       "[warning] not a RINEX file and skipped: file='" + dir + "/obs.zip', err='zip archives are not read: '" + dir +
           "/obs.zip''"},
      {"zip archive alone",
       {dir + "/obs.zip"},
       1,
       "[warning] failed to read file '" + dir + "/obs.zip', err=zip archives are not read: '" + dir + "/obs.zip'"},
      // An observation file among them would make an observation merge.
      {"meteorological file among navigation files",
       {dir + "/brdc.rnx", dir + "/met.rnx"},
       0,
       "[warning] failed to read navfile: file='" + dir + "/met.rnx', err="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(StripLogPrefixes(r.err).find(c.said), std::string::npos) << r.err;
    if (c.status == 0) {
      EXPECT_NE(r.out.find("END OF HEADER"), std::string::npos);
    } else {
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST_F(MergeInputTest, DailyRinex3FileRewrittenLosslessly) {
  const auto in = DataFile("obs-rinex3/OB712480.23O.gz");
  KAVRO_REQUIRE_DATA(in);
  const std::string out = MergeOk({in.string()});
  EXPECT_EQ(CountEpochs3(out), 2880u);
  // The input as text: read through the same tool from its plain form would prove nothing, so
  // the comparison is against gzip's output.
  const auto plain = work_ / "OB712480.23O";
  ASSERT_EQ(std::system(("gzip -dc '" + in.string() + "' > '" + plain.string() + "'").c_str()), 0);
  EXPECT_EQ(DataLines(out), DataLines(ReadFileText(plain)));
}

// GPS only: the BeiDou navigation file of this day holds records of C16 from 14:00 on only, which
// the record choice also takes for earlier epochs (hours of extrapolation, hundreds of metres).
TEST_F(MergeInputTest, ApproximatePositionOfADailyCompactFile) {
  const auto obs = DataFile("crinex3/NYA100NOR_S_20241240000_01D_30S_MO.crx.gz");
  const auto gn = DataFile("nav-rinex3/NYA100NOR_S_20241240000_01D_GN.rnx.gz");
  KAVRO_REQUIRE_DATA(obs);
  KAVRO_REQUIRE_DATA(gn);
  const std::string given = MergeOk({obs.string(), "-e", "2024/05/03 00:10:00"});
  const auto truth = ApproxPosition(given);
  ASSERT_NE(truth[0], 0);
  // The same run with the header position replaced by zeros through the options would not
  // estimate (options apply last), so the zero header is made from the first output.
  const auto noPos = work_ / "nopos.rnx";
  std::string text = given;
  const size_t at = text.find("APPROX POSITION XYZ");
  ASSERT_NE(at, std::string::npos);
  text.replace(at - 60, 60, Sprintf("%14.4f%14.4f%14.4f%18s", 0.0, 0.0, 0.0, ""));
  WriteFileText(noPos, text);
  RunResult r;
  const std::string out = MergeOk({noPos.string(), gn.string(), "--elmaskf", "5"}, &r);
  EXPECT_LT(Distance(ApproxPosition(out), truth), 150.0);
  EXPECT_NE(StripLogPrefixes(r.err).find("[info] updated the approx position"), std::string::npos);
}

// A file whose lines end in "\r\r\n" (a Windows file converted to CRLF once more) reaches every
// reader with a '\r' left at the end of each line: each must take it as padding, as it takes
// the blanks that receivers append, so the output is the one of the clean file.
TEST_F(MergeInputTest, StrayCarriageReturnsAtLineEndsReadAsPadding) {
  const char* files[] = {"obs-rinex2/demo.10o", "crinex3/DUTH0630.22D", "nav-rinex3/Example_Mixed_Rinex305.n",
                         "nav-rinex4/Example_GPS_Rinex400.n"};
  for (const char* f : files) {
    SCOPED_TRACE(f);
    const auto p = DataFile(f);
    KAVRO_REQUIRE_DATA(p);
    std::string text = ReadFileText(p), doubled;
    for (char c : text) {
      if (c == '\n') doubled += "\r\r";
      if (c != '\r') doubled += c;
    }
    const auto copy = work_ / p.filename();
    WriteFileText(copy, doubled);
    const std::string clean = MergeOk({p.string()}), stray = MergeOk({copy.string()});
    ASSERT_FALSE(DataLines(clean).empty());
    EXPECT_EQ(WithoutRunComments(stray), WithoutRunComments(clean));
  }
}

// An observation file among the inputs makes an observation merge wherever it stands: a shell
// glob of IGS long names puts "..._01H_GN.rnx" before "..._10M_30S_GO.rnx". Navigation files
// alone, with or without other files, make a navigation merge. Each case writes what the
// plain order writes.
TEST_F(MergeInputTest, ObservationFileAnywhereAmongTheInputsMakesAnObservationMerge) {
  const fs::path samples = FixtureFile("x").parent_path().parent_path().parent_path() / "samples";
  const std::string obs = (samples / "KAVR00TST_R_20260011200_10M_30S_GO.rnx").string(),
                    nav = (samples / "KAVR00TST_R_20260011200_01H_GN.rnx").string(),
                    mask = (samples / "elmask.txt").string();
  ASSERT_TRUE(fs::exists(obs)) << obs;
  const std::string dir = work_.Path().string();
  std::string met = "     3.04           METEOROLOGICAL DATA";
  met.resize(60, ' ');
  WriteFileText(work_ / "met.rnx", met + "RINEX VERSION / TYPE\n");
  WriteFileText(work_ / "junk.rnx", "no header here\n");
  WriteFileText(work_ / "brdc.rnx", OneRecordNavText());
  const std::string metF = dir + "/met.rnx", junk = dir + "/junk.rnx", nav2 = dir + "/brdc.rnx";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> plain;  // what the output must equal; empty: exit status 1, no output
    char type;                       // the output's type letter
  };
  const Case cases[] = {
      {"navigation file first, elevation mask", {"--elmaskf", mask, nav, obs}, {"--elmaskf", mask, obs, nav}, 'O'},
      {"navigation file first", {nav, obs}, {obs}, 'O'},
      {"two navigation files first", {nav, nav2, obs}, {obs}, 'O'},
      {"a file of no type and a navigation file first", {junk, nav, obs}, {obs}, 'O'},
      {"meteorological file first", {metF, obs}, {obs}, 'O'},
      {"observation file first", {obs, nav}, {obs}, 'O'},
      {"navigation files alone", {nav2, nav}, {nav2, nav}, 'N'},
      {"meteorological file before a navigation file", {metF, nav}, {nav, metF}, 'N'},
      {"meteorological file alone", {metF}, {}, ' '},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = work_ / "out.rnx";
    fs::remove(out);
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", out.string()});
    const RunResult r = Run(args);
    if (c.plain.empty()) {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(StripLogPrefixes(r.err).find("[info] no obs or nav file found"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = fs::exists(out) ? ReadFileText(out) : std::string();
    EXPECT_EQ(text.size() > 20 ? text[20] : ' ', c.type);
    const std::string plain = MergeOk(c.plain);
    EXPECT_FALSE(DataLines(plain).empty());
    EXPECT_EQ(WithoutRunComments(text), WithoutRunComments(plain));
  }
}

}  // namespace
}  // namespace kavro::testing
