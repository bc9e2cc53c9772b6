/*
 * Checks the statistics helpers against values worked by hand. It covers population variance and
 * z-scores, and dropping values whose z-score passes a bound. It also covers a rolling window that
 * updates mean, variance and standard deviation, and a logger that fills parallel lists of time,
 * value, mean and standard deviation. NaN results are checked with std::isnan, since NaN never
 * compares equal to itself.
 */
#include "utils/statistics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavro::utils {
namespace {

const double kNaN = std::nan("");

TEST(VarianceTest, Population) {
  // Population variance divides by n: mean 2.5, squared deviations 2.25 + 0.25 + 0.25 + 2.25 = 5,
  // and 5 / 4 = 1.25.
  EXPECT_DOUBLE_EQ(Variance(std::vector<double>{1, 2, 3, 4}), 1.25);
  EXPECT_EQ(Variance(std::vector<double>{7}), 0);
  // An empty list and a list holding NaN both give NaN rather than a number.
  EXPECT_TRUE(std::isnan(Variance(std::vector<double>{})));
  EXPECT_TRUE(std::isnan(Variance(std::vector<double>{1, kNaN, 3})));
}

TEST(ZscoreTest, Values) {
  const auto z = Zscore(std::vector<double>{1, 2, 3, 4});
  ASSERT_EQ(z.size(), 4u);
  // The end values lie 1.5 from the mean 2.5, so their z-scores are ±1.5 over the population
  // standard deviation.
  const double sd = std::sqrt(1.25);
  EXPECT_DOUBLE_EQ(z[0], -1.5 / sd);
  EXPECT_DOUBLE_EQ(z[3], 1.5 / sd);
  EXPECT_TRUE(Zscore(std::vector<double>{}).empty());
  for (double v : Zscore(std::vector<double>{2, 2, 2})) EXPECT_TRUE(std::isnan(v));  // 0 / 0
}

TEST(RejectOutlierByZscoreTest, Cases) {
  struct Case {
    const char* name;
    std::vector<double> in;
    double k;
    std::vector<double> want;
  };
  // First case: the mean is 3.25 and the population sd is about 3.90, so 10 has z about 1.73 > 1.5
  // and is dropped, while each 1 has z about 0.58. For {-1, 1, -1, 1} the mean is 0 and sd is 1,
  // so every z is exactly 1. Lists of two values come back as given even with k 0.1.
  const Case cases[] = {
      {"one outlier", {1, 1, 1, 10}, 1.5, {1, 1, 1}},
      {"order kept", {3, 1, 2, 40, 2}, 1.5, {3, 1, 2, 2}},
      {"two values unchanged", {1, 100}, 0.1, {1, 100}},
      {"two values with NaN unchanged", {kNaN, 100}, 0.1, {kNaN, 100}},
      {"empty", {}, 1, {}},
      {"bound is inclusive", {-1, 1, -1, 1}, 1, {-1, 1, -1, 1}},
      {"tight bound keeps none", {-1, 1, -1, 1}, 0.999, {}},
      // All steps equal, as in a clean clock jump: nothing is an outlier.
      {"all equal kept", {0.001, 0.001, 0.001}, 3, {0.001, 0.001, 0.001}},
      {"NaN keeps none", {1, kNaN, 1, 1}, 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = RejectOutlierByZscore(c.in, c.k);
    // Sizes are asserted first so the index loop below stays inside both lists.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      // NaN never equals itself, so positions expected to be NaN are checked with isnan.
      if (std::isnan(c.want[i])) {
        EXPECT_TRUE(std::isnan(got[i]));
      } else {
        EXPECT_EQ(got[i], c.want[i]);
      }
    }
  }
}

TEST(RollingAverageHandlerTest, SlidingWindow) {
  RollingAverageHandler h;
  h.Init(2);
  EXPECT_EQ(h.Mean, 0);
  EXPECT_TRUE(std::isnan(h.Var));
  EXPECT_TRUE(std::isnan(h.Std));

  struct Step {
    double x, ret, mean, var, std;
  };
  // Window 2 traced: {1, 2} gives mean 1.5 and Var 0.25. Adding 3 drops 1, giving {2, 3} with mean
  // 2.5, and {3, 7} gives Var 4 and Std 2. The returned value is (x minus new mean) times (x minus
  // old mean).
  const Step steps[] = {
      {1, 0, 1, 0, kNaN},  // Std keeps its former value after the first value
      {2, (2 - 1.5) * (2 - 1), 1.5, 0.25, 0.5},
      {3, (3 - 2.5) * (3 - 1.5), 2.5, 0.25, 0.5},  // 1 leaves the window
      {7, (7 - 5) * (7 - 2.5), 5, 4, 2},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.x);
    EXPECT_DOUBLE_EQ(h.Update(s.x), s.ret);
    EXPECT_DOUBLE_EQ(h.Mean, s.mean);
    EXPECT_DOUBLE_EQ(h.Var, s.var);
    if (std::isnan(s.std)) {
      EXPECT_TRUE(std::isnan(h.Std));
    } else {
      EXPECT_DOUBLE_EQ(h.Std, s.std);
    }
  }
  // Values holds every input, not only the window, so 1 is still stored after it left the window.
  EXPECT_EQ(h.Values, (std::vector<double>{1, 2, 3, 7}));

  // Init again clears the stored values and resets the mean and std.
  h.Init(3);
  EXPECT_TRUE(h.Values.empty());
  EXPECT_EQ(h.Mean, 0);
  EXPECT_TRUE(std::isnan(h.Std));
}

TEST(RollingAverageHandlerTest, WindowBelowOneCountsAsOne) {
  RollingAverageHandler h;
  // A window below one is stored as 1.
  h.Init(0);
  EXPECT_EQ(h.WindowSize, 1);
  h.Update(4);
  h.WindowSize = -3;  // a public field set directly must not index before the list
  h.Update(6);
  // With a window of 1, only the latest value counts, so after 6 the mean is 6 and the variance 0.
  EXPECT_EQ(h.Mean, 6);
  EXPECT_EQ(h.Var, 0);
}

TEST(AverageLoggerTest, FillsInOrder) {
  AverageLogger log;
  log.Init(2);
  ASSERT_EQ(log.Toc.size(), 2u);
  // Init(2) makes two zero-filled slots, which Add fills in order, so after two Adds each list
  // holds exactly those two entries.
  EXPECT_EQ(log.Val[1], 0);
  const Time t0 = Time::Date(2024, 1, 1, 0, 0, 0, 0);
  log.Add(t0, 1.5, 1.0, kNaN);
  log.Add(t0.Add(kSecond), 2.5, 2.0, 0.5);
  EXPECT_EQ(log.Toc[1], t0.Add(kSecond));
  EXPECT_EQ(log.Val, (std::vector<double>{1.5, 2.5}));
  EXPECT_EQ(log.Mean, (std::vector<double>{1.0, 2.0}));
  EXPECT_TRUE(std::isnan(log.Std[0]));
  log.Add(t0, 9, 9, 9);  // one more than reserved keeps the lists parallel
  EXPECT_EQ(log.Toc.size(), 3u);
  EXPECT_EQ(log.Std.size(), 3u);
  // Init resizes afresh, so earlier entries are gone and Val is a single zero.
  log.Init(1);
  EXPECT_EQ(log.Val, (std::vector<double>{0}));
}

}  // namespace
}  // namespace kavro::utils
