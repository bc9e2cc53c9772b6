// The whole tesmo sweep (tesmo_sweep.h) through the binary KAVRO_BIN names: every case, N at a
// time, one line per case that differs from the truth, then the counts. Exit status 1 when any
// case differs. bench/tesmo_sweep.sh builds and runs it.
//
// Usage: tesmo_sweep [--slice] [--list] [-j N] [--filter TEXT] [--out DIR]
//   --slice    the slice ctest runs instead of the whole sweep
//   --list     prints the names of the cases chosen, runs none
//   -j N       cases at a time (default 4)
//   --filter   only the cases whose name holds TEXT
//   --out      where the cases are built (default a fresh folder under /tmp, removed at the end)

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/testdata.h"
#include "tesmo_sweep.h"

int main(int argc, char** argv) {
  namespace sweep = kavro::testing::tesmo_sweep;
  bool slice = false, list = false;
  int jobs = 4;
  std::string filter, out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--slice") {
      slice = true;
    } else if (a == "--list") {
      list = true;
    } else if (a == "-j" && i + 1 < argc) {
      jobs = std::max(1, std::stoi(argv[++i]));
    } else if (a == "--filter" && i + 1 < argc) {
      filter = argv[++i];
    } else if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else {
      std::cerr << "usage: tesmo_sweep [--slice] [--list] [-j N] [--filter TEXT] [--out DIR]\n";
      return 2;
    }
  }
  std::vector<sweep::Case> cases;
  for (const auto& c : slice ? sweep::Slice() : sweep::Whole()) {
    if (c.Name().find(filter) != std::string::npos) cases.push_back(c);
  }
  if (list) {
    for (const auto& c : cases) std::cout << c.Name() << "\n";
    return 0;
  }
  if (kavro::testing::KavroBinary().empty()) {
    std::cerr << "tesmo_sweep: set KAVRO_BIN to the kavro binary\n";
    return 2;
  }
  std::optional<kavro::testing::TempDir> temp;
  std::filesystem::path root;
  if (out.empty()) {
    temp.emplace();
    root = temp->Path();
  } else {
    root = out;
  }
  std::atomic<size_t> next = 0, failed = 0;
  std::mutex print;
  std::vector<std::thread> pool;
  for (int j = 0; j < jobs; ++j) {
    pool.emplace_back([&, j] {
      const auto dir = root / ("job" + std::to_string(j));
      for (size_t i; (i = next++) < cases.size();) {
        const std::string diff = sweep::Run(cases[i], dir);
        if (diff.empty()) continue;
        ++failed;
        std::lock_guard<std::mutex> lock(print);
        std::cout << "FAIL " << cases[i].Name() << "\n" << diff << std::flush;
      }
      std::filesystem::remove_all(dir);
    });
  }
  for (auto& t : pool) t.join();
  std::cout << cases.size() << " cases, " << cases.size() - failed << " pass, " << failed << " fail\n";
  return failed == 0 ? 0 : 1;
}
