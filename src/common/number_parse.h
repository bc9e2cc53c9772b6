#pragma once
// Number parsing. The errors quote the text: not a number: "1.2x", not a whole number: "5x",
// number out of range: "99999999999999999999".
// No blanks are trimmed here: callers trim fixed-width fields first.

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/text.h"

namespace kavro {

/// A 64-bit float: optional sign, decimal or hex mantissa, e/E (p/P) exponent,
/// "NaN", "Inf", "Infinity" (any case); underscores only between digits with a base prefix.
Result<double> ParseFloat(std::string_view s);
/// A signed 64-bit integer in base; base 0 takes the prefix 0x, 0o, 0b or 0 into account.
Result<int64_t> ParseInt(std::string_view s, int base = 10);
/// A signed decimal 64-bit integer: ParseInt(s, 10).
Result<int64_t> Atoi(std::string_view s);

/// s cut at every sep: n separators give n+1 views into s.
std::vector<std::string_view> Split(std::string_view s, char sep);
/// The words of s between ASCII white space (the characters TrimSpace cuts): the non-empty runs
/// between them, as views into s.
std::vector<std::string_view> Fields(std::string_view s);

/// Whether a and b are equal ignoring the case of ASCII letters.
bool EqualFoldASCII(std::string_view a, std::string_view b);

/// Reads minDigits..maxDigits leading decimal digits of s into out and drops them from s; false,
/// with s and out untouched, when fewer than minDigits lead.
bool ReadDigits(std::string_view& s, int minDigits, int maxDigits, int& out);
/// Reads a fraction of a second, "." or "," and one or more digits, from the start of s into
/// ns (digits after the ninth are read and dropped) and drops it from s; false, with s and ns
/// untouched, when s does not start with one.
bool ReadFraction(std::string_view& s, int64_t& ns);

/// Fast fixed-field reader for the hot paths: a decimal number with optional leading blanks,
/// sign and fraction, nothing else. Returns false on anything else (no exponent, no blanks inside).
bool ParseFixedDecimal(std::string_view s, double& out);

}  // namespace kavro
