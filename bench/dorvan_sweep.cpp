// The whole dorvan sweep: generated RTCM 3 logs over every dimension of the week, each converted
// by a given kavro binary and judged against the generator's truth (see
// tests/rtcm3/stream_sweep.h). Prints one line per failing case and a tally; exits 1 on any
// failure. With --base, each case runs with an earlier build too, and the cases right with it and
// wrong with the build judged are listed in a section of their own; then the exit status is 3.
// bench/dorvan_sweep.sh runs it.
//
// Usage: dorvan_sweep --kavro BIN [--base BIN] [--sweep LIST] [--all] [--random N] [--seed S]
//                     [--case NAME]... [--cases FILE] [--group TEXT] [--slice] [--jobs N]
//                     [--work DIR] [--match TEXT] [--limit N] [--every K] [--detail N] [--truth]
//                     [--per-session] [--keep] [--list] [--quiet] [--timeout S] [--failures FILE]
//                     [--regressions FILE]
//
// The cases: --sweep takes a comma-separated list of full (the 19,008 cases of the first sweep,
// the default), slice (its ctest slice; --slice alone is the same), edge (the later dimensions'
// loops, sweep_cases.h EdgeSweep), edge-slice (their ctest slice) and random (--random N cases
// drawn from seed --seed, 1 by default; --random alone runs only those); --all is
// full,edge,random with 3,000 random cases unless --random says otherwise. --case NAME runs the
// case of that name (as printed: every case is re-run by its name alone), --cases FILE each name
// of a file, a line each. --group keeps the cases of one loop (full, slice, issue, stale, ...).
// --list prints the names of the cases chosen and runs nothing.
//
// --detail N prints up to N wrong epochs and records of each failing case; --truth keeps every
// case's folder with a truth.txt beside the inputs (the true epochs, GPS time, and records);
// --per-session runs each session of each case chosen alone, in one file; --keep keeps every
// case's folder (inputs, outputs, standard error) under --work. --timeout stops a run after S
// seconds (600 by default), judged as a run that wrote nothing. --failures and --regressions
// write the names of the cases failing with the build judged, and of those right with --base and
// wrong with it, a line each (for --cases).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rtcm3/stream_sweep.h"
#include "rtcm3/sweep_cases.h"
#include "rtcm3/sweep_verdict.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kavro::testing::sweep;

struct Options {
  std::string kavro, base;
  bool keep = false, list = false, quiet = false, truth = false, perSession = false;
  std::vector<std::string> sweeps;
  size_t randomN = 0;
  uint64_t seed = 1;
  std::vector<std::string> names;
  std::string casesFile, group;
  unsigned jobs = 4;
  fs::path work;
  std::string match;
  size_t limit = 0, every = 1, detail = 0;
  int timeout = 600;
  std::string failuresFile, regressionsFile;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Runs kavro with args in dir: standard output dropped, standard error into dir/errName. The
// environment is that of a cron job: PATH, TZ=UTC, HOME the case's folder. A run past timeout
// seconds is killed: status -1.
int runKavro(const std::string& bin, const std::vector<std::string>& args, const fs::path& dir,
             const std::string& errName, int timeout) {
  std::vector<std::string> argStore = {bin};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* path = std::getenv("PATH");
  std::vector<std::string> envStore = {std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "TZ=UTC",
                                       "HOME=" + dir.string()};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) envStore.push_back(std::string(name) + "=" + v);
  }
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const std::string err = (dir / errName).string();
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  const int rc = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -2;
  int st = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
  auto pause = std::chrono::microseconds(200);
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return -1;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--kavro") {
      o.kavro = value();
    } else if (a == "--base") {
      o.base = value();
    } else if (a == "--slice") {
      o.sweeps.push_back("slice");
    } else if (a == "--sweep") {
      std::stringstream list(value());
      for (std::string x; std::getline(list, x, ',');) o.sweeps.push_back(x);
    } else if (a == "--all") {
      o.sweeps.insert(o.sweeps.end(), {"full", "edge", "random"});
    } else if (a == "--random") {
      o.randomN = static_cast<size_t>(std::atol(value().c_str()));
    } else if (a == "--seed") {
      o.seed = std::strtoull(value().c_str(), nullptr, 10);
    } else if (a == "--case") {
      o.names.push_back(value());
    } else if (a == "--cases") {
      o.casesFile = value();
    } else if (a == "--group") {
      o.group = value();
    } else if (a == "--jobs") {
      o.jobs = static_cast<unsigned>(std::max(1, std::atoi(value().c_str())));
    } else if (a == "--work") {
      o.work = value();
    } else if (a == "--match") {
      o.match = value();
    } else if (a == "--limit") {
      o.limit = static_cast<size_t>(std::atol(value().c_str()));
    } else if (a == "--every") {
      o.every = static_cast<size_t>(std::max(1L, std::atol(value().c_str())));
    } else if (a == "--detail") {
      o.detail = static_cast<size_t>(std::atol(value().c_str()));
    } else if (a == "--timeout") {
      o.timeout = std::max(1, std::atoi(value().c_str()));
    } else if (a == "--failures") {
      o.failuresFile = value();
    } else if (a == "--regressions") {
      o.regressionsFile = value();
    } else if (a == "--per-session") {
      o.perSession = true;
    } else if (a == "--truth") {
      o.truth = o.keep = true;
    } else if (a == "--keep") {
      o.keep = true;
    } else if (a == "--list") {
      o.list = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else {
      std::fprintf(stderr, "dorvan_sweep: unknown argument '%s'\n", a.c_str());
      return false;
    }
  }
  return true;
}

