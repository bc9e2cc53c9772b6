#pragma once
// Fixed-point numbers as every text output of the tool writes them: correctly rounded as
// printf's "%.*f" (a negative value that rounds to zero keeps its sign, "-0.000"), a missing
// value (NaN) as "NaN" and infinities as "+Inf" and "-Inf".

#include <cstddef>
#include <optional>
#include <string>

namespace kavro::common {

/// Room that WriteFixed needs for prec <= 9: the widest double in fixed notation has 309
/// integer digits.
inline constexpr std::size_t kMaxFixedLen = 320;

/// v in fixed-point notation with prec (0..9) decimals, written at p (room for kMaxFixedLen
/// bytes); returns the text's end.
char* WriteFixed(char* p, double v, int prec);

/// WriteFixed right-aligned in width columns (a longer text is not cut); room for
/// kMaxFixedLen + width bytes.
char* WriteFixedRight(char* p, double v, int prec, std::size_t width);

/// WriteFixedRight appended to a text or a buffer (std::string, fmt::memory_buffer).
template <class Out>
void AppendFixed(Out& out, double v, int prec, std::size_t width = 0) {
  char buf[kMaxFixedLen + 64];
  const char* begin = buf;
  out.append(begin, static_cast<const char*>(WriteFixedRight(buf, v, prec, width < 64 ? width : 64)));
}

/// v in exactly width columns, or nullopt when it is not finite or does not fit: a fixed-column
/// record must keep its columns, and "NaN" or a 300-digit number is no value there.
std::optional<std::string> FixedField(double v, int prec, std::size_t width);

}  // namespace kavro::common
