/*
 * Population statistics over spans of doubles. The anonymous mean and varianceAbout helpers divide
 * by the count, and Variance, Zscore and RejectOutlierByZscore build on them, computing the mean
 * once and passing it in. RollingAverageHandler keeps every value, but once its window is full it
 * updates the window mean and variance in constant time. AverageLogger appends one entry per call
 * to four parallel lists through a shared write index that Init resets.
 */
#include "utils/statistics.h"

#include <algorithm>

namespace kavro::utils {
namespace {

double mean(std::span<const double> values) {
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

double varianceAbout(std::span<const double> values, double m) {
  double sum = 0;
  for (double v : values) sum += (v - m) * (v - m);
  return sum / static_cast<double>(values.size());
}

}  // namespace

double Variance(std::span<const double> values) { return varianceAbout(values, mean(values)); }

std::vector<double> Zscore(std::span<const double> values) {
  std::vector<double> z;
  if (values.empty()) return z;
  const double m = mean(values);
  const double sd = std::sqrt(varianceAbout(values, m));
  z.reserve(values.size());
  for (double v : values) z.push_back((v - m) / sd);
  return z;
}

std::vector<double> RejectOutlierByZscore(std::span<const double> values, double k) {
  // With fewer than three values nothing is tested: two distinct values, for example, always have
  // |z| = 1.
  if (values.size() < 3) return {values.begin(), values.end()};
  const double m = mean(values);
  const double sd = std::sqrt(varianceAbout(values, m));
  // Equal values have no outlier: keep them all rather than letting 0/0 reject every one,
  // which would hide a clean clock jump from the detector that counts the kept steps.
  if (sd == 0) return {values.begin(), values.end()};
  std::vector<double> kept;
  kept.reserve(values.size());
  for (double v : values)
    if (std::fabs((v - m) / sd) <= k) kept.push_back(v);
  return kept;
}

void RollingAverageHandler::Init(int windowSize) {
  Mean = 0;
  Var = std::numeric_limits<double>::quiet_NaN();
  Std = std::numeric_limits<double>::quiet_NaN();
  WindowSize = std::max(windowSize, 1);
  Values.clear();
}

double RollingAverageHandler::Update(double x) {
  Values.push_back(x);
  const size_t n = Values.size();
  // A window below one value has no meaning and would index before the list.
  const size_t w = static_cast<size_t>(std::max(WindowSize, 1));
  const double oldMean = Mean;
  double newMean, newVar;
  // Once the window is full, the value leaving it is Values[n-w-1], and the mean and variance are
  // shifted by it. For example, w=2, window {1,2} (mean 1.5, Var 0.25) and x=3: o=1, new mean 2.5,
  // Var 0.25 + 2×0/2 = 0.25, which is the variance of {2,3}.
  if (n > w) {
    const double o = Values[n - w - 1];
    const double wd = static_cast<double>(w);
    newMean = oldMean + (x - o) / wd;
    newVar = Var + (x - o) * (x - newMean + o - oldMean) / wd;
  } else {
    // Until then the window is every value so far, recomputed directly; the first value gives mean
    // x, variance 0 and a return of 0.
    newMean = mean(Values);
    newVar = varianceAbout(Values, newMean);
  }
  Mean = newMean;
  Var = newVar;
  // Std stays NaN until a second value has been taken in.
  if (n > 1) Std = std::sqrt(newVar);
  return (x - newMean) * (x - oldMean);
}

void AverageLogger::Init(size_t n) {
  Toc.assign(n, Time());
  Val.assign(n, 0);
  Mean.assign(n, 0);
  Std.assign(n, 0);
  i_ = 0;
}

void AverageLogger::Add(Time t, double val, double mean, double std) {
  // Past the size Init set, all four lists grow by one entry together so they stay parallel.
  if (i_ >= Toc.size()) {
    Toc.resize(i_ + 1);
    Val.resize(i_ + 1);
    Mean.resize(i_ + 1);
    Std.resize(i_ + 1);
  }
  Toc[i_] = t;
  Val[i_] = val;
  Mean[i_] = mean;
  Std[i_] = std;
  ++i_;
}

}  // namespace kavro::utils
