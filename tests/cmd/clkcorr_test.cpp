// End-to-end checks of the clkcorr command: real files with an injected receiver clock jump,
// files without one, the options and bad input, by running the built binary.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/freq.h"
#include "common/time_text.h"
#include "common/version.h"
#include "merge_test_util.h"
#include "rinex/obs/obs_reader.h"
#include "rinex/obs/obs_writer.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace merge;

constexpr double kC = 299792458.0;
// A 30 s GPS, GLONASS, Galileo and BeiDou file of 25 epochs with GLONASS channels in its header.
constexpr const char* kMixed = "obs-rinex3/ACOR00ESP_R_20213550000_01D_30S_MO.rnx";
constexpr size_t kJumpAt = 10;  // epoch 00:05:00

// The COMMENT lines this command adds (the version line carries the time of the run).
std::vector<std::string> clkcorrComments(const std::string& text) {
  std::vector<std::string> out;
  bool ours = false;
  for (const auto& l : HeaderLines(text, "COMMENT")) {
    ours = ours || l.starts_with(std::string("clkcorr by kavro software v") + common::kVersion);
    if (ours) out.push_back(l.substr(0, l.find_last_not_of(' ') + 1));
  }
  return out;
}

// Data lines equal, numbers within tol: a GLONASS phase shifted by a millisecond of light has
// a fourth decimal, which the round trip through RINEX text rounds.
void expectSameDataLines(const std::string& got, const std::string& want, double tol) {
  const auto g = DataLines(got), w = DataLines(want);
  ASSERT_EQ(g.size(), w.size());
  for (size_t i = 0; i < g.size(); ++i) {
    if (g[i] == w[i]) continue;
    ASSERT_EQ(g[i].size(), w[i].size()) << "line " << i << "\n" << g[i] << "\n" << w[i];
    ASSERT_FALSE(g[i].starts_with(">")) << "epoch line " << i << "\n" << g[i] << "\n" << w[i];
    // Satellite lines of RINEX 3: three characters, then 16 per value (F14.3 and two flags).
    for (size_t at = 3; at < g[i].size(); at += 16) {
      const std::string a = g[i].substr(at, 14), b = w[i].substr(at, 14);
      if (a == b) continue;
      ASSERT_NEAR(std::stod(a), std::stod(b), tol) << "line " << i << " column " << at + 1;
      ASSERT_EQ(g[i].substr(at + 14, 2), w[i].substr(at + 14, 2)) << "line " << i;
    }
  }
}

class ClkCorrTest : public MergeTest {
 protected:
  /// Runs kavro with args and "-o out"; returns the output text ("" when none was written).
  std::string Out(std::vector<std::string> args, RunResult* res = nullptr) {
    const auto out = work_ / "clkcorr.out";
    fs::remove(out);
    args.insert(args.end(), {"-o", out.string()});
    RunResult r = Run(args);
    if (res) *res = r;
    return fs::exists(out) ? ReadFileText(out) : std::string();
  }

  /// Writes obs as a RINEX file of the work folder.
  std::string Write(rinex::ObsD obs, const std::string& name) {
    const std::string path = (work_ / name).string();
    auto st = obs.Output(path, rinex::OutOptRinexObs());
    EXPECT_TRUE(st) << st.error().What();
    return path;
  }
};

// From epoch k on: time tags later by tag, codes longer by range × c and phases by phase × c / λ
// (range and phase in s). Blank and zero values stay as they are.
void shiftFrom(rinex::ObsD& obs, size_t k, Duration tag, double range, double phase) {
  for (size_t e = k; e < obs.Data.size(); ++e) {
    rinex::ObsData& ep = obs.Data[e];
    ep.TT = ep.TT.Add(tag);
    for (auto& so : ep.Satobss) {
      const auto& codes = obs.HeaderData.ObsTypes.at(so.Satsys());
      auto v = so.Data();
      for (size_t i = 0; i < codes.size() && i < v.size(); ++i) {
        if (std::isnan(v[i]) || v[i] == 0) continue;
        if (codes[i].Type.View() == "C") v[i] += kC * range;
        if (codes[i].Type.View() == "L") {
          v[i] += kC * phase / common::GetWavelen(so.PRN(), codes[i], obs.HeaderData.Gfn);
        }
      }
    }
  }
}

