#pragma once
// Azimuth-dependent elevation mask: sectors starting at an azimuth (degrees from north), each
// with its mask elevation (degrees). The last sector runs through north to the first azimuth.

#include <string_view>
#include <vector>

namespace kavro::common {

struct Elmask {
  std::vector<double> azs;  ///< sector start azimuths, deg, ascending after reading
  std::vector<double> els;  ///< mask elevation of each sector, deg

  size_t Len() const { return azs.size(); }
  void Append(double az, double el) {
    azs.push_back(az);
    els.push_back(el);
  }
  /// Sorts the sectors by ascending azimuth.
  void Sort();
  /// The mask elevation (deg) for an azimuth (deg); 0 without sectors.
  double GetMaskStep(double az) const;
};

/// An azimuth folded into [0, 360).
double modAzi(double x);

/// A flat mask from a number 0..90, or the mask file named by text when it is a regular file.
/// An unreadable value warns and gives an empty mask.
Elmask ReadElmask(std::string_view text);
/// Lines "azimuth elevation" ("%" starts a comment); lines that do not fit are skipped.
Elmask ReadElmaskFile(std::string_view path);

}  // namespace kavro::common
