#include "rinex/obs/obs_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "common/log.h"
#include "common/rinex_version.h"
#include "rinex/obs/obs_output.h"

namespace kavro::rinex {

using common::SatSys;

namespace {

// RINEX 2 loss-of-lock indicator of GPS W-code observations: set the anti-spoofing bit.
void markWCodes(SatObs& s, const std::vector<size_t>& wList) {
  auto d = s.Data();
  for (size_t w : wList) {
    if (w >= d.size()) continue;
    char f = s.LLI(w);
    bool emptyFlag = f == 0 || f == ' ';
    if (std::isnan(d[w]) && emptyFlag) continue;
    if (emptyFlag) s.SetLLI(w, '4');
    else if (f == '1') s.SetLLI(w, '5');
    else if (f == '2') s.SetLLI(w, '6');
    else if (f == '3') s.SetLLI(w, '7');
    else if (f < '4') s.SetLLI(w, '4');
  }
}

void appendTwo(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

constexpr char kBlanks[17] = "                ";

// Two decimal digits per entry: "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// The 16 columns of one observation at p: the value right-aligned in 14 with three decimals
// (blank when missing or too wide), then the two flags.
inline void writeObsField(char* p, double v, char lli, char ss, int64_t* tooWide) {
  std::memcpy(p, kBlanks, 16);
  if (!std::isnan(v)) {
    const double x = v * 1000.0;
    // The nearest integer m of x and x - m, both exact for |x| < 1e12; away from a tie this is
    // nearbyint's m without the call into the maths library.
    int64_t m = 0;
    double f = 1;
    if (std::fabs(x) < 1e12) {
      m = static_cast<int64_t>(x);
      f = x - static_cast<double>(m);
      if (f > 0.5) {
        ++m;
        f -= 1;
      } else if (f < -0.5) {
        --m;
        f += 1;
      }
    }
    // Fast lane: far enough from a rounding tie that the product's own rounding error
    // (below 2^-13 for |x| < 1e12) cannot change the decimal result. At most nine integer
    // digits, the point, three decimals and a sign: it always fits.
    if (std::fabs(f) <= 0.49) {
      auto q = static_cast<uint64_t>(m < 0 ? -m : m);
      char* d = p + 14;
      const auto frac = static_cast<unsigned>(q % 1000);
      q /= 1000;
      d -= 3;
      d[0] = static_cast<char>('0' + frac / 100);
      std::memcpy(d + 1, &kDigitPairs[2 * (frac % 100)], 2);
      *--d = '.';
      while (q >= 100) {
        d -= 2;
        std::memcpy(d, &kDigitPairs[2 * (q % 100)], 2);
        q /= 100;
      }
      if (q >= 10) {
        d -= 2;
        std::memcpy(d, &kDigitPairs[2 * q], 2);
      } else {
        *--d = static_cast<char>('0' + q);
      }
      if (std::signbit(v)) *--d = '-';
    } else {
      char buf[48];
      auto r = fmt::format_to_n(buf, sizeof buf, "{:.3f}", v);
      const size_t len = std::min(r.size, sizeof buf);
      if (len > 14) {
        // Cutting the leading digits (and the sign) would write a different number.
        if (tooWide) ++*tooWide;
      } else {
        std::memcpy(p + 14 - len, buf, len);
      }
    }
  }
  if (lli) p[14] = lli;
  if (ss) p[15] = ss;
}

// A receiver clock offset in its fixed field: `width` columns, `decimals` decimals. A value too
// large for the field (read from a wider field, or converted from another format) gives up
// decimals rather than push the rest of the line out of its columns, and past that takes the
// exponent form, which readers of the field accept. The point is always written: without it a
// reader would place the decimals itself.
void appendClockOffset(std::string& out, double v, int width, int decimals) {
  char buf[64];
  for (int d = decimals; d >= 0; --d) {
    auto r = fmt::format_to_n(buf, sizeof buf, "{:#{}.{}f}", v, width, d);
    if (r.size <= static_cast<size_t>(width)) {
      out.append(buf, r.size);
      return;
    }
  }
  for (int d = width - 7; d >= 0; --d) {
    auto r = fmt::format_to_n(buf, sizeof buf, "{:#{}.{}E}", v, width, d);
    if (r.size <= static_cast<size_t>(width)) {
      out.append(buf, r.size);
      return;
    }
  }
  out.append(static_cast<size_t>(width), ' ');
}

// The values k0 to k1 of s as consecutive fields at p.
inline char* writeObsFields(char* p, const SatObs& s, size_t k0, size_t k1, int64_t* tooWide) {
  const auto d = s.Data();
  for (size_t k = k0; k < k1; ++k, p += 16) writeObsField(p, d[k], s.LLI(k), s.SS(k), tooWide);
  return p;
}

// The satellite as PRN::String() writes it, without building the PRN for the usual "G05".
bool plainSatId(const SatObs& s) { return s.Num() >= 0 && s.Num() < 100; }
size_t satIdLength(const SatObs& s) { return plainSatId(s) ? 3 : s.PRN().String().size(); }
char* writeSatId(char* p, const SatObs& s) {
  if (!plainSatId(s)) {
    const std::string id = s.PRN().String();
    std::memcpy(p, id.data(), id.size());
    return p + id.size();
  }
  p[0] = s.Satsys().Char();
  std::memcpy(p + 1, &kDigitPairs[2 * static_cast<size_t>(s.Num())], 2);
  return p + 3;
}

}  // namespace

void AppendObsField(std::string& out, double v, char lli, char ss, int64_t* tooWide) {
  const size_t at = out.size();
  out.resize(at + 16);
  writeObsField(out.data() + at, v, lli, ss, tooWide);
}

void AppendEpochRecord(std::string& out, ObsData& ep, std::string_view V, SatSys outSysTime, bool sort,
                       const std::vector<size_t>& wList, int64_t* tooWide) {
  if (sort)
    std::stable_sort(ep.Satobss.begin(), ep.Satobss.end(),
                     [](const SatObs& a, const SatObs& b) { return a.PRN().Order() < b.PRN().Order(); });
  Time t = ep.TT;
  if (outSysTime != common::kSysGPS) t = GPSTToSysTime(t, outSysTime);
  // Rounded before the split into calendar fields, so no record prints second 60.
  t = t.Round(kNanosecond * 100);
  Civil c = t.ToCivil();
  const double fsec = c.sec + c.nsec * 1e-9;
  const size_t nsat = ep.Satobss.size();
  // The versions differ in the year field only, up to the satellite count.
  auto monthToSatCount = [&] {
    out += ' ';
    appendTwo(out, c.month);
    out += ' ';
    appendTwo(out, c.day);
    out += ' ';
    appendTwo(out, c.hour);
    out += ' ';
    appendTwo(out, c.min);
    fmt::format_to(std::back_inserter(out), "{:11.7f}  0{:3d}", fsec, nsat);
  };
  const RinexVersion ver = RinexVersion::Of(V);
  if (ver >= RinexVersion{3, 0}) {
    out += "> ";
    fmt::format_to(std::back_inserter(out), "{:04d}", c.year);
    monthToSatCount();
    std::string_view pico = ver >= RinexVersion{4, 2} ? ep.PicoSec.View() : std::string_view();
    bool hasPico = pico.size() == 5;
    if (!std::isnan(ep.ClkOffset)) {
      out += "      ";
      appendClockOffset(out, ep.ClkOffset, 15, 12);
      if (hasPico) fmt::format_to(std::back_inserter(out), " {:5.5s}", pico);
    } else if (hasPico) {
      fmt::format_to(std::back_inserter(out), "                      {:5.5s}", pico);
    }
    out += '\n';
    // The satellite lines in one piece: their length is known before any is written.
    size_t need = 0;
    for (const SatObs& s : ep.Satobss) need += satIdLength(s) + 16 * s.size() + 1;
    const size_t at = out.size();
    out.resize_and_overwrite(at + need, [&](char* buf, size_t) {
      char* p = buf + at;
      for (const SatObs& s : ep.Satobss) {
        p = writeObsFields(writeSatId(p, s), s, 0, s.size(), tooWide);
        *p++ = '\n';
      }
      return at + need;
    });
    return;
  }
  // RINEX 2
  out += ' ';
  appendTwo(out, c.year % 100);
  monthToSatCount();
  // RINEX 2: the clock offset stands in columns 69-80 of the first line.
  auto clock = [&] {
    if (std::isnan(ep.ClkOffset)) return;
    for (size_t i = nsat; i < 12; ++i) out += "   ";
    appendClockOffset(out, ep.ClkOffset, 12, 9);
  };
  for (size_t i = 0; i < nsat; ++i) {
    if (i == 12) clock();
    if (i > 0 && i % 12 == 0) out += "\n                                ";
    const size_t at = out.size();
    out.resize(at + satIdLength(ep.Satobss[i]));
    writeSatId(out.data() + at, ep.Satobss[i]);
  }
  if (nsat <= 12) clock();
  out += '\n';
  for (SatObs& s : ep.Satobss) {
    if (s.Satsys() == common::kSysGPS) markWCodes(s, wList);
    // Five values to a line.
    const size_t n = s.size();
    const size_t at = out.size();
    out.resize(at + 16 * n + (n > 0 ? (n - 1) / 5 : 0) + 1);
    char* p = out.data() + at;
    for (size_t k = 0; k < n; k += 5) {
      if (k > 0) *p++ = '\n';
      p = writeObsFields(p, s, k, std::min(n, k + 5), tooWide);
    }
    *p = '\n';
  }
}

// ClipObss(ObsD&, const OutOptRinexObs&) lives with the editor (obs_edit_writer.cpp).

Status ObsD::Output(const std::string& outfile, const OutOptRinexObs& opt) {
  const std::string V = HeaderData.Version;
  if (!common::IsSupportedRinexVersion(V)) return Failf("not supported RINEX version '%s'", V);
  auto target = detail::OutputTarget::Open(outfile);
  if (!target) return Fail(target.error());
  detail::OutputTarget& out = **target;

  // A selection that leaves nothing writes no file: a header without epochs would pass for a
  // result.
  if (std::string none = ClipObss(*this, opt); !none.empty()) return Fail(Error(std::move(none), ErrCode::NotFound));
  if (auto w = detail::ResolveOutSysTime(*this, opt); !w.empty()) logger::Warnf("%s", w);
  detail::SetHeaderTimes(*this);
  if (opt.Interval > 0 && Data.size() > 1) HeaderData.Interval = GuessIntervalByNumData();

  out.Write(detail::HeaderText(HeaderData));
  const std::vector<size_t> wList =
      RinexVersion::Of(V) < RinexVersion{3, 0} ? detail::WCodeList(HeaderData.ObsTypes) : std::vector<size_t>{};
  int64_t tooWide = 0;
  if (!Data.empty() && !out.Err()) {
    detail::BodyWriter body(out, V, OutSysTime, opt.SortPRN, wList);
    for (auto& ep : Data) body.Add(&ep);
    tooWide = body.Finish();
  }
  detail::WarnTooWide(tooWide, out.Name());
  return out.Commit();
}

}  // namespace kavro::rinex
