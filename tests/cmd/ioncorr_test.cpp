// End-to-end checks of the ioncorr command: the built binary on the shared real data and on
// small fixtures with the sample map and orbits.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/version.h"
#include "ionex/ion_correct.h"
#include "ionex/ionex_reader.h"
#include "merge_test_util.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/obs/obs_reader.h"
#include "support/testdata.h"
#include "utils/byte_source.h"
#include "utils/compressed_reader.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using merge::HeaderLines;
using merge::Lines;

class IonCorrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  }
  RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "ioncorr");
    return RunKavro(args, {{"HOME", home_.Path().string()}});
  }
  static std::string Data(const char* rel) { return DataFile(rel).string(); }
  TempDir home_;
  TempDir work_;
};

// The comment lines from "ioncorr options:" on.
std::vector<std::string> optionComments(const std::string& text) {
  const auto all = HeaderLines(text, "COMMENT");
  std::vector<std::string> out;
  bool on = false;
  for (const auto& l : all) {
    on = on || l.starts_with("ioncorr options:");
    if (on) out.push_back(l);
  }
  return out;
}

// No IONEX map of 2021-01-01 is in the shared data: the CKMG global maps of 2021-01-09 with their
// epochs moved to 2021-01-01 serve for the stations of that day (written into dir).
std::string mapsOfJanuaryFirst(const fs::path& dir) {
  auto file = utils::FileSource::Open(DataFile("ionex/CKMG0090.21I.gz").string());
  EXPECT_TRUE(file);
  if (!file) return "";
  auto sc = utils::NewCompressedFileScanner(**file);
  EXPECT_TRUE(sc);
  std::string text;
  while (sc->Next()) {
    std::string l(sc->Line());
    if (l.find("EPOCH OF") != std::string::npos && l.find(" MAP") != std::string::npos) {
      const int day = std::stoi(l.substr(12, 6));
      l.replace(12, 6, Sprintf("%6d", day - 8));
    }
    text += l + "\n";
  }
  const fs::path out = dir / "ckmg0010.21i";
  WriteFileText(out, text);
  return out.string();
}

// What an option line holds for a path: the end of the path when the whole would pass 60 columns.
std::string fileLine(const std::string& prefix, const std::string& path) {
  const size_t room = 60 - prefix.size();
  return Sprintf("%-60s", prefix + (path.size() > room ? path.substr(path.size() - room) : path));
}

