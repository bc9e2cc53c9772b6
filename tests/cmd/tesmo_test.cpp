// End-to-end checks of the tesmo command: BINEX files built by the test encoder, converted by the
// built binary.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "binex/encoder.h"
#include "common/version.h"
#include "merge_test_util.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using binex::ByteOrder;
using binex::test::Bytes;
using binex::test::EncEpoch;
using binex::test::EncObs;
using binex::test::EncSat;
using merge::HeaderLines;
using merge::Lines;

// Minutes since the GPS epoch: 2300 weeks of 10080 minutes plus 4 days of 1440 minutes, so every
// record built from it lies on the fifth day of GPS week 2300.
constexpr std::uint32_t kMinutes = 2300 * 10080 + 4 * 1440;  // 2024-02-08 00:00 GPS time

// Joins the records in the order given, so the byte at which a record starts is the summed size of
// the parts before it; the tests that name a stray record's byte rely on this.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One 0x7f-05 epoch with two satellites carrying the same range and phase, the second with fcn as
// its frequency channel; AllThreeOutputs reads the default -1 back as "R05 -4", and std::nullopt
// leaves the channel to be taken from the ephemerides.
Bytes epoch(std::uint32_t minute, std::optional<int> fcn = -1) {
  EncObs g;
  g.Range = 22000000000;
  g.Phase = 1000;
  EncObs r = g;
  r.Fcn = fcn;
  return binex::test::Record(
      0x7F, binex::test::Message7f05(EncEpoch{minute, 0, {}, 0, {}, {EncSat{5, 0, 0, {g}}, EncSat{5, 1, 0, {r}}}}));
}

Bytes eph(const binex::BinexEphemeris::Record& rec) { return binex::test::Record(0x01, binex::test::Message01(rec)); }

// Only the first of the 14 ancillary items is set: 1013250 comes back in the site-data file as
// 1013.250 followed by thirteen empty fields.
Bytes ancillary(std::uint32_t minute) {
  std::array<std::optional<Bytes>, 14> items;
  items[0] = binex::test::EncodeMgfzi(1013250);
  return binex::test::Record(0x7E, binex::test::Message7e00(minute, 0, items));
}

// Two epochs a minute apart around a GPS and a GLONASS ephemeris and one ancillary record, so each
// of the three outputs has something to write.
Bytes fullFile() {
  return cat({epoch(kMinutes), eph(binex::test::SampleGPS()), eph(binex::test::SampleGLO()), ancillary(kMinutes),
              epoch(kMinutes + 1)});
}

// Each run gets a fresh, empty HOME and writes into its own work folder, which the fixture's
// temporary folders hold for the length of one test.
class TesmoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  }
  std::string file(const std::string& name, const Bytes& b) {
    const auto p = work_ / name;
    WriteFileText(p, std::string(b.begin(), b.end()));
    return p.string();
  }
  RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), "tesmo");
    return RunKavro(args, {{"HOME", home_.Path().string()}});
  }
  std::string out(const std::string& name) { return (work_ / name).string(); }
  // An absent output reads as "", so a refused or failed run compares against "" without a read
  // error.
  std::string text(const std::string& name) { return fs::exists(work_ / name) ? ReadFileText(work_ / name) : ""; }
  TempDir home_, work_;
};

TEST_F(TesmoTest, AllThreeOutputs) {
  const std::string in = file("a.bnx", fullFile());
  auto r = run({"--outobs", out("o.rnx"), "--outnav", out("n.rnx"), "--outextra", out("x.csv"), in});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(StripLogPrefixes(r.err), "");
  const std::string obs = text("o.rnx"), nav = text("n.rnx");
  EXPECT_TRUE(obs.starts_with("     4.00           OBSERVATION DATA    M: Mixed            RINEX VERSION / TYPE\n"));
  EXPECT_TRUE(
      Lines(obs).at(1).starts_with(Sprintf("%-20sUNKNOWN             ", std::string("kavro v.") + common::kVersion)));
  EXPECT_EQ(merge::CountEpochs3(obs), 2u);
  EXPECT_EQ(HeaderLines(obs, "GLONASS SLOT / FRQ #"), std::vector<std::string>{Sprintf("%-60s", "  1 R05 -4")});
  EXPECT_TRUE(nav.starts_with("     4.00           N: GNSS NAV DATA    M                   RINEX VERSION / TYPE\n"))
      << nav.substr(0, 200);
  EXPECT_EQ(HeaderLines(nav, "LEAP SECONDS").at(0).substr(0, 6), "    18");
  EXPECT_TRUE(
      HeaderLines(nav, "COMMENT").at(0).starts_with(std::string("tesmo by kavro software v") + common::kVersion));
  // The site-data file has 17 lines, and its last holds the single ancillary record at kMinutes.
  EXPECT_EQ(Lines(text("x.csv")).size(), 17u);
  EXPECT_EQ(Lines(text("x.csv")).back(), "2024-02-08 00:00:00,1013.250,,,,,,,,,,,,,");
}

