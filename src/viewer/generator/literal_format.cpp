#include "viewer/generator/literal_format.h"

#include <charconv>
#include <cmath>

namespace kavro::viewer {

namespace {

void appendDigits(std::string& out, int v, int width) {
  char buf[8];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out.append(buf, static_cast<size_t>(width));
}

}  // namespace

void AppendTimeText(std::string& out, Time t) {
  const Civil c = t.ToCivil();
  if (c.year >= 0 && c.year <= 9999) {
    appendDigits(out, c.year, 4);
  } else {
    out += std::to_string(c.year);
  }
  out += '-';
  appendDigits(out, c.month, 2);
  out += '-';
  appendDigits(out, c.day, 2);
  out += 'T';
  appendDigits(out, c.hour, 2);
  out += ':';
  appendDigits(out, c.min, 2);
  out += ':';
  appendDigits(out, c.sec, 2);
  out += '.';
  appendDigits(out, c.nsec / 1000000, 3);
}

std::string TimeText(Time t) {
  std::string s;
  AppendTimeText(s, t);
  return s;
}

void AppendFixed(std::string& out, double v, int prec) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  // The widest double in fixed notation has 309 integer digits.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec);
  out.append(buf, r.ptr);
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string FileNamesText(const std::vector<std::string>& paths, std::string_view sep) {
  std::string joined;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) joined += sep;
    joined += paths[i];
  }
  return HtmlEscape(joined);
}

}  // namespace kavro::viewer
