// The whole dorvan sweep: generated RTCM 3 logs over every dimension of the week, each converted
// by a given kavro binary and judged against the generator's truth (see
// tests/rtcm3/stream_sweep.h). Prints one line per failing case and a tally; exits 1 on any
// failure. bench/dorvan_sweep.sh runs it.
//
// Usage: dorvan_sweep --kavro BIN [--slice] [--jobs N] [--work DIR] [--match TEXT] [--limit N]
//                     [--every K] [--detail N] [--truth] [--per-session] [--keep] [--list] [--quiet]
//
// --detail N prints up to N wrong epochs and records of each failing case; --truth keeps every
// case's folder with a truth.txt beside the inputs (the true epochs, GPS time, and records);
// --per-session runs each session of each case chosen alone, in one file; --keep keeps every
// case's folder (inputs, outputs, standard error) under --work.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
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
  std::string kavro;
  bool slice = false, keep = false, list = false, quiet = false, truth = false, perSession = false;
  unsigned jobs = 4;
  fs::path work;
  std::string match;
  size_t limit = 0, every = 1, detail = 0;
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

// Runs kavro with args in dir: standard output dropped, standard error into dir/err.txt. The
// environment is that of a cron job: PATH, TZ=UTC, HOME the case's folder.
int runKavro(const std::string& bin, const std::vector<std::string>& args, const fs::path& dir) {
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
  const std::string err = (dir / "err.txt").string();
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  const int rc = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -2;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--kavro") {
      o.kavro = value();
    } else if (a == "--slice") {
      o.slice = true;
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
  static const char* const sys[] = {"G", "R", "E", "J", "C", "GRECJ"};
  static const char* const layout[] = {"one-file", "nav,obs", "obs,nav", "split"};
  static const char* const second[] = {"none", "gap2d", "gap5d", "gap7d", "gap9d", "next-week"};
  static const char* const apr[] = {"none", "instant", "day", "day-2", "day+2"};
  static const char* const dates[] = {"no", "yes", "first", "later"};
  static const char* const stray[] = {"none",      "1013+7d",    "1013-mjd65535", "far-week",  "1087-all-bits",
                                      "1020-tb96", "1020-tb127", "lone-1020",     "lone-epoch"};
  const std::string name = c.Name();  // "2024-03-16 Sat 06:00 +26h ..."
  std::vector<std::string> v = {
      "week " + name.substr(0, 4),
      "start " + name.substr(11, 9),
      "length " +
          (c.length % kDay == 0 ? std::to_string(c.length / kDay) + "d" : std::to_string(c.length / 3600) + "h"),
      "eph every " + std::to_string(c.ephInterval / 60) + "m",
      "re-sent " + (c.resend ? std::to_string(c.resend / 60) + "m" : std::string("once")),
      std::string("systems ") + sys[static_cast<int>(c.systems)],
      std::string("MSM7 ") + (c.msm7Rate ? "yes" : "no"),
      std::string("1013 ") + dates[static_cast<int>(c.with1013)],
      std::string("layout ") + layout[static_cast<int>(c.layout)],
      std::string("second ") + second[static_cast<int>(c.second)],
      std::string("aprdate ") + apr[static_cast<int>(c.aprdate)],
      std::string("stray ") + stray[static_cast<int>(c.stray)],
  };
  if (c.systems == Systems::R || c.systems == Systems::All) {
    v.push_back(std::string("R day ") + (c.gloDayGiven ? "given" : "not given"));
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) return 2;
  std::vector<Case> all = o.slice ? Slice() : FullSweep();
  std::vector<Case> cases;
  for (size_t i = 0; i < all.size(); i += o.every) {
    if (!o.match.empty() && all[i].Name().find(o.match) == std::string::npos) continue;
    cases.push_back(all[i]);
    if (o.limit && cases.size() >= o.limit) break;
  }
  if (o.perSession) {
    // Each session of each case alone, in one file: what a peer that dates a log from a single
    // date given can be set beside.
    std::vector<Case> apart;
    for (const auto& c : cases) {
      Case first = c;
      first.layout = Layout::OneFile;
      first.second = Second::None;
      first.with1013 = c.Sends1013(0) ? With1013::Each : With1013::None;
      apart.push_back(first);
      if (c.stray != Stray::None) {  // the session without its stray, which may lead a peer astray
        Case plain = first;
        plain.stray = Stray::None;
        apart.push_back(plain);
      }
      if (c.SecondStart() >= 0) {
        Case next = first;
        next.start = c.SecondStart();
        next.stray = Stray::None;
        next.with1013 = c.Sends1013(1) ? With1013::Each : With1013::None;
        apart.push_back(next);
      }
    }
    cases = apart;
  }
  if (o.list) {
    for (const auto& c : cases) std::printf("%s\n", c.Name().c_str());
    std::printf("%zu cases\n", cases.size());
    return 0;
  }
  if (o.kavro.empty() || access(o.kavro.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "dorvan_sweep: give --kavro with an executable kavro binary\n");
    return 2;
  }
  if (o.work.empty()) o.work = fs::temp_directory_path() / ("kavro-dorvan-sweep." + std::to_string(getpid()));
  fs::create_directories(o.work);

  std::atomic<size_t> next{0};
  std::mutex mu;
  size_t failed = 0, epochsWrong = 0, recordsWrong = 0, messages = 0;
  std::map<std::string, size_t> byFault;
  // Failing cases by each dimension's value, to see at a glance what a fault follows.
  std::map<std::string, std::pair<size_t, size_t>> byValue;  // failed, run
  const auto t0 = std::chrono::steady_clock::now();
  auto worker = [&] {
    for (size_t i; (i = next++) < cases.size();) {
      const Case& c = cases[i];
      const Stream s = Generate(c);
      const fs::path dir = o.work / ("case" + std::to_string(i));
      fs::create_directories(dir);
      std::vector<std::string> inputs;
      for (const auto& f : s.files) {
        writeFile(dir / f.name, f.bytes);
        inputs.push_back((dir / f.name).string());
      }
      if (o.truth) {
        std::string t = "# " + c.Name() + "\n# aprdate " + c.AprDateText() + "\n";
        for (const auto& e : s.epochs) t += "epoch " + CivilText(e.time) + "\n";
        for (const auto& x : s.records) t += "record " + x.sat + " " + CivilText(x.time) + "\n";
        if (s.stray.hasTrueItem) {  // a true stray: a peer may write it
          t += s.stray.item.sat.empty() ? "epoch " + CivilText(s.stray.item.time) + "\n"
                                        : "record " + s.stray.item.sat + " " + CivilText(s.stray.item.time) + "\n";
        }
        writeFile(dir / "truth.txt", t);
      }
      const fs::path obs = dir / "out.obs", nav = dir / "out.nav";
      RunOutput r;
      r.status = runKavro(o.kavro, DorvanArgs(c, inputs, obs.string(), nav.string()), dir);
      r.err = readFile(dir / "err.txt");
      if (fs::exists(obs)) r.obs = readFile(obs);
      if (fs::exists(nav)) r.nav = readFile(nav);
      const Verdict v = Judge(c, s, r);
      if (!o.keep) fs::remove_all(dir);
      std::lock_guard lock(mu);
      messages += s.messages;
      const std::vector<std::string> values = valuesOf(c);
      for (const auto& val : values) {
        ++byValue[val].second;
        if (!v.ok) ++byValue[val].first;
      }
      if (v.ok) continue;
      ++failed;
      epochsWrong += v.epochsWrong;
      recordsWrong += v.recordsWrong;
      for (const auto& f : v.faults) ++byFault[f];
      if (!o.quiet)
        std::printf("FAIL %s%s\n", v.summary.c_str(), o.keep ? ("  [" + dir.filename().string() + "]").c_str() : "");
      for (size_t k = 0; k < v.details.size() && k < o.detail; ++k) std::printf("     %s\n", v.details[k].c_str());
      std::fflush(stdout);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned j = 0; j < o.jobs; ++j) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  std::printf("\nkavro: %s\n", o.kavro.c_str());
  std::printf("%zu cases (%zu messages), %zu failed, %.0f s with %u jobs\n", cases.size(), messages, failed, secs,
              o.jobs);
  if (failed) {
    std::printf("wrong in all: %zu epochs, %zu records\n", epochsWrong, recordsWrong);
    std::printf("failing cases by fault:");
    for (const auto& [f, n] : byFault) std::printf(" %s %zu", f.c_str(), n);
    std::printf("\nfailing cases by value (failed/run):\n");
    for (const auto& [val, n] : byValue) std::printf("  %-22s %6zu/%zu\n", val.c_str(), n.first, n.second);
  }
  if (o.keep) {
    std::printf("work: %s (a folder per case: its inputs, outputs and standard error)\n", o.work.c_str());
  } else {
    fs::remove_all(o.work);
  }
  return failed ? 1 : 0;
}
