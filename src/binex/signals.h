#pragma once
// The signal tables of the BINEX 0x7f-05 observation records: for a BINEX satellite-system ID,
// satellite number, observation code and GLONASS channel, the satellite, the RINEX signal code
// (band digit and tracking letter) and the carrier frequency.

#include <cstdint>
#include <string_view>

#include "common/types.h"

namespace kavro::binex {

/// Satellite, signal and carrier of one observable.
struct SatParams {
  common::PRN Prn;          ///< empty (no system, 0, "") when the identity is not valid
  std::string_view Signal;  ///< "1C", or a text beginning "unknown"/"reserved", or "" (code outside 0-31)
  double Freq = 0;          ///< carrier frequency, Hz; 0 for "unknown"/"reserved" and outside the table
};

/// System IDs 0 GPS, 1 GLONASS, 2 SBAS, 3 Galileo, 4 BeiDou, 5 QZSS, 6 NavIC; any other gives an
/// empty satellite and signal. Numbers are as sent except SBAS (120-158 → S20-S58) and QZSS
/// (193-202 → J01-J10, 203 → J04, 204 → J05, 205 → J08, 206 → J09). A number that gives no
/// satellite RINEX can name (0, above 99, SBAS outside 120-158, QZSS outside 193-206) leaves the
/// satellite empty; the signal and frequency are still given. glonassChannel is the frequency
/// channel number k of bands G1 and G2 (1602 + 0.5625 k, 1246 + 0.4375 k MHz).
SatParams GetSatParams(int satSysID, int satNum, int obsCode, int glonassChannel);

/// Whether GetSatParams gives a satellite for a system ID and number (without building it).
bool HasSatellite(int satSysID, int satNum);

/// The signal text of a code in one system's column ("" outside 0-31).
std::string_view GetGPSObsCode(int code);
std::string_view GetGLONASSObsCode(int code);
std::string_view GetGALObsCode(int code);
std::string_view GetBDSObsCode(int code);
std::string_view GetQZSObsCode(int code);

/// True for a signal text that gives no RINEX observable (empty, "unknown…", "reserved…").
bool IsNoSignal(std::string_view signal);

/// The satellite of a system letter and number as "%1s%02.2d" ("G05").
common::PRN MakeSat(common::SatSys sys, int num);

}  // namespace kavro::binex
