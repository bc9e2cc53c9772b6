/*
 * Helpers shared by the navigation tests. ParseText runs the parser over in-memory text and then
 * builds the same indexes a file read builds. KeepAll gives writer options whose end time no
 * record passes. DiffRecords names the first differing field of two records, checking identity
 * first and then the fields of their concrete type.
 */
#pragma once
// Helpers of the navigation tests: reading from text, writing to text, comparing records.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/nav/nav_writer.h"
#include "utils/byte_source.h"
#include "utils/line_scanner.h"

namespace kavro::rinex::testutil {

/// Parses a whole navigation file held in memory and indexes it.
inline Status ParseText(const std::string& text, Ephemeris& eph) {
  utils::MemorySource src(text);
  utils::LineScanner sc(src);
  // The FCN, PRN list and satellite index are built even when parsing fails; the parser's status
  // is returned afterwards.
  auto st = parseNavFile(sc, eph);
  eph.SetFCN();
  eph.SetPRNList();
  eph.SetSatIndex();
  return st;
}

/// Options that keep every record.
inline OutOptRinexNav KeepAll() {
  OutOptRinexNav o;
  // Only the end time is set, to year 9999, so no record epoch lies after it; every other option
  // keeps its default.
  o.Etime = Time::Date(9999, 1, 1, 0, 0, 0, 0);
  return o;
}

// Exact equality with no tolerance, except that two NaNs (unset fields) count as equal, which ==
// alone would not do.
inline bool SameNum(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

/// Lists the first field that differs between two records, or "".
inline std::string DiffRecords(const EphData& a, const EphData& b) {
  if (a.GetPRN() != b.GetPRN()) return "PRN " + a.GetPRN().String() + " vs " + b.GetPRN().String();
  if (!(a.GetNavDataType() == b.GetNavDataType())) return "class";
  if (a.GetToc() != b.GetToc()) return "Toc";
// Each check returns the field's name and both values printed with std::to_string, which shows six
// decimals, so values that differ only further down print alike.
#define KAVRO_CMP(f) \
  if (!SameNum(x->f, y->f)) return std::string(#f) + " " + std::to_string(x->f) + " vs " + std::to_string(y->f);
  // The branch is picked by a's concrete type; b of another type gives "type", and a record of
  // none of the three types gives "unknown record type".
  if (auto x = dynamic_cast<const NavData*>(&a)) {
    auto y = dynamic_cast<const NavData*>(&b);
    if (!y) return "type";
    if (x->Toe != y->Toe) return "Toe";
    KAVRO_CMP(Af0)
    KAVRO_CMP(Af1) KAVRO_CMP(Af2) KAVRO_CMP(Iode) KAVRO_CMP(Crs) KAVRO_CMP(Dn) KAVRO_CMP(M0) KAVRO_CMP(Cuc) KAVRO_CMP(E)
        KAVRO_CMP(Cus) KAVRO_CMP(SqrtA) KAVRO_CMP(Toesec) KAVRO_CMP(Cic) KAVRO_CMP(OMEGA) KAVRO_CMP(Cis) KAVRO_CMP(I0)
            KAVRO_CMP(Crc) KAVRO_CMP(OMG) KAVRO_CMP(OMGdot) KAVRO_CMP(Idot) KAVRO_CMP(CodeL2) KAVRO_CMP(Week)
                KAVRO_CMP(L2Pf) KAVRO_CMP(Svacc) KAVRO_CMP(Svhealth) KAVRO_CMP(TGD1) KAVRO_CMP(TGD2) KAVRO_CMP(Iodc)
                    KAVRO_CMP(Ttm) KAVRO_CMP(FitInt) KAVRO_CMP(DataSrc) if (x->Satsys != y->Satsys) return "Satsys";
    return "";
  }
  if (auto x = dynamic_cast<const GNavData*>(&a)) {
    auto y = dynamic_cast<const GNavData*>(&b);
    if (!y) return "type";
    KAVRO_CMP(TauN)
    KAVRO_CMP(GammaN) KAVRO_CMP(Tk) KAVRO_CMP(X) KAVRO_CMP(Xv) KAVRO_CMP(Xa) KAVRO_CMP(Y) KAVRO_CMP(Yv) KAVRO_CMP(Ya)
        KAVRO_CMP(Z) KAVRO_CMP(Zv) KAVRO_CMP(Za) KAVRO_CMP(Health) KAVRO_CMP(FCN) KAVRO_CMP(Age) KAVRO_CMP(StatusFlags)
            KAVRO_CMP(TGD) KAVRO_CMP(URAI) KAVRO_CMP(HealthFlags) return "";
  }
  if (auto x = dynamic_cast<const SNavData*>(&a)) {
    auto y = dynamic_cast<const SNavData*>(&b);
    if (!y) return "type";
    KAVRO_CMP(AGf0)
    KAVRO_CMP(AGf1) KAVRO_CMP(Toesec) KAVRO_CMP(X) KAVRO_CMP(Xv) KAVRO_CMP(Xa) KAVRO_CMP(Y) KAVRO_CMP(Yv) KAVRO_CMP(Ya)
        KAVRO_CMP(Z) KAVRO_CMP(Zv) KAVRO_CMP(Za) KAVRO_CMP(Health) KAVRO_CMP(URA) KAVRO_CMP(IODN) return "";
  }
#undef KAVRO_CMP
  return "unknown record type";
}

}  // namespace kavro::rinex::testutil
