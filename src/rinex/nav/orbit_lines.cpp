#include "rinex/nav/orbit_lines.h"

namespace kavro::rinex {
namespace {

using N = NavData;
using G = GNavData;
using S = SNavData;

// RINEX 2 and 3: line 5 holds the codes on L2 and the L2 P data flag, line 6 the IODC; Galileo
// has its data sources in place of the codes, and Galileo and BeiDou a second group delay in
// place of the IODC. Whatever stands in the spare fields of line 7 is kept as the fit interval,
// but BeiDou gives the age of the clock data (AODC) there: it is kept with the other issue of
// data of the clock, where the RINEX 4 records and the BINEX and RTCM 3 decoders keep it, so
// that it survives a change of version.
constexpr OrbitLineOf<N> kLegacyGPS[] = {
    {&N::Iode, &N::Crs, &N::Dn, &N::M0},        {&N::Cuc, &N::E, &N::Cus, &N::SqrtA},
    {&N::Toesec, &N::Cic, &N::OMEGA, &N::Cis},  {&N::I0, &N::Crc, &N::OMG, &N::OMGdot},
    {&N::Idot, &N::CodeL2, &N::Week, &N::L2Pf}, {&N::Svacc, &N::Svhealth, &N::TGD1, &N::Iodc},
    {&N::Ttm, &N::FitInt, nullptr, nullptr},
};
constexpr OrbitLineOf<N> kLegacyGAL[] = {
    {&N::Iode, &N::Crs, &N::Dn, &N::M0},        {&N::Cuc, &N::E, &N::Cus, &N::SqrtA},
    {&N::Toesec, &N::Cic, &N::OMEGA, &N::Cis},  {&N::I0, &N::Crc, &N::OMG, &N::OMGdot},
    {&N::Idot, &N::DataSrc, &N::Week, nullptr}, {&N::Svacc, &N::Svhealth, &N::TGD1, &N::TGD2},
    {&N::Ttm, &N::FitInt, nullptr, nullptr},
};
constexpr OrbitLineOf<N> kLegacyBDS[] = {
    {&N::Iode, &N::Crs, &N::Dn, &N::M0},        {&N::Cuc, &N::E, &N::Cus, &N::SqrtA},
    {&N::Toesec, &N::Cic, &N::OMEGA, &N::Cis},  {&N::I0, &N::Crc, &N::OMG, &N::OMGdot},
    {&N::Idot, &N::CodeL2, &N::Week, &N::L2Pf}, {&N::Svacc, &N::Svhealth, &N::TGD1, &N::TGD2},
    {&N::Ttm, &N::Iodc, nullptr, nullptr},
};

constexpr OrbitLineOf<G> kGlonassFdma[] = {
    {{&G::X, &G::Xv, &G::Xa, &G::Health}, true},
    {{&G::Y, &G::Yv, &G::Ya, &G::FCN}, true},
    {{&G::Z, &G::Zv, &G::Za, &G::Age}, true},
    {&G::StatusFlags, &G::TGD, &G::URAI, &G::HealthFlags},
};

// The fourth value of the Z line is the group delay of the message's own signal.
constexpr std::array<OrbitLineOf<G>, 8> glonassCdma(double G::*zFourth) {
  return {{
      {{&G::X, &G::Xv, &G::Xa, &G::Health}, true},
      {{&G::Y, &G::Yv, &G::Ya, &G::Validity}, true},
      {{&G::Z, &G::Zv, &G::Za, zFourth}, true},
      {&G::SatType, &G::SrcFlag, &G::AODE, &G::AODC},
      {&G::P2, &G::Tin, &G::Tau1, &G::Tau2},
      {&G::Psi, &G::Sn, &G::Omgin, &G::Omgdot},
      {&G::Omgmax, &G::XPC, &G::YPC, &G::ZPC},
      {&G::URAIorb, &G::URAIclk, nullptr, &G::Ttm},
  }};
}
constexpr auto kGlonassL1OC = glonassCdma(&G::TGDL2OCp);
constexpr auto kGlonassL3OC = glonassCdma(&G::IscL3OCp);
constexpr auto kGlonassCdmaOther = glonassCdma(nullptr);

constexpr OrbitLineOf<S> kSbas[] = {
    {{&S::X, &S::Xv, &S::Xa, &S::Health}, true},
    {{&S::Y, &S::Yv, &S::Ya, &S::URA}, true},
    {{&S::Z, &S::Zv, &S::Za, &S::IODN}, true},
};

}  // namespace

std::span<const OrbitLineOf<NavData>> LegacyKeplerLayout(char sys) {
  if (sys == 'E') return kLegacyGAL;
  if (sys == 'C') return kLegacyBDS;
  return kLegacyGPS;
}

std::span<const OrbitLineOf<GNavData>> GlonassFdmaLayout() { return kGlonassFdma; }

std::span<const OrbitLineOf<GNavData>> GlonassCdmaLayout(std::string_view msgType) {
  if (msgType == "L1OC") return kGlonassL1OC;
  if (msgType == "L3OC") return kGlonassL3OC;
  return kGlonassCdmaOther;
}

std::span<const OrbitLineOf<SNavData>> SbasLayout() { return kSbas; }

}  // namespace kavro::rinex