// Each dimension's value in a case, for the tally of failures by value.
std::vector<std::string> valuesOf(const Case& c) {
  static const char* const sys[] = {"G", "R", "E", "J", "C", "GRECJ", "GR", "RE", "RC", "RJ"};
  static const char* const layout[] = {"one-file", "nav,obs", "obs,nav", "split"};
  static const char* const second[] = {"none", "gap2d", "gap5d", "gap7d", "gap9d", "next-week", "gap other"};
  static const char* const apr[] = {"none", "instant", "day", "day-2", "day+2", "day-21", "day+21", "day-90", "day+90"};
  static const char* const dates[] = {"no", "yes", "first", "later"};
  static const char* const stray[] = {"none",      "1013+7d",    "1013-mjd65535", "far-week",  "1087-all-bits",
                                      "1020-tb96", "1020-tb127", "lone-1020",     "lone-epoch"};
  auto span = [](int64_t s) {
    return s % kDay == 0   ? std::to_string(s / kDay) + "d"
           : s % 3600 == 0 ? std::to_string(s / 3600) + "h"
                           : std::to_string(s / 60) + "m";
  };
  const std::string name = c.Name();  // "2024-03-16 Sat 06:00 +26h ..."
  std::vector<std::string> v = {
      "week " + name.substr(0, 4),
      "start " + name.substr(11, 9),
      "length " + span(c.length),
      "eph every " + std::to_string(c.ephInterval / 60) + "m",
      "re-sent " + (c.resend ? std::to_string(c.resend / 60) + "m" : std::string("once")),
      std::string("systems ") + sys[static_cast<int>(c.systems)],
      std::string("MSM7 ") + (c.RateMs() ? "yes" : "no"),
      std::string("1013 ") + dates[static_cast<int>(c.with1013)],
      std::string("layout ") + layout[static_cast<int>(c.layout)],
      std::string("second ") + second[static_cast<int>(c.second)],
      std::string("aprdate ") + apr[static_cast<int>(c.aprdate)],
      std::string("stray ") + stray[static_cast<int>(c.stray)],
      std::string("week field ") + (c.weekField == WeekField::Clock    ? "clock"
                                    : c.weekField == WeekField::Resent ? "resent"
                                                                       : "sent"),
      std::string("stale only ") + (c.staleOnly ? "yes" : "no"),
      "stale " + (c.stale ? span(c.stale) : std::string("none")),
      "sunday late " + (c.sundayLate ? span(c.sundayLate) : std::string("none")),
  };
  if (c.HasR()) v.push_back(std::string("R day ") + (c.gloDayGiven ? "given" : "not given"));
  if (c.RateMs()) {
    v.push_back("MSM7 every " + (c.msm7Ms ? std::to_string(c.msm7Ms) + "ms" : std::to_string(c.msm7Rate) + "s"));
  }
  if (c.HasR() && c.RateMs()) {
    static const char* const day[] = {"given", "7", "7, alone"};
    v.push_back(std::string("R epoch day ") + day[static_cast<int>(c.gloEpochDay)]);
  }
  if (c.with1013 != With1013::None) {
    v.push_back("1013 every " + (c.every1013 ? span(c.every1013) : std::string("start")));
  }
  return v;
}

