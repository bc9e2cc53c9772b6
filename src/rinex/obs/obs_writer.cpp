#include "rinex/obs/obs_writer.h"

#include <algorithm>
#include <array>
#include <bit>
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

// Two decimal digits per entry: "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// Texts of 0-999 in three columns, one per row of the table: kZeroPadded "007", kBlankPadded
// "  7" (and "  0"), kBlankZero "  7" but three blanks for 0. Each entry holds the characters
// in its three low bytes, the first in the lowest.
enum GroupStyle : uint8_t { kZeroPadded, kBlankPadded, kBlankZero };
constexpr auto kGroupText = [] {
  std::array<std::array<uint32_t, 1000>, 3> t{};
  for (uint32_t i = 0; i < 1000; ++i) {
    const uint32_t z[3] = {'0' + i / 100, '0' + i / 10 % 10, '0' + i % 10};
    const uint32_t b[3] = {i < 100 ? ' ' : z[0], i < 10 ? ' ' : z[1], z[2]};
    t[kZeroPadded][i] = z[0] | z[1] << 8 | z[2] << 16;
    t[kBlankPadded][i] = b[0] | b[1] << 8 | b[2] << 16;
    t[kBlankZero][i] = i == 0 ? 0x202020U : t[kBlankPadded][i];
  }
  return t;
}();

// Columns 15 and 16 of a field for each stored flag byte of SatObs: the loss-of-lock and the
// signal-strength flag, a missing one blank; the low byte is column 15.
constexpr auto kFlagColumns = [] {
  std::array<uint16_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    const char lli = SatObs::decode(b & 0x0f), ss = SatObs::decode(b >> 4);
    t[b] = static_cast<uint16_t>(static_cast<unsigned char>(lli ? lli : ' ') | static_cast<unsigned char>(ss ? ss : ' ')
                                                                                   << 8);
  }
  return t;
}();

// The same for flags given as characters (0: none); any character is written as it is.
uint64_t flagColumns(char lli, char ss) {
  return static_cast<unsigned char>(lli ? lli : ' ') | static_cast<unsigned>(static_cast<unsigned char>(ss ? ss : ' '))
                                                           << 8;
}

constexpr uint64_t kBlankWord = 0x2020202020202020ULL;

// Stores w as the eight characters at p, its low byte first.
inline void storeWord(char* p, uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
  std::memcpy(p, &w, 8);
}

