/*
 * Holds, for each RINEX 4 Keplerian message, the order in which the values of its broadcast orbit
 * lines fill NavData fields, and picks the table by system letter and message type. Each OrbitLine
 * names the fields of up to four columns of one line. A null slot is a column with no field of its
 * own. KeplerLayout returns only spans over these static arrays, so a returned span stays valid
 * for the whole run.
 */
#include "rinex/nav/nav4_layouts.h"

namespace kavro::rinex::nav4 {
namespace {

using N = NavData;

// RINEX 4.0x navigation message tables. Line 1 of the CNAV-type messages starts with ADOT.
constexpr OrbitLine kGPSLNAV[] = {
    {&N::Iode, &N::Crs, &N::Dn, &N::M0},        {&N::Cuc, &N::E, &N::Cus, &N::SqrtA},
    {&N::Toesec, &N::Cic, &N::OMEGA, &N::Cis},  {&N::I0, &N::Crc, &N::OMG, &N::OMGdot},
    {&N::Idot, &N::CodeL2, &N::Week, &N::L2Pf}, {&N::Svacc, &N::Svhealth, &N::TGD1, &N::Iodc},
    {&N::Ttm, &N::FitInt, nullptr, nullptr},
};

// CNAV: the first value of line 3 is t_op; the week of line 8 is the week of t_op. Toe of these
// messages equals Toc, so both are kept in fields of their own (Topsec, WNop).
constexpr OrbitLine kGPSCNAV[] = {
    // clang-format off
    {&N::Adot, &N::Crs, &N::Dn, &N::M0},                {&N::Cuc, &N::E, &N::Cus, &N::SqrtA},
    {&N::Topsec, &N::Cic, &N::OMEGA, &N::Cis},          {&N::I0, &N::Crc, &N::OMG, &N::OMGdot},
    {&N::Idot, &N::Dn0dot, &N::URAIned0, &N::URAIned1}, {&N::URAIed, &N::Svhealth, &N::TGD1, &N::URAIned2},
    {&N::IscL1CA, &N::IscL2C, &N::IscL5I5, &N::IscL5Q5}, {&N::Ttm, &N::WNop, &N::IntgFlag, nullptr},
    // clang-format on
};

// Same as CNAV but with one more line, the L1C signal corrections, placed before the
// transmission-time line: 9 lines against 8.
constexpr OrbitLine kGPSCNV2[] = {
    {&N::Adot, &N::Crs, &N::Dn, &N::M0},
    {&N::Cuc, &N::E, &N::Cus, &N::SqrtA},
    {&N::Topsec, &N::Cic, &N::OMEGA, &N::Cis},
    {&N::I0, &N::Crc, &N::OMG, &N::OMGdot},
    {&N::Idot, &N::Dn0dot, &N::URAIned0, &N::URAIned1},
    {&N::URAIed, &N::Svhealth, &N::TGD1, &N::URAIned2},
    {&N::IscL1CA, &N::IscL2C, &N::IscL5I5, &N::IscL5Q5},
    {&N::IscL1Cd, &N::IscL1Cp, nullptr, nullptr},
    {&N::Ttm, &N::WNop, &N::IntgFlag, nullptr},
};

constexpr OrbitLine kGAL[] = {
    {&N::Iode, &N::Crs, &N::Dn, &N::M0},        {&N::Cuc, &N::E, &N::Cus, &N::SqrtA},
    {&N::Toesec, &N::Cic, &N::OMEGA, &N::Cis},  {&N::I0, &N::Crc, &N::OMG, &N::OMGdot},
    {&N::Idot, &N::DataSrc, &N::Week, nullptr}, {&N::Svacc, &N::Svhealth, &N::TGD1, &N::TGD2},
    {&N::Ttm, nullptr, nullptr, nullptr},
};

// D1/D2: Iode and Iodc hold AODE and AODC.
constexpr OrbitLine kBDSD1D2[] = {
    {&N::Iode, &N::Crs, &N::Dn, &N::M0},       {&N::Cuc, &N::E, &N::Cus, &N::SqrtA},
    {&N::Toesec, &N::Cic, &N::OMEGA, &N::Cis}, {&N::I0, &N::Crc, &N::OMG, &N::OMGdot},
    {&N::Idot, nullptr, &N::Week, nullptr},    {&N::Svacc, &N::Svhealth, &N::TGD1, &N::TGD2},
    {&N::Ttm, &N::Iodc, nullptr, nullptr},
};

// The six lines shared by the three BDS CNAV-type messages. The macro expands to six initializers,
// and each table follows it with a comma and its own tail lines.
#define KAVRO_BDS_CNV_HEAD                                                               \
  {&N::Adot, &N::Crs, &N::Dn, &N::M0}, {&N::Cuc, &N::E, &N::Cus, &N::SqrtA},             \
      {&N::Toesec, &N::Cic, &N::OMEGA, &N::Cis}, {&N::I0, &N::Crc, &N::OMG, &N::OMGdot}, \
      {&N::Idot, &N::Dn0dot, &N::SatType, &N::Topsec}, {                                 \
    &N::SISAIoe, &N::SISAIocb, &N::SISAIoc1, &N::SISAIoc2                                \
  }

constexpr OrbitLine kBDSCNV1[] = {
    KAVRO_BDS_CNV_HEAD,
    {&N::IscB1Cd, nullptr, &N::TGDB1Cp, &N::TGDB2ap},
    {&N::SISMAI, &N::Svhealth, &N::L2Pf, &N::Iodc},
    {&N::Ttm, nullptr, nullptr, &N::Iode},
};
constexpr OrbitLine kBDSCNV2[] = {
    KAVRO_BDS_CNV_HEAD,
    {nullptr, &N::IscB2ad, &N::TGDB1Cp, &N::TGDB2ap},
    {&N::SISMAI, &N::Svhealth, &N::L2Pf, &N::Iodc},
    {&N::Ttm, nullptr, nullptr, &N::Iode},
};
constexpr OrbitLine kBDSCNV3[] = {
    KAVRO_BDS_CNV_HEAD,
    {&N::SISMAI, &N::Svhealth, &N::L2Pf, &N::TGDB2bI},
    {&N::Ttm, nullptr, nullptr, nullptr},
};
#undef KAVRO_BDS_CNV_HEAD

constexpr OrbitLine kIRNLNAV[] = {
    {&N::Iode, &N::Crs, &N::Dn, &N::M0},       {&N::Cuc, &N::E, &N::Cus, &N::SqrtA},
    {&N::Toesec, &N::Cic, &N::OMEGA, &N::Cis}, {&N::I0, &N::Crc, &N::OMG, &N::OMGdot},
    {&N::Idot, nullptr, &N::Week, nullptr},    {&N::Svacc, &N::Svhealth, &N::TGD1, nullptr},
    {&N::Ttm, nullptr, nullptr, nullptr},
};

// L1NV carries one reference time for clock and ephemeris; line 3 starts with the IODEC.
constexpr OrbitLine kIRNL1NV[] = {
    // clang-format off
    {&N::Adot, &N::Crs, &N::Dn, &N::M0},         {&N::Cuc, &N::E, &N::Cus, &N::SqrtA},
    {&N::Iode, &N::Cic, &N::OMEGA, &N::Cis},     {&N::I0, &N::Crc, &N::OMG, &N::OMGdot},
    {&N::Idot, &N::Dn0dot, nullptr, &N::RSF},    {&N::Svacc, &N::Svhealth, &N::TGDL1P_L5, &N::TGDS_L5},
    {&N::IscS, &N::IscL1D, &N::IscL1PS, &N::IscL1DS}, {&N::Ttm, nullptr, nullptr, nullptr},
    // clang-format on
};

}  // namespace

// Selection needs both keys: 'G' with "CNV2" gives kGPSCNV2, while 'C' with "CNV2" gives kBDSCNV2.
// 'J' shares the 'G' tables.
std::span<const OrbitLine> KeplerLayout(char sys, std::string_view msgType) {
  switch (sys) {
    case 'G':
    case 'J':
      if (msgType == "LNAV") return kGPSLNAV;
      if (msgType == "CNAV") return kGPSCNAV;
      if (msgType == "CNV2") return kGPSCNV2;
      break;
    case 'E':
      if (msgType == "INAV" || msgType == "FNAV") return kGAL;
      break;
    case 'C':
      if (msgType == "D1" || msgType == "D2") return kBDSD1D2;
      if (msgType == "CNV1") return kBDSCNV1;
      if (msgType == "CNV2") return kBDSCNV2;
      if (msgType == "CNV3") return kBDSCNV3;
      break;
    case 'I':
      if (msgType == "LNAV") return kIRNLNAV;
      if (msgType == "L1NV") return kIRNL1NV;
      break;
    default: break;
  }
  // An empty span, with no lines, for an unknown system or message type. For example, 'E' with
  // "LNAV" breaks out of the switch and ends here.
  return {};
}

}  // namespace kavro::rinex::nav4