// The cases chosen, each with its loop; false on a name that is not a case's.
bool chooseCases(Options& o, std::vector<Listed>& out) {
  std::vector<std::string> names = o.names;
  if (!o.casesFile.empty()) {
    std::ifstream in(o.casesFile);
    if (!in) {
      std::fprintf(stderr, "dorvan_sweep: cannot read '%s'\n", o.casesFile.c_str());
      return false;
    }
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      if (!l.empty() && l[0] != '#') names.push_back(l);
    }
  }
  std::vector<Listed> all;
  if (!names.empty()) {
    for (const auto& n : names) {
      Case c;
      if (!Case::FromName(n, &c)) {
        std::fprintf(stderr, "dorvan_sweep: not the name of a case: '%s'\n", n.c_str());
        return false;
      }
      all.push_back({c, "named"});
    }
  } else {
    if (o.sweeps.empty()) o.sweeps.push_back(o.randomN ? "random" : "full");
    for (const auto& sw : o.sweeps) {
      if (sw == "full") {
        for (const auto& c : FullSweep()) all.push_back({c, "full"});
      } else if (sw == "slice") {
        for (const auto& c : Slice()) all.push_back({c, "slice"});
      } else if (sw == "edge") {
        for (const auto& l : EdgeSweep()) all.push_back(l);
      } else if (sw == "edge-slice") {
        for (const auto& c : EdgeSlice()) all.push_back({c, "edge-slice"});
      } else if (sw == "random") {
        for (const auto& c : RandomSweep(o.randomN ? o.randomN : 3000, o.seed)) all.push_back({c, "random"});
      } else {
        std::fprintf(stderr, "dorvan_sweep: unknown sweep '%s' (full, slice, edge, edge-slice, random)\n", sw.c_str());
        return false;
      }
    }
  }
  for (size_t i = 0; i < all.size(); i += o.every) {
    if (!o.match.empty() && all[i].c.Name().find(o.match) == std::string::npos) continue;
    if (!o.group.empty() && all[i].group != o.group) continue;
    out.push_back(all[i]);
    if (o.limit && out.size() >= o.limit) break;
  }
  if (o.perSession) {
    // Each session of each case alone, in one file: what a peer that dates a log from a single
    // date given can be set beside.
    std::vector<Listed> apart;
    for (const auto& [c, group] : out) {
      Case first = c;
      first.layout = Layout::OneFile;
      first.second = Second::None;
      first.gap = 0;
      first.with1013 = c.Sends1013(0) ? With1013::Each : With1013::None;
      if (first.with1013 == With1013::None) first.every1013 = 3600;
      apart.push_back({first, group});
      if (c.stray != Stray::None) {  // the session without its stray, which may lead a peer astray
        Case plain = first;
        plain.stray = Stray::None;
        apart.push_back({plain, group});
      }
      if (c.SecondStart() >= 0) {
        Case next = first;
        next.start = c.SecondStart();
        next.stray = Stray::None;
        next.with1013 = c.Sends1013(1) ? With1013::Each : With1013::None;
        next.every1013 = next.with1013 == With1013::None ? 3600 : c.every1013;
        apart.push_back({next, group});
      }
    }
    out = apart;
  }
  return true;
}

