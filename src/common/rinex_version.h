#pragma once
// A RINEX format version as numbers, for the decisions that depend on it. The text a header
// holds or --outver gives stays what is printed; only comparisons go through this type, so
// "3.0" no longer sorts before "3.00" and "2.1" no longer before "2.10".

#include <compare>
#include <string_view>

namespace kavro {

struct RinexVersion {
  int Major = 0;
  int Minor = 0;  ///< hundredths: "3.04" is {3, 4}, "2.1" is {2, 10}

  /// The value of a version text: "3.04", "2.11", "2.1" (2.10), "2" (2.00). Fraction digits
  /// after the second are ignored; a text that does not start with a digit reads as {0, 0},
  /// before every real version.
  static constexpr RinexVersion Of(std::string_view text) {
    RinexVersion v;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v.Major < 1000; ++i) {
      v.Major = v.Major * 10 + (text[i] - '0');
    }
    if (i == 0 || i >= text.size() || text[i] != '.') return v;
    int scale = 10;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9' && scale > 0; ++i, scale /= 10) {
      v.Minor += (text[i] - '0') * scale;
    }
    return v;
  }

  friend constexpr auto operator<=>(const RinexVersion&, const RinexVersion&) = default;
};

/// Whether the value of a version text lies in [lo, hi].
constexpr bool VersionBetween(std::string_view text, RinexVersion lo, RinexVersion hi) {
  const RinexVersion v = RinexVersion::Of(text);
  return lo <= v && v <= hi;
}

}  // namespace kavro
