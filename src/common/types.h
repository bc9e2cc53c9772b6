#pragma once
// GNSS identifiers shared by every module: satellite systems, satellites, observation codes,
// per-file code lists, and the process-wide order and rank tables they sort by.

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/message_format.h"
#include "common/gtime.h"
#include "common/small_str.h"

namespace kavro::common {

/// A satellite system as its one-letter text: G R E J C S I, or M (mixed, file level only).
/// The empty value means that no system is set.
class SatSys {
 public:
  constexpr SatSys() = default;
  constexpr explicit SatSys(char c) : c_(c) {}
  /// The first byte of s, or the empty system for an empty text.
  static constexpr SatSys Of(std::string_view s) { return s.empty() ? SatSys() : SatSys(s[0]); }

  constexpr char Char() const { return c_; }
  constexpr bool empty() const { return c_ == 0; }
  std::string_view Str() const;  ///< "G", or "" for the empty system
  std::string String() const { return std::string(Str()); }

  /// "G: GPS", "R: GLONASS", ...; "" for anything else.
  std::string_view ToLongStr() const;
  /// "GPS", "GLO", ...; three blanks for anything else (also M).
  std::string_view To3ChStr() const;
  /// Name of the system's time scale: GPS GLO GAL QZS BDT GPS(S) IRN; three blanks otherwise.
  std::string_view To3ChSysTimeStr() const;

  constexpr auto operator<=>(const SatSys&) const = default;

 private:
  char c_ = 0;
};

inline constexpr SatSys kSysGPS{'G'}, kSysGLO{'R'}, kSysGAL{'E'}, kSysQZS{'J'}, kSysBDS{'C'}, kSysSBS{'S'},
    kSysIRN{'I'}, kSysMixed{'M'};

inline void AppendFormatted(std::string& out, const SatSys& s, const FormatSpec& spec) {
  if (spec.verb == 'c') {
    AppendFormattedInt(out, static_cast<unsigned char>(s.Char()), spec);
    return;
  }
  AppendFormattedString(out, s.Str(), spec);
}

/// One satellite. Str is the text it was read from (at most a few characters).
struct PRN {
  SatSys Sys;
  int Num = 0;  ///< negative: the whole system
  SmallStr<7> Str;

  /// Sys alone when Num < 0; Str when longer than two characters; else "%s%02d".
  std::string String() const;
  /// Same system and number; Str is not compared.
  bool Equal(const PRN& o) const { return Sys == o.Sys && Num == o.Num; }
  /// SatSysOrder rank of Sys × 100 + Num.
  int Order() const;

  /// Whole-record equality and order (map keys).
  auto operator<=>(const PRN&) const = default;
};

inline void AppendFormatted(std::string& out, const PRN& p, const FormatSpec& spec) { AppendFormattedString(out, p.String(), spec); }

/// A canonical satellite "G05" with Str set.
PRN MakePRN(SatSys sys, int num);

/// One observation code: type letter, band, tracking channel and text. Str is the canonical
/// RINEX 3 text ("C1C"), except in data read from RINEX 2 files, where it keeps the file's
/// two-character code.
struct ObsCode {
  SmallStr<3> Type;  ///< "C", "L", "D", "S" ("XXX" in UnknownObsCode)
  int Band = 0;
  SmallStr<3> Chan;  ///< "A".."Z" ("XXX" in UnknownObsCode)
  SmallStr<3> Str;

