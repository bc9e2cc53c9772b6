/*
 * Reads the time and the satellite ids from a decoded Compact RINEX epoch record, choosing the
 * layout by the Compact RINEX version text: "1.0" uses the RINEX 2 fixed columns and "3.0"/"3.1"
 * the RINEX 3 ones. The time readers turn every malformed field into ErrInvalidEpochStr.
 * getSatListWithCorrection checks the satellite-count field against the list length, may rebuild
 * the list in a local copy, splits it into three-character ids and may then repair one shortened
 * id; each repair and mismatch is added to the caller's warnings under the given line number.
 */
#include "crinex/epoch_record.h"

#include <algorithm>

#include "common/number_parse.h"
#include "common/text.h"
#include "crinex/records.h"

namespace kavro::crinex::detail {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A two-column field, trimmed, as a decimal integer (a sign is accepted).
bool atoiField(std::string_view f, int64_t& v) {
  auto r = Atoi(TrimSpace(f));
  if (!r) return false;
  v = *r;
  return true;
}

Result<Time> timeV1(std::string_view rec) {
  // Twenty-six columns reach the last digit of the seven-column fraction at columns 19 to 25.
  if (rec.size() < 26) return Fail(ErrInvalidEpochStr());
  // The first column may be '&' as well as a blank.
  if (rec[0] != ' ' && rec[0] != '&') return Fail(ErrInvalidEpochStr());
  for (size_t i : {3, 6, 9, 12, 15}) {
    if (rec[i] != ' ') return Fail(ErrInvalidEpochStr());
  }
  int64_t yy, mo, dd, hh, mi, ss = 0, frac = 0;
  if (!atoiField(rec.substr(1, 2), yy) || !atoiField(rec.substr(4, 2), mo) || !atoiField(rec.substr(7, 2), dd) ||
      !atoiField(rec.substr(10, 2), hh) || !atoiField(rec.substr(13, 2), mi)) {
    return Fail(ErrInvalidEpochStr());
  }
  // A blank seconds field or a blank fraction field reads as zero.
  if (!TrimSpace(rec.substr(16, 2)).empty() && !atoiField(rec.substr(16, 2), ss)) return Fail(ErrInvalidEpochStr());
  // Seven digits of 100 ns each.
  if (!TrimSpace(rec.substr(19, 7)).empty() && !atoiField(rec.substr(19, 7), frac)) return Fail(ErrInvalidEpochStr());
  // Two-digit years pivot at 80: 05 gives 2005, 85 gives 1985.
  const int64_t year = yy < 80 ? 2000 + yy : 1900 + yy;
  // Calendar arithmetic without range checks: second 60 is the next minute.
  return Time::Date(year, mo, dd, hh, mi, ss, frac * 100);
}

// RINEX 3 time tag: a four-digit year, then month, day, hour, minute and second of one or two
// digits, each after one or more blanks; the second may carry a fraction.
Result<Time> timeV3(std::string_view rec) {
  if (rec.size() < 29) return Fail(ErrInvalidEpochStr());
  // The first two columns are skipped; the 27 that follow hold a full tag such as "2020 01 02 03
  // 04 05.0000000".
  std::string_view s = rec.substr(2, 27);
  auto blanks = [&s] {
    // When only blanks remain, find_first_not_of gives npos, so min removes them all.
    const size_t n = std::min(s.find_first_not_of(' '), s.size());
    s.remove_prefix(n);
    return n > 0;
  };
  int year, mo, dd, hh, mi, ss;
  int64_t ns = 0;
  if (!ReadDigits(s, 4, 4, year)) return Fail(ErrInvalidEpochStr());
  if (!blanks() || !ReadDigits(s, 1, 2, mo)) return Fail(ErrInvalidEpochStr());
  if (!blanks() || !ReadDigits(s, 1, 2, dd)) return Fail(ErrInvalidEpochStr());
  if (!blanks() || !ReadDigits(s, 1, 2, hh)) return Fail(ErrInvalidEpochStr());
  if (!blanks() || !ReadDigits(s, 1, 2, mi)) return Fail(ErrInvalidEpochStr());
  if (!blanks() || !ReadDigits(s, 1, 2, ss)) return Fail(ErrInvalidEpochStr());
  if (!s.empty() && (s[0] == '.' || s[0] == ',') && !ReadFraction(s, ns)) return Fail(ErrInvalidEpochStr());
  // Anything left in the 27-column window after the seconds and fraction makes the tag invalid;
  // columns after the window are not looked at.
  if (!s.empty()) return Fail(ErrInvalidEpochStr());
  // Unlike the 1.0 reader, this one refuses out-of-range values, so second 60 fails here.
  if (mo < 1 || mo > 12 || dd < 1 || dd > DaysIn(mo, year) || hh > 23 || mi > 59 || ss > 59) {
    return Fail(ErrInvalidEpochStr());
  }
  return Time::Date(year, mo, dd, hh, mi, ss, ns);
}

void groups(std::string_view rec, size_t start, std::vector<std::string>& ids) {
  ids.clear();
  rec = TrimRight(rec);
  // Trailing blanks are trimmed first, so a final group shorter than three characters, such as
  // "G5", is not taken as an id.
  for (size_t p = start; p + 3 <= rec.size(); p += 3) ids.emplace_back(rec.substr(p, 3));
}

}  // namespace

