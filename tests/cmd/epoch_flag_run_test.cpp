// The mark of a power failure (epoch flag 1), run as a user runs the commands: merging, cutting,
// thinning, sorting, converting and correcting keep it on the epoch it marks, whichever way the
// merge goes (written while read, or read whole first); the event records of each input, which
// are not passed on, are counted once per file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "merge_test_util.h"
#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace merge;

std::string fld(std::string_view v) { return std::string(14 - v.size(), ' ') + std::string(v) + "  "; }

std::string header(bool v2) {
  return (v2 ? HeaderLine("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE")
             : HeaderLine("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE")) +
         HeaderLine("STAT", "MARKER NAME") +
         HeaderLine("  4127445.8715  1206915.1282  4695541.0781", "APPROX POSITION XYZ") +
         (v2 ? HeaderLine("     2    C1    L1", "# / TYPES OF OBSERV")
             : HeaderLine("G    2 C1C L1C", "SYS / # / OBS TYPES")) +
         HeaderLine("  2025     1     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
         HeaderLine("", "END OF HEADER");
}

// One epoch at second s of 2025-01-01 00:00 with flag f and the satellites sats ("G02", "G01"):
// pseudorange and phase growing with the time.
std::string epoch(bool v2, int s, int f, const std::vector<std::string>& sats) {
  std::string t;
  if (v2) {
    t = fmt::format(" 25  1  1  0 {:2d} {:2d}.0000000  {}{:3d}", s / 60, s % 60, f, sats.size());
    for (const auto& p : sats) t += p;
    t += "\n";
  } else {
    t = fmt::format("> 2025 01 01 00 {:02d} {:2d}.0000000  {}{:3d}\n", s / 60, s % 60, f, sats.size());
  }
  for (const auto& p : sats) {
    const int n = std::stoi(p.substr(1));
    const std::string c1 = fmt::format("{}.{:03d}", 20000000 + 1000 * n + s, n);
    const std::string l1 = fmt::format("{}.{:03d}", 105000000 + 5000 * n + 5 * s, n);
    t += (v2 ? "" : p) + fld(c1) + fld(l1) + "\n";
  }
  return t;
}

// Epochs every 15 s from 0 to 60 s; 30 s follows a power failure; between 15 and 30 s a header
// record was inserted (an event record).
std::string fileA(bool v2) {
  const std::vector<std::string> sats = {"G02", "G01"};
  return header(v2) + epoch(v2, 0, 0, sats) + epoch(v2, 15, 0, sats) +
         (v2 ? std::string(" 25  1  1  0  0 20.0000000  4  1\n")
             : std::string("> 2025 01 01 00 00 20.0000000  4  1\n")) +
         HeaderLine("STAT2", "MARKER NAME") + epoch(v2, 30, 1, sats) + epoch(v2, 45, 0, sats) + epoch(v2, 60, 0, sats);
}
// Overlapping A: another satellite at 30 s (unmarked) and 60 s (after a power failure of its own),
// then 75 s; two event records, one of them cycle slips.
std::string fileB() {
  return header(false) + epoch(false, 30, 0, {"G03"}) + "> 2025 01 01 00 00 40.0000000  6  1\nG03" + fld("1.000") +
         fld("2.000") + "\n> 2025 01 01 00 00 50.0000000  5  0\n" + epoch(false, 60, 1, {"G03"}) +
         epoch(false, 75, 0, {"G03"});
}

// "time flag" of each epoch line of a written file ("00:30 1").
std::vector<std::string> epochFlags(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& l : DataLines(text)) {
    if (l.starts_with("> ") && l.size() > 31) out.push_back(l.substr(16, 2) + ":" + l.substr(19, 2) + " " + l[31]);
    if (l.starts_with(" 25 ") && l.size() > 28) out.push_back(l.substr(13, 2) + ":" + l.substr(16, 2) + " " + l[28]);
  }
  return out;
}

class EpochFlagRunTest : public MergeTest {};