// Adds a 1 ms receiver clock jump from epoch k on: every code by 1 ms of light travel and, when
// the time tags move with it, the tags and every phase too.
void injectJump(rinex::ObsD& obs, size_t k, bool timeTag) {
  shiftFrom(obs, k, timeTag ? kMillisecond : Duration(0), 0.001, timeTag ? 0.001 : 0);
}

TEST_F(ClkCorrTest, InjectedJumpCorrectedAtTheJump) {
  const auto in = DataFile(kMixed);
  KAVRO_REQUIRE_DATA(in);
  auto read = rinex::ReadObsFile(in.string());
  ASSERT_TRUE(read) << read.error().What();
  const std::string original = ReadFileText(in);  // merge writes its data lines back as they are
  const Time jumpAt = read->Data[kJumpAt].TT;
  const std::string event =
      Sprintf("   0, %s,   0.001,  0.001,  0.001", common::DateTimeMsText(jumpAt.Add(kMillisecond), '-'));

  // The tags move with the clock: every method brings back the file as it was, from the jump on.
  rinex::ObsD tagged = *read;
  injectJump(tagged, kJumpAt, true);
  const std::string taggedPath = Write(tagged, "tagged.rnx");
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::vector<std::string> comments;
  };
  const Case cases[] = {
      {"standard",
       {},
       {"  corr opt: standard timetag smoothing (sigma: 2.00)",
        "  detected clock jumps:", ">num, epoch, msec, dr(in sec), dp(in sec)", event}},
      {"pseudorange smoothing",
       {"--smpr"},
       {"  corr opt: force pseudo-range smoothing.",
        "  detected clock jumps:", ">num, epoch, msec, dr(in sec), dp(in sec)", event}},
      {"forced time-tag smoothing", {"--smtt"}, {"  corr opt: force timetag smoothing."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"clkcorr", "--printevents"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back(taggedPath);
    RunResult r;
    const std::string out = Out(args, &r);
    ASSERT_EQ(r.status, 0) << r.err;
    expectSameDataLines(out, original, 0.0011);
    std::vector<std::string> want = {clkcorrComments(out).at(0)};
    want.insert(want.end(), c.comments.begin(), c.comments.end());
    EXPECT_EQ(clkcorrComments(out), want);
  }

  // Only the ranges step: the pseudorange smoothing takes the step out of the codes and into the
  // tags, from the jump's epoch on; the time-tag methods find no offset to follow.
  rinex::ObsD ranged = *read;
  injectJump(ranged, kJumpAt, false);
  const std::string rangedPath = Write(ranged, "ranged.rnx");
  rinex::ObsD moved = *read;
  for (size_t e = kJumpAt; e < moved.Data.size(); ++e) moved.Data[e].TT = moved.Data[e].TT.Add(-kMillisecond);
  const std::string wantMoved = ReadFileText(Write(moved, "moved.rnx"));
  const std::string wantRanged = ReadFileText(rangedPath);

  RunResult r;
  std::string out = Out({"clkcorr", "--printevents", "--smpr", rangedPath}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(DataLines(out), DataLines(wantMoved));
  EXPECT_EQ(clkcorrComments(out).back(),
            Sprintf("   0, %s,   0.001,  0.001,  0.000", common::DateTimeMsText(jumpAt, '-')));
  for (const char* method : {"--smtt", "--sigmas=2"}) {
    SCOPED_TRACE(method);
    out = Out({"clkcorr", "--printevents", method, rangedPath}, &r);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(DataLines(out), DataLines(wantRanged));
  }
}

TEST_F(ClkCorrTest, TimeTagsThatStepAloneBecomeARangeStep) {
  // The shape of a receiver that moves its time tags and keeps its ranges (station 0759): the
  // time-tag methods put the tags back on the second and the millisecond into codes and phases,
  // from the jump's epoch on; the pseudorange smoothing sees no step and changes nothing.
  const auto in = DataFile(kMixed);
  KAVRO_REQUIRE_DATA(in);
  auto read = rinex::ReadObsFile(in.string());
  ASSERT_TRUE(read) << read.error().What();
  const Time jumpAt = read->Data[kJumpAt].TT;
  rinex::ObsD tags = *read;
  shiftFrom(tags, kJumpAt, kMillisecond, 0, 0);
  const std::string tagsPath = Write(tags, "tags.rnx");
  rinex::ObsD stepped = *read;
  shiftFrom(stepped, kJumpAt, Duration(0), -0.001, -0.001);
  const std::string wantStepped = ReadFileText(Write(stepped, "stepped.rnx"));
  const std::string event =
      Sprintf("   0, %s,   0.001,  0.001,  0.001", common::DateTimeMsText(jumpAt.Add(kMillisecond), '-'));

  struct Case {
    const char* name;
    const char* flag;
    std::string want;
    std::string lastComment;
  };
  const Case cases[] = {
      {"standard", "--sigmas=2", wantStepped, event},
      {"forced time-tag smoothing", "--smtt", wantStepped, "  corr opt: force timetag smoothing."},
      {"pseudorange smoothing", "--smpr", ReadFileText(tagsPath), "  corr opt: force pseudo-range smoothing."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r;
    const std::string out = Out({"clkcorr", "--printevents", c.flag, tagsPath}, &r);
    ASSERT_EQ(r.status, 0) << r.err;
    expectSameDataLines(out, c.want, 0.0011);
    EXPECT_EQ(clkcorrComments(out).back(), c.lastComment);
  }
}

TEST_F(ClkCorrTest, FilesWithoutJumpUnchanged) {
  // Beside the added comment lines the output is what merge writes of the file, byte for byte.
  struct Case {
    const char* name;
    fs::path path;
    std::vector<const char*> methods;
  };
  const Case cases[] = {
      {"30 s RINEX 2", DataFile("obs-rinex2/arlm200a.15o"), {"", "--smtt", "--smpr"}},
      // The file the jumps are injected into, as it is.
      {"30 s RINEX 3", DataFile(kMixed), {"", "--smtt", "--smpr"}},
      {"1 Hz", DataFile("obs-rinex3/FAA100PYF_R_20161700100_15M_01S_MO"), {""}},
      // Epochs every 0.2 s are on their sampling grid, not 0.2 s off the second.
      {"5 Hz", FixtureFile("rcvclk/berlin_5hz.obs"), {"", "--smtt", "--smpr"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path.empty() || !fs::exists(c.path)) {
      std::cout << "skipped, real data not found: " << c.path << "\n";
      continue;
    }
    const std::vector<std::string> want = WithoutRunComments(MergeOk({c.path.string()}));
    for (const char* method : c.methods) {
      SCOPED_TRACE(method);
      std::vector<std::string> args = {"clkcorr", "--printevents"};
      if (*method) args.push_back(method);
      args.push_back(c.path.string());
      RunResult r;
      const std::string out = Out(args, &r);
      ASSERT_EQ(r.status, 0) << r.err;
      // merge also adds TIME OF LAST OBS where the input has none; this command keeps the header.
      auto drop = [](std::vector<std::string> lines) {
        std::erase_if(lines, [](const std::string& l) {
          return Label(l) == "TIME OF LAST OBS" ||
                 (Label(l) == "COMMENT" && (l.starts_with("clkcorr by kavro") || l.starts_with("  corr opt: ")));
        });
        return lines;
      };
      EXPECT_EQ(drop(Lines(out)), drop(want));
      EXPECT_EQ(clkcorrComments(out).size(), 2u) << "no event lines without events";
    }
  }
}

TEST_F(ClkCorrTest, CorrectionComments) {
  const auto in = DataFile("obs-rinex2/07590920.05o");  // time tags step by 1 ms five times
  KAVRO_REQUIRE_DATA(in);
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::vector<std::string> want;  // after the version line
    std::string warning;
  };
  const std::vector<std::string> events = {"  detected clock jumps:",
                                           ">num, epoch, msec, dr(in sec), dp(in sec)",
                                           "   0, 2005-04-02 00:09:30.001,   0.001,  0.001,  0.001",
                                           "   1, 2005-04-02 00:21:30.002,   0.002,  0.002,  0.002",
                                           "   2, 2005-04-02 00:33:00.003,   0.003,  0.003,  0.003",
                                           "   3, 2005-04-02 00:45:00.004,   0.004,  0.004,  0.004",
                                           "   4, 2005-04-02 00:57:00.005,   0.005,  0.005,  0.005"};
  auto with = [&](std::string head) {
    std::vector<std::string> v = {std::move(head)};
    v.insert(v.end(), events.begin(), events.end());
    return v;
  };
  const Case cases[] = {
      {"default", {"--printevents"}, with("  corr opt: standard timetag smoothing (sigma: 2.00)"), ""},
      {"negative sigmas, no events asked for",
       {"--sigmas", "-1", "-g", "-5"},
       {"  corr opt: standard timetag smoothing (sigma: 2.00)"},
       "[warning] invalid sigmas=-1.000000 passed. reset to the default of 2.0.\n"
       "[warning] invalid timegap=-5.000000 passed. reset to the default of 300.0.\n"},
      {"zero sigmas, verbose",
       {"--sigmas", "0", "-v"},
       {"  corr opt: standard timetag smoothing (sigma: 0.00)"},
       "[info] opt: smtt - false, smpr - false\n"},
      {"both forced: time tags", {"--smtt", "--smpr", "--printevents"}, {"  corr opt: force timetag smoothing."}, ""},
      {"pseudorange smoothing finds no range step",
       {"--smpr", "--printevents"},
       {"  corr opt: force pseudo-range smoothing."},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"clkcorr"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back(in.string());
    RunResult r;
    const std::string out = Out(args, &r);
    ASSERT_EQ(r.status, 0) << r.err;
    auto got = clkcorrComments(out);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().size(), 60u);
    got.erase(got.begin());
    EXPECT_EQ(got, c.want);
    if (!c.warning.empty()) {
      EXPECT_NE(StripLogPrefixes(r.err).find(c.warning), std::string::npos) << r.err;
    }
  }
}

TEST_F(ClkCorrTest, OutputVersionAndChannels) {
  const auto in = DataFile(kMixed);
  KAVRO_REQUIRE_DATA(in);
  RunResult r;
  std::string out = Out({"clkcorr", "--outver", "4.00", in.string()}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(HeaderLines(out, "RINEX VERSION / TYPE").at(0).substr(0, 9), "     4.00");
  EXPECT_EQ(DataLines(out), DataLines(MergeOk({"--outver", "4.00", in.string()})));

  // Codes converted as merge converts them.
  out = Out({"clkcorr", "--outver", "2.11", in.string()}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(HeaderLines(out, "RINEX VERSION / TYPE").at(0).substr(0, 9), "     2.11");
  EXPECT_EQ(DataLines(out), DataLines(MergeOk({"--outver", "2.11", in.string()})));

  // A --gfn list replaces the header's channels.
  out = Out({"clkcorr", "--gfn", "R01:-3,R02:2", in.string()}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto slots = HeaderLines(out, "GLONASS SLOT / FRQ #");
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].substr(0, 18), "  2 R01 -3 R02  2 ");
}

TEST_F(ClkCorrTest, ArgumentsAndBadInput) {
  const auto a = DataFile("obs-rinex2/arlm200a.15o");
  const auto b = DataFile("obs-rinex2/07590920.05o");
  KAVRO_REQUIRE_DATA(a);
  KAVRO_REQUIRE_DATA(b);
  RunResult r;
  // Only the first file is corrected and written.
  std::string out = Out({"clkcorr", a.string(), b.string()}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(DataLines(out), DataLines(MergeOk({a.string()})));

  r = Run({"clkcorr"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "no input file");

  // A pattern reaches the command as it stands and is read as a file name.
  const std::string pattern = (a.parent_path() / "arlm*.15o").string();
  out = Out({"clkcorr", pattern}, &r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(out, "");
  EXPECT_NE(StripLogPrefixes(r.err).find("[error] failed to read rinex obs file: " + pattern + "\n"), std::string::npos)
      << r.err;

  // Channel numbers that cannot be read: nothing is written.
  out = Out({"clkcorr", "--gfn", "R01:x", a.string()}, &r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(out, "");
  EXPECT_NE(StripLogPrefixes(r.err).find("[error] failed to parse the glonass frequency numbers: R01:x\n"),
            std::string::npos)
      << r.err;

  // An output that cannot be created: the error names it, nothing is left.
  const std::string bad = (work_ / "no-such-dir" / "out.rnx").string();
  r = Run({"clkcorr", a.string(), "-o", bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(work_ / "no-such-dir"));
}

TEST_F(ClkCorrTest, ShortFilesAndLongGaps) {
  // One epoch a millisecond late; then hours later two more, the first on the second.
  const std::vector<Time> times = {Time::Date(2020, 6, 25, 0, 0, 0, 1'000'000), Time::Date(2020, 6, 25, 5, 0, 0, 0),
                                   Time::Date(2020, 6, 25, 5, 0, 30, 0)};
  auto file = [&](size_t n, const std::string& name) {
    std::string text =
        "     3.04           OBSERVATION DATA    G                   RINEX VERSION / TYPE\n"
        "G    2 C1C L1C                                              SYS / # / OBS TYPES\n"
        "  2020     6    25     0     0    0.0010000     GPS         TIME OF FIRST OBS\n"
        "                                                            END OF HEADER\n";
    for (size_t e = 0; e < n; ++e) {
      const Civil c = times[e].ToCivil();
      text += Sprintf("> %04d %02d %02d %02d %02d%11.7f  0  1\n", c.year, c.month, c.day, c.hour, c.min,
                      c.sec + c.nsec / 1e9);
      text += Sprintf("G05%14.3f  %14.3f  \n", 2.1e7 + 100.0 * e, 1.1e8 + 500.0 * e);
    }
    WriteFileText(work_ / name, text);
    return (work_ / name).string();
  };
  RunResult r;
  // A single epoch: its millisecond is a jump to correct.
  std::string out = Out({"clkcorr", "--printevents", file(1, "one.rnx")}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(EpochLines3(out), std::vector<std::string>{"> 2020 06 25 00 00  0.0000000  0  1"});
  EXPECT_EQ(DataLines(out).at(1), "G05  20700207.542   108424580.000");

  // After a gap of five hours the tag is back on the second: the range total starts afresh.
  out = Out({"clkcorr", "--printevents", file(3, "gap.rnx")}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(EpochLines3(out),
            (std::vector<std::string>{"> 2020 06 25 00 00  0.0000000  0  1", "> 2020 06 25 05 00  0.0000000  0  1",
                                      "> 2020 06 25 05 00 30.0000000  0  1"}));
  const auto comments = clkcorrComments(out);
  ASSERT_EQ(comments.size(), 6u);
  EXPECT_EQ(comments[4], "   0, 2020-06-25 00:00:00.001,   0.001,  0.001,  0.001");
  EXPECT_EQ(comments[5], "   1, 2020-06-25 05:00:00.000,   0.000,  0.000,  0.001");

  // A file without a jump: said so, and written as it was.
  out = Out({"clkcorr", file(3, "gap.rnx"), "--smpr"}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(StripLogPrefixes(r.err).find("[info] no receiver clock jump found in '"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kavro::testing