Result<Time> epochRecBytestoTime(std::string_view rec, std::string_view version) {
  if (version == "1.0") return timeV1(rec);
  if (version == "3.0" || version == "3.1") return timeV3(rec);
  return Fail(ErrNotSupportedVersion());
}

void getSatListV1(std::string_view rec, std::vector<std::string>& ids) { groups(rec, 32, ids); }
void getSatList(std::string_view rec, std::vector<std::string>& ids) { groups(rec, 41, ids); }

bool repairInvalidSatID(std::string_view two, std::string& id) {
  // Exactly two characters, a system character then a digit; " 5" becomes "  5".
  if (two.size() != 2 || two[1] == ' ' || !IsSatSysChar(two[0]) || !isDigit(two[1])) return false;
  id.assign({two[0], ' ', two[1]});
  return true;
}

Status getSatListWithCorrection(std::string_view rec, std::string_view version, int64_t lineNum,
                                std::vector<std::string>& ids, std::vector<Warning>& warnings) {
  // The list starts at column 33 (1.0) or 42 (3.x); the three-column count sits just before it.
  size_t start, countPos;
  if (version == "1.0") {
    start = 32;
    countPos = 29;
  } else if (version == "3.0" || version == "3.1") {
    start = 41;
    countPos = 32;
  } else {
    return Fail(ErrNotSupportedVersion());
  }
  ids.clear();
  // A record that ends before the list starts cannot be read at all.
  if (rec.size() < start) return Failf("%w: b='%s'", ErrInvalidSatList(), rec);
  auto count = Atoi(TrimSpace(rec.substr(countPos, 3)));
  if (!count) return Failf("%w: err=%v", ErrInvalidSatList(), count.error());

  std::string repaired;  // only built when a repair applies
  std::string_view list = rec;
  const std::string_view trimmed = TrimRight(rec);
  // The count field has three columns, so this cannot overflow.
  const int64_t expected = static_cast<int64_t>(start) + 3 * *count;
  if (static_cast<int64_t>(trimmed.size()) != expected) {
    warnings.push_back({lineNum, Sprintf("length of epoch record is wrong: b='%s'", rec)});
    // A short record may hold ids written without their padding; if its blank-separated words
    // number exactly count, each word is cut to three characters and right-aligned, so "G01 R5"
    // becomes "G01" and " R5".
    if (static_cast<int64_t>(trimmed.size()) < expected) {
      std::vector<std::string_view> items;
      // Nothing follows the start column when the trimmed record ends at or before it.
      const std::string_view tail = trimmed.size() > start ? trimmed.substr(start) : std::string_view();
      size_t i = 0;
      while (i < tail.size()) {
        while (i < tail.size() && tail[i] == ' ') ++i;
        const size_t b = i;
        while (i < tail.size() && tail[i] != ' ') ++i;
        if (i > b) items.push_back(tail.substr(b, i - b));
      }
      if (static_cast<int64_t>(items.size()) == *count) {
        warnings.push_back({lineNum, "modify to be the correct 3 bytes sat IDs."});
        repaired.assign(rec.substr(0, start));
        for (auto it : items) {
          it = it.substr(0, 3);
          repaired.append(3 - it.size(), ' ');
          repaired.append(it);
        }
        list = repaired;
      }
    } else if (static_cast<int64_t>(trimmed.size()) == expected + 1 && rec[start] == ' ') {
      warnings.push_back({lineNum, "delete an extra space found at the begining of the satellite list."});
      repaired.assign(rec.substr(0, start));
      repaired.append(rec.substr(start + 1));
      list = repaired;
    }
  }
  groups(list, start, ids);
  // The count still disagrees, so the two characters after the last full id are tried as a system
  // character and a digit written without their blank.
  if (static_cast<int64_t>(ids.size()) != *count) {
    warnings.push_back(
        {lineNum, Sprintf("mismatch between number of satellites: ns='%d', satList='%+v'", *count, ids)});
    const size_t after = start + 3 * ids.size();
    if (list.size() > after + 2) {
      std::string id;
      const std::string_view two = list.substr(after, 2);
      if (repairInvalidSatID(two, id)) {
        warnings.push_back({lineNum, Sprintf("modified invalid satellite '%s '->'%s'", two, id)});
        ids.push_back(std::move(id));
      }
    }
  }
  // Count mismatches only add warnings; the ids found are returned and the call succeeds.
  return {};
}

}  // namespace kavro::crinex::detail