// The tally of one build over the cases run.
struct Tally {
  size_t failed = 0, epochsWrong = 0, recordsWrong = 0;
  std::map<std::string, size_t> byFault;
  std::map<std::string, std::pair<size_t, size_t>> byValue;  // failed, run
  std::map<std::string, size_t> byGroup, byShape;            // failed
  void note(const Listed& l, const Verdict& v) {
    for (const auto& val : valuesOf(l.c)) {
      ++byValue[val].second;
      if (!v.ok) ++byValue[val].first;
    }
    if (v.ok) return;
    ++failed;
    epochsWrong += v.epochsWrong;
    recordsWrong += v.recordsWrong;
    for (const auto& f : v.faults) ++byFault[f];
    ++byGroup[l.group];
    const auto shapes = ShapesOf(l.c);
    for (const auto& s : shapes) ++byShape[s];
    if (shapes.empty()) ++byShape["none of these shapes"];
  }
  void print(const std::string& bin, size_t cases, bool byValues) const {
    std::printf("\nkavro: %s\n", bin.c_str());
    std::printf("%zu cases, %zu failed\n", cases, failed);
    if (!failed) return;
    std::printf("wrong in all: %zu epochs, %zu records\n", epochsWrong, recordsWrong);
    std::printf("failing cases by fault:");
    for (const auto& [f, n] : byFault) std::printf(" %s %zu", f.c_str(), n);
    std::printf("\nfailing cases by loop:");
    for (const auto& [g, n] : byGroup) std::printf(" %s %zu", g.c_str(), n);
    std::printf("\nfailing cases by shape:");
    for (const auto& [s, n] : byShape) std::printf(" %s %zu", s.c_str(), n);
    std::printf("\n");
    if (!byValues) return;
    std::printf("failing cases by value (failed/run):\n");
    for (const auto& [val, n] : byValue) std::printf("  %-22s %6zu/%zu\n", val.c_str(), n.first, n.second);
  }
};

