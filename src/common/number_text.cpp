#include "common/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kavro::common {

namespace {

constexpr double kScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// The digits of |v| rounded to prec (1..9) decimals, written backwards from end; nullptr when
// the rounding cannot be told for sure from the scaled double (then the full conversion
// decides). The scale is exact and the product off by at most half a unit in its last place,
// far below the 0.01 kept from any halfway case; observations are decimals of three places, so
// nearly every value takes this path.
char* quickFixed(double v, int prec, char* end) {
  const double a = std::fabs(v) * kScale[prec];
  if (!(a < 1e12)) return nullptr;  // beyond this a double's spacing blurs the last decimal
  const double r = std::nearbyint(a);
  if (std::fabs(a - r) > 0.49) return nullptr;
  auto n = static_cast<uint64_t>(r);
  char* p = end;
  for (int i = 0; i < prec; ++i, n /= 10) *--p = static_cast<char>('0' + n % 10);
  *--p = '.';
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  if (std::signbit(v)) *--p = '-';
  return p;
}

}  // namespace

char* WriteFixed(char* p, double v, int prec) {
  if (std::isnan(v)) return std::copy_n("NaN", 3, p);
  if (std::isinf(v)) return std::copy_n(v > 0 ? "+Inf" : "-Inf", 4, p);
  if (prec >= 1 && prec <= 9) {
    char buf[32];
    char* const end = buf + sizeof buf;
    if (const char* q = quickFixed(v, prec, end)) return std::copy(q, static_cast<const char*>(end), p);
  }
  return std::to_chars(p, p + kMaxFixedLen, v, std::chars_format::fixed, prec).ptr;
}

char* WriteFixedRight(char* p, double v, int prec, std::size_t width) {
  char* end = WriteFixed(p, v, prec);
  const auto len = static_cast<std::size_t>(end - p);
  if (len >= width) return end;
  const std::size_t pad = width - len;
  std::memmove(p + pad, p, len);
  std::memset(p, ' ', pad);
  return p + width;
}

std::optional<std::string> FixedField(double v, int prec, std::size_t width) {
  if (!std::isfinite(v)) return std::nullopt;
  std::string out;
  AppendFixed(out, v, prec, width);
  if (out.size() > width) return std::nullopt;
  return out;
}

}  // namespace kavro::common
