#pragma once
// One IONEX file in memory: the header values the ionospheric corrections need and one
// vertical-TEC grid per map epoch, with the lookups of the single-layer model on it (pierce
// point, bilinear interpolation in space, linear in time, mapping to the slant).
//
// The record is filled once by ReadIonexFile and only read afterwards: every lookup is const
// and may run in any number of threads at once.

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"

namespace kavro::ionex {

/// One TEC map: rows per latitude (ascending), values per longitude (ascending), in the file's
/// units (TEC units × 10^-exponent); NaN where the file has no value.
using TecGrid = std::vector<std::vector<double>>;

/// Vertical TEC at a pierce point: the point and the value, or why there is none.
struct TecAtIpp {
  double Tec = 0;  ///< TEC units (10^16 electrons/m²); 0 when Err is set
  double Lat = 0;  ///< pierce-point latitude, degrees
  double Lon = 0;  ///< pierce-point longitude, degrees (as computed, not wrapped)
  std::optional<Error> Err;
};

struct IonexData {
  std::string Version;                  ///< "IONEX VERSION / TYPE" columns 1-8
  std::string FileType;                 ///< column 21 ("I")
  std::string SatSys;                   ///< column 41
  std::string Pgm, RunBy, Date;         ///< "PGM / RUN BY / DATE"
  Time EpochFirstMap, EpochLastMap;     ///< UTC
  int Interval = 0;                     ///< s; 0 when the maps are not evenly spaced
  std::string MappingFunction;          ///< "COSZ", "QFAC", "NONE"
  double ElevationCutoff = 0;           ///< degrees
  std::string Observables;              ///< columns 1-60 of "OBSERVABLES USED"
  double BaseRadius = 0;                ///< mean earth radius of the maps, km
  int MapDimension = 0;                 ///< 2 or 3
  double Hgt1 = 0, Hgt2 = 0, DHgt = 0;  ///< shell height, km (Hgt1 is the single layer's)
  double Lat1 = 0, Lat2 = 0, DLat = 0;  ///< latitude grid as written, degrees
  double Lon1 = 0, Lon2 = 0, DLon = 0;  ///< longitude grid as written, degrees
  int Exponent = -1;                    ///< header EXPONENT; -1, the format's default, when absent
  std::vector<double> Lats;             ///< latitude axis, ascending, degrees
  std::vector<double> Lons;             ///< longitude axis, ascending, degrees; a global map written
                                        ///< without its closing meridian gets it (a copy of the first column)
  std::vector<Time> Epochs;             ///< epoch of each map, strictly ascending, UTC
  std::vector<int> Exponents;           ///< exponent of each map: its own EXPONENT record, else the header's
  std::vector<TecGrid> Maps;            ///< one full grid per entry of Epochs; NaN where the file has no
                                        ///< value or a negative one

  /// Slant TEC (TEC units) along the ray from a receiver at geodetic lat, lon (degrees) towards
  /// azimuth az and elevation el (degrees), at instant t: the vertical TEC at the pierce point
  /// of a shell of height hgt over a sphere of radius re (any one length unit), times the
  /// single-layer mapping function. With rotation the maps turn with the Sun between epochs.
  TecAtIpp EstSTEC(Time t, double lat, double lon, double az, double el, double re, double hgt, bool rotation) const;
  /// The vertical part of EstSTEC: pierce point and the vertical TEC there.
  TecAtIpp EstVTEC(Time t, double lat, double lon, double az, double el, double re, double hgt, bool rotation) const;
  /// Vertical TEC (TEC units) at a point and instant: bilinear in each of the two maps around
  /// t, linear in time between them. An instant equal to the last map epoch uses that map.
  Result<double> interpolateTEC(Time t, double lat, double lon, bool rotation) const;
  /// Whether the longitude axis covers the whole circle (so a longitude can be wrapped onto it).
  bool SpansAllLongitudes() const;
};

/// Bilinear value of one grid (file units) at a point; lats and lons ascending. Fails when the
/// point has no cell, a cell is degenerate, or a corner has no value.
Result<double> interpolateTECSpatial(const TecGrid& grid, const std::vector<double>& lats,
                                     const std::vector<double>& lons, double lat, double lon);

/// Pierce point of the ray: latitude and longitude, degrees.
struct Ipp {
  double Lat = 0, Lon = 0;
};
/// The point where the ray from (lat, lon) towards (az, el) meets a shell of height hgt over a
/// sphere of radius re; all angles in degrees. The longitude is not wrapped.
Ipp CalcIpp(double az, double el, double lat, double lon, double hgt, double re);
/// Single-layer mapping function for zenith angle z (radians) at the receiver.
double MapfuncIPP(double re, double hgt, double z);

}  // namespace kavro::ionex
