// The merge command writes its files while reading them, and through the ordinary
// read-all-then-write path where that cannot be done (KAVRO_MERGE_IN_MEMORY=1 takes it always).
// Both must give the same bytes, the same messages and the same exit status, including where the
// first path hands over to the second (epochs out of order, another version, no epochs).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "merge_test_util.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace merge;

class MergeStreamTest : public MergeTest {
 protected:
  RunResult RunInMemory(const std::vector<std::string>& args) {
    return RunKavro(args, {{"HOME", home_.Path().string()}, {"KAVRO_MERGE_IN_MEMORY", "1"}});
  }
  // The in-memory run beside the ordinary one, at the same time: most of a run under the
  // sanitizers is starting the process.
  std::pair<RunResult, RunResult> RunBoth(const std::vector<std::string>& memoryArgs,
                                          const std::vector<std::string>& args) {
    auto memory = std::async(std::launch::async, [&] { return RunInMemory(memoryArgs); });
    RunResult other = Run(args);
    return {memory.get(), std::move(other)};
  }
  RunResult ExpectSameOnEveryPath(const std::vector<std::string>& args, const fs::path& dir);
};

// Messages without the times they were written at: errors carry a time stamp of their own
// inside the text, and two runs need not fall into the same second.
std::string said(const RunResult& r) {
  static const std::regex stamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  return std::regex_replace(StripLogPrefixes(r.err), stamp, "");
}

// The message lines in sorted order: files read in parallel say theirs in no fixed order.
std::vector<std::string> saidLines(const RunResult& r) {
  std::vector<std::string> l = Lines(said(r));
  std::sort(l.begin(), l.end());
  return l;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// Runs args three ways at once, to standard output in memory, to standard output through a
// spool, and to a fresh folder dir's merged.rnx, and expects the same bytes, messages and status
// of all three, and nothing else left in dir. Gives the run in memory.
RunResult MergeStreamTest::ExpectSameOnEveryPath(const std::vector<std::string>& args, const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path out = dir / "merged.rnx";
  std::vector<std::string> toFile = args;
  toFile.insert(toFile.end(), {"-o", out.string()});
  auto spooledRun = std::async(std::launch::async, [&] { return Run(args); });
  const auto [ordinary, streamed] = RunBoth(args, toFile);
  const RunResult spooled = spooledRun.get();
  EXPECT_EQ(spooled.status, ordinary.status) << StripLogPrefixes(spooled.err);
  EXPECT_EQ(said(spooled), said(ordinary));
  EXPECT_EQ(WithoutRunComments(spooled.out), WithoutRunComments(ordinary.out));

  EXPECT_EQ(streamed.status, ordinary.status) << StripLogPrefixes(streamed.err);
  EXPECT_EQ(replaceAll(said(streamed), out.string(), "/dev/stdout"), said(ordinary));
  const std::string text = fs::exists(out) ? ReadFileText(out) : std::string();
  EXPECT_EQ(WithoutRunComments(text), WithoutRunComments(ordinary.out));
  // No temporary file of a handed-over or failed run.
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir)) entries += e.path() != out;
  EXPECT_EQ(entries, 0u);
  return ordinary;
}

