#pragma once
// The time column of the CSV export: the user's time format ("YYYY-mm-dd HH:MM:SS.SSS" and the
// like) turned into a layout of date and time fields, and the times written in it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/gtime.h"

namespace kavro::csv {

/// The user's time format that the default layout comes from.
inline constexpr std::string_view kDefaultCsvTimeFormat = "YYYY-mm-dd HH:MM:SS.SSS";

/// Characters of a text as the fixed-width fields count them: UTF-8 continuation bytes add none.
inline size_t TextWidth(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

/// A time layout: the user's time format with its date and time patterns turned into fields;
/// every other character stands for itself.
class TimeLayout {
 public:
  enum class Field : uint8_t {
    Literal,
    Year4,
    Year2,
    Month2,
    Month,
    Day2,
    Day,
    Hour2,
    Minute2,
    Minute,
    Second2,
    Second,
    Fraction
  };
  struct Piece {
    Field field = Field::Literal;
    std::string text;  ///< Literal only
    int digits = 0;    ///< Fraction only: decimals of the second (cut, not rounded)
  };

  TimeLayout() = default;
  explicit TimeLayout(std::vector<Piece> pieces);

  /// Appends t (its calendar fields as held, no time-scale change) in this layout.
  void Append(std::string& out, Time t) const;
  std::string Format(Time t) const;
  /// Characters of the layout text, each field counting as wide as it is written in the layout
  /// ("YYYY" 4, a month without leading zero 1, seconds with seven decimals 10).
  size_t Length() const { return length_; }

 private:
  std::vector<Piece> pieces_;
  size_t length_ = 0;
};

/// The layout of a user's time format ("YYYY-mm-dd HH:MM:SS.SSS" and the like): years, months,
/// days, hours and minutes replaced in a fixed order of patterns, then the seconds; an empty
/// format gives the default layout.
TimeLayout convertTimeFormat(std::string_view format);

}  // namespace kavro::csv
