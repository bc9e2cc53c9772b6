#pragma once
// Helpers of the merge command's end-to-end tests: running the binary and reading RINEX text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/message_format.h"
#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::testing::merge {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

inline std::string_view Label(std::string_view l) {
  std::string_view lab = l.size() > 60 ? l.substr(60) : std::string_view();
  while (!lab.empty() && (lab.back() == ' ' || lab.back() == '\r')) lab.remove_suffix(1);
  return lab;
}

/// The header lines (up to END OF HEADER) with the given label, columns 1-60.
inline std::vector<std::string> HeaderLines(const std::string& text, std::string_view label) {
  std::vector<std::string> out;
  for (const auto& l : Lines(text)) {
    if (Label(l).starts_with("END OF HEADER")) break;
    if (Label(l) == label) out.push_back(l.substr(0, 60));
  }
  return out;
}

inline bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

/// The lines after END OF HEADER, trailing blanks removed (receivers and writers differ there).
inline std::vector<std::string> DataLines(const std::string& text) {
  std::vector<std::string> out;
  bool body = false;
  for (auto& l : Lines(text)) {
    if (!body) {
      body = Label(l).starts_with("END OF HEADER");
      continue;
    }
    while (!l.empty() && (l.back() == ' ' || l.back() == '\r')) l.pop_back();
    out.push_back(std::move(l));
  }
  return out;
}

/// Number of RINEX 3/4 epoch records.
inline size_t CountEpochs3(const std::string& text) {
  size_t n = 0;
  for (const auto& l : DataLines(text)) n += !l.empty() && l[0] == '>';
  return n;
}

/// The epoch lines of a RINEX 3/4 file ("> 2021 01 01 00 00  0.0000000  0 21").
inline std::vector<std::string> EpochLines3(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& l : DataLines(text)) {
    if (!l.empty() && l[0] == '>') out.push_back(l);
  }
  return out;
}

/// APPROX POSITION XYZ of a header; NaN when absent.
inline std::array<double, 3> ApproxPosition(const std::string& text) {
  const auto l = HeaderLines(text, "APPROX POSITION XYZ");
  if (l.empty()) return {NAN, NAN, NAN};
  std::istringstream in(l[0]);
  std::array<double, 3> p{};
  in >> p[0] >> p[1] >> p[2];
  return p;
}

inline double Distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The output without the lines that name the inputs, the time of the run and the decoder of a
// Compact RINEX input.
inline std::vector<std::string> WithoutRunComments(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& l : Lines(text)) {
    if (Label(l) == "COMMENT" &&
        (l.starts_with("  file: ") || l.starts_with("merged by kavro software") ||
         l.starts_with("merge by kavro software") || l.starts_with("CRINEX software: builtin-crx-decoder"))) {
      continue;
    }
    out.push_back(l);
  }
  return out;
}

class MergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  }
  RunResult Run(const std::vector<std::string>& args) { return RunKavro(args, {{"HOME", home_.Path().string()}}); }
  /// Runs merge with args and "-o out"; fails the test on a non-zero status. Returns the output.
  std::string MergeOk(std::vector<std::string> args, RunResult* res = nullptr) {
    const auto out = work_ / "merged.out";
    std::filesystem::remove(out);
    args.insert(args.begin(), "merge");
    args.insert(args.end(), {"-o", out.string()});
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << StripLogPrefixes(r.err).substr(0, 2000);
    if (res) *res = r;
    return std::filesystem::exists(out) ? ReadFileText(out) : std::string();
  }
  TempDir home_;
  TempDir work_;
};

}  // namespace kavro::testing::merge
