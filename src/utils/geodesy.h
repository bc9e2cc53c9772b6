#pragma once
// Earth-centred coordinates, GRS80 geodetic coordinates and local north/east/up offsets.
// Angles are in degrees, lengths in metres.

namespace kavro::utils {

/// GRS80 ellipsoid.
inline constexpr double kGRS80A = 6378137.0;              ///< semi-major axis, m
inline constexpr double kGRS80InvF = 298.257222101;       ///< inverse flattening
inline constexpr double kGRS80F = 0.003352810681182319;   ///< flattening
inline constexpr double kGRS80B = 6356752.314140356;      ///< semi-minor axis, m
inline constexpr double kGRS80E2 = 0.006694380022900792;  ///< first eccentricity squared

/// Geodetic latitude and longitude (degrees) and ellipsoidal height (m).
struct Blh {
  double Lat = 0, Lon = 0, H = 0;
};
/// Local north, east and up components (same unit as the input).
struct Neu {
  double N = 0, E = 0, U = 0;
};
/// Earth-centred components, m.
struct Xyz {
  double X = 0, Y = 0, Z = 0;
};
/// Azimuth clockwise from north in [0, 360) and elevation above the horizon, degrees.
struct AzEl {
  double Az = 0, El = 0;
};

/// Earth-centred x, y, z (m) to GRS80 latitude, longitude and height (closed-form latitude).
/// Not defined at the poles or near the earth's centre.
Blh Xyz2blh(double x, double y, double z);
/// An earth-centred offset rotated into north, east, up at (lat, lon).
Neu Dxyz2neu(double lat, double lon, double dx, double dy, double dz);
/// The inverse rotation: north, east, up at (lat, lon) to an earth-centred offset.
Xyz Dneu2xyz(double lat, double lon, double dn, double de, double du);
/// Azimuth and elevation of a satellite (sx, sy, sz) seen from a receiver (rx, ry, rz), both
/// earth-centred in metres, above the receiver's GRS80 horizon.
AzEl Dxyz2azel(double rx, double ry, double rz, double sx, double sy, double sz);
/// The unit line of sight towards (az, el) in north, east, up.
Neu Azel2neu(double az, double el);

}  // namespace kavro::utils