// A value that leaves the fast lane: formatted in full, blank when wider than the field.
[[gnu::noinline]] void writeObsValueSlow(char* p, double v, int64_t* tooWide) {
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

// The 16 columns of one observation at p: the value right-aligned in 14 with three decimals
// (blank when missing or too wide), then the two flags (flags: columns 15 and 16 as from
// kFlagColumns).
inline void writeObsField(char* p, double v, uint64_t flags, int64_t* tooWide) {
  const double x = std::fabs(v * 1000.0);
  // Below this bound q stays within twelve digits: nine before the point, three after.
  if (x < 999999999999.0) {
    // The nearest integer q of x, and x - q, both exact for x < 2^52: adding 2^52 leaves no
    // bits for a fraction, so the sum is rounded to an integer, which its low bits hold.
    constexpr double kTwo52 = 4503599627370496.0;
    const double y = x + kTwo52;
    const double f = x - (y - kTwo52);
    // Fast lane: far enough from a rounding tie that the product's own rounding error (below
    // 2^-13 for x < 1e12) cannot change the decimal result. At most nine integer digits, the
    // point, three decimals and a sign: it always fits. The columns are four groups of three
    // behind a sign column, "-123456789.123", written as two words.
    if (std::fabs(f) <= 0.49) {
      const uint64_t q = std::bit_cast<uint64_t>(y) - std::bit_cast<uint64_t>(kTwo52);
      const auto high = static_cast<uint32_t>(q / 1000000);
      const auto low = static_cast<uint32_t>(q % 1000000);
      const uint32_t g0 = high / 1000, g1 = high % 1000, units = low / 1000;
      // Leading zero groups are blank; the group of the units digit shows at least that digit.
      // Chosen by table row rather than by branch: ranges and phases alternate with Dopplers
      // and strengths from one field to the next.
      const uint64_t t0 = kGroupText[kBlankZero][g0];
      const uint64_t t1 = kGroupText[g0 ? kZeroPadded : kBlankZero][g1];
      const uint64_t t2 = kGroupText[high ? kZeroPadded : kBlankPadded][units];
      const uint64_t w0 = 0x20 | t0 << 8 | t1 << 32 | t2 << 56;
      uint64_t w1 = t2 >> 8;
      // Digits have bit 4 set, blanks do not: the column of the first digit, 1..9.
      const uint64_t digits0 = w0 & 0x1010101010101010ULL;
      const int first = digits0 ? std::countr_zero(digits0) / 8 : 8 + std::countr_zero(w1 & 0x1010U) / 8;
      const uint64_t decimals = kGroupText[kZeroPadded][low % 1000];
      w1 |= uint64_t{'.'} << 16 | decimals << 24 | flags << 48;
      storeWord(p, w0);
      storeWord(p + 8, w1);
      // A value that rounds to zero keeps its sign, as printf writes it ("-0.000").
      p[first - 1] = std::signbit(v) ? '-' : ' ';
      return;
    }
  }
  storeWord(p, kBlankWord);
  storeWord(p + 8, (kBlankWord & 0x0000ffffffffffffULL) | flags << 48);
  if (!std::isnan(v)) writeObsValueSlow(p, v, tooWide);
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
  const auto flags = s.FlagBytes();
  for (size_t k = k0; k < k1; ++k, p += 16) writeObsField(p, d[k], kFlagColumns[flags[k]], tooWide);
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

// " mm dd hh mi ss.sssssss  fnnn" of an epoch line: the date from the month on, the epoch flag f
// (0, or 1 after a power failure) and the satellite count.
void appendMonthToSatCount(std::string& out, const Civil& c, uint8_t flag, size_t nsat) {
  const char f = flag == 1 ? '1' : '0';
  out += ' ';
  appendTwo(out, c.month);
  out += ' ';
  appendTwo(out, c.day);
  out += ' ';
  appendTwo(out, c.hour);
  out += ' ';
  appendTwo(out, c.min);
  // Seconds on whole 100 ns, as the time was rounded: their F11.7 text is the integer's digits.
  if (c.sec >= 0 && c.sec < 100 && c.nsec >= 0 && c.nsec < 1000000000 && c.nsec % 100 == 0 && nsat < 1000) {
    const auto ticks = static_cast<uint32_t>(c.nsec / 100);  // 0..9999999
    const uint64_t sec = kGroupText[kBlankPadded][static_cast<uint32_t>(c.sec)];
    const uint64_t n = kGroupText[kBlankPadded][nsat];
    // The seven decimals: three, three (split over the two words), one.
    const uint64_t d0 = kGroupText[kZeroPadded][ticks / 10000], d1 = kGroupText[kZeroPadded][ticks / 10 % 1000];
    char buf[17];
    storeWord(buf, sec | uint64_t{'.'} << 24 | d0 << 32 | d1 << 56);
    storeWord(buf + 8,
              d1 >> 8 | uint64_t('0' + ticks % 10) << 16 | (uint64_t{0x2020} | uint64_t(f) << 16) << 24 | n << 48);
    buf[16] = static_cast<char>(n >> 16);
    out.append(buf, 17);
    return;
  }
  fmt::format_to(std::back_inserter(out), "{:11.7f}  {}{:3d}", c.sec + c.nsec * 1e-9, f, nsat);
}

}  // namespace

void AppendObsField(std::string& out, double v, char lli, char ss, int64_t* tooWide) {
  const size_t at = out.size();
  out.resize(at + 16);
  writeObsField(out.data() + at, v, flagColumns(lli, ss), tooWide);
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
  const size_t nsat = ep.Satobss.size();
  // The versions differ in the year field only, up to the satellite count.
  auto monthToSatCount = [&] { appendMonthToSatCount(out, c, ep.Flag, nsat); };
  const RinexVersion ver = RinexVersion::Of(V);
  if (ver >= RinexVersion{3, 0}) {
    out += "> ";
    if (c.year >= 0 && c.year <= 9999) {
      appendTwo(out, c.year / 100);
      appendTwo(out, c.year % 100);
    } else {
      fmt::format_to(std::back_inserter(out), "{:04d}", c.year);
    }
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
  // Five values to a line; the lines of all satellites in one piece, as for RINEX 3.
  size_t need = 0;
  for (SatObs& s : ep.Satobss) {
    if (s.Satsys() == common::kSysGPS) markWCodes(s, wList);
    const size_t n = s.size();
    need += 16 * n + (n > 0 ? (n - 1) / 5 : 0) + 1;
  }
  const size_t at = out.size();
  out.resize_and_overwrite(at + need, [&](char* buf, size_t) {
    char* p = buf + at;
    for (const SatObs& s : ep.Satobss) {
      const size_t n = s.size();
      for (size_t k = 0; k < n; k += 5) {
        if (k > 0) *p++ = '\n';
        p = writeObsFields(p, s, k, std::min(n, k + 5), tooWide);
      }
      *p++ = '\n';
    }
    return at + need;
  });
}

// ClipObss(ObsD&, const OutOptRinexObs&) lives with the editor (obs_edit_writer.cpp); Output
// clips with a Clipper of its own, which knows the marks of power failures that found no
// written epoch.

Status ObsD::Output(const std::string& outfile, const OutOptRinexObs& opt) {
  const std::string V = HeaderData.Version;
  if (!common::IsSupportedRinexVersion(V)) return Failf("not supported RINEX version '%s'", V);
  auto target = detail::OutputTarget::Open(outfile);
  if (!target) return Fail(target.error());
  detail::OutputTarget& out = **target;

  // A selection that leaves nothing writes no file: a header without epochs would pass for a
  // result.
  const ClipSelection sel = SelectionOf(opt);
  Clipper clip(*this, sel);
  clip.Run(*this);
  if (std::string none = clip.NothingLeft(); !none.empty()) return Fail(Error(std::move(none), ErrCode::NotFound));
  if (auto w = detail::ResolveOutSysTime(*this, opt); !w.empty()) logger::Warnf("%s", SafeText{w});
  detail::WarnPowerFailuresLeftOver(clip, *this, out.Name());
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
