/*
 * Maps pointers to double members of the three broadcast record types to their declared names, and
 * compares two records through the same tables. Each table pairs a member pointer with its
 * stringized name. NavFieldName searches the matching table linearly. SameFieldValues first checks
 * the identity fields, then walks every entry of the table for the record's type. A member left
 * out of a table is named "?" and is never compared.
 */
#include "rinex/nav/field_names.h"

#include <cmath>
#include <utility>

namespace kavro::rinex {
namespace {

// One table entry: a double member of Rec and the text of its identifier. Only double members fit
// the pointer type, so a field of any other type cannot be listed.
template <class Rec>
struct Named {
  double Rec::*f;
  std::string_view name;
};

// Stringizing the member keeps the text and the pointer from drifting apart: renaming a field
// either renames its entry or stops the table from compiling.
#define KAVRO_FIELD(R, n) \
  Named<R> { &R::n, #n }

// Lookup does not depend on the order of entries; it is only the order of comparison. For example,
// NavFieldName(&NavData::Svacc) scans past 24 entries and returns the 25th name, "Svacc".
constexpr Named<NavData> kNav[] = {
    KAVRO_FIELD(NavData, Af0),       KAVRO_FIELD(NavData, Af1),      KAVRO_FIELD(NavData, Af2),
    KAVRO_FIELD(NavData, Iode),      KAVRO_FIELD(NavData, Crs),      KAVRO_FIELD(NavData, Dn),
    KAVRO_FIELD(NavData, M0),        KAVRO_FIELD(NavData, Cuc),      KAVRO_FIELD(NavData, E),
    KAVRO_FIELD(NavData, Cus),       KAVRO_FIELD(NavData, SqrtA),    KAVRO_FIELD(NavData, Toesec),
    KAVRO_FIELD(NavData, Topsec),    KAVRO_FIELD(NavData, Cic),      KAVRO_FIELD(NavData, OMEGA),
    KAVRO_FIELD(NavData, Cis),       KAVRO_FIELD(NavData, I0),       KAVRO_FIELD(NavData, Crc),
    KAVRO_FIELD(NavData, OMG),       KAVRO_FIELD(NavData, OMGdot),   KAVRO_FIELD(NavData, Idot),
    KAVRO_FIELD(NavData, CodeL2),    KAVRO_FIELD(NavData, Week),     KAVRO_FIELD(NavData, L2Pf),
    KAVRO_FIELD(NavData, Svacc),     KAVRO_FIELD(NavData, Svhealth), KAVRO_FIELD(NavData, TGD1),
    KAVRO_FIELD(NavData, TGD2),      KAVRO_FIELD(NavData, Iodc),     KAVRO_FIELD(NavData, Ttm),
    KAVRO_FIELD(NavData, FitInt),    KAVRO_FIELD(NavData, DataSrc),  KAVRO_FIELD(NavData, Adot),
    KAVRO_FIELD(NavData, Dn0dot),    KAVRO_FIELD(NavData, IntgFlag), KAVRO_FIELD(NavData, URAIed),
    KAVRO_FIELD(NavData, URAIned0),  KAVRO_FIELD(NavData, URAIned1), KAVRO_FIELD(NavData, URAIned2),
    KAVRO_FIELD(NavData, IscL1CA),   KAVRO_FIELD(NavData, IscL2C),   KAVRO_FIELD(NavData, IscL5I5),
    KAVRO_FIELD(NavData, IscL5Q5),   KAVRO_FIELD(NavData, IscL1Cd),  KAVRO_FIELD(NavData, IscL1Cp),
    KAVRO_FIELD(NavData, SatType),   KAVRO_FIELD(NavData, SISAIoe),  KAVRO_FIELD(NavData, SISAIocb),
    KAVRO_FIELD(NavData, SISAIoc1),  KAVRO_FIELD(NavData, SISAIoc2), KAVRO_FIELD(NavData, IscB1Cd),
    KAVRO_FIELD(NavData, IscB2ad),   KAVRO_FIELD(NavData, TGDB1Cp),  KAVRO_FIELD(NavData, TGDB2ap),
    KAVRO_FIELD(NavData, TGDB2bI),   KAVRO_FIELD(NavData, SISMAI),   KAVRO_FIELD(NavData, RSF),
    KAVRO_FIELD(NavData, TGDL1P_L5), KAVRO_FIELD(NavData, TGDS_L5),  KAVRO_FIELD(NavData, IscS),
    KAVRO_FIELD(NavData, IscL1D),    KAVRO_FIELD(NavData, IscL1PS),  KAVRO_FIELD(NavData, IscL1DS),
    KAVRO_FIELD(NavData, WNop),
};

constexpr Named<GNavData> kGlo[] = {
    KAVRO_FIELD(GNavData, TauN),        KAVRO_FIELD(GNavData, GammaN),   KAVRO_FIELD(GNavData, Tk),
    KAVRO_FIELD(GNavData, X),           KAVRO_FIELD(GNavData, Xv),       KAVRO_FIELD(GNavData, Xa),
    KAVRO_FIELD(GNavData, Y),           KAVRO_FIELD(GNavData, Yv),       KAVRO_FIELD(GNavData, Ya),
    KAVRO_FIELD(GNavData, Z),           KAVRO_FIELD(GNavData, Zv),       KAVRO_FIELD(GNavData, Za),
    KAVRO_FIELD(GNavData, Health),      KAVRO_FIELD(GNavData, FCN),      KAVRO_FIELD(GNavData, Age),
    KAVRO_FIELD(GNavData, StatusFlags), KAVRO_FIELD(GNavData, TGD),      KAVRO_FIELD(GNavData, URAI),
    KAVRO_FIELD(GNavData, HealthFlags), KAVRO_FIELD(GNavData, Beta),     KAVRO_FIELD(GNavData, Validity),
    KAVRO_FIELD(GNavData, TGDL2OCp),    KAVRO_FIELD(GNavData, IscL3OCp), KAVRO_FIELD(GNavData, SatType),
    KAVRO_FIELD(GNavData, SrcFlag),     KAVRO_FIELD(GNavData, AODE),     KAVRO_FIELD(GNavData, AODC),
    KAVRO_FIELD(GNavData, P2),          KAVRO_FIELD(GNavData, Tin),      KAVRO_FIELD(GNavData, Tau1),
    KAVRO_FIELD(GNavData, Tau2),        KAVRO_FIELD(GNavData, Psi),      KAVRO_FIELD(GNavData, Sn),
    KAVRO_FIELD(GNavData, Omgin),       KAVRO_FIELD(GNavData, Omgdot),   KAVRO_FIELD(GNavData, Omgmax),
    KAVRO_FIELD(GNavData, XPC),         KAVRO_FIELD(GNavData, YPC),      KAVRO_FIELD(GNavData, ZPC),
    KAVRO_FIELD(GNavData, URAIorb),     KAVRO_FIELD(GNavData, URAIclk),  KAVRO_FIELD(GNavData, Ttm),
};

constexpr Named<SNavData> kSbas[] = {
    KAVRO_FIELD(SNavData, AGf0),   KAVRO_FIELD(SNavData, AGf1), KAVRO_FIELD(SNavData, Toesec),
    KAVRO_FIELD(SNavData, X),      KAVRO_FIELD(SNavData, Xv),   KAVRO_FIELD(SNavData, Xa),
    KAVRO_FIELD(SNavData, Y),      KAVRO_FIELD(SNavData, Yv),   KAVRO_FIELD(SNavData, Ya),
    KAVRO_FIELD(SNavData, Z),      KAVRO_FIELD(SNavData, Zv),   KAVRO_FIELD(SNavData, Za),
    KAVRO_FIELD(SNavData, Health), KAVRO_FIELD(SNavData, URA),  KAVRO_FIELD(SNavData, IODN),
};

#undef KAVRO_FIELD

template <class Rec, size_t N>
std::string_view find(const Named<Rec> (&table)[N], double Rec::*f) {
  // A null member comes from a layout slot with no field. It is answered before the scan; since no
  // table entry is null, it would otherwise fall through to "?".
  if (f == nullptr) return "spare";
  for (const auto& n : table) {
    if (n.f == f) return n.name;
  }
  // A member of Rec absent from the table still gets a printable name rather than an empty one.
  return "?";
}

}  // namespace

std::string_view NavFieldName(double NavData::*f) { return find(kNav, f); }
std::string_view NavFieldName(double GNavData::*f) { return find(kGlo, f); }
std::string_view NavFieldName(double SNavData::*f) { return find(kSbas, f); }

namespace {

template <class Rec, size_t N>
bool sameValues(const Named<Rec> (&table)[N], const Rec& a, const Rec& b) {
  for (const auto& n : table) {
    const double x = a.*n.f, y = b.*n.f;
    // Two NaNs count as equal, so two records with the same blank fields match. 0.0 and -0.0 also
    // match, since == holds for them.
    if (!(x == y || (std::isnan(x) && std::isnan(y)))) return false;
  }
  return true;
}

}  // namespace

bool SameFieldValues(const EphData& a, const EphData& b) {
  // The satellite (both by Equal and by its text), the message type and both epochs must agree
  // before any field is read. A mismatch returns false without a cast.
  if (!a.GetPRN().Equal(b.GetPRN()) || a.GetPRN().Str != b.GetPRN().Str || a.GetNavDataType() != b.GetNavDataType() ||
      a.GetToc() != b.GetToc() || a.GetToe() != b.GetToe())
    return false;
  // The type of a decides the table, and b must be of the same type. A NavData against a GNavData,
  // for example, gives false.
  if (const auto* x = dynamic_cast<const NavData*>(&a)) {
    const auto* y = dynamic_cast<const NavData*>(&b);
    return y != nullptr && x->Satsys == y->Satsys && sameValues(kNav, *x, *y);
  }
  if (const auto* x = dynamic_cast<const GNavData*>(&a)) {
    const auto* y = dynamic_cast<const GNavData*>(&b);
    return y != nullptr && x->Satsys == y->Satsys && sameValues(kGlo, *x, *y);
  }
  // Reached only when a is neither NavData nor GNavData. If a is no SNavData either, x is null and
  // the result is false.
  const auto* x = dynamic_cast<const SNavData*>(&a);
  const auto* y = dynamic_cast<const SNavData*>(&b);
  return x != nullptr && y != nullptr && x->Satsys == y->Satsys && sameValues(kSbas, *x, *y);
}

}  // namespace kavro::rinex
