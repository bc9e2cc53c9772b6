/*
 * Maps an MSM signal identifier to its RINEX signal code and its carrier frequency. ObsCode picks
 * one 33-entry table by the system's letter and indexes it directly by identifier. Each Get*Freq
 * function instead tests the identifier against ranges of the same numbering, with GLONASS
 * frequencies also depending on the satellite's channel. An identifier with no entry gives an
 * empty code or nullopt.
 */
#include "rtcm3/signals.h"

#include <array>

namespace kavro::rtcm3 {

namespace {

using Table = std::array<std::string_view, 33>;  // index = signal identifier; 0 unused

// RTCM 10403.3 Tables 3.5-91 (GPS), -96 (GLONASS), -99 (Galileo), -102 (SBAS), -105 (QZSS)
// and -108 (BeiDou): the RINEX signal code of each MSM signal identifier.
constexpr Table kGPS = {"",   "", "1C", "1P", "1W", "",   "",   "",   "2C", "2P", "2W", "", "", "",   "",   "2S", "2L",
                        "2X", "", "",   "",   "",   "5I", "5Q", "5X", "",   "",   "",   "", "", "1S", "1L", "1X"};
constexpr Table kGLO = {"", "", "1C", "1P", "", "", "", "", "2C", "2P", "", "3I", "3Q", "3X", "", "", "",
                        "", "", "",   "",   "", "", "", "", "",   "",   "", "",   "",   "",   "", ""};
constexpr Table kGAL = {"",   "",   "1C", "1A", "1B", "1X", "1Z", "",   "6C", "6A", "6B",
                        "6X", "6Z", "",   "7I", "7Q", "7X", "",   "8I", "8Q", "8X", "",
                        "5I", "5Q", "5X", "",   "",   "",   "",   "",   "",   "",   ""};
constexpr Table kSBS = {"", "", "1C", "", "", "",   "",   "",   "", "", "", "", "", "", "", "", "",
                        "", "", "",   "", "", "5I", "5Q", "5X", "", "", "", "", "", "", "", ""};
constexpr Table kQZS = {"",   "", "1C", "1E", "", "",   "",   "",   "", "6S", "6L", "6X", "", "",   "",   "2S", "2L",
                        "2X", "", "",   "",   "", "5I", "5Q", "5X", "", "",   "",   "",   "", "1S", "1L", "1X"};
constexpr Table kBDS = {"", "", "2I", "2Q", "2X", "",   "",   "",   "6I", "6Q", "6X", "", "", "",   "7I", "7Q", "7X",
                        "", "", "",   "",   "",   "5D", "5P", "5X", "7D", "",   "",   "", "", "1D", "1P", "1X"};

// Carrier frequencies in Hz. Several systems share one constant where their bands coincide, e.g.
// kL5 serves GPS, QZSS, Galileo and BeiDou identifiers 22..24.
constexpr double kL1 = 1575.42e6, kL2 = 1227.60e6, kL5 = 1176.45e6, kL6 = 1278.75e6;
constexpr double kE5b = 1207.14e6, kE5 = 1191.795e6, kB1I = 1561.098e6, kB3 = 1268.52e6;

// Both bounds are inclusive.
bool in(int id, int lo, int hi) { return id >= lo && id <= hi; }

}  // namespace

std::string_view ObsCode(common::SatSys sys, int id) {
  // Rejecting identifiers outside 1..32 keeps the index inside the 33-entry tables.
  if (id < 1 || id > 32) return {};
  switch (sys.Char()) {
    case 'G': return kGPS[id];
    case 'R': return kGLO[id];
    case 'E': return kGAL[id];
    case 'S': return kSBS[id];
    case 'J': return kQZS[id];
    case 'C': return kBDS[id];
    // Any other system letter has no table, so it gets an empty code.
    default: return {};
  }
}

std::optional<double> GetGPSFreq(int id) {
  if (in(id, 2, 4) || in(id, 30, 32)) return kL1;
  if (in(id, 8, 10) || in(id, 15, 17)) return kL2;
  if (in(id, 22, 24)) return kL5;
  return std::nullopt;
}

std::optional<double> GetQZSFreq(int id) {
  if (id == 2 || in(id, 30, 32)) return kL1;
  if (in(id, 9, 11)) return kL6;
  if (in(id, 15, 17)) return kL2;
  if (in(id, 22, 24)) return kL5;
  return std::nullopt;
}

std::optional<double> GetGALFreq(int id) {
  if (in(id, 2, 6)) return kL1;
  if (in(id, 8, 12)) return kL6;
  if (in(id, 14, 16)) return kE5b;
  if (in(id, 18, 20)) return kE5;
  if (in(id, 22, 24)) return kL5;
  return std::nullopt;
}

std::optional<double> GetBDSFreq(int id) {
  if (in(id, 2, 4)) return kB1I;
  if (in(id, 8, 10)) return kB3;
  // Identifier 25 ("7D" in kBDS) is on the same band as 7I..7X, so it shares kE5b.
  if (in(id, 14, 16) || id == 25) return kE5b;
  if (in(id, 22, 24)) return kL5;
  if (in(id, 30, 32)) return kL1;
  return std::nullopt;
}

std::optional<double> GetGLOFreq(int id, int k) {
  // The carrier steps by 9/16 MHz per channel on G1 and by 7/16 MHz on G2. For example, k = 1
  // gives 1602.5625 MHz on G1 and 1246.4375 MHz on G2, while k = -7 gives 1598.0625 MHz on G1.
  if (in(id, 2, 3)) return (1602 + k * 9 * 0.0625) * 1e6;
  if (in(id, 8, 9)) return (1246 + k * 7 * 0.0625) * 1e6;
  // Identifiers 11..13 (3I, 3Q, 3X) get one frequency whatever k is.
  if (in(id, 11, 13)) return 1202.025e6;
  return std::nullopt;
}

}  // namespace kavro::rtcm3
