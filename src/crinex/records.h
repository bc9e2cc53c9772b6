#pragma once
// The two record kinds of Compact RINEX (Hatanaka compression): text records differenced
// character by character, and numeric fields differenced along an arc of a declared order.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace kavro::crinex {

/// Fixed errors of the decoder that callers test by identity.
const Error& ErrBadMagic();             ///< "crinex: Bad magic value"
const Error& ErrNotSupportedVersion();  ///< "crinex: Not supported version"
const Error& ErrInvalidHeader();        ///< "crinex: Invalid Header"
const Error& ErrInvalidMaxDiff();       ///< "crinex: Invalid maxdiff found"
const Error& ErrInvalidEpochStr();      ///< "crinex: Invalid EpochStr found"
const Error& ErrInvalidSatList();       ///< "crinex: Invalid satellite list found"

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

  /// Starts an arc of order `order` (0..9) at value v (two's complement bits).
  void Start(unsigned order, uint64_t v) {
    refData = static_cast<int64_t>(v);
    maxDiff = static_cast<int8_t>(order);
    k = 0;
    missing = false;
  }
  /// Takes the next difference v of an arc already started (maxDiff > 0). The k-th
  /// difference after an arc start is of order min(k, maxDiff); the lower orders are rebuilt
  /// from it and the first-order difference is added to the last value.
  void Add(uint64_t v) {
    if (k == 3 && maxDiff == 3) {
      // Third order, the one Compact RINEX compressors use, once the arc is under way.
      const uint64_t u2 = u[2] + v;
      const uint64_t u1 = u[1] + u2;
      u[3] = v;
      u[2] = u2;
      u[1] = u1;
      refData = static_cast<int64_t>(static_cast<uint64_t>(refData) + u1);
      missing = false;
      return;
    }
    if (k < maxDiff) ++k;
    u[k] = v;
    for (int j = k - 1; j >= 1; --j) {
      v += u[j];
      u[j] = v;
    }
    refData = static_cast<int64_t>(static_cast<uint64_t>(refData) + v);
    missing = false;
  }
};

/// Reads a signed decimal 64-bit integer with ParseInt's rules; the fast path covers
/// every field of real files, the slow path gives the exact error text.
Result<int64_t> ParseDecimal(std::string_view s);

}  // namespace detail
}  // namespace kavro::crinex
