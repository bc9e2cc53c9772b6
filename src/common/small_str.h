#pragma once
// A short text held inline (satellite and code texts are at most a few characters), so
// identifiers stay plain values without heap storage in per-epoch data.

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "common/message_format.h"

namespace kavro {

template <size_t N>
class SmallStr {
 public:
  constexpr SmallStr() = default;
  /// Longer texts are cut to N bytes.
  constexpr SmallStr(std::string_view s) {  // NOLINT: implicit by design
    len_ = static_cast<uint8_t>(std::min(s.size(), N));
    for (size_t i = 0; i < len_; ++i) buf_[i] = s[i];
  }
  constexpr SmallStr(const char* s) : SmallStr(std::string_view(s)) {}
  SmallStr(const std::string& s) : SmallStr(std::string_view(s)) {}

  constexpr std::string_view View() const { return std::string_view(buf_, len_); }
  constexpr operator std::string_view() const { return View(); }  // NOLINT
  std::string String() const { return std::string(View()); }
  constexpr size_t size() const { return len_; }
  constexpr bool empty() const { return len_ == 0; }
  constexpr char operator[](size_t i) const { return buf_[i]; }

  constexpr bool operator==(const SmallStr& o) const { return View() == o.View(); }
  constexpr auto operator<=>(const SmallStr& o) const { return View() <=> o.View(); }
  constexpr bool operator==(std::string_view o) const { return View() == o; }

 private:
  char buf_[N] = {};
  uint8_t len_ = 0;
};

template <size_t N>
void AppendFormatted(std::string& out, const SmallStr<N>& s, const FormatSpec& spec) {
  AppendFormattedString(out, s.View(), spec);
}

}  // namespace kavro

template <size_t N>
struct std::hash<kavro::SmallStr<N>> {
  size_t operator()(const kavro::SmallStr<N>& s) const noexcept { return std::hash<std::string_view>{}(s.View()); }
};
