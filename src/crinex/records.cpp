/*
 * Defines the decoder's fixed errors as function-local statics, so each call returns the same
 * object and callers can compare by identity. It also decodes the two Compact RINEX record kinds:
 * StrRecord::Decode lays a difference string over the stored text, and DiffRecord::Decode tells
 * arc starts, missing values and differences apart, reading numbers with ParseDecimal and passing
 * them to Start or Add.
 */
#include "crinex/records.h"

#include "common/number_parse.h"

namespace kavro::crinex {

const Error& ErrBadMagic() {
  static const Error e("crinex: Bad magic value", ErrCode::Format);
  return e;
}
const Error& ErrNotSupportedVersion() {
  static const Error e("crinex: Not supported version", ErrCode::Unsupported);
  return e;
}
const Error& ErrInvalidHeader() {
  static const Error e("crinex: Invalid Header", ErrCode::InvalidHeader);
  return e;
}
const Error& ErrInvalidMaxDiff() {
  static const Error e("crinex: Invalid maxdiff found", ErrCode::InvalidObs);
  return e;
}
const Error& ErrInvalidEpochStr() {
  static const Error e("crinex: Invalid EpochStr found", ErrCode::InvalidEpochRecord);
  return e;
}
const Error& ErrInvalidSatList() {
  static const Error e("crinex: Invalid satellite list found", ErrCode::InvalidEpochRecord);
  return e;
}

namespace detail {

void StrRecord::Decode(std::string_view t) {
  if (t.empty()) return;
  // New columns start blank before the overlay: "AB" decoded with "  C" becomes "ABC".
  if (buf.size() < t.size()) buf.resize(t.size(), ' ');
  char* b = buf.data();
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == ' ') continue;
    b[i] = c == '&' ? ' ' : c;
  }
}

Result<int64_t> ParseDecimal(std::string_view s) {
  // Up to 18 digits cannot overflow; longer or odd texts take ParseInt's exact path.
  size_t i = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    i = 1;
  }
  const size_t nd = s.size() - i;
  // An empty text, a lone sign or more than 18 digits goes to ParseInt so that its error or value
  // is exact; 18 digits stay below 2^63.
  if (nd == 0 || nd > 18) return ParseInt(s, 10);
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const unsigned d = static_cast<unsigned char>(s[i]) - '0';
    if (d > 9) return ParseInt(s, 10);
    v = v * 10 + d;
  }
  const int64_t sv = static_cast<int64_t>(v);
  return neg ? -sv : sv;
}

Status DiffRecord::Decode(std::string_view f) {
  // An arc start needs the order digit, '&' and at least one value character.
  if (f.size() > 2 && f[1] == '&') {
    const unsigned order = static_cast<unsigned char>(f[0]) - '0';
    if (order > 9) {
      auto r = Atoi(f.substr(0, 1));  // a single non-digit never parses
      return Fail(r ? ErrInvalidMaxDiff() : r.error());
    }
    auto v = ParseDecimal(f.substr(2));
    if (!v) return Fail(v.error());
    Start(order, static_cast<uint64_t>(*v));
    return {};
  }
  if (f.empty()) {
    // The arc state stays as it was, so a later difference continues from the last decoded value.
    missing = true;
    return {};
  }
  // A difference that comes before any arc start has no order to apply.
  if (maxDiff == 0) return Fail(ErrInvalidMaxDiff());
  auto v = ParseDecimal(f);
  if (!v) {
    // An unreadable difference leaves the value marked missing and the arc state unchanged.
    missing = true;
    return Fail(v.error());
  }
  Add(static_cast<uint64_t>(*v));
  return {};
}

}  // namespace detail
}  // namespace kavro::crinex
