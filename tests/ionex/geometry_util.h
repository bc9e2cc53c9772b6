#pragma once
// Geometry written out independently of the code under test: earth-centred vectors, the
// geodetic frame and the single-layer pierce point as a ray-sphere intersection.

#include <array>
#include <cmath>

namespace kavro::ionex::testgeo {

inline constexpr double kPi = 3.141592653589793;
using Vec = std::array<double, 3>;

inline double Rad(double d) { return d * kPi / 180; }
inline double Deg(double r) { return r * 180 / kPi; }
inline double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double Norm(const Vec& a) { return std::sqrt(Dot(a, a)); }
inline Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec Scale(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline Vec Add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

/// Unit vectors north, east, up at geodetic (or spherical) latitude and longitude, degrees.
struct Frame {
  Vec north, east, up;
};
inline Frame FrameAt(double lat, double lon) {
  const double f = Rad(lat), l = Rad(lon);
  return {{-std::sin(f) * std::cos(l), -std::sin(f) * std::sin(l), std::cos(f)},
          {-std::sin(l), std::cos(l), 0},
          {std::cos(f) * std::cos(l), std::cos(f) * std::sin(l), std::sin(f)}};
}

/// Geodetic latitude and longitude (degrees) of an earth-centred point on GRS80, by iteration.
inline std::array<double, 2> Geodetic(const Vec& p) {
  const double a = 6378137.0, f = 1 / 298.257222101, e2 = f * (2 - f);
  const double r = std::hypot(p[0], p[1]);
  double lat = std::atan2(p[2], r * (1 - e2));
  for (int i = 0; i < 10; ++i) {
    const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    const double h = r / std::cos(lat) - n;
    lat = std::atan2(p[2], r * (1 - e2 * n / (n + h)));
  }
  return {Deg(lat), Deg(std::atan2(p[1], p[0]))};
}

/// Unit direction towards azimuth az and elevation el (degrees) at (lat, lon).
inline Vec Direction(double lat, double lon, double az, double el) {
  const Frame fr = FrameAt(lat, lon);
  const double a = Rad(az), e = Rad(el);
  return Add(Add(Scale(fr.east, std::cos(e) * std::sin(a)), Scale(fr.north, std::cos(e) * std::cos(a))),
             Scale(fr.up, std::sin(e)));
}

/// Azimuth and elevation (degrees) of target from a receiver at geodetic (lat, lon).
inline std::array<double, 2> AzEl(double lat, double lon, const Vec& rcv, const Vec& target) {
  const Frame fr = FrameAt(lat, lon);
  const Vec d = Sub(target, rcv);
  const double n = Dot(d, fr.north), e = Dot(d, fr.east), u = Dot(d, fr.up);
  double az = Deg(std::atan2(e, n));
  if (az < 0) az += 360;
  return {az, Deg(std::atan2(u, std::hypot(n, e)))};
}

/// The pierce point of the single-layer model: the receiver on a sphere of radius re at (lat,
/// lon), the ray towards (az, el) meeting the sphere of radius re + hgt. Latitude, longitude
/// (degrees) and the mapping function 1 / cos z' (z' the zenith angle there).
struct Pierce {
  double lat, lon, mapping;
};
inline Pierce PierceByVectors(double az, double el, double lat, double lon, double hgt, double re) {
  const Vec r0 = Scale(FrameAt(lat, lon).up, re);
  const Vec d = Direction(lat, lon, az, el);
  const double b = Dot(r0, d), R = re + hgt;
  const double s = -b + std::sqrt(b * b - (re * re - R * R));
  const Vec p = Add(r0, Scale(d, s));
  return {Deg(std::asin(p[2] / R)), Deg(std::atan2(p[1], p[0])), R / Dot(p, d)};
}

}  // namespace kavro::ionex::testgeo
