#pragma once
// Number parsing with the error texts of Go's strconv, which the tool's messages quote:
//   strconv.ParseFloat: parsing "1.2x": invalid syntax
//   strconv.Atoi: parsing "99999999999999999999": value out of range
// No blanks are trimmed here: callers trim fixed-width fields first.

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/text.h"

namespace kavro {

/// Go's strconv.ParseFloat(s, 64): optional sign, decimal or hex mantissa, e/E (p/P) exponent,
/// "NaN", "Inf", "Infinity" (any case); underscores only between digits with a base prefix.
Result<double> ParseFloat(std::string_view s);
/// Go's strconv.ParseInt(s, base, 64); base 0 takes the prefix 0x, 0o, 0b or 0 into account.
Result<int64_t> ParseInt(std::string_view s, int base = 10);
/// Go's strconv.Atoi (error texts name "strconv.Atoi").
Result<int64_t> Atoi(std::string_view s);

/// Go's strings.Split with a one-byte separator: n separators give n+1 views into s.
std::vector<std::string_view> Split(std::string_view s, char sep);
/// Go's strings.Fields for ASCII whitespace (the characters TrimSpace cuts): the non-empty runs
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
