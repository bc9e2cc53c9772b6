#include "igrf/igrf.h"

#include <cmath>
#include <numbers>

namespace kavro::igrf {
namespace {

constexpr int kMaxDegree = 13;
constexpr int kMaxCoeffs = kMaxDegree * (kMaxDegree + 2);
constexpr int kMaxTerms = (kMaxDegree + 1) * (kMaxDegree + 2) / 2;
// The model counts years of 365.25 days from 2025 when it extrapolates.
constexpr double kHoursPerYear = 8766;

Time yearStart(int year) { return Time::Date(year, 1, 1, 0, 0, 0, 0); }

std::array<GeomagneticData, kIgrfModelCount> buildModels() {
  std::array<GeomagneticData, kIgrfModelCount> out;
  for (size_t i = 0; i < kIgrfModelCount; ++i) {
    const IgrfModelCoeffs& c = kIgrfCoeffs[i];
    out[i] = {yearStart(c.StartYear), yearStart(c.EndYear), c.Nmx, c.Values};
  }
  return out;
}

}  // namespace

const std::array<GeomagneticData, kIgrfModelCount>& IgrfModels() {
  static const std::array<GeomagneticData, kIgrfModelCount> models = buildModels();
  return models;
}

Time IgrfStart() {
  static const Time t = yearStart(1900);
  return t;
}
Time IgrfEnd() {
  static const Time t = yearStart(2030);
  return t;
}
Time IgrfSecVarStart() {
  static const Time t = yearStart(2025);
  return t;
}

bool InIgrfSpan(Time t) { return !(t < IgrfStart()) && t < IgrfEnd(); }

GeoMagneticField GetGeoMagnetic(Time t, double alt, double colat, double elon) {
  if (!InIgrfSpan(t)) return {};
  const auto& models = IgrfModels();
  std::array<double, kMaxCoeffs> gh{};
  int nmx = 0;
  if (t < IgrfSecVarStart()) {
    // The main-field models before 2025: the pair around t, weighted by the real time elapsed
    // (a five-year span counts its leap days).
    size_t i = 0;
    while (i + 2 < kIgrfModelCount && !(models[i].sdate <= t && t < models[i].edate)) ++i;
    const GeomagneticData& a = models[i];
    const GeomagneticData& b = models[i + 1];
    const double w =
        static_cast<double>(t.Sub(a.sdate).Nanoseconds()) / static_cast<double>(b.sdate.Sub(a.sdate).Nanoseconds());
    // Between 1990 and 1995 the later model has degree 13; only its degree-10 part takes part.
    nmx = a.nmx;
    const size_t n = static_cast<size_t>(nmx * (nmx + 2));
    for (size_t l = 0; l < n; ++l) gh[l] = (1 - w) * a.gmdata[l] + w * b.gmdata[l];
  } else {
    const GeomagneticData& a = models[kIgrfModelCount - 2];
    const GeomagneticData& sv = models[kIgrfModelCount - 1];
    const double years = t.Sub(a.sdate).Hours() / kHoursPerYear;
    nmx = a.nmx;
    const size_t n = static_cast<size_t>(nmx * (nmx + 2));
    for (size_t l = 0; l < n; ++l) gh[l] = a.gmdata[l] + years * sv.gmdata[l];
  }
  return SynthesiseField(std::span<const double>(gh.data(), static_cast<size_t>(nmx * (nmx + 2))), nmx, alt, colat,
                         elon);
}

namespace {

// The recursion's factors depend on n and m alone: worked out once for every term k.
struct RecursionFactors {
  std::array<double, kMaxTerms + 1> s1{}, s2{}, s3{};
};
const RecursionFactors& recursionFactors() {
  static const RecursionFactors f = [] {
    RecursionFactors r;
    int n = 0, m = 1;
    double fn = 0, gn = 0;
    for (int k = 2; k <= kMaxTerms; ++k) {
      if (n < m) {
        m = 0;
        ++n;
        fn = n;
        gn = n - 1;
      }
      const double fm = m;
      if (m == n && k != 3) {
        r.s1[k] = std::sqrt(1 - 0.5 / fm);
      } else if (m < n) {
        r.s1[k] = std::sqrt(fn * fn - fm * fm);
        r.s2[k] = std::sqrt(gn * gn - fm * fm) / r.s1[k];
        r.s3[k] = (fn + gn) / r.s1[k];
      }
      ++m;
    }
    return r;
  }();
  return f;
}

}  // namespace

GeoMagneticField SynthesiseField(std::span<const double> gh, int nmx, double alt, double colat, double elon) {
  // The reference IGRF synthesis for geodetic input: Schmidt quasi-normalised Legendre
  // functions by recursion, the sums in the geocentric frame, then rotated back.
  if (nmx < 1 || nmx > kMaxDegree || gh.size() < static_cast<size_t>(nmx * (nmx + 2))) return {};
  // WGS 84 semi-axes squared, km².
  constexpr double a2 = 40680631.6, b2 = 40408296.0;
  constexpr double kReferenceRadius = 6371.2;  // km
  const RecursionFactors& rf = recursionFactors();

  const double theta = colat * std::numbers::pi / 180;
  double ct = std::cos(theta), st = std::sin(theta);
  const double lambda = elon * std::numbers::pi / 180;
  std::array<double, kMaxDegree + 1> cl{}, sl{};
  cl[1] = std::cos(lambda);
  sl[1] = std::sin(lambda);

  // Geodetic to geocentric: radius and the rotation between the two colatitudes.
  const double one = a2 * st * st, two = b2 * ct * ct, three = one + two;
  const double rho = std::sqrt(three);
  const double r = std::sqrt(alt * (alt + 2 * rho) + (a2 * one + b2 * two) / three);
  const double cd = (alt + rho) / r;
  const double sd = (a2 - b2) / rho * ct * st / r;
  const double ctGeodetic = ct;
  ct = ct * cd - st * sd;
  st = st * cd + ctGeodetic * sd;

  const double ratio = kReferenceRadius / r;
  double rr = ratio * ratio;
  const int kTerms = (nmx + 1) * (nmx + 2) / 2;
  // Positions counted from 1, as in the recursion's own notation.
  std::array<double, kMaxTerms + 1> p{}, q{};
  p[1] = 1;
  p[3] = st;
  q[1] = 0;
  q[3] = ct;
  int n = 0, m = 1;
  size_t l = 0;  // index into gh, from 0
  double fn = 0;
  double x = 0, y = 0, z = 0;
  // At a geographic pole st is 0: the limit of p/st is taken through q.
  const bool pole = st == 0;
  const double invSt = pole ? 0 : 1 / st;
  for (int k = 2; k <= kTerms; ++k) {
    if (n < m) {
      m = 0;
      ++n;
      rr *= ratio;
      fn = n;
    }
    const double fm = m;
    if (m == n && k != 3) {
      const double s1 = rf.s1[k];
      const int j = k - n - 1;
      p[k] = s1 * st * p[j];
      q[k] = s1 * (st * q[j] + ct * p[j]);
      cl[m] = cl[m - 1] * cl[1] - sl[m - 1] * sl[1];
      sl[m] = sl[m - 1] * cl[1] + cl[m - 1] * sl[1];
    }
    if (m < n) {
      const double s2 = rf.s2[k], s3 = rf.s3[k];
      const int i = k - n;
      const int j = i - n + 1;
      p[k] = s3 * ct * p[i] - s2 * p[j];
      q[k] = s3 * (ct * q[i] - st * p[i]) - s2 * q[j];
    }
    const double g = gh[l] * rr;
    if (m == 0) {
      x += g * q[k];
      z -= (fn + 1) * g * p[k];
      l += 1;
    } else {
      const double h = gh[l + 1] * rr;
      const double t = g * cl[m] + h * sl[m];
      x += t * q[k];
      z -= (fn + 1) * t * p[k];
      y += (g * sl[m] - h * cl[m]) * (pole ? q[k] * ct : fm * p[k] * invSt);
      l += 2;
    }
    ++m;
  }

  GeoMagneticField f;
  f.X = x * cd + z * sd;
  f.Z = z * cd - x * sd;
  f.Y = y;
  f.F = std::sqrt(f.X * f.X + f.Y * f.Y + f.Z * f.Z);
  return f;
}

}  // namespace kavro::igrf