TEST_F(EpochFlagRunTest, PowerFailureSurvivesEveryCommand) {
  const fs::path a3 = work_ / "a3.rnx", a2 = work_ / "a2.rnx", b3 = work_ / "b3.rnx";
  WriteFileText(a3, fileA(false));
  WriteFileText(a2, fileA(true));
  WriteFileText(b3, fileB());
  const std::string evA3 = a3.string() + ": 1 event record (epoch flag 4) is not passed on\n";
  const std::string evA2 = a2.string() + ": 1 event record (epoch flag 4) is not passed on\n";
  const std::string evB3 = b3.string() + ": 2 event records (epoch flags 5, 6) are not passed on\n";
  const std::vector<std::string> all = {"00: 0 0", "00:15 0", "00:30 1", "00:45 0", "01: 0 0"};
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "-o out" is added
    std::vector<std::string> flags;
    std::string err;       // standard error without log prefixes
    bool bothWays = true;  // a merge: also read whole first
  };
  const Case cases[] = {
      {"RINEX 3", {"merge", a3.string()}, all, "[warning] " + evA3},
      {"RINEX 2", {"merge", a2.string()}, all, "[warning] " + evA2},
      {"RINEX 3 written as 2.11", {"merge", "--outver", "2.11", a3.string()}, all, "[warning] " + evA3},
      {"RINEX 2 written as 3.04", {"merge", "--outver", "3.04", a2.string()}, all, "[warning] " + evA2},
      {"cut at the marked epoch",
       {"merge", "-s", "2025/01/01 00:00:30", a3.string()},
       {"00:30 1", "00:45 0", "01: 0 0"},
       "[warning] " + evA3},
      {"thinned to 30 s",
       {"merge", "--interval", "30", a2.string()},
       {"00: 0 0", "00:30 1", "01: 0 0"},
       "[warning] " + evA2},
      {"satellites sorted", {"merge", "--sort", a3.string()}, all, "[warning] " + evA3},
      {"merged with an overlapping file",
       {"merge", b3.string(), a3.string()},
       {"00: 0 0", "00:15 0", "00:30 1", "00:45 0", "01: 0 1", "01:15 0"},
       "[warning] " + evB3 + "[warning] " + evA3},
      {"clock jumps corrected",
       {"clkcorr", a3.string()},
       all,
       "[info] no receiver clock jump found in '" + a3.string() + "'\n[warning] " + evA3,
       false},
  };
  for (const auto& c : cases) {
    for (const bool whole : {false, true}) {
      if (whole && !c.bothWays) continue;
      SCOPED_TRACE(std::string(c.name) + (whole ? ", read whole first" : ""));
      const fs::path out = work_ / "out.rnx";
      fs::remove(out);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"-o", out.string()});
      const RunResult r =
          RunKavro(args, {{"HOME", home_.Path().string()}, {"KAVRO_MERGE_IN_MEMORY", whole ? "1" : ""}});
      EXPECT_EQ(r.status, 0);
      // Files read in parallel say their counts in no fixed order.
      std::vector<std::string> err = Lines(StripLogPrefixes(r.err)), want = Lines(c.err);
      std::sort(err.begin(), err.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(err, want);
      EXPECT_EQ(epochFlags(fs::exists(out) ? ReadFileText(out) : std::string()), c.flags);
    }
  }
}

// text with the quoted key replaced by the quoted path.
std::string named(std::string text, std::string_view key, const fs::path& p) {
  if (const size_t at = text.find(key); at != std::string::npos) text.replace(at, key.size(), "'" + p.string() + "'");
  return text;
}

// One file of epochs (second, flag, satellites) in either version.
struct Marked {
  int s, f;
  std::vector<std::string> sats;
};
std::string markedFile(bool v2, const std::vector<Marked>& eps) {
  std::string t = header(v2);
  for (const auto& e : eps) t += epoch(v2, e.s, e.f, e.sats);
  return t;
}

