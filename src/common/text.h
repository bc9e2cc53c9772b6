#pragma once
// Fixed-column text, the one place that decides which characters count as padding.
// RINEX, Compact RINEX, IONEX and the configuration files are read column by column; a line's
// end ('\n', and the '\r' of a file written on Windows) never reaches a reader through
// LineScanner, but a stray '\r' inside a line must count the same in every reader, so every
// reader trims and slices with these.
//
// Character sets, by name:
//   blank       ' ' and '\t'
//   ASCII space ' ', '\t', '\n', '\v', '\f', '\r' (the ASCII white space characters)
//
// The rule every reader follows: around a field, ASCII space is padding (TrimSpace, TrimRight,
// IsBlank), so a stray '\r' or a tab next to a value or a header label is cut the same way
// wherever it appears; inside a field it is data, and a number holding one fails to parse.
// TrimBlanks is for texts where '\r', '\v' and '\f' must survive as data.

#include <cstddef>
#include <string_view>

namespace kavro {

/// Whether c is a blank (' ' or '\t').
constexpr bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }
/// Whether c is ASCII space (' ', '\t', '\n', '\v', '\f', '\r').
constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// Columns [pos, pos+n) of a line, 0-based, clipped to the line: a line that ends early reads
/// as an empty or shorter field (receivers drop trailing blanks). A view into line.
constexpr std::string_view Field(std::string_view line, std::size_t pos, std::size_t n) {
  if (pos >= line.size()) return {};
  return line.substr(pos, n);
}

/// Cuts blanks (' ', '\t') at both ends. A view into s.
constexpr std::string_view TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlankChar(s[b])) ++b;
  while (e > b && IsBlankChar(s[e - 1])) --e;
  return s.substr(b, e - b);
}

/// Cuts ASCII space (' ', '\t', '\n', '\v', '\f', '\r') at both ends. A view into s.
constexpr std::string_view TrimSpace(std::string_view s) {
  // Every field of every record passes here: a plain loop, not a set search per character.
  std::size_t b = 0, e = s.size();
  while (b < e && IsAsciiSpace(s[b])) ++b;
  while (e > b && IsAsciiSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

/// Cuts ASCII space (' ', '\t', '\n', '\v', '\f', '\r') at the right end. A view into s.
constexpr std::string_view TrimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && IsAsciiSpace(s[e - 1])) --e;
  return s.substr(0, e);
}

/// The label of a RINEX, Compact RINEX or IONEX header record: columns 61 on, ASCII space cut at
/// the right end; empty on a line of 60 columns or fewer. A view into line.
constexpr std::string_view HeaderLabel(std::string_view line) {
  return TrimRight(Field(line, 60, std::string_view::npos));
}

/// Whether s holds nothing but ASCII space.
constexpr bool IsBlank(std::string_view s) { return TrimSpace(s).empty(); }

}  // namespace kavro