TEST_F(MergeStreamTest, WritingWhileReadingGivesTheOrdinaryOutput) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"Compact RINEX 3", "crinex3/ACOR00ESP_R_20213550000_01D_30S_MO.crx", {}},
      {"Compact RINEX 3, bzip2, sorted", "crinex3/P43300USA_R_20190012056_17M_15S_MO.crx.bz2", {"--sort"}},
      {"Compact RINEX 3, gzip", "crinex3/YEBE00ESP_R_20230891800_01H_30S_MO.crx.gz", {}},
      {"RINEX 3, 1 s", "obs-rinex3/FAA100PYF_R_20161700100_15M_01S_MO", {}},
      {"Compact RINEX 1", "crinex1/KOSG0010.95D", {}},
      {"Compact RINEX 1, .Z, GLONASS excluded", "crinex1/aber0440.16d.Z", {"--exclSat", "R"}},
      {"RINEX 2, time window", "obs-rinex2/delf0010.21o", {"-s", "2021/01/01 00:10:00", "-e", "2021/01/01 00:20:00"}},
      {"RINEX 2, satellites", "obs-rinex2/07590920.05o", {"--exclPRN", "G05,G07"}},
      {"RINEX 2, a requested time scale the version lacks", "obs-rinex2/delf0010.21o", {"--outsystime", "C"}},
      {"RINEX 3, GPS only, GLONASS time", "obs-rinex3/flrs0010.12o", {"--inclSat", "G", "--outsystime", "R"}},
      // The header loses a system the first header text had: it is written anew.
      {"RINEX 3, one satellite", "obs-rinex3/flrs0010.12o", {"--inclPRN", "R02"}},
      // Observation counts per satellite make the header longer than the first text.
      {"RINEX 3, new header records", "compressed/sample.rnx.Z", {"--h.add-new-record"}},
      {"RINEX 3, same output version", "obs-rinex3/flrs0010.12o", {"--outver", "3.02"}},
      {"RINEX 3 to 3.04", "obs-rinex3/flrs0010.12o", {"--outver", "3.04"}},
      {"RINEX 3 to 2.11", "compressed/sample.crx.gz", {"--outver", "2.11"}},
      {"RINEX 4 Compact", "obs-rinex4/KMS300DNK_R_20221591000_01H_30S_MO.crx", {}},
      {"epochs out of order", "edge-cases/reversed_epochs.25o", {}},
      {"repeated epochs", "edge-cases/duplicate_epochs.25o", {}},
      {"event records", "edge-cases/event_epoch.25o", {}},
      {"bad times", "edge-cases/junk_time_obs3.10o", {}},
      {"epoch cut off", "edge-cases/truncated_mid_epoch.25o", {}},
      {"Compact RINEX cut off", "edge-cases/truncateA_U_20190320000_15M_30S_MO.crx", {}},
      {"Compact RINEX cut off, B", "edge-cases/truncateB_U_20190320000_15M_30S_MO.crx", {}},
      {"no epochs", "edge-cases/emptyFile_U_20190320000_15M_30S_MO.crx", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto in = DataFile(c.file);
    KAVRO_REQUIRE_DATA(in);
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(in.string());
    const RunResult ordinary = ExpectSameOnEveryPath(args, work_.Path() / "out");
    if (ordinary.status == 0) {
      EXPECT_FALSE(DataLines(ordinary.out).empty());
    }
  }
}

// Damaged variants of a small file: both paths run the same checks, so each gives the same
// bytes, the same messages and the same exit status (a blank version once passed the
// writing-while-reading path and was written).
TEST_F(MergeStreamTest, DamagedInputsGiveTheSameResultOnBothPaths) {
  const std::string base = ReadFileText(FixtureFile("rinex/obs_mixed_304.rnx"));
  const size_t eoh = base.find("END OF HEADER\n") + 14;
  const std::string head = base.substr(0, eoh), body = base.substr(eoh);
  const size_t second = body.find("> 2024 01 02 03 04 35");
  const std::string ep1 = body.substr(0, second), ep2 = body.substr(second);
  auto replaced = [&](const std::string& from, const std::string& to) { return replaceAll(base, from, to); };
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"misspelt version label", replaced("RINEX VERSION / TYPE", "RINEX VERSION / TYPX")},
      {"no end of header", replaced("END OF HEADER", "END OF HEADEX")},
      {"no epochs", head},
      {"repeated epoch", head + ep1 + ep1 + ep2},
      {"event record claiming 999 lines", head + ep1 + ">                              4999\nA COMMENT\n" + ep2},
      {"values NaN and 1e300", head +
                                   "> 2024 01 02 03 04  5.5000000  0  2\nG12           nan 7 1.0000000e300 7\n"
                                   "R05           inf 6\n" +
                                   ep2},
      {"header numbers that do not fit",
       replaced("    30.000    ", "1e300         ").replace(base.find("  4027893.7100"), 14, "           nan")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = work_ / "damaged.rnx";
    WriteFileText(in, c.text);
    ExpectSameOnEveryPath({"merge", in.string()}, work_ / "out");
  }
}