// An epoch after a power failure that the output leaves out inside the time window (thinned, or
// emptied by a selection) hands its mark to the next epoch written; one outside the window hands
// on nothing; a mark no written epoch follows is said once. The same whichever version is read
// and written, and whichever way the merge goes.
TEST_F(EpochFlagRunTest, PowerFailureOfALeftOutEpoch) {
  const std::vector<std::string> gps = {"G01", "G02"};
  // Every 30 s from 0 to 120 s; the epoch at 30 s follows a power failure.
  const std::vector<Marked> at30 = {{0, 0, gps}, {30, 1, gps}, {60, 0, gps}, {90, 0, gps}, {120, 0, gps}};
  struct Case {
    const char* name;
    std::vector<Marked> eps;
    std::vector<std::string> args;  // the input and "-o out" are added
    std::vector<std::string> flags;
    std::string err;  // standard error without log prefixes; 'OUT' and 'IN' stand for the paths
    // Both versions read, each written as read and as the other, both ways of merging; else
    // RINEX 3 written while read and RINEX 2 read whole first.
    bool everyWay = false;
  };
  const Case cases[] = {
      {"thinned to 60 s", at30, {"merge", "--interval", "60"}, {"00: 0 0", "01: 0 1", "02: 0 0"}, "", true},
      {"loss-of-lock flags not carried: the mark still is",
       at30,
       {"merge", "--interval", "60", "--ignore-skipped-lli"},
       {"00: 0 0", "01: 0 1", "02: 0 0"},
       ""},
      {"two marks thinned into one",
       {{0, 0, gps}, {30, 1, gps}, {60, 0, gps}, {90, 1, gps}, {120, 0, gps}},
       {"merge", "--interval", "120"},
       {"00: 0 0", "02: 0 1"},
       ""},
      {"marked before the window",
       at30,
       {"merge", "--interval", "60", "-s", "2025/01/01 00:00:45"},
       {"01: 0 0", "02: 0 0"},
       ""},
      {"marked inside the window, thinned",
       at30,
       {"merge", "--interval", "60", "-s", "2025/01/01 00:00:15"},
       {"01: 0 1", "02: 0 0"},
       ""},
      {"the marked epoch's satellite left out",
       {{0, 0, gps}, {30, 1, {"G03"}}, {60, 0, gps}},
       {"merge", "--exclPRN", "G03"},
       {"00: 0 0", "01: 0 1"},
       ""},
      {"the last epoch thinned away",
       {{0, 0, gps}, {30, 0, gps}, {60, 0, gps}, {90, 1, gps}},
       {"merge", "--interval", "60"},
       {"00: 0 0", "01: 0 0"},
       "[warning] the power failure (epoch flag 1) marked at 2025-01-01 00:01:30 GPS is not written: the output "
       "holds no epoch after it: file='OUT'\n",
       true},
      {"marks after the last epoch written, inside the window",
       {{0, 0, gps}, {30, 1, gps}, {60, 0, gps}, {90, 1, gps}, {120, 1, gps}},
       {"merge", "--interval", "180", "-e", "2025/01/01 00:01:45"},
       {"00: 0 0"},
       "[warning] the power failures (epoch flag 1) marked at 2 epochs from 2025-01-01 00:00:30 GPS on are not "
       "written: the output holds no epoch after them: file='OUT'\n",
       true},
      {"clock jumps corrected",
       at30,
       {"clkcorr", "--interval", "60"},
       {"00: 0 0", "01: 0 1", "02: 0 0"},
       "[info] no receiver clock jump found in 'IN'\n",
       true},
  };
  for (const auto& c : cases) {
    for (const bool v2 : {false, true}) {
      const fs::path in = work_ / (v2 ? "marked2.rnx" : "marked3.rnx");
      WriteFileText(in, markedFile(v2, c.eps));
      for (const bool converted : {false, true}) {
        for (const bool whole : {false, true}) {
          if (whole && c.args[0] != std::string("merge")) continue;
          if (!c.everyWay && (converted || whole != v2)) continue;
          const char* outver = v2 ? "3.04" : "2.11";
          SCOPED_TRACE(std::string(c.name) + (v2 ? ", RINEX 2" : ", RINEX 3") +
                       (converted ? std::string(" written as ") + outver : std::string()) +
                       (whole ? ", read whole first" : ""));
          const fs::path out = work_ / "out.rnx";
          fs::remove(out);
          std::vector<std::string> args = c.args;
          if (converted) args.insert(args.end(), {"--outver", outver});
          args.insert(args.end(), {in.string(), "-o", out.string()});
          const RunResult r =
              RunKavro(args, {{"HOME", home_.Path().string()}, {"KAVRO_MERGE_IN_MEMORY", whole ? "1" : ""}});
          EXPECT_EQ(r.status, 0);
          EXPECT_EQ(StripLogPrefixes(r.err), named(named(c.err, "'OUT'", out), "'IN'", in));
          EXPECT_EQ(epochFlags(fs::exists(out) ? ReadFileText(out) : std::string()), c.flags);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kavro::testing
