// The time column of the CSV export: time layouts made from the user's time format.

#include "csv/time_layout.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace kavro::csv {

namespace {

using Field = TimeLayout::Field;
using Piece = TimeLayout::Piece;

// Every occurrence of pat in the literal pieces becomes the pieces rep; pieces made by earlier
// steps are fields and are not searched again.
void replaceAll(std::vector<Piece>& pieces, std::string_view pat, const std::vector<Piece>& rep) {
  std::vector<Piece> out;
  for (Piece& p : pieces) {
    if (p.field != Field::Literal) {
      out.push_back(std::move(p));
      continue;
    }
    std::string_view s = p.text;
    size_t from = 0;
    for (size_t at; (at = s.find(pat, from)) != std::string_view::npos; from = at + pat.size()) {
      if (at > from) out.push_back({Field::Literal, std::string(s.substr(from, at - from))});
      out.insert(out.end(), rep.begin(), rep.end());
    }
    if (from < s.size()) out.push_back({Field::Literal, std::string(s.substr(from))});
  }
  pieces = std::move(out);
}

bool contains(const std::vector<Piece>& pieces, std::string_view pat) {
  return std::any_of(pieces.begin(), pieces.end(), [pat](const Piece& p) {
    return p.field == Field::Literal && p.text.find(pat) != std::string::npos;
  });
}

Piece field(Field f) { return {f, {}, 0}; }
Piece literal(std::string s) { return {Field::Literal, std::move(s), 0}; }
// One decimal of the second; runs of them after a point are joined into one fraction below.
Piece digit() { return {Field::Fraction, {}, 1}; }

// The second with a point and seven decimals.
std::vector<Piece> secondsWithDecimals(Field seconds) {
  std::vector<Piece> p = {field(seconds), literal(".")};
  for (int i = 0; i < 7; ++i) p.push_back(digit());
  return p;
}

// Joins neighbouring literals and the decimals that follow a point into one fraction field; a
// decimal standing anywhere else is the character 0 (as the layout it stands for prints it).
std::vector<Piece> normalise(const std::vector<Piece>& in) {
  std::vector<Piece> out;
  for (const Piece& p : in) {
    if (p.field == Field::Fraction) {
      if (!out.empty() && out.back().field == Field::Fraction) {
        out.back().digits += p.digits;
        continue;
      }
      if (out.empty() || out.back().field != Field::Literal || !out.back().text.ends_with('.')) {
        if (!out.empty() && out.back().field == Field::Literal) {
          out.back().text += '0';
        } else {
          out.push_back(literal("0"));
        }
        continue;
      }
      out.push_back(p);
      continue;
    }
    if (p.field == Field::Literal && !out.empty() && out.back().field == Field::Literal) {
      out.back().text += p.text;
      continue;
    }
    out.push_back(p);
  }
  return out;
}

size_t pieceWidth(const Piece& p) {
  switch (p.field) {
    case Field::Literal: return TextWidth(p.text);
    case Field::Year4: return 4;
    case Field::Month:
    case Field::Day:
    case Field::Minute:
    case Field::Second: return 1;
    case Field::Fraction: return static_cast<size_t>(p.digits);
    default: return 2;
  }
}

void append2(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

TimeLayout::TimeLayout(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {
  for (const Piece& p : pieces_) length_ += pieceWidth(p);
}

void TimeLayout::Append(std::string& out, Time t) const {
  const Civil c = t.ToCivil();
  for (const Piece& p : pieces_) {
    switch (p.field) {
      case Field::Literal: out += p.text; break;
      case Field::Year4: fmt::format_to(std::back_inserter(out), FMT_COMPILE("{:04d}"), c.year); break;
      case Field::Year2: append2(out, c.year % 100); break;
      case Field::Month2: append2(out, c.month); break;
      case Field::Month: fmt::format_to(std::back_inserter(out), FMT_COMPILE("{}"), c.month); break;
      case Field::Day2: append2(out, c.day); break;
      case Field::Day: fmt::format_to(std::back_inserter(out), FMT_COMPILE("{}"), c.day); break;
      case Field::Hour2: append2(out, c.hour); break;
      case Field::Minute2: append2(out, c.min); break;
      case Field::Minute: fmt::format_to(std::back_inserter(out), FMT_COMPILE("{}"), c.min); break;
      case Field::Second2: append2(out, c.sec); break;
      case Field::Second: fmt::format_to(std::back_inserter(out), FMT_COMPILE("{}"), c.sec); break;
      case Field::Fraction: {
        // Decimals of the second are cut, never rounded up into the next second.
        int ns = c.nsec;
        char digits[9];
        for (int i = 8; i >= 0; --i, ns /= 10) digits[i] = static_cast<char>('0' + ns % 10);
        out.append(digits, static_cast<size_t>(std::min(p.digits, 9)));
        for (int i = 9; i < p.digits; ++i) out.push_back('0');
        break;
      }
    }
  }
}

std::string TimeLayout::Format(Time t) const {
  std::string s;
  Append(s, t);
  return s;
}

TimeLayout convertTimeFormat(std::string_view format) {
  if (format.empty()) format = kDefaultCsvTimeFormat;
  std::vector<Piece> p = {literal(std::string(format))};
  // The patterns in their order; matching is case-sensitive.
  const std::pair<std::string_view, Field> steps[] = {
      {"YYYY", Field::Year4}, {"yyyy", Field::Year4}, {"YY", Field::Year2}, {"yy", Field::Year2},
      {"mm", Field::Month2},  {"m", Field::Month},    {"dd", Field::Day2},  {"d", Field::Day},
      {"HH", Field::Hour2},   {"hh", Field::Hour2},   {"H", Field::Hour2},  {"h", Field::Hour2},
      {"MM", Field::Minute2}, {"M", Field::Minute},
  };
  for (const auto& [pat, f] : steps) replaceAll(p, pat, {field(f)});

  // Seconds: a pattern with a point takes as many decimals as letters follow; one without a
  // point gets seven.
  if (contains(p, "SS.")) {
    replaceAll(p, "SS.", {field(Field::Second2), literal(".")});
    replaceAll(p, "S", {digit()});
  } else if (contains(p, "S.")) {
    replaceAll(p, "S.", {field(Field::Second), literal(".")});
    replaceAll(p, "S", {digit()});
  } else if (contains(p, "ss.")) {
    replaceAll(p, "ss.", {field(Field::Second2), literal(".")});
    replaceAll(p, "s", {digit()});
  } else if (contains(p, "s.")) {
    replaceAll(p, "s.", {field(Field::Second), literal(".")});
    replaceAll(p, "s", {digit()});
  } else {
    replaceAll(p, "SS", secondsWithDecimals(Field::Second2));
    replaceAll(p, "ss", secondsWithDecimals(Field::Second2));
    replaceAll(p, "S", secondsWithDecimals(Field::Second));
    replaceAll(p, "s", secondsWithDecimals(Field::Second));
  }
  return TimeLayout(normalise(p));
}

}  // namespace kavro::csv
