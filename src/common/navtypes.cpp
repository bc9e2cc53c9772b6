/*
 * Answers questions about navigation record classes by a linear scan over a fixed array of the 53
 * entries. The lookups for each record type and ToNavDataType all go through one matcher. It
 * compares record type, system and message type exactly, then lets a non-empty subtype choose an
 * entry that carries one. A miss yields the unknown entry, which ToNavDataType turns into an
 * error.
 */
#include "common/navtypes.h"

namespace kavro::common {
namespace {

constexpr std::array<NavDataType, 53> kCatalogue = {
    kEphGPSLNAV,     kEphGPSCNAV, kEphGPSCNV2, kEphGLOFDMA, kEphGLOL1OC, kEphGLOL3OC,     kEphGALINAV,
    kEphGALFNAV,     kEphQZSLNAV, kEphQZSCNAV, kEphQZSCNV2, kEphBDSD1,   kEphBDSD2,       kEphBDSCNV1,
    kEphBDSCNV2,     kEphBDSCNV3, kEphSBSSBAS, kEphIRNLNAV, kEphIRNL1NV,

    kStoGPSLNAV,     kStoGPSCNVX, kStoGLOFDMA, kStoGLOLXOC, kStoGALIFNV, kStoQZSLNAV,     kStoQZSCNVX,
    kStoBDSD1D2,     kStoBDSCNVX, kStoSBSSBAS, kStoIRNLNAV, kStoIRNL1NV,

    kEopGPSLNAV,     kEopGPSCNVX, kEopGLOLXOC, kEopQZSLNAV, kEopQZSCNVX, kEopBDSCNVX,     kEopIRNLNAV,
    kEopIRNL1NV,

    kIonGPSLNAV,     kIonGPSCNVX, kIonGLOLXOC, kIonGALIFNV, kIonQZSLNAV, kIonQZSCNVX,     kIonQZSCNVXWide,
    kIonQZSCNVXJapn, kIonBDSD1D2, kIonBDSCNVX, kIonIRNLNAV, kIonIRNL1NV, kIonIRNL1NVKlob, kIonIRNL1NVNeqn,
};

// The subtype only picks among entries that carry one; otherwise the plain entry stands.
NavDataType lookup(std::string_view recType, SatSys sys, std::string_view msgType, std::string_view subType) {
  // The matcher remembers the entry without a subtype and returns a subtyped match at once, so the
  // result does not depend on catalogue order. Example: ION, J, CNVX with WIDE gives
  // kIonQZSCNVXWide; with XYZ or no subtype it gives kIonQZSCNVX; ION for J with CNAV gives the
  // unknown entry.
  const NavDataType* plain = nullptr;
  for (const auto& t : kCatalogue) {
    if (t.DataType.View() != recType || t.Sys != sys || t.MsgType.View() != msgType) continue;
    if (t.MsgSubType.empty()) {
      plain = &t;
    } else if (!subType.empty() && t.MsgSubType.View() == subType) {
      return t;
    }
  }
  return plain ? *plain : kNavDataTypeUnknown;
}

constexpr std::string_view kMsgTypeOrder[] = {"LNAV", "FDMA", "FNAV", "INAV", "D1",   "D2",   "SBAS", "CNAV", "CNV1",
                                              "CNV2", "CNV3", "L1NV", "L1OC", "L3OC", "IFNV", "D1D2", "CNVX", "LXOC"};

}  // namespace

std::string NavDataType::String() const {
  std::string s;
  // The two extra bytes cover the one or two dashes.
  s.reserve(DataType.size() + MsgType.size() + MsgSubType.size() + 2);
  s.append(DataType.View()).append("-").append(MsgType.View());
  if (!MsgSubType.empty()) s.append("-").append(MsgSubType.View());
  return s;
}

// The comparison is exact, so lnav in lower case gets 99.
int NavMsgTypeOrder(std::string_view msgType) {
  for (size_t i = 0; i < std::size(kMsgTypeOrder); ++i)
    if (kMsgTypeOrder[i] == msgType) return static_cast<int>(i) + 1;
  return 99;
}

const std::array<NavDataType, 53>& NavDataTypes() { return kCatalogue; }

// EPH and STO pass no subtype, so only entries without one can match.
NavDataType navDataTypeEPH(SatSys sys, std::string_view msgType) { return lookup("EPH", sys, msgType, {}); }
NavDataType navDataTypeSTO(SatSys sys, std::string_view msgType) { return lookup("STO", sys, msgType, {}); }
NavDataType navDataTypeION(SatSys sys, std::string_view msgType, std::string_view subType) {
  return lookup("ION", sys, msgType, subType);
}

Result<NavDataType> ToNavDataType(SatSys sys, std::string_view recType, std::string_view msgType,
                                  std::string_view subType) {
  NavDataType t;
  if (recType == "EPH") {
    t = navDataTypeEPH(sys, msgType);
  } else if (recType == "STO") {
    t = navDataTypeSTO(sys, msgType);
  } else if (recType == "EOP") {
    // EOP has no lookup of its own and calls the matcher with no subtype.
    t = lookup("EOP", sys, msgType, {});
  } else if (recType == "ION") {
    t = navDataTypeION(sys, msgType, subType);
  } else {
    return Failf("unknown navigation data record type: s='%s'", recType);
  }
  // A known record type with an unlisted pairing lands here, e.g. EPH for G with FDMA.
  if (t == kNavDataTypeUnknown) {
    return Failf("unknown navigation data type: sys='%s', recType='%s', msgType='%s', msgSubtype='%s'", sys, recType,
                 msgType, subType);
  }
  return t;
}

}  // namespace kavro::common