// The smartLoc drive with the day's GPS and GLONASS ephemerides and CAS maps, all three orders:
// the written file reads back, its header says what was done, and its values are those of the
// correction library (whose values are checked against independent formulas) to the
// millimetre the file keeps.
TEST_F(IonCorrTest, BerlinDriveAllOrders) {
  const std::string obsPath = Data("obs-rinex2/Berlin_Potsdamer_Platz.obs");
  const std::string gps = Data("nav-rinex2/brdc1580.16n"), glo = Data("nav-rinex2/brdc1580.16g");
  const std::string inx = Data("ionex/casg1580.16i");
  for (const auto& p : {obsPath, gps, glo, inx}) KAVRO_REQUIRE_DATA(fs::path(p));
  const auto out = work_ / "berlin.obs";
  const RunResult r = Run({"-1", "-2", "-3", inx, obsPath, gps, glo, "-o", out.string()});
  ASSERT_EQ(r.status, 0) << StripLogPrefixes(r.err);
  EXPECT_TRUE(r.out.empty());
  // The drive's header has no position: it is estimated as merge does.
  EXPECT_NE(r.err.find("[info] updated the approx position: x, y, z="), std::string::npos) << r.err;
  const std::string text = ReadFileText(out);

  const std::vector<std::string> want = {
      Sprintf("%-60s", "ioncorr options:"),
      fileLine("  rinex obs: 0, ", obsPath),
      fileLine("  rinex nav: 0, ", gps),
      fileLine("  rinex nav: 1, ", glo),
      fileLine("  ionex    : ", inx),
      Sprintf("%-60s", "  1st-order: true"),
      Sprintf("%-60s", "  2nd-order: true"),
      Sprintf("%-60s", "  3rd-order: true"),
      Sprintf("%-60s", "  rotation : false"),
      Sprintf("%-60s", "  RE(m)    : 6371400.000000"),
      Sprintf("%-60s", "  Height(m): 450000.000000"),
      Sprintf("%-60s", "ioncorr failed due to lack of ephemeris data:"),
      Sprintf("%-60s", "  S20: {2016-06-06 11:10:41.700}-{2016/06/06 11:10:48.800}"),
  };
  EXPECT_EQ(optionComments(text), want);
  const auto version = HeaderLines(text, "COMMENT");
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(std::count_if(version.begin(), version.end(),
                          [](const std::string& l) {
                            return l.starts_with(std::string("ioncorr by kavro software v") + common::kVersion);
                          }),
            1);

  // Read back and compare with the library run at the position the header now holds.
  auto written = rinex::ReadObsFile(out.string());
  ASSERT_TRUE(written) << written.error().What();
  auto input = rinex::ReadObsFile(obsPath);
  ASSERT_TRUE(input);
  ASSERT_EQ(written->Data.size(), input->Data.size());
  const auto pos = merge::ApproxPosition(text);
  ionex::IonCorrOpt opt;
  opt.PosX = pos[0];
  opt.PosY = pos[1];
  opt.PosZ = pos[2];
  opt.Corr1st = opt.Corr2nd = opt.Corr3rd = true;
  const rinex::Ephemeris nav = rinex::ReadNavFilesParallel({gps, glo});
  auto maps = ionex::ReadIonexFile(inx);
  ASSERT_TRUE(maps);
  rinex::ObsD lib = *input;
  ASSERT_TRUE(ionex::CorrectIon(lib, nav, *maps, opt));
  size_t changed = 0;
  for (size_t e = 0; e < lib.Data.size(); ++e) {
    ASSERT_EQ(written->Data[e].Satobss.size(), lib.Data[e].Satobss.size());
    for (size_t s = 0; s < lib.Data[e].Satobss.size(); ++s) {
      const auto& a = written->Data[e].Satobss[s];
      const auto& b = lib.Data[e].Satobss[s];
      const auto& in = input->Data[e].Satobss[s];
      ASSERT_EQ(a.PRN(), b.PRN());
      for (size_t k = 0; k < b.size(); ++k) {
        if (std::isnan(b.Data()[k])) {
          EXPECT_TRUE(std::isnan(a.Data()[k]));
          continue;
        }
        EXPECT_NEAR(a.Data()[k], b.Data()[k], 0.0011) << a.PRN().String() << " " << k;
        changed += std::abs(a.Data()[k] - in.Data()[k]) > 0.01;
      }
      // Signal strength and Doppler (C1 L1 S1 D1) are never touched.
      EXPECT_EQ(a.Data()[2], in.Data()[2]);
      EXPECT_EQ(a.Data()[3], in.Data()[3]);
    }
  }
  EXPECT_GT(changed, 20000u);
}

TEST_F(IonCorrTest, MissingInputsStopTheRun) {
  const std::string obs = Data("obs-rinex2/aopr0010.17o"), nav = Data("nav-rinex2/07590920.05n"),
                    inx = Data("ionex/jplg0010.17i.gz"), met = Data("met-rinex2/arlm200a.15m");
  for (const auto& p : {obs, nav, inx}) KAVRO_REQUIRE_DATA(fs::path(p));
  const std::string fifo = (work_ / "pipe.17o").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {"no IONEX file", {obs, nav}, "[error] no ion file found"},
      {"no navigation file", {inx, obs}, "[error] no nav file found"},
      {"no observation file is reported first", {inx}, "[error] no obs file found"},
      {"nothing at all", {}, "[error] no obs file found"},
      {"a FIFO is named and left out",
       {fifo, nav, inx},
       "[info] skipped unknown file type: file='" + fifo + "', err='not a regular file: " + fifo + "'"},
      {"other RINEX types are named and left out",
       {inx, nav, met},
       "[warning] neither observation, navigation nor IONEX data and skipped: file='" + met + "', type='M'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = work_ / "x.obs";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-1", "-o", out.string()});
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.want), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(r.out.empty());
  }
}

