/*
 * Times the per-field parsers under the RINEX readers: navigation values with a D exponent read by
 * Str2float and by ParseFloatD, the E-to-D rewrite of a navigation line, satellite fields, and the
 * version comment. Each benchmark builds its input before the timed loop and sums or passes
 * results to DoNotOptimize so the calls are not dropped; throughput comes from byte or item counts
 * taken beforehand.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/message_format.h"
#include "utils/gnss_parse.h"
#include "utils/numconv.h"
#include "utils/version_comment.h"

namespace {

// Navigation values: 19-column fields with a Fortran D exponent, as RINEX 2/3 files write them.
std::vector<std::string> makeNavFields(size_t n) {
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Sign alternates and the power runs over 1e-9 to 1e7 with i % 17, e.g. i = 0 gives 1e-9 and i
    // = 1 gives -1.0013e-8.
    const double v =
        (i % 2 ? -1.0 : 1.0) * (1.0 + static_cast<double>(i) * 1.3e-3) * std::pow(10.0, static_cast<int>(i % 17) - 9);
    std::string f = kavro::Sprintf("%19.12E", v);
    for (char& c : f)
      if (c == 'E') c = 'D';
    out.push_back(std::move(f));
  }
  return out;
}

void BM_Str2floatNavField(benchmark::State& state) {
  const auto fields = makeNavFields(static_cast<size_t>(state.range(0)));
  size_t bytes = 0;
  for (const auto& f : fields) bytes += f.size();
  for (auto _ : state) {
    double sum = 0;
    for (const auto& f : fields) sum += *kavro::utils::Str2float(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Str2floatNavField)->Arg(1 << 10)->Arg(1 << 16);

void BM_ParseFloatD(benchmark::State& state) {
  auto fields = makeNavFields(static_cast<size_t>(state.range(0)));
  // Positive values fill 18 of the 19 columns, so one pad space is stripped here; byte counts
  // below are of the stripped text.
  for (auto& f : fields) f.erase(0, f.find_first_not_of(' '));
  size_t bytes = 0;
  for (const auto& f : fields) bytes += f.size();
  for (auto _ : state) {
    double sum = 0;
    for (const auto& f : fields) sum += *kavro::utils::ParseFloatD(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ParseFloatD)->Arg(1 << 10)->Arg(1 << 16);

// One RINEX 2 navigation body line: four values, then E turned into D.
void BM_ConvE2DNavLine(benchmark::State& state) {
  // Four leading spaces and four 19-column fields make an 80-character line.
  const std::string line = "    " + kavro::Sprintf("%19.12E%19.12E%19.12E%19.12E", 0.1234567e-8, -1.5e3, 2.0, 6.25e-10);
  for (auto _ : state) benchmark::DoNotOptimize(kavro::utils::ConvE2D(line));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_ConvE2DNavLine);

// Satellite fields of epoch records and navigation messages: the usual "G05" form.
void BM_Str2PRN(benchmark::State& state) {
  static constexpr const char* kSats[] = {"G05", "R12", "E31", "J02", "C45", "S27", "I09", "G32"};
  for (auto _ : state) {
    int sum = 0;
    for (const char* s : kSats) sum += kavro::utils::Str2PRN(s)->Num;
    benchmark::DoNotOptimize(sum);
  }
  // Eight satellite fields are counted as items per iteration.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(std::size(kSats)));
}
BENCHMARK(BM_Str2PRN);

void BM_KavroVersionComment(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kavro::utils::KavroVersionComment("merge", "0.9.6"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 60);
}
BENCHMARK(BM_KavroVersionComment);

}  // namespace
