#pragma once
// Population statistics of value series: variance, z-scores with outlier rejection, a
// sliding-window mean and variance, and a per-epoch log of a series with its running values.
// NaN propagates: a NaN among the values makes the mean, variance and every z-score NaN.

#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "common/gtime.h"

namespace kavro::utils {

/// Mean of the squared differences from the mean; NaN for no values.
double Variance(std::span<const double> values);
/// (value − mean) / population standard deviation for each value, in input order.
std::vector<double> Zscore(std::span<const double> values);
/// Fewer than three values: returned unchanged. Else the values whose |z-score| ≤ k, in order.
/// Values that are all equal (standard deviation exactly 0, no NaN) are all kept; any NaN
/// among the values makes every z-score NaN and keeps none.
std::vector<double> RejectOutlierByZscore(std::span<const double> values, double k);

/// Sliding-window mean and population variance of one value series; the caller owns it.
struct RollingAverageHandler {
  double Mean = 0;                                        ///< mean of the current window
  double Var = std::numeric_limits<double>::quiet_NaN();  ///< population variance of the window
  double Std = std::numeric_limits<double>::quiet_NaN();  ///< √Var, once two values were seen
  int WindowSize = 1;                                     ///< window length in values
  std::vector<double> Values;                             ///< every value so far; the window is the tail

  /// Back to a fresh state with the given window length (below 1 counts as 1).
  void Init(int windowSize);
  /// Takes in x and returns (x − new mean) × (x − old mean).
  double Update(double x);
};

/// The per-epoch record of a series with its running mean and standard deviation; the four
/// lists are parallel, one entry per epoch.
class AverageLogger {
 public:
  std::vector<Time> Toc;
  std::vector<double> Val;
  std::vector<double> Mean;
  std::vector<double> Std;

  /// n zero entries in each list; the next Add writes entry 0.
  void Init(size_t n);
  /// Writes the next entry of the four lists (growing them when Init reserved too few).
  void Add(Time t, double val, double mean, double std);

 private:
  size_t i_ = 0;
};

}  // namespace kavro::utils
