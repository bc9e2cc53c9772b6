#pragma once
// Numbers as RINEX writes them: blank-padded fields, Fortran "D" exponents in navigation
// values, and the rounding and reversal helpers the readers and writers share.
// Conversion errors quote the text read: not a number: "x".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace kavro::utils {

/// The text trimmed of white space, read as a signed decimal integer (Atoi).
Result<int64_t> Str2int(std::string_view s);
/// The text trimmed of white space, then ParseFloatD.
Result<double> Str2float(std::string_view s);
/// A float with an optional Fortran exponent letter: in a text of more than two bytes the
/// last five characters are searched from the end; a "D"/"d" met before any "E"/"e" is read
/// as "e". An earlier "D" is not converted and makes the parse fail. No blanks are trimmed.
Result<double> ParseFloatD(std::string_view s);
/// Every "D" and "d" replaced by "e" (reading navigation values).
std::string ConvD2E(std::string_view s);
/// Every "E" replaced by "D" and every "e" by "d" (writing RINEX 2 navigation values).
std::string ConvE2D(std::string_view s);

/// x × 10ⁿ rounded to the nearest integer, halves away from zero, divided by 10ⁿ
/// (n = -1 rounds to tens).
double Round(double x, int n);
/// Decimals an interval in seconds needs at a resolution of 0.1 ms: 0 for 30, 1 for 0.5,
/// 2 for 0.25, 3 for 0.125, -1 for anything finer (or out of range).
int NumDecimal(double x);

/// A new list with the values in reverse order.
[[nodiscard]] std::vector<double> ReverseFloat(const std::vector<double>& values);
/// axis 0: a new list with the rows in reverse order. axis 1: every row of `rows` reversed in
/// place, and a copy of the result returned. Any other axis warns and returns `rows` unchanged.
std::vector<std::vector<double>> ReverseTwoDimSlice(std::vector<std::vector<double>>& rows, int axis);

}  // namespace kavro::utils