// Epochs out of order after a damaged record: the file is read again the ordinary way, and the
// warning about the damage is given once, as the ordinary path alone gives it.
TEST_F(MergeStreamTest, HandOverAfterWarningsSaysThemOnce) {
  const auto src = DataFile("obs-rinex3/flrs0010.12o");
  KAVRO_REQUIRE_DATA(src);
  const std::vector<std::string> lines = Lines(ReadFileText(src));
  std::string head;
  std::vector<std::string> epochs;
  bool body = false;
  for (const auto& l : lines) {
    if (!body) {
      head += l + "\n";
      body = Label(l).starts_with("END OF HEADER");
      continue;
    }
    if (l.starts_with(">")) epochs.emplace_back();
    if (!epochs.empty()) epochs.back() += l + "\n";
  }
  ASSERT_GT(epochs.size(), 10u);
  // A satellite line no reader accepts in the second epoch, and the fourth epoch moved to the
  // end.
  const size_t nl = epochs[1].find('\n');
  epochs[1].insert(nl + 1, "X?? this is no satellite line\n");
  std::string text = head;
  for (size_t i = 0; i < epochs.size(); ++i) {
    if (i != 3) text += epochs[i];
  }
  text += epochs[3];
  const fs::path in = work_.Path() / "damaged_unordered.12o";
  {
    std::ofstream o(in, std::ios::binary);
    o << text;
  }
  const RunResult ordinary = RunInMemory({"merge", in.string()});
  const fs::path out = work_.Path() / "merged.rnx";
  const RunResult streamed = Run({"merge", in.string(), "-o", out.string()});
  ASSERT_EQ(ordinary.status, 0) << ordinary.err;
  ASSERT_EQ(streamed.status, 0) << streamed.err;
  const std::string messages = said(streamed);
  EXPECT_EQ(messages, said(ordinary));
  const std::string warning = "skipped invalid data at '2021-01-01 00:00:30'";
  EXPECT_NE(messages.find(warning), std::string::npos) << messages;
  EXPECT_EQ(messages.find(warning), messages.rfind(warning)) << messages;
  EXPECT_EQ(WithoutRunComments(ReadFileText(out)), WithoutRunComments(ordinary.out));
  EXPECT_EQ(CountEpochs3(ordinary.out), epochs.size());
}

// Real files of every kind the shared data hold (RINEX 2, 3 and 4, Compact RINEX 1 and 3, each
// compression, damaged files) through both paths, each option set on at least two kinds, and
// merges of two files: overlapping copies of one day, following files, files of two versions,
// and files whose epochs are not in order. A few small files only: each run is a process, and
// what the many days of the shared data would add is more of the same.
TEST_F(MergeStreamTest, BothPathsAgreeOnRealFiles) {
  const std::vector<std::string> none;
  const std::vector<std::string> interval = {"--interval", "60"};
  const std::vector<std::string> codes = {"-t", "C1C,L1C,C2W,L2W,C1,L1,P2,L2", "--exclSat", "R"};
  const std::vector<std::string> newRecords = {"--inclSat", "G,E", "--h.add-new-record", "--sort"};
  const std::vector<std::string> lli = {"--interval", "120", "--seconds-keep-lli", "90", "--outsystime", "R"};
  const std::vector<std::string> outver = {"--outver", "3.04"};
  struct Case {
    std::vector<const char*> files;
    const std::vector<std::string>& args;
  };
  const Case cases[] = {
      {{"obs-rinex2/wsra0010.21o"}, interval},
      {{"obs-rinex2/mixed211.05o"}, outver},
      {{"obs-rinex3/DUTH0630.22O"}, newRecords},
      {{"obs-rinex4/KMS300DNK_R_20221591000_01H_30S_MO.crx"}, lli},
      {{"crinex1/aber0440.16d.Z"}, codes},
      {{"compressed/ABMF00GLP_R_20181330000_01D_30S_MO.zip"}, outver},
      {{"edge-cases/reversed_epochs.25o"}, interval},
      {{"obs-rinex2/wsra0010.21o", "crinex1/wsra0010.21d"}, none},
      {{"obs-rinex3/VLNS0010.22O", "compressed/sample.rnx", "obs-rinex2/mixed211.05o"}, interval},
      {{"edge-cases/duplicate_epochs.25o", "edge-cases/reversed_epochs.25o"}, codes},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string name;
    for (const char* f : c.files) {
      const auto in = DataFile(f);
      KAVRO_REQUIRE_DATA(in);
      args.push_back(in.string());
      name += (name.empty() ? "" : " + ") + std::string(f);
    }
    SCOPED_TRACE(name);
    const auto [memory, streamed] = RunBoth(args, args);
    EXPECT_EQ(streamed.status, memory.status) << StripLogPrefixes(streamed.err);
    EXPECT_EQ(WithoutRunComments(streamed.out), WithoutRunComments(memory.out));
    if (c.files.size() == 1) {
      EXPECT_EQ(said(streamed), said(memory));
    } else {
      EXPECT_EQ(saidLines(streamed), saidLines(memory));
    }
  }
}