  /// Band × 1000 + ObsTypeRank × 100 + ObsChanRank; absent letters rank 0.
  int Order() const;
  bool Equal(const ObsCode& o) const { return *this == o; }
  auto operator<=>(const ObsCode&) const = default;
};

inline void AppendFormatted(std::string& out, const ObsCode& c, const FormatSpec& spec) {
  if (spec.plus) {
    PadToWidth(out, Sprintf("{Type:%s Band:%d Chan:%s Str:%s}", c.Type, c.Band, c.Chan, c.Str), spec);
    return;
  }
  AppendFormattedString(out, c.Str.View(), spec);
}

/// The code that stands for an unrecognised one.
inline const ObsCode UnknownObsCode{"XXX", -1, "XXX", "XXX"};

/// A code built from its canonical three-character text ("C1C"); UnknownObsCode when the
/// text is not three characters with a digit in the middle.
ObsCode MakeObsCode(std::string_view s3);

/// The observation codes of a file per system, in header order.
struct ObsTypes : std::map<SatSys, std::vector<ObsCode>> {
  bool Equal(const ObsTypes& o) const;
  bool EqualByStr(const ObsTypes& o) const;
  void DeleteUnknownCodes();
  /// Systems sorted by ascending SatSysOrder rank.
  std::vector<SatSys> GetSatSysList() const;
  /// Each code's position per system; a repeated code keeps its later position.
  std::map<SatSys, std::map<ObsCode, int>> Index() const;
  /// Number of codes over all systems.
  int Len() const;
};

/// Number of observations per satellite and code.
using ObsCounts = std::map<PRN, std::map<ObsCode, int>>;

/// GLONASS frequency channel number per satellite.
struct GloFreqNumber : std::map<PRN, int> {
  /// The stored channel (whole-record key), 0 when none.
  int GetFreqNum(const PRN& prn) const;
};

/// The same channel numbers keyed by the canonical satellite ("R05"), whatever text the header
/// or the navigation file gave the satellite.
GloFreqNumber CanonicalChannels(const GloFreqNumber& gfn);

// ---- process-wide tables and switches ----

/// The value stored for a missing observation or field; missing values are found by a NaN test.
double NaNValue();

/// The 15 accepted RINEX version texts, "2" to "4.02", in ascending text order.
const std::vector<std::string>& SupportedRinexVersions();
bool IsSupportedRinexVersion(std::string_view v);
/// Systems allowed by a version text; empty for an unknown version.
const std::vector<SatSys>& SatSysOfRinexVersion(std::string_view version);
/// G R J E C S I to themselves and GPS GLO QZS GAL BDS SBS IRN to them; the empty system otherwise.
SatSys SatSysByName(std::string_view name);
bool IsSupportedSatSys(SatSys s);

/// Rank of a system in the sort order (G 1, R 2, E 3, J 4, C 5, S 6, I 7 at start); 0 if absent.
int SatSysRank(SatSys s);
/// Systems of the order, by ascending rank, and the rank values, ascending.
std::pair<std::vector<SatSys>, std::vector<int>> satSysOrderSlice();
/// Replaces the whole order (only the root preparation step calls this, before threads exist).
void SetSatSysOrder(const std::map<SatSys, int>& order);
std::map<SatSys, int> GetSatSysOrder();

int ObsTypeRank(std::string_view type);
int ObsChanRank(std::string_view chan);
/// Rank 0..41 of a two-character RINEX 2 code; -1 when absent.
int ObsCodeRankRinex2(std::string_view code2);

/// How long a loss-of-lock flag is carried over by the interval filter (3600 s at start).
Duration KeepLLIDuration();
void SetKeepLLIDuration(Duration d);

/// Sorted keys of a map: by byte order for texts, by Order() for satellites.
template <class M>
std::vector<std::string> SortedKeys(const M& m) {
  std::vector<std::string> keys;
  keys.reserve(m.size());
  for (const auto& kv : m) {
    if constexpr (requires { kv.first; }) {
      keys.emplace_back(kv.first);
    } else {
      keys.emplace_back(kv);
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace kavro::common

template <>
struct std::hash<kavro::common::SatSys> {
  size_t operator()(const kavro::common::SatSys& s) const noexcept { return std::hash<char>{}(s.Char()); }
};
template <>
struct std::hash<kavro::common::PRN> {
  size_t operator()(const kavro::common::PRN& p) const noexcept {
    return (static_cast<size_t>(static_cast<unsigned char>(p.Sys.Char())) << 40) ^
           (static_cast<size_t>(static_cast<unsigned>(p.Num)) << 8) ^ std::hash<kavro::SmallStr<7>>{}(p.Str);
  }
};
template <>
struct std::hash<kavro::common::ObsCode> {
  size_t operator()(const kavro::common::ObsCode& c) const noexcept {
    return std::hash<kavro::SmallStr<3>>{}(c.Str) * 31 + static_cast<size_t>(c.Band) * 7 +
           std::hash<kavro::SmallStr<3>>{}(c.Type) * 3 + std::hash<kavro::SmallStr<3>>{}(c.Chan);
  }
};
