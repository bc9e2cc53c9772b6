#include "utils/timeutil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/number_parse.h"

namespace kavro::utils {
namespace {

// Calendar fields far beyond any date (a corrupt or hostile epoch line) would overflow the
// second count; refuse them instead of wrapping around to some other date.
constexpr int64_t kMaxDateField = 1000000000;
constexpr double kMaxSeconds = 1e15;

}  // namespace

Result<int> Yy2Year(std::string_view s) {
  auto n = Atoi(TrimSpace(s));
  if (!n) return Fail(n.error());
  // Two-digit years are expected; a wide number is held in range rather than wrapped.
  const int64_t yy = std::clamp<int64_t>(*n, -kMaxDateField, kMaxDateField);
  return static_cast<int>(yy >= 80 ? 1900 + yy : 2000 + yy);
}

Result<Time> ParseDate(std::string_view s) {
  const std::vector<std::string_view> f = Fields(s);
  if (f.size() < 6) return Failf("not date string: s='%s'", s);
  int64_t v[5];
  for (int i = 0; i < 5; ++i) {
    auto n = Atoi(f[static_cast<size_t>(i)]);
    v[i] = n ? *n : 0;
    if (v[i] > kMaxDateField || v[i] < -kMaxDateField) return Failf("not date string: s='%s'", s);
  }
  auto sec = ParseFloat(f[5]);
  if (!sec) return Fail(sec.error());
  if (!(std::fabs(*sec) < kMaxSeconds)) return Failf("not date string: s='%s'", s);
  const auto whole = static_cast<int64_t>(*sec);
  const auto nsec = static_cast<int64_t>((*sec - static_cast<double>(whole)) * 1e9);
  return Time::Date(v[0], v[1], v[2], v[3], v[4], whole, nsec);
}

int GPSLeapSec(Time t) {
  // The first day of each month in which GPS − UTC grew by one second, 00:00:00 UTC.
  static const std::array<Time, 18> kLeapDates = [] {
    constexpr int kYm[18][2] = {{1981, 7}, {1982, 7}, {1983, 7}, {1985, 7}, {1988, 1}, {1990, 1},
                                {1991, 1}, {1992, 7}, {1993, 7}, {1994, 7}, {1996, 1}, {1997, 7},
                                {1999, 1}, {2006, 1}, {2009, 1}, {2012, 7}, {2015, 7}, {2017, 1}};
    std::array<Time, 18> dates;
    for (size_t i = 0; i < dates.size(); ++i) dates[i] = Time::Date(kYm[i][0], kYm[i][1], 1, 0, 0, 0, 0);
    return dates;
  }();
  return static_cast<int>(std::upper_bound(kLeapDates.begin(), kLeapDates.end(), t) - kLeapDates.begin());
}

double Getmsec(Time t) { return t.Sub(t.Round(kSecond)).Seconds(); }

}  // namespace kavro::utils
