#pragma once
// Helpers of the RINEX 4 navigation tests: reading a data section or a whole file from text and
// comparing records field by field.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nav_test_util.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav4_reader.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/nav/nav_writer.h"
#include "utils/byte_source.h"
#include "utils/line_scanner.h"

namespace kavro::rinex::nav4test {

/// Runs the RINEX 4 record loop over a data section held in memory.
inline Ephemeris ReadSection(const std::string& text, std::string_view version = "4.00") {
  utils::MemorySource src(text);
  utils::LineScanner sc(src);
  NavLineReader lines(sc);
  Ephemeris eph;
  EXPECT_TRUE(parseNav4Data(lines, version, eph));
  return eph;
}

/// Parses a whole navigation file held in memory and indexes it.
inline Ephemeris ReadText(const std::string& text) {
  Ephemeris eph;
  auto st = testutil::ParseText(text, eph);
  EXPECT_TRUE(st) << (st ? "" : st.error().What());
  return eph;
}

using testutil::KeepAll;
using testutil::SameNum;

/// The first field in which two Keplerian records differ, or "".
inline std::string DiffNav(const NavData& x, const NavData& y) {
  if (!x.Prn.Equal(y.Prn) || x.Prn.Str != y.Prn.Str) return "PRN";
  if (!(x.NavDataType_ == y.NavDataType_)) return "class";
  if (x.Satsys != y.Satsys) return "Satsys";
  if (x.Toc != y.Toc) return "Toc";
  if (x.Toe != y.Toe) return "Toe";
#define KAVRO_NAV4_CMP(f) \
  if (!SameNum(x.f, y.f)) return std::string(#f) + " " + std::to_string(x.f) + " vs " + std::to_string(y.f);
  KAVRO_NAV4_CMP(Af0)
  KAVRO_NAV4_CMP(Af1) KAVRO_NAV4_CMP(Af2) KAVRO_NAV4_CMP(Iode) KAVRO_NAV4_CMP(Crs) KAVRO_NAV4_CMP(Dn) KAVRO_NAV4_CMP(M0)
      KAVRO_NAV4_CMP(Cuc) KAVRO_NAV4_CMP(E) KAVRO_NAV4_CMP(Cus) KAVRO_NAV4_CMP(SqrtA) KAVRO_NAV4_CMP(Toesec)
          KAVRO_NAV4_CMP(Topsec) KAVRO_NAV4_CMP(Cic) KAVRO_NAV4_CMP(OMEGA) KAVRO_NAV4_CMP(Cis) KAVRO_NAV4_CMP(I0)
              KAVRO_NAV4_CMP(Crc) KAVRO_NAV4_CMP(OMG) KAVRO_NAV4_CMP(OMGdot) KAVRO_NAV4_CMP(Idot) KAVRO_NAV4_CMP(CodeL2)
                  KAVRO_NAV4_CMP(Week) KAVRO_NAV4_CMP(L2Pf) KAVRO_NAV4_CMP(Svacc) KAVRO_NAV4_CMP(Svhealth)
                      KAVRO_NAV4_CMP(TGD1) KAVRO_NAV4_CMP(TGD2) KAVRO_NAV4_CMP(Iodc) KAVRO_NAV4_CMP(Ttm)
                          KAVRO_NAV4_CMP(FitInt) KAVRO_NAV4_CMP(DataSrc) KAVRO_NAV4_CMP(Adot) KAVRO_NAV4_CMP(Dn0dot)
                              KAVRO_NAV4_CMP(IntgFlag) KAVRO_NAV4_CMP(URAIed) KAVRO_NAV4_CMP(URAIned0) KAVRO_NAV4_CMP(
                                  URAIned1) KAVRO_NAV4_CMP(URAIned2) KAVRO_NAV4_CMP(IscL1CA) KAVRO_NAV4_CMP(IscL2C)
                                  KAVRO_NAV4_CMP(IscL5I5) KAVRO_NAV4_CMP(IscL5Q5) KAVRO_NAV4_CMP(IscL1Cd)
                                      KAVRO_NAV4_CMP(IscL1Cp) KAVRO_NAV4_CMP(SatType) KAVRO_NAV4_CMP(SISAIoe)
                                          KAVRO_NAV4_CMP(SISAIocb) KAVRO_NAV4_CMP(SISAIoc1) KAVRO_NAV4_CMP(SISAIoc2)
                                              KAVRO_NAV4_CMP(IscB1Cd) KAVRO_NAV4_CMP(IscB2ad) KAVRO_NAV4_CMP(TGDB1Cp)
                                                  KAVRO_NAV4_CMP(TGDB2ap) KAVRO_NAV4_CMP(TGDB2bI) KAVRO_NAV4_CMP(SISMAI)
                                                      KAVRO_NAV4_CMP(RSF) KAVRO_NAV4_CMP(TGDL1P_L5)
                                                          KAVRO_NAV4_CMP(TGDS_L5) KAVRO_NAV4_CMP(IscS)
                                                              KAVRO_NAV4_CMP(IscL1D) KAVRO_NAV4_CMP(IscL1PS)
                                                                  KAVRO_NAV4_CMP(IscL1DS) KAVRO_NAV4_CMP(WNop)
#undef KAVRO_NAV4_CMP
                                                                      return "";
}

/// The first difference between two broadcast records of any type, or "". GLONASS and SBAS
/// records are compared through their RINEX 4 text, which carries every field they hold.
inline std::string DiffEph(const EphData& a, const EphData& b) {
  auto x = dynamic_cast<const NavData*>(&a);
  auto y = dynamic_cast<const NavData*>(&b);
  if (x && y) return DiffNav(*x, *y);
  if (x || y) return "type";
  if (a.GetToc() != b.GetToc()) return "Toc";
  if (a.ToString("4.00") != b.ToString("4.00")) return "text:\n" + a.ToString("4.00") + b.ToString("4.00");
  return "";
}

}  // namespace kavro::rinex::nav4test