struct Result {
  bool done = false;
  Verdict now, base;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) return 2;
  std::vector<Listed> cases;
  if (!chooseCases(o, cases)) return 2;
  if (o.list) {
    for (const auto& l : cases) std::printf("%s\n", l.c.Name().c_str());
    std::printf("%zu cases\n", cases.size());
    return 0;
  }
  for (const std::string* bin : {&o.kavro, &o.base}) {
    if (bin == &o.base && bin->empty()) continue;
    if (bin->empty() || access(bin->c_str(), X_OK) != 0) {
      std::fprintf(stderr, "dorvan_sweep: give --kavro (and --base) with an executable kavro binary\n");
      return 2;
    }
  }
  const bool withBase = !o.base.empty();
  if (o.work.empty()) o.work = fs::temp_directory_path() / ("kavro-dorvan-sweep." + std::to_string(getpid()));
  fs::create_directories(o.work);

  std::atomic<size_t> next{0};
  std::mutex mu;
  size_t messages = 0;
  std::vector<Result> results(cases.size());
  const auto t0 = std::chrono::steady_clock::now();
  // Runs one build on a case's log in dir: its verdict.
  auto runOne = [&](const Listed& l, const Stream& s, const std::vector<std::string>& inputs, const fs::path& dir,
                    const std::string& bin, const std::string& tag) {
    const fs::path obs = dir / (tag + ".obs"), nav = dir / (tag + ".nav");
    RunOutput r;
    r.status = runKavro(bin, DorvanArgs(l.c, inputs, obs.string(), nav.string()), dir, tag + "-err.txt", o.timeout);
    r.err = readFile(dir / (tag + "-err.txt"));
    if (fs::exists(obs)) r.obs = readFile(obs);
    if (fs::exists(nav)) r.nav = readFile(nav);
    return Judge(l.c, s, r);
  };
  auto worker = [&] {
    for (size_t i; (i = next++) < cases.size();) {
      const Listed& l = cases[i];
      const Stream s = Generate(l.c);
      const fs::path dir = o.work / ("case" + std::to_string(i));
      fs::create_directories(dir);
      std::vector<std::string> inputs;
      for (const auto& f : s.files) {
        writeFile(dir / f.name, f.bytes);
        inputs.push_back((dir / f.name).string());
      }
      if (o.truth) {
        std::string t = "# " + l.c.Name() + "\n# aprdate " + l.c.AprDateText() + "\n";
        for (const auto& e : s.epochs) {
          t += "epoch " + CivilText(e.time) + (e.ms ? "." + std::to_string(1000 + e.ms).substr(1) : "") + "\n";
        }
        for (const auto& x : s.records) t += "record " + x.sat + " " + CivilText(x.time) + "\n";
        if (s.stray.hasTrueItem) {  // a true stray: a peer may write it
          t += s.stray.item.sat.empty() ? "epoch " + CivilText(s.stray.item.time) + "\n"
                                        : "record " + s.stray.item.sat + " " + CivilText(s.stray.item.time) + "\n";
        }
        writeFile(dir / "truth.txt", t);
      }
      Result res;
      res.now = runOne(l, s, inputs, dir, o.kavro, "out");
      if (withBase) res.base = runOne(l, s, inputs, dir, o.base, "base");
      res.done = true;
      if (!o.keep) fs::remove_all(dir);
      std::lock_guard lock(mu);
      messages += s.messages;
      const Verdict& v = res.now;
      if (!v.ok && !o.quiet) {
        const bool regressed = withBase && res.base.ok;
        std::printf("%s %s%s\n", regressed ? "FAIL (right with base)" : "FAIL", v.summary.c_str(),
                    o.keep ? ("  [" + dir.filename().string() + "]").c_str() : "");
        for (size_t k = 0; k < v.details.size() && k < o.detail; ++k) std::printf("     %s\n", v.details[k].c_str());
        std::fflush(stdout);
      }
      results[i] = std::move(res);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned j = 0; j < o.jobs; ++j) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  Tally now, base;
  std::vector<size_t> regressed, mended;
  std::map<std::string, size_t> runByGroup, regressedByGroup, regressedByShape;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Result& r = results[i];
    ++runByGroup[cases[i].group];
    now.note(cases[i], r.now);
    if (!withBase) continue;
    base.note(cases[i], r.base);
    if (r.base.ok && !r.now.ok) {
      regressed.push_back(i);
      ++regressedByGroup[cases[i].group];
      const auto shapes = ShapesOf(cases[i].c);
      for (const auto& s : shapes) ++regressedByShape[s];
      if (shapes.empty()) ++regressedByShape["none of these shapes"];
    }
    if (!r.base.ok && r.now.ok) mended.push_back(i);
  }

  std::printf("\n%zu cases (%zu messages), %.0f s with %u jobs%s\n", cases.size(), messages, secs, o.jobs,
              withBase ? ", each run with both builds" : "");
  now.print(o.kavro, cases.size(), true);
  if (withBase) {
    base.print(o.base + " (base)", cases.size(), false);
    std::printf(
        "\ncases by loop: run, failed with base, failed, right with base and wrong, wrong with base and right\n");
    for (const auto& [g, n] : runByGroup) {
      std::printf("  %-14s %6zu %6zu %6zu %6zu %6zu\n", g.c_str(), n, base.byGroup[g], now.byGroup[g],
                  regressedByGroup[g], static_cast<size_t>(std::count_if(mended.begin(), mended.end(), [&](size_t i) {
                    return cases[i].group == g;
                  })));
    }
    std::printf("\n=== right with base, wrong with %s: %zu cases\n", o.kavro.c_str(), regressed.size());
    if (!regressed.empty()) {
      std::printf("by shape:");
      for (const auto& [s, n] : regressedByShape) std::printf(" %s %zu", s.c_str(), n);
      std::printf("\n");
    }
    for (size_t i : regressed) std::printf("REGRESSION %s\n", results[i].now.summary.c_str());
  }
  auto writeNames = [&](const std::string& file, auto keep) {
    if (file.empty()) return;
    std::ofstream out(file);
    for (size_t i = 0; i < cases.size(); ++i) {
      if (keep(i)) out << cases[i].c.Name() << "\n";
    }
    if (!out) std::fprintf(stderr, "dorvan_sweep: cannot write '%s'\n", file.c_str());
  };
  writeNames(o.failuresFile, [&](size_t i) { return !results[i].now.ok; });
  writeNames(o.regressionsFile, [&](size_t i) { return withBase && results[i].base.ok && !results[i].now.ok; });
  if (o.keep) {
    std::printf("work: %s (a folder per case: its inputs, outputs and standard error)\n", o.work.c_str());
  } else {
    fs::remove_all(o.work);
  }
  return !regressed.empty() ? 3 : now.failed ? 1 : 0;
}
