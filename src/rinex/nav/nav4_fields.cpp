#include "rinex/nav/nav4_fields.h"

#include <cmath>
#include <iterator>

#include <fmt/format.h>

namespace kavro::rinex::nav4 {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

Error epochErr(std::string_view s) { return Error(Sprintf("not an epoch \"yyyy m d h m s\": %q", s), ErrCode::Format); }

}  // namespace

Result<Time> parseEpoch4(std::string_view s) {
  int v[6] = {};
  size_t i = 0;
  for (int k = 0; k < 6; ++k) {
    if (k > 0) {
      if (i >= s.size() || s[i] != ' ') return Fail(epochErr(s));
      while (i < s.size() && s[i] == ' ') ++i;
    }
    const size_t start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    const size_t n = i - start;
    if ((k == 0 && n != 4) || (k > 0 && (n < 1 || n > 2))) return Fail(epochErr(s));
    int x = 0;
    for (size_t j = start; j < i; ++j) x = x * 10 + (s[j] - '0');
    v[k] = x;
  }
  if (i != s.size()) return Fail(Error(Sprintf("epoch %q: extra text %q", s, s.substr(i)), ErrCode::Format));
  if (v[1] < 1 || v[1] > 12) return Fail(Error(Sprintf("epoch %q: month out of range", s), ErrCode::Format));
  if (v[2] < 1 || v[2] > DaysIn(v[1], v[0])) {
    return Fail(Error(Sprintf("epoch %q: day out of range", s), ErrCode::Format));
  }
  if (v[3] > 23 || v[4] > 59 || v[5] > 59) {
    return Fail(Error(Sprintf("epoch %q: time out of range", s), ErrCode::Format));
  }
  return Time::Date(v[0], v[1], v[2], v[3], v[4], v[5], 0);
}

void appendE19(std::string& out, double v) {
  if (std::isnan(v)) {
    fmt::format_to(std::back_inserter(out), "{:>19}", "NaN");
  } else if (std::isinf(v)) {
    fmt::format_to(std::back_inserter(out), "{:>19}", v > 0 ? "+Inf" : "-Inf");
  } else {
    // Formatted on the stack: through a string's back_inserter the string is resized for
    // every number. A finite double takes at most 20 characters here.
    char buf[32];
    char* end = fmt::format_to(buf, "{:19.12e}", v);
    // A three-digit exponent (beyond 1e±99) takes a 20th column and would shift every later
    // field of the line: such a value gives up its last decimal instead.
    if (end - buf > 19) end = fmt::format_to(buf, "{:19.11e}", v);
    out.append(buf, end);
  }
}

std::string fmtValues(std::string_view indent, const double* values, size_t n) {
  if (n == 0) return "\n";
  std::string out(indent);
  for (size_t k = 0; k < n && k < 4; ++k) {
    if (std::isnan(values[k])) {
      out.append(19, ' ');
    } else {
      appendE19(out, values[k]);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += '\n';
  return out;
}

}  // namespace kavro::rinex::nav4
