#pragma once
// The combination series the quality check judges a satellite by, formed epoch by epoch from one
// code and one phase on each of up to three frequency slots: the multipath combinations MP1,
// MP2, MP5 (arc means removed), the geometry-free phase GF, the Melbourne-Wübbena MW and IOD1,
// the geometry-free combination scaled by the squared frequencies of the pair.
//
// Which code and which phase of a slot are used is decided by the code-priority tables
// (utils/code_priority.h), code and phase apart; a slot's phase is taken only from the band of
// the slot's chosen code.

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "common/gtime.h"
#include "common/types.h"
#include "utils/geodesy.h"

namespace kavro::rinex {
struct ObsD;
}  // namespace kavro::rinex

namespace kavro::lc {

/// One observation value with its code.
struct obsVal {
  double Val = 0;           ///< m (code) or cycles (phase); NaN when absent
  common::ObsCode ObsCode;  ///< empty when absent
};

/// The choice made for one frequency slot.
struct SrcData {
  obsVal Code;   ///< pseudorange, m
  obsVal Phase;  ///< carrier phase, cycles
  /// Both values NaN, both codes empty.
  void init();
  /// Both values present.
  bool ok() const;
};

/// The slots an entry was formed from.
enum class CombType : int {
  All = 0,          ///< first, second and third
  FirstSecond = 1,  ///< MP5 NaN
  FirstThird = 2,   ///< MP2 NaN
  SecondThird = 3,  ///< MP1 NaN (NavIC only)
};

/// The role of an observation code: the code (0, 1, 2) or phase (4, 5, 6) of a slot, the extra
/// band (3, 7; never used), or nothing (8).
using MPObsCodeType = int;
inline constexpr MPObsCodeType kMPNone = 8;

/// Slot of a code by system and band (G J S: 1 2 5; R: 1/4 2/6 3; E: 1 7 5, extra 6;
/// C: 1/2 7 5, extra 6; I: 1 9 5).
MPObsCodeType getMPObsCodeType(common::SatSys sys, const common::ObsCode& code);
/// The same judged from the first two characters of a code text (for the debug line).
MPObsCodeType getMPObsCodeTypeFromStr(common::SatSys sys, std::string_view code);

/// The series of one satellite; every list has one entry per epoch at which the satellite gave
/// a combination, in epoch order.
struct LinearCombData {
  std::vector<Time> Toc;                        ///< epoch time tag, GPS time
  std::vector<double> MP1, MP2, MP5;            ///< multipath, m, arc mean removed; NaN when not formed
  std::vector<double> GF;                       ///< geometry-free phase, m
  std::vector<double> MW;                       ///< Melbourne-Wübbena, m
  std::vector<double> IOD1;                     ///< scaled geometry-free, m
  std::vector<double> Az, El;                   ///< degrees; NaN without a position or an orbit
  std::vector<SrcData> SrcMP1, SrcMP2, SrcMP5;  ///< the values chosen for the three slots
  std::vector<CombType> CombTypes;
};

/// What the combinations take from the navigation data, handed in by the caller. A default-built
/// record stands for no navigation data.
struct SatelliteAngles {
  /// GLONASS frequency numbers of the navigation data, for observations whose header has none.
  common::GloFreqNumber NavGfn;
  /// True when the navigation data can place prn at all. Unset: no satellite.
  std::function<bool(const common::PRN& prn)> HasOrbit;
  /// Azimuth and elevation (degrees) of prn at t seen from the receiver at rx, ry, rz (m, earth
  /// centred); nullopt where no record places it then. Asked only where HasOrbit(prn), from
  /// several threads at once.
  std::function<std::optional<utils::AzEl>(const common::PRN& prn, Time t, double rx, double ry, double rz)> AzEl;
};

/// The series of every satellite of obs that yields a combination at some epoch, with azimuths
/// and elevations from angles seen from the header position. obs is only read.
std::map<common::PRN, LinearCombData> CalcLinearComb2(const rinex::ObsD& obs, const SatelliteAngles& angles);

/// Removes the mean of each arc of values (arcs split at gaps of more than 60 s once they hold
/// two values) in place; a last arc with fewer than two values keeps its values.
void centering(const std::vector<Time>& times, std::vector<double>& values);
/// centering of MP1, MP2 and MP5 of every satellite.
void centeringMP(std::map<common::PRN, LinearCombData>& series);

/// The combinations of a pair of slots a and b: frequencies in Hz, codes P in m, phases L in
/// cycles, Φ = λ L in m, α = fa² / fb².
double calcMPa(double fa, double fb, double pa, double phia, double phib);
double calcMPb(double fa, double fb, double pb, double phia, double phib);
double calcGF(double phia, double phib);
double calcMW(double fa, double fb, double pa, double pb, double la, double lb);
double calcIOD(double fa, double fb, double phia, double phib);

}  // namespace kavro::lc
