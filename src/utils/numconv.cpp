#include "utils/numconv.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "common/log.h"
#include "common/number_parse.h"

namespace kavro::utils {
namespace {

// 10ⁿ by repeated squaring, reciprocal for negative n, so Round gives the same doubles on every
// platform to the last bit (glibc's pow may differ by one ulp for n < 0).
double pow10(int n) {
  double ans = 1, x = 10;
  for (unsigned i = static_cast<unsigned>(n < 0 ? -static_cast<int64_t>(n) : n); i != 0; i >>= 1) {
    if (i & 1) ans *= x;
    x *= x;
  }
  return n < 0 ? 1 / ans : ans;
}

}  // namespace

Result<int64_t> Str2int(std::string_view s) { return Atoi(TrimSpace(s)); }

Result<double> Str2float(std::string_view s) { return ParseFloatD(TrimSpace(s)); }

Result<double> ParseFloatD(std::string_view s) {
  if (s.size() > 2) {
    const size_t stop = s.size() > 5 ? s.size() - 5 : 0;
    for (size_t i = s.size(); i-- > stop;) {
      const char c = s[i];
      if (c == 'E' || c == 'e') break;
      if (c == 'D' || c == 'd') {
        // Navigation values are 19 columns wide: convert on the stack.
        char small[32];
        std::string big;
        char* buf = small;
        if (s.size() > sizeof small) {
          big.assign(s);
          buf = big.data();
        } else {
          std::copy(s.begin(), s.end(), small);
        }
        buf[i] = 'e';
        return ParseFloat(std::string_view(buf, s.size()));
      }
    }
  }
  return ParseFloat(s);
}

std::string ConvD2E(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == 'D' || c == 'd') c = 'e';
  return out;
}

std::string ConvE2D(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == 'E') c = 'D';
    else if (c == 'e') c = 'd';
  }
  return out;
}

double Round(double x, int n) {
  const double p = pow10(n);
  return std::round(x * p) / p;
}

int NumDecimal(double x) {
  const double r = std::round(x * 10000);
  // The conversion saturates: values beyond the 32-bit range (and NaN) need "more" decimals.
  if (!(r >= static_cast<double>(INT32_MIN) && r <= static_cast<double>(INT32_MAX))) return -1;
  const int32_t m = static_cast<int32_t>(r);
  if (m % 10000 == 0) return 0;
  if (m % 1000 == 0) return 1;
  if (m % 100 == 0) return 2;
  if (m % 10 == 0) return 3;
  return -1;
}

std::vector<double> ReverseFloat(const std::vector<double>& values) {
  return std::vector<double>(values.rbegin(), values.rend());
}

std::vector<std::vector<double>> ReverseTwoDimSlice(std::vector<std::vector<double>>& rows, int axis) {
  if (axis == 0) return std::vector<std::vector<double>>(rows.rbegin(), rows.rend());
  if (axis == 1) {
    for (auto& row : rows) std::reverse(row.begin(), row.end());
    return rows;
  }
  logger::Warnf("axis must be 0 or 1. do nothing.");
  return rows;
}

}  // namespace kavro::utils
