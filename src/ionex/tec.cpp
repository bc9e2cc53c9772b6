// The single-layer lookups on an IONEX record: pierce point, mapping function and the
// interpolation of vertical TEC in space and time.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/log.h"
#include "ionex/ionex_data.h"

namespace kavro::ionex {
namespace {

constexpr double kDegPerSecond = 360.0 / 86400;  // the Sun's apparent motion

double rad(double deg) { return deg * std::numbers::pi / 180; }
double deg(double rad) { return rad * 180 / std::numbers::pi; }

// Rounding can push the argument of an arcsine a hair past ±1 (a ray at the horizon, a
// pierce point at a pole); the angle there is still defined.
double clampedAsin(double x) { return std::asin(std::clamp(x, -1.0, 1.0)); }

// "  2016     6     6    11     0     0": the time as the error text spells it.
std::string outOfRangeTimeText(Time t) {
  const Civil c = t.ToCivil();
  return Sprintf("  %d     %d     %d     %02d     %d     %d", c.year, c.month, c.day, c.hour, c.min, c.sec);
}

// The cell index on an ascending axis: the first value greater than v, the last cell for v on
// the last value; 0 when v has no cell (below the axis, above it, NaN, or an axis too short).
size_t cellIndex(const std::vector<double>& axis, double v) {
  if (axis.size() < 2 || std::isnan(v)) return 0;
  const size_t i = static_cast<size_t>(std::upper_bound(axis.begin(), axis.end(), v) - axis.begin());
  if (i < axis.size()) return i;
  return v == axis.back() ? axis.size() - 1 : 0;
}

}  // namespace

Ipp CalcIpp(double az, double el, double lat, double lon, double hgt, double re) {
  const double e = rad(el), a = rad(az), phi = rad(lat), lam = rad(lon);
  const double zp = clampedAsin(re / (re + hgt) * std::cos(e));  // zenith angle at the shell
  const double psi = std::numbers::pi / 2 - e - zp;                           // earth-central angle
  const double phiP = clampedAsin(std::sin(phi) * std::cos(psi) + std::cos(phi) * std::sin(psi) * std::cos(a));
  const double s = clampedAsin(std::sin(psi) * std::sin(a) / std::cos(phiP));
  // A ray from high latitudes can cross the pole: the pierce point is then on the far meridian.
  const bool overNorthPole = lat > 70 && std::tan(psi) * std::cos(a) > std::tan(std::numbers::pi / 2 - phi);
  const bool overSouthPole = lat < -70 && std::tan(psi) * std::cos(std::numbers::pi + a) > std::tan(std::numbers::pi / 2 + phi);
  const double lamP = overNorthPole || overSouthPole ? lam + std::numbers::pi - s : lam + s;
  return {deg(phiP), deg(lamP)};
}

double MapfuncIPP(double re, double hgt, double z) { return 1 / std::cos(clampedAsin(re / (re + hgt) * std::sin(z))); }

bool IonexData::SpansAllLongitudes() const { return Lons.size() >= 2 && Lons.back() - Lons.front() >= 360 - 1e-9; }

Result<double> interpolateTECSpatial(const TecGrid& grid, const std::vector<double>& lats,
                                     const std::vector<double>& lons, double lat, double lon) {
  const size_t i = cellIndex(lats, lat), j = cellIndex(lons, lon);
  if (i == 0 || j == 0) return Failf("no grid cell holds the coordinate: lat, lon = %f, %f", lat, lon);
  const double lat0 = lats[i - 1], lat1 = lats[i], lon0 = lons[j - 1], lon1 = lons[j];
  if (lat0 == lat1) return Failf("invalid grid: lats[%d]==lats[%d], v='%f'", i - 1, i, lat0);
  if (lon0 == lon1) return Failf("invalid grid: lons[%d]==lons[%d], v='%f'", j - 1, j, lon0);
  if (grid.size() <= i || grid[i - 1].size() <= j || grid[i].size() <= j) {
    return Failf("no grid cell holds the coordinate: lat, lon = %f, %f", lat, lon);
  }
  const double e00 = grid[i - 1][j - 1], e10 = grid[i - 1][j], e01 = grid[i][j - 1], e11 = grid[i][j];
  if (std::isnan(e00) || std::isnan(e10) || std::isnan(e01) || std::isnan(e11)) {
    return Failf("tec is not available at: lat='%f', lon='%f'", lat, lon);
  }
  const double p = (lon - lon0) / (lon1 - lon0), q = (lat - lat0) / (lat1 - lat0);
  if (logger::g_debug) {
    logger::Errorf("E00: %v", e00);
    logger::Errorf("E01: %v", e01);
    logger::Errorf("E10: %v", e10);
    logger::Errorf("E11: %v", e11);
    logger::Errorf("lon, lat %v %v", lon, lat);
    logger::Errorf("lon0, lon1 %v %v", lon0, lon1);
    logger::Errorf("lat0, lat1 %v %v", lat0, lat1);
    logger::Errorf("p, q: %v %v", p, q);
    logger::Errorf("i, j: %v %v", i, j);
  }
  return (1 - p) * (1 - q) * e00 + p * (1 - q) * e10 + (1 - p) * q * e01 + p * q * e11;
}

Result<double> IonexData::interpolateTEC(Time t, double lat, double lon, bool rotation) const {
  if (Lats.empty() || Lons.empty() || Epochs.empty()) {
    return Failf("empty ion grid: epochs=%d, lats=%d, lons=%d", Epochs.size(), Lats.size(), Lons.size());
  }
  if (Maps.size() != Epochs.size())
    return Failf("inconsistent ion grid: epochs=%d, maps=%d", Epochs.size(), Maps.size());
  // A map without an exponent of its own takes the header's.
  auto scale = [&](size_t k) { return std::pow(10.0, k < Exponents.size() ? Exponents[k] : Exponent); };
  const bool fullCircle = SpansAllLongitudes();
  // On a map of the whole circle every longitude has a place: the pierce point of a receiver
  // near the date line, or one shifted by the rotation, is brought onto the axis.
  auto wrap = [&](double l) {
    if (fullCircle) {
      double x = std::fmod(l - Lons.front(), 360.0);
      if (x < 0) x += 360;
      return Lons.front() + x;
    }
    if (l > 180) return l - 360;
    if (l < -180) return l + 360;
    return l;
  };
  if (fullCircle) lon = wrap(lon);
  if (std::isnan(lat) || std::isnan(lon) || lat < Lats.front() || lat > Lats.back() || lon < Lons.front() ||
      lon > Lons.back()) {
    return Failf("the coordinate is out of range: lat, lon = %f, %f", lat, lon);
  }
  if (t < Epochs.front() || t > Epochs.back())
    return Failf("the time is out of range: toc = %s", outOfRangeTimeText(t));

  // The maps around t: the first epoch after t and the one before; the last epoch itself is
  // served by the last pair with all weight on the last map, or by a single map alone.
  size_t i = static_cast<size_t>(std::upper_bound(Epochs.begin(), Epochs.end(), t) - Epochs.begin());
  if (i == Epochs.size()) {
    if (Epochs.size() == 1) {
      auto v = interpolateTECSpatial(Maps[0], Lats, Lons, lat, lon);
      if (!v) return Failf("failed to interpolate TEC: err='%w'", v.error());
      return scale(0) * *v;
    }
    i = Epochs.size() - 1;
  }
  const Time t0 = Epochs[i - 1], t1 = Epochs[i];
  double lon0 = lon, lon1 = lon;
  if (rotation) {
    lon0 = wrap(lon + t.Sub(t0).Seconds() * kDegPerSecond);
    lon1 = wrap(lon + t.Sub(t1).Seconds() * kDegPerSecond);
  }
  auto tec0 = interpolateTECSpatial(Maps[i - 1], Lats, Lons, lat, lon0);
  if (!tec0) return Failf("failed to interpolate TEC: err='%w'", tec0.error());
  auto tec1 = interpolateTECSpatial(Maps[i], Lats, Lons, lat, lon1);
  if (!tec1) return Failf("failed to interpolate TEC: err='%w'", tec1.error());
  const double span = static_cast<double>(t1.Sub(t0).Nanoseconds());
  const double w1 = static_cast<double>(t.Sub(t0).Nanoseconds()) / span;
  const double w0 = static_cast<double>(t1.Sub(t).Nanoseconds()) / span;
  return scale(i - 1) * *tec0 * w0 + scale(i) * *tec1 * w1;
}

TecAtIpp IonexData::EstVTEC(Time t, double lat, double lon, double az, double el, double re, double hgt,
                            bool rotation) const {
  const Ipp p = CalcIpp(az, el, lat, lon, hgt, re);
  TecAtIpp out{0, p.Lat, p.Lon, std::nullopt};
  auto v = interpolateTEC(t, p.Lat, p.Lon, rotation);
  if (!v) {
    out.Err = std::move(v.error());
  } else {
    out.Tec = *v;
  }
  return out;
}

TecAtIpp IonexData::EstSTEC(Time t, double lat, double lon, double az, double el, double re, double hgt,
                            bool rotation) const {
  TecAtIpp out = EstVTEC(t, lat, lon, az, el, re, hgt, rotation);
  if (!out.Err) out.Tec *= MapfuncIPP(re, hgt, std::numbers::pi / 2 - rad(el));
  return out;
}

}  // namespace kavro::ionex