// When either version is refused the run exits 1 and neither output is left, even the one whose
// version was accepted.
TEST_F(TesmoTest, OutputVersions) {
  const std::string in = file("a.bnx", fullFile());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string obsVersion, navVersion;  // "" when the output is refused (and then neither is left)
    std::string warning;
  };
  const Case cases[] = {
      {"defaults", {}, "4.00", "4.00", ""},
      {"2", {"--outvero", "2", "--outvern", "2"}, "2", "3.04", ""},
      {"2.1", {"--outvero", "2.1"}, "2.10", "4.00", ""},
      {"3.04 and 3.02", {"--outvero", "3.04", "--outvern", "3.02"}, "3.04", "3.02", ""},
      {"not supported", {"--outvero", "5"}, "", "4.00", "[warning] outvero '5.000000' is not supported\n"},
      {"below 2", {"--outvern", "1"}, "4.00", "", ""},
      {"root --outver", {"--outver", "3.04"}, "3.04", "3.04", ""},
      {"root --outver and --outvern", {"--outver", "3.04", "--outvern", "3.02"}, "3.04", "3.02", ""},
      {"root --outver and --outvero 4", {"--outver", "3.05", "--outvero", "4"}, "3.05", "3.05", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs are removed first, so a file left by the previous case can't pass for this
    // case's output.
    fs::remove(work_ / "o.rnx");
    fs::remove(work_ / "n.rnx");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--outobs", out("o.rnx"), "--outnav", out("n.rnx"), in});
    auto r = run(args);
    const bool refused = c.obsVersion.empty() || c.navVersion.empty();
    EXPECT_EQ(r.status, refused ? 1 : 0) << r.err;
    const std::string obs = text("o.rnx"), nav = text("n.rnx");
    // The version is checked in the first 9 columns: five spaces, then the version left-aligned in
    // 4, so "2" must read "     2   " and "3.04" "     3.04".
    EXPECT_EQ(obs.substr(0, 9), refused ? "" : Sprintf("     %-4s", c.obsVersion));
    EXPECT_EQ(nav.substr(0, 9), refused ? "" : Sprintf("     %-4s", c.navVersion));
    if (!c.warning.empty()) {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
    if (c.obsVersion.empty()) {
      EXPECT_NE(r.err.find("failed to output RINEX obs: err=not supported RINEX version ''"), std::string::npos)
          << r.err;
    }
    if (c.navVersion.empty()) {
      EXPECT_NE(r.err.find("failed to output RINEX nav: err=not supported RINEX version ''"), std::string::npos)
          << r.err;
    }
  }
}

// a.bnx holds the legacy E11 and its upgraded copy; b.bnx holds the legacy E11 again and an
// upgraded E12; R05 comes once per file with channel -4, then 5, and the epochs carry no channel.
TEST_F(TesmoTest, GalileoSentTwiceAndGLONASSChannelsOfTheEphemerides) {
  binex::GALnavLegacy legacy = binex::test::SampleGALLegacy();  // E11, toe 345600, IODE 80
  binex::GALnav same = binex::test::SampleGAL();
  binex::GALnav other = binex::test::SampleGAL();
  other.PRN = 11;  // E12
  binex::GLOnav r05a = binex::test::SampleGLO();
  r05a.FcN = -4;
  binex::GLOnav r05b = r05a;
  r05b.FcN = 5;
  const std::string a = file("a.bnx", cat({epoch(kMinutes, std::nullopt), eph(legacy), eph(same), eph(r05a)}));
  const std::string b = file("b.bnx", cat({eph(legacy), eph(other), eph(r05b), epoch(kMinutes + 1, std::nullopt)}));
  auto r = run({"--outobs", out("o.rnx"), "--outnav", out("n.rnx"), a, b});
  EXPECT_EQ(r.status, 0) << r.err;
  // Both legacy records go: the upgraded E11 of a.bnx stands for them, whatever the file.
  const std::string line =
      "[info] ignored duplicate Galileo ephemeris encoded in 0x01-04: PRN=E11, toe=345600, iode=80\n";
  const std::string err = StripLogPrefixes(r.err);
  // The duplicate line must be the first line of standard error and must follow itself at once, so
  // both legacy records are reported before anything else.
  EXPECT_EQ(err.find(line), 0u) << err;
  EXPECT_EQ(err.find(line, 1), line.size()) << err;
  size_t galileo = 0;
  for (const auto& l : Lines(text("n.rnx"))) galileo += l.starts_with("E1");
  EXPECT_EQ(galileo, 2u);  // E11 and E12 of the upgraded layout
  // The epochs give no channel, so the header takes it from the ephemerides, and the R05 of b.bnx
  // (channel 5), read after a.bnx, is the one kept.
  EXPECT_EQ(HeaderLines(text("o.rnx"), "GLONASS SLOT / FRQ #"),
            std::vector<std::string>{Sprintf("%-60s", "  1 R05  5")});
}

// a.bnx holds a single epoch and b.bnx a lone 0x7f record of another sub-record, so there is
// nothing for the navigation or site-data outputs.
TEST_F(TesmoTest, NothingOfAKind) {
  const std::string a = file("a.bnx", cat({epoch(kMinutes)}));
  const std::string b = file("b.bnx", cat({binex::test::Record(0x7F, {0x02, 0x00, 0x00})}));
  auto r = run({"--outnav", out("n.rnx"), "--outextra", out("x.csv"), "--outobs", out("o.rnx"), a, b});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string err = StripLogPrefixes(r.err);
  // The message names every input, as a space-separated list in brackets.
  EXPECT_NE(err.find("[info] no ephemeris found in the BINEX file '[" + a + " " + b + "]'\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("[info] no extra site data found in the BINEX file '[" + a + " " + b + "]'\n"), std::string::npos);
  // With no ephemerides no navigation file is created, yet the run still exits 0 because the
  // observation file is written.
  EXPECT_FALSE(fs::exists(work_ / "n.rnx"));
  EXPECT_EQ(merge::CountEpochs3(text("o.rnx")), 1u);

  // A file of other 0x7f sub-records alone gives epochs without satellites, which the writer
  // drops: nothing is written, and that is a failure.
  r = run({"--outobs", out("o2.rnx"), b});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("[error] failed to output RINEX obs: err="), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(work_ / "o2.rnx"));

  // When the only output asked for has nothing to write, the run fails.
  r = run({"--outnav", out("n.rnx"), a});
  EXPECT_EQ(r.status, 1);
}

// Each of the three outputs is made under a random name and renamed into place: a link planted
// under an output name is replaced, and the file it points at is left as it was.
TEST_F(TesmoTest, PlantedLinksAreNotFollowed) {
  const std::string in = file("a.bnx", fullFile());
  // The symlink is planted under a different option's output name on each pass, in a fresh folder
  // each time.
  for (const char* option : {"--outobs", "--outnav", "--outextra"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    const fs::path victim = dir / "victim.txt", target = dir / "out";
    WriteFileText(victim, "precious\n");
    fs::create_symlink(victim, target);
    auto r = run({option, target.string(), in});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileText(victim), "precious\n");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_FALSE(ReadFileText(target).empty());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the two planted names remain, so no temporary file is left beside the output.
    EXPECT_EQ(names, (std::vector<std::string>{"out", "victim.txt"}));
  }
}

TEST_F(TesmoTest, Failures) {
  const std::string in = file("a.bnx", fullFile());
  const std::string fifo = out("pipe.bnx");
  // A FIFO that nobody writes to: the case below expects it to be turned down as not a regular
  // file, and the run goes on to the next input.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> err;  // texts standard error holds
  };
  const Case cases[] = {
      {"no argument", {}, 1, {"[info] no input file found.\n"}},
      {"no output asked for", {in}, 1, {"[warning] nothing to write: give --outobs, --outnav or --outextra\n"}},
      // clang-format off
      {"a folder among the inputs", {"--outobs", out("o.rnx"), work_.Path().string(), in}, 0,
       {"[warning] failed to read BINEX file: file='" + work_.Path().string() + "', err='not a regular file: " +
        work_.Path().string() + "'\n"}},
      {"a FIFO among the inputs", {"--outobs", out("o.rnx"), fifo, in}, 0,
       {"[warning] failed to read BINEX file: file='" + fifo + "', err='not a regular file: " + fifo + "'\n"}},
      {"navigation file cannot be written", {"--outnav", (work_ / "no" / "n.rnx").string(), "--outobs", out("o.rnx"), in},
       1, {"[error] failed to output RINEX nav: err=failed to create '"}},
      {"extra file cannot be written", {"--outextra", "/dev/full", in}, 1,
       // clang-format on
       {"[error] failed to output extra site data: err=failed to write '/dev/full'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(work_ / "o.rnx");
    auto r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const auto& e : c.err) EXPECT_NE(r.err.find(e), std::string::npos) << r.err;
    // A run that fails leaves none of its outputs.
    EXPECT_EQ(fs::exists(work_ / "o.rnx"), c.status == 0);
  }
}

// A GLONASS ephemeris is dated by the data around it in its file: a record stamped decades away
// (a false one amid damaged bytes) moves nothing, and one that can only be dated outside the
// years kavro supports is named as it is left out.
TEST_F(TesmoTest, GLONASSDatedByTheDataAroundIt) {
  // 2305 weeks, 3 days and 120 minutes: the GPS ephemeris below uses the same instant, 3 × 86400 +
  // 7200 s into week 2305, with its ToW two minutes earlier.
  const std::uint32_t mar13 = 2305 * 10080 + 3 * 1440 + 120;  // 2024-03-13 02:00 GPS time
  binex::GPSnav gps = binex::test::SampleGPS();
  gps.GPSW = 2305;
  gps.ToC = 3 * 86400 + 7200;
  gps.ToW = gps.ToC - 120;
  binex::GLOnav r03 = binex::test::SampleGLO();
  r03.SlotN = 2;
  // Day 73 (31 + 29 + 13, counting 29 February of 2024) of the four-year interval; the GLONASS
  // record carries no year, so the year must come from the records around it.
  r03.GLODayNum = 31 + 29 + 13;    // 2024-03-13 in the interval from 2024
  // 18900 s into the day; the expected R03 line shows 02:15, the hour after the three-hour Moscow
  // offset is taken off.
  r03.TimeOfDay = 5 * 3600 + 900;  // 05:15 Moscow time, 02:15 UTC
  r03.Tk = r03.TimeOfDay - 30;
  // A 0x00 site record stamped 13 March of the given year at 00:00, in minutes since 1980-01-06,
  // used as a far-dated record.
  const auto site = [](int year) {
    const std::uint32_t minutes = static_cast<std::uint32_t>(
        Time::Date(year, 3, 13, 0, 0, 0, 0).SecondsSince(Time::Date(1980, 1, 6, 0, 0, 0, 0)) / 60);
    return binex::test::Record(0x00, binex::test::Message00(minutes, 0, 0, 0x19, binex::test::LengthText("RX")));
  };
  Bytes before, after;
  // Four epochs before the ephemerides and four after, one minute apart from mar13, give the bulk
  // of the data a date.
  for (std::uint32_t i = 0; i < 4; ++i) before = cat({before, epoch(mar13 + i)});
  for (std::uint32_t i = 4; i < 8; ++i) after = cat({after, epoch(mar13 + i)});
  const std::string r03Line = "R03 2024 03 13 02 15 00";
  struct Case {
    const char* name;
    Bytes stream;
    int status;
    std::string r03;      // the start of R03's line in the navigation file; "" when it has none
    std::string warning;  // standard error without prefixes
  };
  // Site records stamped 2041 or 2094 amid the data do not move R03; the GPS ephemeris alone is
  // enough to date it. With nothing but the 2094 record, R03 is dated into 2092, past the
  // supported years, so it is dropped and the run fails for lack of ephemerides.
  const Case cases[] = {
      {"no far record", cat({before, eph(gps), eph(r03), after}), 0, r03Line, ""},
      {"a site record of 2041", cat({before, eph(gps), eph(r03), site(2041), after}), 0, r03Line, ""},
      {"a site record of 2094", cat({before, eph(gps), eph(r03), site(2094), after}), 0, r03Line, ""},
      {"a site record of 2094 before the GPS record alone", cat({site(2094), eph(gps), eph(r03)}), 0, r03Line, ""},
      {"nothing but a site record of 2094", cat({site(2094), eph(r03)}), 1, "",
       "[warning] %s: 1 ephemeris lies outside the years kavro supports (1980-01-06 to 2079-12-31) and is left out: "
       "[R03 2092-03-13 02:15:00 +0000 UTC (record at byte " +
           std::to_string(site(2094).size()) + ")]\n[info] no ephemeris found in the BINEX file '[%s]'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(work_ / "n.rnx");
    const std::string in = file("a.bnx", c.stream);
    auto r = run({"--outnav", out("n.rnx"), in});
    EXPECT_EQ(r.status, c.status) << r.err;
    std::string r03Got;
    for (const auto& l : Lines(text("n.rnx"))) {
      if (l.starts_with("R03")) r03Got = l.substr(0, r03Line.size());
    }
    EXPECT_EQ(r03Got, c.r03);
    std::string want = c.warning;
    // Every "%s" is replaced, because the last case names the input twice.
    for (size_t at; (at = want.find("%s")) != std::string::npos;) want.replace(at, 2, in);
    EXPECT_EQ(StripLogPrefixes(r.err), want);
  }
}

// With no output asked for there is nothing to read the inputs for: the run says so and reads
// none of them, whatever they hold.
TEST_F(TesmoTest, NoOutputAskedForReadsNoInput) {
  const std::string good = file("a.bnx", fullFile());
  const std::string junk = file("junk.bnx", Bytes(300, 0x12));
  // A well-formed log, 300 junk bytes, a folder, and junk before a good file each give the same
  // single warning, so none of them is opened.
  const std::vector<std::vector<std::string>> cases = {{good}, {junk}, {work_.Path().string()}, {junk, good}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(StripLogPrefixes(r.err), "[warning] nothing to write: give --outobs, --outnav or --outextra\n");
  }
}

TEST_F(TesmoTest, ConfiguredPhaseShiftTable) {
  const std::string in = file("a.bnx", fullFile());
  const auto conf = work_ / "conf.yaml";
  // The phase shift is set only in the configuration file, and the header must show both the
  // configured text and the table row derived from it.
  WriteFileText(conf, "commonOpt:\n  phaseshift: \"G:L1C 0.25\"\n");
  auto r = run({"--config", conf.string(), "--outobs", out("o.rnx"), in});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto comments = HeaderLines(text("o.rnx"), "COMMENT");
  EXPECT_TRUE(merge::Contains(comments, Sprintf("%-60s", "phase shifts applied: G:L1C 0.25"))) << text("o.rnx");
  EXPECT_TRUE(merge::Contains(comments, Sprintf("%-60s", "G L1C  0.25000")));
}

// A record that states no date (a time field outside its range) or a date far from all the
// others (an epoch of minute 0 amid the data) is left out, and the warning names the file, the
// byte and the value; the header's first epoch is the first epoch kept.
TEST_F(TesmoTest, RecordsWithoutATrueDateAreLeftOutNamed) {
  Bytes lead;
  // Epochs at minutes 0–7 and 8–15 after kMinutes surround the stray record, which therefore
  // starts at byte lead.size().
  for (std::uint32_t i = 0; i < 8; ++i) lead = cat({lead, epoch(kMinutes + i)});
  Bytes tail;
  for (std::uint32_t i = 8; i < 16; ++i) tail = cat({tail, epoch(kMinutes + i)});
  EncObs o;
  o.Range = 22000000000;
  const Bytes ms60000 = binex::test::Record(
      0x7F, binex::test::Message7f05(EncEpoch{kMinutes + 3, 60000, {}, 0, {}, {EncSat{5, 0, 0, {o}}}}));
  binex::GLOnav day0 = binex::test::SampleGLO();
  day0.GLODayNum = 0;
  struct Case {
    const char* name;
    Bytes stray;
    std::string warning;  // %s: the input, %d: the stray's byte
  };
  const Case cases[] = {
      {"an epoch of minute 0", epoch(0),
       "[warning] %s: 1 observation epoch lies more than a year from the bulk of the data (2024-02-08 00:00:00 to "
       "2024-02-08 00:15:00) and is left out: [1980-01-06 00:00:00 +0000 UTC (record at byte %d)]\n"},
      {"an epoch of 60000 ms", ms60000,
       "[warning] %s: observation epoch (0x7f-05) at byte %d left out: milliseconds 60000 outside 0 to 59999\n"},
      {"a GLONASS ephemeris of day 0", eph(day0),
       "[warning] %s: ephemeris R05 (0x01-02) at byte %d left out: day number 0 outside 1 to 1461\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(work_ / "o.rnx");
    const std::string in = file("a.bnx", cat({lead, c.stray, tail}));
    auto r = run({"--outobs", out("o.rnx"), in});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string obs = text("o.rnx");
    // All 16 epochs around the stray are kept, and the stray adds none.
    EXPECT_EQ(merge::CountEpochs3(obs), 16u);
    EXPECT_EQ(HeaderLines(obs, "TIME OF FIRST OBS").at(0).substr(0, 43), "  2024     2     8     0     0    0.0000000");
    std::string want = c.warning;
    want.replace(want.find("%s"), 2, in);
    want.replace(want.find("%d"), 2, std::to_string(lead.size()));
    EXPECT_EQ(StripLogPrefixes(r.err), want);
  }
}

}  // namespace
}  // namespace kavro::testing