// The elevation mask (with the header's position, or one estimated from the epochs) and phase
// shifts are applied epoch by epoch while writing: the same bytes and messages as the ordinary
// path gives.
TEST_F(MergeStreamTest, ElevationMaskAndPhaseShiftsAgreeOnBothPaths) {
  const auto obs = DataFile("obs-rinex2/arlm200a.15o"), nav = DataFile("nav-rinex2/arlm200a.15n");
  const auto flrs = DataFile("obs-rinex3/flrs0010.12o"), vlns = DataFile("obs-rinex3/VLNS0010.22O");
  const auto reversed = DataFile("edge-cases/reversed_epochs.25o");
  for (const auto& f : {obs, nav, flrs, vlns, reversed}) KAVRO_REQUIRE_DATA(f);
  // The header position zeroed: the mask needs one estimated from the epochs.
  std::string text = ReadFileText(obs);
  const size_t at = text.find("APPROX POSITION XYZ");
  ASSERT_NE(at, std::string::npos);
  text.replace(at - 60, 60, Sprintf("%14.4f%14.4f%14.4f%18s", 0.0, 0.0, 0.0, ""));
  const fs::path noPos = work_.Path() / "nopos.15o";
  WriteFileText(noPos, text);
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"mask, header position", {obs.string(), nav.string(), "--elmaskf", "10"}},
      {"mask, estimated position, converted", {noPos.string(), nav.string(), "--elmaskf", "15", "--outver", "3.04"}},
      {"phase shifts", {flrs.string(), "--phaseshift", "G: L1C 0.25, L2W -0.25; R02: L1C 0.5"}},
      {"phase shifts, following files, thinned",
       {vlns.string(), flrs.string(), "--phaseshift", "G: L1C 0.25", "--interval", "60"}},
      {"phase shifts, a file out of order", {flrs.string(), reversed.string(), "--phaseshift", "E: L1C 0.5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto [memory, streamed] = RunBoth(args, args);
    ASSERT_EQ(memory.status, 0) << StripLogPrefixes(memory.err);
    EXPECT_EQ(streamed.status, 0) << StripLogPrefixes(streamed.err);
    EXPECT_EQ(WithoutRunComments(streamed.out), WithoutRunComments(memory.out));
    EXPECT_EQ(saidLines(streamed), saidLines(memory));
  }
}

// Files whose epochs are not in time order are each read whole and join the others in order:
// one debug line per file, and the output of the ordinary path.
TEST_F(MergeStreamTest, FilesOutOfOrderAreReadWholeEachOnce) {
  const auto flrs = DataFile("obs-rinex3/flrs0010.12o");
  const auto repeated = DataFile("edge-cases/duplicate_epochs.25o"),
             reversed = DataFile("edge-cases/reversed_epochs.25o");
  for (const auto& f : {flrs, repeated, reversed}) KAVRO_REQUIRE_DATA(f);
  const std::vector<std::string> args = {"merge", repeated.string(), flrs.string(), reversed.string()};
  std::vector<std::string> debug = args;
  debug.push_back("--debug");
  const auto [memory, streamed] = RunBoth(args, debug);
  ASSERT_EQ(memory.status, 0) << StripLogPrefixes(memory.err);
  EXPECT_EQ(streamed.status, 0);
  EXPECT_EQ(WithoutRunComments(streamed.out), WithoutRunComments(memory.out));
  std::vector<std::string> inMemory;
  for (const auto& l : Lines(said(streamed))) {
    if (l.find("merged in memory: ") != std::string::npos) inMemory.push_back(l.substr(l.find("merged in memory: ")));
  }
  std::sort(inMemory.begin(), inMemory.end());
  std::vector<std::string> want = {"merged in memory: " + repeated.string() + ": epochs out of time order",
                                   "merged in memory: " + reversed.string() + ": epochs out of time order"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(inMemory, want);
}

}  // namespace
}  // namespace kavro::testing