// A short file of another day, no order asked for: every satellite lacks ephemeris, and the file
// is written with what was done.
TEST_F(IonCorrTest, LaterIonexWinsOutverConvertsAndStdoutHoldsOnlyRinex) {
  const std::string obs = Data("obs-rinex2/aopr0010.17o"), nav = Data("nav-rinex2/07590920.05n"),
                    inx1 = Data("ionex/casg1580.16i"), inx2 = Data("ionex/jplg0010.17i.gz");
  for (const auto& p : {obs, nav, inx1, inx2}) KAVRO_REQUIRE_DATA(fs::path(p));
  const auto junk = work_ / "notes.txt";
  WriteFileText(junk, "not a RINEX file\n");
  const RunResult r = Run({inx1, obs, junk.string(), nav, inx2, "--outver", "3.04", "-r", "-v"});
  ASSERT_EQ(r.status, 0) << StripLogPrefixes(r.err);
  EXPECT_NE(r.err.find("[info] skipped unknown file type: file='" + junk.string() + "', err="), std::string::npos);
  EXPECT_NE(r.err.find("[info] obsfiles: [" + obs + "]\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[info] navfiles: [" + nav + "]\n"), std::string::npos);
  EXPECT_NE(r.err.find("[info] ion file: " + inx2 + "\n"), std::string::npos);
  EXPECT_NE(r.err.find("[warning] more than one IONEX file; the last one given is used: skipped '" + inx1 + "'\n"),
            std::string::npos);
  ASSERT_TRUE(r.out.starts_with("     3.04           OBSERVATION DATA")) << r.out.substr(0, 200);
  EXPECT_EQ(r.out.find("[info]"), std::string::npos);
  EXPECT_EQ(r.out.find("[warning]"), std::string::npos);
  EXPECT_NE(r.err.find("[warning] ioncorr failed for a part of data due to lack of ephemeris:"), std::string::npos);
  const auto types = HeaderLines(r.out, "SYS / # / OBS TYPES");
  ASSERT_EQ(types.size(), 1u);
  // The RINEX 2 codes as merge converts them.
  EXPECT_TRUE(types[0].starts_with("G    5 C1C C1P L1C C2P L2P")) << types[0];
  const auto opts = optionComments(r.out);
  ASSERT_GE(opts.size(), 11u);
  EXPECT_EQ(opts[3], fileLine("  ionex    : ", inx2));
  EXPECT_EQ(opts[4], Sprintf("%-60s", "  1st-order: false"));
  EXPECT_EQ(opts[7], Sprintf("%-60s", "  rotation : true"));
  EXPECT_EQ(opts[8], Sprintf("%-60s", "  RE(m)    : 6371000.000000"));
  EXPECT_EQ(opts[10], Sprintf("%-60s", "ioncorr failed due to lack of ephemeris data:"));
}

// A Compact RINEX observation file counts as an observation file and gives what its plain twin
// gives; only the lines naming the input, its decoder and the time of the run differ.
TEST_F(IonCorrTest, CompactRinexTwinGivesTheSameFile) {
  const std::string plain = Data("obs-rinex2/wsra0010.21o"), compact = Data("crinex1/wsra0010.21d"),
                    nav = Data("nav-rinex2/cbw10010.21n.gz");
  for (const auto& p : {plain, compact, nav, Data("ionex/CKMG0090.21I.gz")}) KAVRO_REQUIRE_DATA(fs::path(p));
  const std::string inx = mapsOfJanuaryFirst(work_.Path());
  auto linesOf = [&](const std::string& obs) {
    const auto out = work_ / "out.obs";
    const RunResult r = Run({"-1", "-2", inx, obs, nav, "-o", out.string()});
    EXPECT_EQ(r.status, 0) << StripLogPrefixes(r.err);
    std::vector<std::string> kept;
    for (const auto& l : Lines(ReadFileText(out))) {
      if (l.find("PGM / RUN BY / DATE") != std::string::npos || l.starts_with("ioncorr by kavro") ||
          l.starts_with("  rinex obs: 0, ") || l.starts_with("CRINEX software:")) {
        continue;
      }
      kept.push_back(l);
    }
    return kept;
  };
  const auto fromPlain = linesOf(plain);
  const auto fromCompact = linesOf(compact);
  ASSERT_GT(fromPlain.size(), 20u);
  EXPECT_EQ(fromCompact, fromPlain);
}

