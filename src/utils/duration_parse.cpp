/*
 * Parses signed duration texts into a Duration of nanoseconds. ParseDuration reads the text one
 * number at a time. leadingInt takes the whole part, leadingFraction takes the digits after a
 * point, and unitNs looks up the following run of characters that are neither digits nor points.
 * Each term is scaled to nanoseconds and added to the total. Magnitudes are kept unsigned up to
 * 2^63 so that the most negative Duration can be produced, and every step checks that bound before
 * the sign is applied.
 */
#include "utils/duration_parse.h"

#include <cstdint>
#include <limits>

namespace kavro::utils {
namespace {

Error invalid(std::string_view orig) { return Errorf("not a duration: %s", QuoteText(orig)); }

// Nanoseconds per unit; 0 when the unit is not known.
uint64_t unitNs(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return 1000;
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000;
  if (u == "m") return 60ULL * 1000000000;
  if (u == "h") return 3600ULL * 1000000000;
  return 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Leading digits of s as a number, dropping them from s; false on overflow past 2^63.
bool leadingInt(std::string_view& s, uint64_t& x) {
  size_t i = 0;
  x = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    // Checked before multiplying so x*10 cannot wrap. A magnitude of exactly 2^63 still passes,
    // because the caller may negate it.
    if (x > (uint64_t{1} << 63) / 10) return false;
    x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (x > (uint64_t{1} << 63)) return false;
  }
  s.remove_prefix(i);
  return true;
}

// Leading digits of s as a fraction: value / scale, digits beyond what fits dropped.
void leadingFraction(std::string_view& s, uint64_t& value, double& scale) {
  size_t i = 0;
  value = 0;
  scale = 1;
  bool overflow = false;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    // Once a digit would not fit, the remaining digits are consumed but ignored and scale stops
    // growing, so value/scale keeps the worth of the leading digits.
    if (overflow) continue;
    if (value > std::numeric_limits<int64_t>::max() / 10) {
      overflow = true;
      continue;
    }
    const uint64_t y = value * 10 + static_cast<uint64_t>(s[i] - '0');
    if (y > (uint64_t{1} << 63)) {
      overflow = true;
      continue;
    }
    value = y;
    scale *= 10;
  }
  s.remove_prefix(i);
}

}  // namespace

Result<Duration> ParseDuration(std::string_view orig) {
  std::string_view s = orig;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return Fail(invalid(orig));
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) return Fail(invalid(orig));
    const size_t before = s.size();
    uint64_t v = 0;
    if (!leadingInt(s, v)) return Fail(invalid(orig));
    // A number needs digits on at least one side of the point: "5s", ".5s" and "5.s" pass, while
    // ".s" fails below.
    const bool pre = s.size() != before;
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      const size_t b = s.size();
      leadingFraction(s, f, scale);
      post = s.size() != b;
    }
    if (!pre && !post) return Fail(invalid(orig));
    size_t i = 0;
    while (i < s.size() && s[i] != '.' && !isDigit(s[i])) ++i;
    if (i == 0) return Fail(Errorf("duration without a unit: %s", QuoteText(orig)));
    const std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    const uint64_t unit = unitNs(u);
    if (unit == 0) return Fail(Errorf("unknown unit %s in duration %s", QuoteText(u), QuoteText(orig)));
    if (v > (uint64_t{1} << 63) / unit) return Fail(invalid(orig));
    v *= unit;
    if (f > 0) {
      // The fraction adds f*unit/scale. For "1.5h", v becomes 3600e9 and f = 5 with scale = 10,
      // which adds 1800e9 for 5400e9 in total.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > (uint64_t{1} << 63)) return Fail(invalid(orig));
    }
    total += v;
    if (total > (uint64_t{1} << 63)) return Fail(invalid(orig));
  }
  if (neg) {
    // 2^63 fits only when negated, as the int64 minimum; the positive branch below rejects it.
    if (total == (uint64_t{1} << 63)) return Duration(std::numeric_limits<int64_t>::min());
    return Duration(-static_cast<int64_t>(total));
  }
  if (total > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Fail(invalid(orig));
  return Duration(static_cast<int64_t>(total));
}

}  // namespace kavro::utils
