/*
 * Converts between earth-centred coordinates and GRS80 latitude, longitude and height, rotates
 * offsets between the earth-centred and local north/east/up frames, and derives azimuth and
 * elevation. Dxyz2azel chains these steps: it finds the receiver's latitude and longitude with
 * Xyz2blh, rotates the receiver-to-satellite vector with Dxyz2neu and reads the angles off the
 * local components.
 */
#include "utils/geodesy.h"

#include <cmath>
#include <numbers>

namespace kavro::utils {
namespace {

double rad(double deg) { return deg / 180 * std::numbers::pi; }
double deg(double rad) { return rad / std::numbers::pi * 180; }

}  // namespace

Blh Xyz2blh(double x, double y, double z) {
  // Closed-form latitude through the parametric angle θ (Bowring): sub-millimetre near the
  // earth's surface without iteration.
  constexpr double a = kGRS80A, b = kGRS80B;
  const double p = std::sqrt(x * x + y * y);
  const double theta = std::atan2(a * z, b * p);
  const double st = std::sin(theta), ct = std::cos(theta);
  const double phi = std::atan2(z + (a * a / (b * b) - 1) * b * st * st * st, p - kGRS80E2 * a * ct * ct * ct);
  const double lam = std::atan2(y, x);
  const double sp = std::sin(phi), cp = std::cos(phi);
  // Height is the distance along the normal, p / cos φ, minus the prime-vertical radius
  // a²/sqrt(a²cos²φ + b²sin²φ).
  const double h = p / cp - a * a / std::sqrt(a * a * cp * cp + b * b * sp * sp);
  return {deg(phi), deg(lam), h};
}

Neu Dxyz2neu(double lat, double lon, double dx, double dy, double dz) {
  const double sp = std::sin(rad(lat)), cp = std::cos(rad(lat));
  const double sl = std::sin(rad(lon)), cl = std::cos(rad(lon));
  return {-sp * cl * dx - sp * sl * dy + cp * dz, -sl * dx + cl * dy, cp * cl * dx + cp * sl * dy + sp * dz};
}

Xyz Dneu2xyz(double lat, double lon, double dn, double de, double du) {
  const double sp = std::sin(rad(lat)), cp = std::cos(rad(lat));
  const double sl = std::sin(rad(lon)), cl = std::cos(rad(lon));
  // The matrix is the transpose of the one in Dxyz2neu, which inverts it because the rotation is
  // orthonormal.
  return {-sp * cl * dn - sl * de + cp * cl * du, -sp * sl * dn + cl * de + cp * sl * du, cp * dn + sp * du};
}

AzEl Dxyz2azel(double rx, double ry, double rz, double sx, double sy, double sz) {
  const Blh r = Xyz2blh(rx, ry, rz);
  const Neu l = Dxyz2neu(r.Lat, r.Lon, sx - rx, sy - ry, sz - rz);
  const double el = deg(std::atan2(l.U, std::sqrt(l.E * l.E + l.N * l.N)));
  // atan2(N, E) counts counter-clockwise from east, and 90 minus it counts clockwise from north.
  // Due west gives 90 − 180 = −90, which is wrapped to 270.
  double az = 90 - deg(std::atan2(l.N, l.E));
  if (az < 0) az += 360;
  return {az, el};
}

Neu Azel2neu(double az, double el) {
  const double a = rad(az), e = rad(el);
  return {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
}

}  // namespace kavro::utils