TEST_F(IonCorrTest, PositionFromOptionsOrNoOutput) {
  const std::string src = Data("obs-rinex2/wsra0010.21o"), otherDay = Data("nav-rinex2/07590920.05n"),
                    nav = Data("nav-rinex2/cbw10010.21n.gz");
  for (const auto& p : {src, otherDay, nav, Data("ionex/CKMG0090.21I.gz")}) KAVRO_REQUIRE_DATA(fs::path(p));
  const std::string inx = mapsOfJanuaryFirst(work_.Path());
  // The same file without a position; the ephemerides of another day cannot give one.
  std::string text = ReadFileText(src);
  const std::string pos = "  3828736.1370   443304.7380  5064884.5080";
  text.replace(text.find(pos), pos.size(), "        0.0000        0.0000        0.0000");
  const auto obs = work_ / "nopos.21o";
  WriteFileText(obs, text);
  const auto out = work_ / "out.obs";

  RunResult r = Run({"-1", obs.string(), otherDay, inx, "-o", out.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("give the site position with --posx, --posy and --posz"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));

  // One coordinate alone is not a position.
  r = Run({"-1", "-x", "3828736.137", obs.string(), otherDay, inx, "-o", out.string()});
  EXPECT_EQ(r.status, 1);

  r = Run(
      {"-1", "-x", "3828736.137", "-y", "443304.738", "-z", "5064884.508", obs.string(), nav, inx, "-o", out.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(out));
}

// A run asked to correct that corrects nothing says why and writes nothing (maps of another
// day, no ephemeris, ephemerides of years later); one that corrects a part says how many values
// it left; one asked for no order writes the observations unchanged and says so. Records 2 days
// or more ahead count as none, and one warning says how far they lie; those of the same day serve.
TEST_F(IonCorrTest, NothingCorrectedIsAFailure) {
  const std::string wsra = Data("obs-rinex2/wsra0010.21o"), cbw = Data("nav-rinex2/cbw10010.21n.gz"),
                    ckmg = Data("ionex/CKMG0090.21I.gz"), aopr = Data("obs-rinex2/aopr0010.17o"),
                    otherDay = Data("nav-rinex2/07590920.05n"), jplg = Data("ionex/jplg0010.17i.gz");
  for (const auto& p : {wsra, cbw, ckmg, aopr, otherDay, jplg}) KAVRO_REQUIRE_DATA(fs::path(p));
  const std::string january1 = mapsOfJanuaryFirst(work_.Path());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string want;  // on standard error
    std::string far;   // what the warning of far records says of them; "" for no such warning
  };
  const Case cases[] = {
      {"maps of another day",
       {"-1", "-2", ckmg, wsra, cbw},
       1,
       "[error] no observation was corrected: the maps cover 2021-01-09 00:00:00 to 2021-01-10 00:00:00, the "
       "observations 2021-01-01 00:00:00 to 2021-01-01 00:08:00\n",
       ""},
      {"ephemerides of another day",
       {"-1", jplg, aopr, otherDay},
       1,
       "[error] no observation was corrected: of 150 code and phase values, 150 without ephemeris\n",
       "G27 lie 102984h0m0s (4291.0 days) before the observation at 2017-01-01 00:00:00"},
      {"ephemerides four years later",
       {"-1", jplg, aopr, cbw},
       1,
       "[error] no observation was corrected: of 150 code and phase values, 150 without ephemeris\n",
       "G31 lie 35068h0m0s (1461.2 days) after the observation at 2017-01-01 00:00:00"},
      // WSRA tracks GLONASS too; only GPS ephemerides are given, and those of most GPS satellites
      // start hours after the observations end: they serve.
      {"GPS corrected, GLONASS without ephemeris",
       {"-1", january1, wsra, cbw},
       0,
       "[warning] 680 of 1564 code and phase values were not corrected: 680 without ephemeris\n",
       ""},
      {"no order asked for",
       {january1, wsra, cbw},
       0,
       "[warning] no order of correction was asked for (--corrion1st, --corrion2nd, --corrion3rd): the observations "
       "are written unchanged\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = work_ / "out.obs";
    fs::remove(out);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", out.string()});
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, c.status) << StripLogPrefixes(r.err);
    EXPECT_NE(StripLogPrefixes(r.err).find(c.want), std::string::npos) << StripLogPrefixes(r.err);
    EXPECT_EQ(fs::exists(out), c.status == 0);
    // A run that corrected nothing failed as a whole, not for a part.
    EXPECT_EQ(r.err.find("failed for a part of data") != std::string::npos, c.status == 0);
    EXPECT_EQ(Occurrences(r.err, "the navigation records of"), c.far.empty() ? 0u : 1u) << r.err;
    if (!c.far.empty()) {
      EXPECT_NE(r.err.find("the navigation records of " + c.far +
                           ": elevations come only from records less than 2 days away\n"),
                std::string::npos)
          << r.err;
    }
  }
}

// The lines after END OF HEADER.
std::vector<std::string> dataLines(const std::string& text) {
  const std::vector<std::string> all = Lines(text);
  auto end = std::find_if(all.begin(), all.end(),
                          [](const std::string& l) { return l.find("END OF HEADER") != std::string::npos; });
  return end == all.end() ? std::vector<std::string>{} : std::vector<std::string>(end + 1, all.end());
}

// Where value k of satellite s of epoch e starts in the data lines of the tests/testdata/ionex
// fixtures (two epochs of six satellites of six codes), which are in the writer's layout: RINEX 3
// writes a satellite on one line after its three-character name; RINEX 2 writes the satellites
// on lines of their own after the epoch line, five values to a line.
struct FieldAt {
  size_t line, col;
};
FieldAt fieldAt(bool rinex2, size_t e, size_t s, size_t k) {
  constexpr size_t kSats = 6, kCodes = 6;
  const size_t perSat = rinex2 ? (kCodes + 4) / 5 : 1;
  return {e * (1 + kSats * perSat) + 1 + s * perSat + (rinex2 ? k / 5 : 0), rinex2 ? 16 * (k % 5) : 3 + 16 * k};
}

// A value of 0.000, which receivers write for a signal they did not track, is no observation:
// it is written back as it was read, with its flags, as a blank is, and every other value as
// it is corrected without the zeros. Code and phase, on one frequency and on both, RINEX 3.04
// and 2.11: the first two epochs of the sample observations, with the sample map and orbits.
TEST_F(IonCorrTest, ZeroValuesAreWrittenBackAsRead) {
  const fs::path samples = FixtureFile("x").parent_path().parent_path().parent_path() / "samples";
  const std::string inx = (samples / "kavr0010.26i").string();
  const std::string nav = (samples / "KAVR00TST_R_20260011200_01H_GN.rnx").string();
  const std::string v3 = "ionex/obs_dual_304.rnx", v2 = "ionex/obs_dual_211.rnx";
  // The text laid over a value's columns: 14 characters keep its flags, 16 replace them too.
  const std::string zero = "         0.000", zeroNoFlags = "         0.000  ", blank = std::string(16, ' ');
  struct Edit {
    size_t epoch, sat, code;
    std::string text;
  };
  struct Case {
    const char* name;
    std::string fixture;
    std::vector<Edit> edits;
  };
  // Satellites G03 G06 G07 G10 G14 G22; codes C1C L1C C2W L2W S1C S2W (3.04), C1 L1 S1 P2 L2 S2 (2.11).
  const Case cases[] = {
      {"3.04 code on L1", v3, {{0, 0, 0, zero}}},
      {"3.04 phase on L1", v3, {{0, 0, 1, zero}}},
      {"3.04 phase on L2 without flags", v3, {{1, 5, 3, zeroNoFlags}}},
      {"3.04 code on L1 and L2", v3, {{0, 1, 0, zero}, {0, 1, 2, zero}}},
      {"3.04 phase on L1 and L2", v3, {{1, 2, 1, zero}, {1, 2, 3, zero}}},
      {"3.04 code and phase on both, a blank beside",
       v3,
       {{0, 3, 0, blank}, {0, 3, 1, zero}, {0, 3, 2, zero}, {0, 3, 3, zero}}},
      {"2.11 code on L1", v2, {{0, 0, 0, zero}}},
      {"2.11 phase on L1", v2, {{0, 0, 1, zero}}},
      {"2.11 phase on L2 without flags", v2, {{1, 5, 4, zeroNoFlags}}},
      {"2.11 code on L1 and L2", v2, {{0, 1, 0, zero}, {0, 1, 3, zero}}},
      {"2.11 phase on L1 and L2", v2, {{1, 2, 1, zero}, {1, 2, 4, zero}}},
      {"2.11 code and phase on both, a blank beside",
       v2,
       {{0, 3, 0, blank}, {0, 3, 1, zero}, {0, 3, 3, zero}, {0, 3, 4, zero}}},
  };
  for (const auto& p : {inx, nav}) ASSERT_TRUE(fs::exists(p)) << p;
  auto correct = [&](const fs::path& obs, const char* name) {
    const auto out = work_ / name;
    const RunResult r = Run({"-1", "-2", "-3", inx, obs.string(), nav, "-o", out.string()});
    EXPECT_EQ(r.status, 0) << StripLogPrefixes(r.err);
    // Every value present is corrected: a zero is not one left over.
    EXPECT_EQ(r.err.find("were not corrected"), std::string::npos) << StripLogPrefixes(r.err);
    return dataLines(ReadFileText(out));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool rinex2 = c.fixture == v2;
    const fs::path src = FixtureFile(c.fixture);
    const std::vector<std::string> plain = correct(src, "plain.rnx");
    const std::string text = ReadFileText(src);
    const std::vector<std::string> inLines = dataLines(text);
    std::vector<std::string> edited = inLines;
    std::vector<std::string> want = plain;
    for (const auto& e : c.edits) {
      const FieldAt f = fieldAt(rinex2, e.epoch, e.sat, e.code);
      ASSERT_LT(f.line, edited.size());
      ASSERT_LE(f.col + e.text.size(), edited[f.line].size());
      ASSERT_LE(f.col + e.text.size(), want[f.line].size());
      // Without the zero the value is corrected: the test would pass on a run that changed nothing.
      EXPECT_NE(want[f.line].substr(f.col, 14), inLines[f.line].substr(f.col, 14)) << want[f.line];
      edited[f.line].replace(f.col, e.text.size(), e.text);
      want[f.line].replace(f.col, e.text.size(), e.text);
    }
    const auto obs = work_ / (rinex2 ? "zeros.26o" : "zeros.rnx");
    std::string zeroed = text.substr(0, text.find("END OF HEADER") + 14);
    for (const auto& l : edited) zeroed += "\n" + l;
    WriteFileText(obs, zeroed + "\n");
    EXPECT_EQ(correct(obs, "zeros.out"), want);
  }
}

TEST_F(IonCorrTest, AFailedWriteIsReported) {
  const std::string obs = Data("obs-rinex2/aopr0010.17o"), nav = Data("nav-rinex2/07590920.05n"),
                    inx = Data("ionex/jplg0010.17i.gz");
  for (const auto& p : {obs, nav, inx}) KAVRO_REQUIRE_DATA(fs::path(p));
  const RunResult r = Run({obs, nav, inx, "-o", (work_ / "no/such/dir/out.obs").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[error]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no/such/dir/out.obs"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kavro::testing
