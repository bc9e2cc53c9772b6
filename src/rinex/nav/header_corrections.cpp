#include "rinex/nav/header_corrections.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "common/gnss_time.h"
#include "common/text.h"
#include "utils/numconv.h"

namespace kavro::rinex {
namespace {

/// A whole number within [lo, hi] read from a header field; nullopt for a blank, unreadable,
/// infinite or out-of-range field, which no integer conversion may be given.
std::optional<int> wholeIn(double v, int lo, int hi) {
  if (!std::isfinite(v) || v < lo || v > hi) return std::nullopt;
  return static_cast<int>(v);
}

/// GPS week and second of week of a UTC-labelled date (no leap seconds: the header fields
/// carry the reference epoch as a calendar date in one form and as week/second in the other).
/// Divided toward zero: a date of the first days of 1980, before the origin, is week 0 with
/// negative seconds.
std::pair<int, int> weekSec(Time t) {
  const int64_t s = t.InternalSec() - common::GpsOrigin().InternalSec();
  return {static_cast<int>(s / common::kSecondsPerWeek), static_cast<int>(s % common::kSecondsPerWeek)};
}

/// prefix, then each value in D12.4, padded to 60 columns; nullopt when a value is NaN (a blank
/// or unreadable field).
std::optional<std::string> coefficientLine(std::string prefix, std::initializer_list<double> values) {
  if (!std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); })) return std::nullopt;
  for (double x : values) prefix += FortranD(x, 12, 4);
  prefix.resize(60, ' ');
  return prefix;
}

}  // namespace

double HeaderNumber(std::string_view field) {
  auto v = utils::Str2float(field);
  return v ? *v : common::NaNValue();
}

std::string FortranD(double v, int w, int p) {
  std::string s = fmt::format("{:{}.{}E}", v, w, p);
  std::replace(s.begin(), s.end(), 'E', 'D');
  return s;
}

std::optional<std::string> IonCorrLine(std::string_view tag, std::initializer_list<double> values) {
  std::string l(tag);
  l.resize(5, ' ');
  return coefficientLine(std::move(l), values);
}

std::vector<std::string>& V3CorrectionLines(RinexNavHeader& h, std::string_view tag) {
  return V3CorrectionLabel(tag) == "IONOSPHERIC CORR" ? h.IonCorr : h.TimeSystemCorr;
}

std::string_view V2CorrectionTag(std::string_view label, common::SatSys sys) {
  const bool gal = sys == common::kSysGAL;
  if (label == "ION ALPHA") return gal ? "GAL" : "GPSA";
  if (label == "ION BETA") return gal ? "" : "GPSB";
  if (label == "DELTA-UTC: A0,A1,T,W") return gal ? "GAUT" : "GPUT";
  if (label == "CORR TO SYSTEM TIME") return sys == common::kSysSBS ? "" : "GLUT";
  return "";
}

std::string_view V3CorrectionLabel(std::string_view tag) {
  if (tag == "GAL" || tag.ends_with('A') || tag.ends_with('B')) return "IONOSPHERIC CORR";
  return "TIME SYSTEM CORR";
}

std::optional<std::string> V3CorrectionLine(std::string_view label, std::string_view body, std::string_view tag) {
  std::string l;
  if (label == "ION ALPHA" || label == "ION BETA") {
    auto x = [&](size_t i) { return HeaderNumber(Field(body, 2 + 12 * i, 12)); };
    // The NeQuick-G set has three coefficients; its line has a zero in the fourth place.
    return IonCorrLine(tag, {x(0), x(1), x(2), tag == "GAL" ? 0.0 : x(3)});
  }
  if (label == "DELTA-UTC: A0,A1,T,W") {
    const double a0 = HeaderNumber(Field(body, 3, 19)), a1 = HeaderNumber(Field(body, 22, 19));
    // The version 3 line keeps the reference time in 7 columns and the week in 5.
    const auto t = wholeIn(HeaderNumber(Field(body, 41, 9)), 0, 9999999),
               w = wholeIn(HeaderNumber(Field(body, 50, 9)), 0, 99999);
    if (!std::isfinite(a0) || !std::isfinite(a1) || !t || !w) return std::nullopt;
    l = std::string(tag) + " " + FortranD(a0, 17, 10) + FortranD(a1, 16, 9) + fmt::format("{:7}{:5}", *t, *w);
  } else if (label == "CORR TO SYSTEM TIME") {
    const double tau = HeaderNumber(Field(body, 21, 19));
    const auto y = wholeIn(HeaderNumber(Field(body, 0, 6)), 1980, 2100),
               m = wholeIn(HeaderNumber(Field(body, 6, 6)), 1, 12),
               d = wholeIn(HeaderNumber(Field(body, 12, 6)), 1, 31);
    if (!std::isfinite(tau) || !y || !m || !d) return std::nullopt;
    const auto [week, sow] = weekSec(Time::Date(*y, *m, *d, 0, 0, 0, 0));
    l = std::string(tag) + " " + FortranD(tau, 17, 10) + FortranD(0, 16, 9) + fmt::format("{:7}{:5}", sow, week);
  } else {
    return std::nullopt;
  }
  l.resize(60, ' ');
  return l;
}

std::optional<std::string> V2CorrectionBody(std::string_view label, std::string_view line) {
  std::string out;
  if (label == "ION ALPHA" || label == "ION BETA") {
    auto x = [&](size_t i) { return HeaderNumber(Field(line, 5 + 12 * i, 12)); };
    return coefficientLine("  ", {x(0), x(1), x(2), x(3)});
  }
  if (label == "DELTA-UTC: A0,A1,T,W") {
    const double a0 = HeaderNumber(Field(line, 5, 17)), a1 = HeaderNumber(Field(line, 22, 16));
    const auto t = wholeIn(HeaderNumber(Field(line, 38, 7)), 0, 9999999),
               w = wholeIn(HeaderNumber(Field(line, 45, 5)), 0, 99999);
    if (!std::isfinite(a0) || !std::isfinite(a1) || !t || !w) return std::nullopt;
    out = "   " + FortranD(a0, 19, 12) + FortranD(a1, 19, 12) + fmt::format("{:9}{:9}", *t, *w);
  } else if (label == "CORR TO SYSTEM TIME") {
    const double tau = HeaderNumber(Field(line, 5, 17));
    const auto sow = wholeIn(HeaderNumber(Field(line, 38, 7)), 0, 604800),
               week = wholeIn(HeaderNumber(Field(line, 45, 5)), 0, 9999);
    if (!std::isfinite(tau) || !sow || !week) return std::nullopt;
    const Civil c = common::WeekTime(common::GpsOrigin(), *week, *sow).ToCivil();
    out = fmt::format("{:6}{:6}{:6}   ", c.year, c.month, c.day) + FortranD(tau, 19, 12);
  } else {
    return std::nullopt;
  }
  out.resize(60, ' ');
  return out;
}

}  // namespace kavro::rinex
