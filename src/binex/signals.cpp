/*
 * Looks up what a BINEX observation describes: the satellite, its RINEX signal text and its
 * carrier frequency, from a system ID, a satellite number, an observation code and a GLONASS
 * channel. Each system has a constant column of 32 signal texts indexed by code, and a switch of
 * code ranges gives the carrier in MHz. rinexNumber maps satellite numbers as sent onto the two
 * digits RINEX uses. GetSatParams puts the three lookups together, and HasSatellite runs only the
 * number check. Nothing is kept between calls; all the state is the constant tables.
 */
#include "binex/signals.h"

#include <array>

#include "common/message_format.h"

namespace kavro::binex {

namespace {

using Column = std::array<std::string_view, 32>;

// BINEX observation code → RINEX signal, one column per satellite-system ID.
// clang-format off
constexpr Column kGPS = {
    "unknown(L1)", "1C", "1P", "1W", "1Y", "1M", "1L", "1N", "1S", "1X", "unknown(L2)",
    "2C", "2D", "2S", "2L", "2X", "2P", "2W", "2Y", "2M", "2N", "reserved(L2)",
    "reserved(L2)", "unknown(L5)", "5I", "5Q", "5X", "reserved(L5)", "reserved(L5)", "reserved(L5)", "reserved(L5)",
    "reserved(L5)"};
constexpr Column kGLO = {
    "unknown(G1)", "1C", "1P", "reserved(G1)", "unknown(G1a)", "4A", "4B", "4X", "reserved(G1a)", "reserved(G1a)",
    "unknown(G2)", "2C", "2P", "unknown(G3)", "3I", "3Q", "3X", "reserved(G3)", "reserved(G3)", "unknown(G2a)",
    "6A", "6B", "6X", "reserved(G2a)", "reserved(G2a)", "reserved(G2a)", "reserved(G2a)", "reserved(G2a)",
    "reserved(G2a)", "reserved(G2a)", "reserved(G2a)", "reserved(G2a)"};
constexpr Column kSBS = {
    "unknown(L1)", "1C", "reserved(L1)", "reserved(L1)", "reserved(L1)", "reserved(L1)", "unknown(L5)", "5I", "5Q",
    "5X", "reserved(L5)", "reserved(L5)", "reserved(L5)", "reserved(L5)", "reserved(L5)", "reserved(L5)",
    "reserved(L5)", "reserved(L5)", "reserved(L5)", "reserved(L5)", "reserved(L5)", "reserved(L5)", "reserved(L5)",
    "reserved(L5)", "reserved(L5)", "reserved(L5)", "reserved(L5)", "reserved(L5)", "reserved(L5)", "reserved(L5)",
    "reserved(L5)", "reserved(L5)"};
constexpr Column kGAL = {
    "unknown(E1)", "1A", "1B", "1C", "1X", "1Z", "unknown(E5a)", "5I", "5Q", "5X", "unknown(E5b)",
    "7I", "7Q", "7X", "unknown(E5a+b)", "8I", "8Q", "8X", "unknown(E6)", "6A", "6B",
    "6C", "6X", "6Z", "reserved(E6)", "reserved(E6)", "reserved(E6)", "reserved(E6)", "reserved(E6)", "reserved(E6)",
    "reserved(E6)", "reserved(E6)"};
constexpr Column kBDS = {
    "unknown(B1-2)", "2I", "2Q", "2X", "unknown(B2b)", "7I", "7Q", "7X", "unknown(B3)", "6I", "6Q",
    "6X", "unknown(B1C)", "1D", "1P", "1X", "unknown(B2a)", "5D", "5P", "5X", "1S", "1L",
    "1Z", "7D", "7P", "7Z", "8D", "8P", "8Z", "6D", "6P", "6Z"};
constexpr Column kQZS = {
    "unknown(L1)", "1C", "1S", "1L", "1X", "1E", "reserved(L1)", "unknown(L2)", "2S", "2L", "2X",
    "reserved(L2)", "reserved(L2)", "unknown(L5)", "5I", "5Q", "5X", "reserved(L6)", "reserved(L6)", "unknown(LEX)",
    "6S", "6L", "6X", "6E", "6Z", "5D", "5P", "5Z", "reserved(L6)", "reserved(L6)", "1Z", "1B"};
// The NavIC and SBAS columns have no Get…ObsCode accessor and are reached only through
// GetSatParams.
constexpr Column kIRN = {
    "unknown(L5)", "5A", "5B", "5C", "5X", "unknown(S-band)", "9A", "9B", "9C", "9X", "reserved(S-band)",
    "reserved(S-band)", "reserved(S-band)", "reserved(S-band)", "reserved(S-band)", "reserved(S-band)",
    "reserved(S-band)", "reserved(S-band)", "reserved(S-band)", "reserved(S-band)", "reserved(S-band)",
    "reserved(S-band)", "reserved(S-band)", "reserved(S-band)", "reserved(S-band)", "reserved(S-band)",
    "reserved(S-band)", "reserved(S-band)", "reserved(S-band)", "reserved(S-band)", "reserved(S-band)",
    "reserved(S-band)"};
// clang-format on

std::string_view column(const Column& c, int code) {
  // A code outside 0-31 gives an empty view, which IsNoSignal counts as no signal, so GetSatParams
  // then leaves Freq at 0.
  if (code < 0 || code > 31) return {};
  return c[static_cast<size_t>(code)];
}

// Both bounds are inclusive.
bool in(int code, int lo, int hi) { return code >= lo && code <= hi; }

// Carrier frequency in MHz of a code of a system ID; 0 where the table has none.
double freqMHz(int sysID, int code, int k) {
  // Each case's ranges follow the layout of its system's column. For GPS, codes 1-9 are the "1x"
  // entries, 11-20 the "2x" and 24-26 the "5x", and the "unknown"/"reserved" slots between them
  // fall through to 0.
  switch (sysID) {
    case 0:
      if (in(code, 1, 9)) return 1575.42;
      if (in(code, 11, 20)) return 1227.60;
      if (in(code, 24, 26)) return 1176.45;
      return 0;
    case 1:
      // FDMA bands depend on the channel k: k = -7 gives 1602 - 3.9375 = 1598.0625 MHz, and k = 6
      // gives 1605.375 MHz.
      if (in(code, 1, 2)) return 1602 + 0.5625 * k;
      if (in(code, 5, 7)) return 1600.995;
      // With k = 1 this gives 1246.4375 MHz.
      if (in(code, 11, 12)) return 1246 + 0.4375 * k;
      if (in(code, 14, 16)) return 1202.025;
      if (in(code, 20, 22)) return 1248.06;
      return 0;
    case 2:
      if (code == 1) return 1575.42;
      if (in(code, 7, 9)) return 1176.45;
      return 0;
    case 3:
      if (in(code, 1, 5)) return 1575.42;
      if (in(code, 7, 9)) return 1176.45;
      if (in(code, 11, 13)) return 1207.14;
      if (in(code, 15, 17)) return 1191.795;
      if (in(code, 19, 23)) return 1278.75;
      return 0;
    case 4:
      // The BeiDou column is not ordered by band, so one carrier can come from two separate
      // ranges. Codes 5-7 (7I, 7Q, 7X) and 23-25 (7D, 7P, 7Z) both give 1207.14.
      if (in(code, 1, 3)) return 1561.098;
      if (in(code, 5, 7) || in(code, 23, 25)) return 1207.14;
      if (in(code, 9, 11) || in(code, 29, 31)) return 1268.52;
      if (in(code, 13, 15) || in(code, 20, 22)) return 1575.42;
      if (in(code, 17, 19)) return 1176.45;
      if (in(code, 26, 28)) return 1191.795;
      return 0;
    case 5:
      if (in(code, 1, 5) || in(code, 30, 31)) return 1575.42;
      if (in(code, 8, 10)) return 1227.60;
      if (in(code, 14, 16) || in(code, 25, 27)) return 1176.45;
      if (in(code, 20, 24)) return 1278.75;
      return 0;
    case 6:
      if (in(code, 1, 4)) return 1176.45;
      if (in(code, 6, 9)) return 2492.028;
      return 0;
  }
  // System IDs outside 0-6 end here, but GetSatParams already returns before calling with them.
  return 0;
}

}  // namespace

std::string_view GetGPSObsCode(int code) { return column(kGPS, code); }
std::string_view GetGLONASSObsCode(int code) { return column(kGLO, code); }
std::string_view GetGALObsCode(int code) { return column(kGAL, code); }
std::string_view GetBDSObsCode(int code) { return column(kBDS, code); }
std::string_view GetQZSObsCode(int code) { return column(kQZS, code); }

// The test is by prefix, so "unknown(L1)" and "reserved(S-band)" both count as no signal.
bool IsNoSignal(std::string_view s) { return s.empty() || s.starts_with("unknown") || s.starts_with("reserved"); }

common::PRN MakeSat(common::SatSys sys, int num) {
  common::PRN p;
  p.Sys = sys;
  p.Num = num;
  // Every record names its satellite: the text of the two digits RINEX numbers have is made by
  // hand, the rest as "%1s%02.2d" makes it.
  if (num >= 0 && num <= 99 && !sys.empty()) {
    // For system 'G' and num 5 this builds the characters 'G', '0', '5'.
    const char text[3] = {sys.Char(), static_cast<char>('0' + num / 10), static_cast<char>('0' + num % 10)};
    p.Str = std::string_view(text, 3);
  } else {
    p.Str = Sprintf("%1s%02.2d", sys.Str(), num);
  }
  return p;
}

namespace {

// The RINEX number of a satellite as sent; 0 when it has none.
int rinexNumber(int satSysID, int satNum) {
  // Any system other than SBAS and QZSS, including an invalid ID, keeps the number as sent, and
  // only the range check at the end decides.
  int num = satNum;
  if (satSysID == 2) {
    // SBAS 120 becomes 20 and 158 becomes 58, while any other sent number gives 0.
    num = (satNum >= 120 && satNum <= 158) ? satNum - 100 : 0;
  } else if (satSysID == 5) {
    // QZSS 193-202 becomes 1-10, and 203-206 map onto 4, 5, 8 and 9, so two sent numbers can name
    // the same satellite (196 and 203 both give 4).
    if (satNum >= 193 && satNum <= 202) num = satNum - 192;
    else if (satNum == 203) num = 4;
    else if (satNum == 204) num = 5;
    else if (satNum == 205) num = 8;
    else if (satNum == 206) num = 9;
    else num = 0;
  }
  // RINEX names satellites with two digits; 0 is no satellite.
  return num >= 1 && num <= 99 ? num : 0;
}

}  // namespace

bool HasSatellite(int satSysID, int satNum) {
  // The ID range is checked here because rinexNumber alone accepts any system ID.
  return satSysID >= 0 && satSysID <= 6 && rinexNumber(satSysID, satNum) > 0;
}

SatParams GetSatParams(int satSysID, int satNum, int obsCode, int glonassChannel) {
  // The letter order matches kColumns and the system-ID cases of freqMHz, so one index selects all
  // three.
  static constexpr std::array<char, 7> kLetters = {'G', 'R', 'S', 'E', 'C', 'J', 'I'};
  static constexpr std::array<const Column*, 7> kColumns = {&kGPS, &kGLO, &kSBS, &kGAL, &kBDS, &kQZS, &kIRN};
  SatParams out;
  // For an invalid ID, out stays default: an empty Prn, an empty Signal and Freq 0.
  if (satSysID < 0 || satSysID > 6) return out;
  const common::SatSys sys(kLetters[static_cast<size_t>(satSysID)]);
  out.Signal = column(*kColumns[static_cast<size_t>(satSysID)], obsCode);
  // freqMHz answers in MHz and Freq holds Hz. GPS code 1 gives "1C" and 1575.42e6.
  if (!IsNoSignal(out.Signal)) out.Freq = freqMHz(satSysID, obsCode, glonassChannel) * 1e6;

  // The signal and frequency are already set, so they are returned even when the number gives no
  // satellite.
  if (const int num = rinexNumber(satSysID, satNum); num > 0) out.Prn = MakeSat(sys, num);
  return out;
}

}  // namespace kavro::binex
