#pragma once
// Classes of navigation records: the satellite system, the record type (ephemeris, system time
// offset, Earth orientation, ionosphere) and the broadcast message they came from, with a
// subtype for some ionosphere models. The catalogue is closed: RINEX 4 record heads are
// mapped onto it by ToNavDataType, and every other reader picks its class from it directly.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/message_format.h"
#include "common/small_str.h"
#include "common/types.h"

namespace kavro::common {

/// One class of navigation record; a plain value, equal when all four fields are equal.
struct NavDataType {
  SatSys Sys;              ///< G R E J C S I; the empty system in the unknown entry
  SmallStr<7> DataType;    ///< "EPH", "STO", "EOP", "ION"; "UNKNOWN" in the unknown entry
  SmallStr<4> MsgType;     ///< "LNAV", "CNVX", … (one of the 18 message types)
  SmallStr<4> MsgSubType;  ///< "WIDE", "JAPN", "KLOB", "NEQN" or empty

  /// DataType "-" MsgType, then "-" MsgSubType when there is one: "EPH-LNAV", "ION-CNVX-WIDE".
  std::string String() const;

  constexpr auto operator<=>(const NavDataType&) const = default;
};

/// %v, %s and %+v print String(), as for any value with a String method.
inline void AppendFormatted(std::string& out, const NavDataType& t, const FormatSpec& spec) {
  AppendFormattedString(out, t.String(), spec);
}

/// Order number of a message type, used to sort records of equal epoch and satellite:
/// LNAV 1, FDMA 2, … LXOC 18; 99 for any other text.
int NavMsgTypeOrder(std::string_view msgType);

// The 53 valid classes. Ephemerides:
inline constexpr NavDataType kEphGPSLNAV{kSysGPS, "EPH", "LNAV", ""};
inline constexpr NavDataType kEphGPSCNAV{kSysGPS, "EPH", "CNAV", ""};
inline constexpr NavDataType kEphGPSCNV2{kSysGPS, "EPH", "CNV2", ""};
inline constexpr NavDataType kEphGLOFDMA{kSysGLO, "EPH", "FDMA", ""};
inline constexpr NavDataType kEphGLOL1OC{kSysGLO, "EPH", "L1OC", ""};
inline constexpr NavDataType kEphGLOL3OC{kSysGLO, "EPH", "L3OC", ""};
inline constexpr NavDataType kEphGALINAV{kSysGAL, "EPH", "INAV", ""};
inline constexpr NavDataType kEphGALFNAV{kSysGAL, "EPH", "FNAV", ""};
inline constexpr NavDataType kEphQZSLNAV{kSysQZS, "EPH", "LNAV", ""};
inline constexpr NavDataType kEphQZSCNAV{kSysQZS, "EPH", "CNAV", ""};
inline constexpr NavDataType kEphQZSCNV2{kSysQZS, "EPH", "CNV2", ""};
inline constexpr NavDataType kEphBDSD1{kSysBDS, "EPH", "D1", ""};
inline constexpr NavDataType kEphBDSD2{kSysBDS, "EPH", "D2", ""};
inline constexpr NavDataType kEphBDSCNV1{kSysBDS, "EPH", "CNV1", ""};
inline constexpr NavDataType kEphBDSCNV2{kSysBDS, "EPH", "CNV2", ""};
inline constexpr NavDataType kEphBDSCNV3{kSysBDS, "EPH", "CNV3", ""};
inline constexpr NavDataType kEphSBSSBAS{kSysSBS, "EPH", "SBAS", ""};
inline constexpr NavDataType kEphIRNLNAV{kSysIRN, "EPH", "LNAV", ""};
inline constexpr NavDataType kEphIRNL1NV{kSysIRN, "EPH", "L1NV", ""};
// System time offsets:
inline constexpr NavDataType kStoGPSLNAV{kSysGPS, "STO", "LNAV", ""};
inline constexpr NavDataType kStoGPSCNVX{kSysGPS, "STO", "CNVX", ""};
inline constexpr NavDataType kStoGLOFDMA{kSysGLO, "STO", "FDMA", ""};
inline constexpr NavDataType kStoGLOLXOC{kSysGLO, "STO", "LXOC", ""};
inline constexpr NavDataType kStoGALIFNV{kSysGAL, "STO", "IFNV", ""};
inline constexpr NavDataType kStoQZSLNAV{kSysQZS, "STO", "LNAV", ""};
inline constexpr NavDataType kStoQZSCNVX{kSysQZS, "STO", "CNVX", ""};
inline constexpr NavDataType kStoBDSD1D2{kSysBDS, "STO", "D1D2", ""};
inline constexpr NavDataType kStoBDSCNVX{kSysBDS, "STO", "CNVX", ""};
inline constexpr NavDataType kStoSBSSBAS{kSysSBS, "STO", "SBAS", ""};
inline constexpr NavDataType kStoIRNLNAV{kSysIRN, "STO", "LNAV", ""};
inline constexpr NavDataType kStoIRNL1NV{kSysIRN, "STO", "L1NV", ""};
// Earth orientation:
inline constexpr NavDataType kEopGPSLNAV{kSysGPS, "EOP", "LNAV", ""};
inline constexpr NavDataType kEopGPSCNVX{kSysGPS, "EOP", "CNVX", ""};
inline constexpr NavDataType kEopGLOLXOC{kSysGLO, "EOP", "LXOC", ""};
inline constexpr NavDataType kEopQZSLNAV{kSysQZS, "EOP", "LNAV", ""};
inline constexpr NavDataType kEopQZSCNVX{kSysQZS, "EOP", "CNVX", ""};
inline constexpr NavDataType kEopBDSCNVX{kSysBDS, "EOP", "CNVX", ""};
inline constexpr NavDataType kEopIRNLNAV{kSysIRN, "EOP", "LNAV", ""};
inline constexpr NavDataType kEopIRNL1NV{kSysIRN, "EOP", "L1NV", ""};
// Ionosphere models:
inline constexpr NavDataType kIonGPSLNAV{kSysGPS, "ION", "LNAV", ""};
inline constexpr NavDataType kIonGPSCNVX{kSysGPS, "ION", "CNVX", ""};
inline constexpr NavDataType kIonGLOLXOC{kSysGLO, "ION", "LXOC", ""};
inline constexpr NavDataType kIonGALIFNV{kSysGAL, "ION", "IFNV", ""};
inline constexpr NavDataType kIonQZSLNAV{kSysQZS, "ION", "LNAV", ""};
inline constexpr NavDataType kIonQZSCNVX{kSysQZS, "ION", "CNVX", ""};
inline constexpr NavDataType kIonQZSCNVXWide{kSysQZS, "ION", "CNVX", "WIDE"};
inline constexpr NavDataType kIonQZSCNVXJapn{kSysQZS, "ION", "CNVX", "JAPN"};
inline constexpr NavDataType kIonBDSD1D2{kSysBDS, "ION", "D1D2", ""};
inline constexpr NavDataType kIonBDSCNVX{kSysBDS, "ION", "CNVX", ""};
inline constexpr NavDataType kIonIRNLNAV{kSysIRN, "ION", "LNAV", ""};
inline constexpr NavDataType kIonIRNL1NV{kSysIRN, "ION", "L1NV", ""};
inline constexpr NavDataType kIonIRNL1NVKlob{kSysIRN, "ION", "L1NV", "KLOB"};
inline constexpr NavDataType kIonIRNL1NVNeqn{kSysIRN, "ION", "L1NV", "NEQN"};

/// The entry that stands for a combination outside the catalogue (String "UNKNOWN-").
inline constexpr NavDataType kNavDataTypeUnknown{SatSys(), "UNKNOWN", "", ""};

/// All 53 valid classes, grouped by record type as above.
const std::array<NavDataType, 53>& NavDataTypes();

/// Catalogue lookups for one record type; kNavDataTypeUnknown when the combination is not
/// listed. The ionosphere subtype chooses between entries only for (J, CNVX) with WIDE or
/// JAPN and (I, L1NV) with KLOB or NEQN; any other subtype gives the entry without one.
NavDataType navDataTypeEPH(SatSys sys, std::string_view msgType);
NavDataType navDataTypeSTO(SatSys sys, std::string_view msgType);
NavDataType navDataTypeION(SatSys sys, std::string_view msgType, std::string_view subType);

/// The class of a RINEX 4 record head. Texts are compared exactly (case and blanks count).
/// Errors: a record type other than EPH, STO, EOP, ION gives
/// "unknown navigation data record type: s='…'"; a combination outside the catalogue gives
/// "unknown navigation data type: sys='…', recType='…', msgType='…', msgSubtype='…'".
Result<NavDataType> ToNavDataType(SatSys sys, std::string_view recType, std::string_view msgType,
                                  std::string_view subType);

}  // namespace kavro::common

template <>
struct std::hash<kavro::common::NavDataType> {
  size_t operator()(const kavro::common::NavDataType& t) const noexcept {
    size_t h = std::hash<char>{}(t.Sys.Char());
    h = h * 31 + std::hash<kavro::SmallStr<7>>{}(t.DataType);
    h = h * 31 + std::hash<kavro::SmallStr<4>>{}(t.MsgType);
    return h * 31 + std::hash<kavro::SmallStr<4>>{}(t.MsgSubType);
  }
};
