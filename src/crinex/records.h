#pragma once
// The two record kinds of Compact RINEX (Hatanaka compression): text records differenced
// character by character, and numeric fields differenced along an arc of a declared order.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace kavro::crinex {

/// Fixed errors of the decoder that callers test by identity.
const Error& ErrBadMagic();               ///< "crinex: Bad magic value"
const Error& ErrNotSupportedVersion();    ///< "crinex: Not supported version"
const Error& ErrInvalidHeader();          ///< "crinex: Invalid Header"
const Error& ErrInvalidMaxDiff();         ///< "crinex: Invalid maxdiff found"
const Error& ErrInvalidEpochStr();        ///< "crinex: Invalid EpochStr found"
const Error& ErrInvalidSatList();         ///< "crinex: Invalid satellite list found"

namespace detail {

/// A character-differenced text record (epoch record, pico-second field). Only grows.
struct StrRecord {
  std::string buf;
  /// Blank keeps a character, '&' blanks it, anything else replaces it; never fails.
  void Decode(std::string_view t);
};

/// One numerically differenced field: an observation in thousandths of its unit or the
/// receiver clock (ns for 1.0, ps for 3.x). The arithmetic is done modulo 2^64 so that a
/// hostile file can overflow values but never the program.
struct DiffRecord {
  static constexpr int kMaxOrder = 9;  ///< the arc order is one decimal digit

  int64_t refData = 0;  ///< last decoded value
  int8_t maxDiff = 0;   ///< arc order, 0 before the first arc start
  int8_t k = 0;         ///< differences received in this arc, capped at maxDiff
  bool missing = false;
  uint64_t u[kMaxOrder + 1] = {};  ///< u[m]: latest difference of order m (1..maxDiff)

  /// Decodes one field: "o&value" starts an arc of order o, an empty field marks the value
  /// missing, anything else is the next difference of the arc.
  Status Decode(std::string_view f);
};

/// Reads a signed decimal 64-bit integer with Go's ParseInt rules; the fast path covers
/// every field of real files, the slow path gives the exact error text.
Result<int64_t> ParseDecimal(std::string_view s);

/// Go's strings.TrimSpace for ASCII whitespace.
std::string_view TrimSpace(std::string_view s);
std::string_view TrimRightSpace(std::string_view s);

}  // namespace detail
}  // namespace kavro::crinex
