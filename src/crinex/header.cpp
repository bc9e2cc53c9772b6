/*
 * Reads the start of a Compact RINEX file through two calls made in order on one LineScanner:
 * setup takes the two Compact RINEX lines and checks their marker and version, then scanHeader
 * takes the embedded RINEX header up to END OF HEADER. scanHeader copies every line into the
 * header text, turns short unlabelled lines into COMMENT records, keeps the first character of the
 * RINEX version and collects the observation-type records. After the loop those records go to
 * parseObsTypes for RINEX 3 or parseObsTypesV2 for RINEX 2; a failed code parse is only a warning,
 * so the header still yields hasObsTypes.
 */
#include "crinex/header.h"

#include <optional>

#include "common/number_parse.h"
#include "common/text.h"
#include "crinex/records.h"

namespace kavro::crinex::detail {

namespace {

// The marker must fill columns 21 to 40 exactly.
constexpr std::string_view kMagic = "COMPACT RINEX FORMAT";
// RINEX 2 lists hold no system letter: the one list serves every system a file may name.
constexpr std::string_view kV2Systems[] = {" ", "G", "R", "E", "J", "C", "I", "S"};

// The words of a record as texts of their own (the error of a short list prints them).
std::vector<std::string> fields(std::string_view s) {
  const std::vector<std::string_view> words = Fields(s);
  return {words.begin(), words.end()};
}

}  // namespace

Result<std::string> setup(utils::LineScanner& sc, int64_t& linesRead, std::string& version) {
  linesRead = 0;
  version.clear();
  std::string_view line;
  if (sc.Next()) {
    line = sc.Line();
    linesRead = 1;
  } else if (sc.Err()) {
    return Fail(*sc.Err());
  } else {
    // Empty input still counts one line; its empty text then fails the length check as a bad
    // marker.
    linesRead = 1;
  }
  if (line.size() < 40) return Fail(ErrBadMagic());
  // The version is kept even when the marker check that follows fails.
  version = std::string(TrimSpace(line.substr(0, 20)));
  if (line.substr(20, 20) != kMagic) return Fail(ErrBadMagic());
  if (version != "1.0" && version != "3.0" && version != "3.1") return Fail(ErrNotSupportedVersion());
  // Line 2 names the compressing program; nothing in it is needed.
  if (!sc.Next() && sc.Err()) return Fail(*sc.Err());
  linesRead = 2;
  return version;
}

HeaderResult scanHeader(utils::LineScanner& sc) {
  HeaderResult r;
  std::vector<std::string> v3Lines, v2Lines;
  char rinexVer = 0;
  bool versionSeen = false, endSeen = false;
  int64_t n = 0;
  std::string padded;
  while (sc.Next()) {
    ++n;
    std::string_view line = sc.Line();
    // Labels start at column 61, so a line of 60 columns or fewer has none; padding it to 60
    // columns and labelling it COMMENT keeps it in the header text while the label checks ignore
    // it.
    if (line.size() <= 60) {
      r.warnings.push_back({n, Sprintf("no header label found: s='%s'", line)});
      padded.assign(line);
      padded.resize(60, ' ');
      padded += "COMMENT";
      line = padded;
    }
    r.header.append(line);
    r.header.push_back('\n');
    const std::string_view label = HeaderLabel(line);
    if (label.starts_with("RINEX VERSION / TYPE")) {
      const std::string_view v = TrimSpace(line.substr(0, 20));
      // A version record with blank columns names no version: treat it as absent.
      versionSeen = !v.empty();
      // Only the first character is kept: "3.04" gives '3', "2.11" gives '2'.
      rinexVer = v.empty() ? 0 : v[0];
    } else if (label.starts_with("SYS / # / OBS TYPES")) {
      v3Lines.emplace_back(line);
    } else if (label.starts_with("# / TYPES OF OBSERV")) {
      v2Lines.emplace_back(line);
    } else if (label.starts_with("END OF HEADER")) {
      endSeen = true;
      break;
    }
    // Reaching the line cap without END OF HEADER ends the loop and is reported as END OF HEADER
    // not found.
    if (n >= utils::kMaxHeaderLines) break;
  }
  r.linesRead = n;
  // A scanner fault is reported first, but only when END OF HEADER was not reached; a missing
  // version is reported before a missing END OF HEADER.
  if (!endSeen && sc.Err()) {
    r.err = *sc.Err();
    return r;
  }
  if (!versionSeen) {
    r.err = Errorf("%w: RINEX version not found", ErrInvalidHeader());
    return r;
  }
  if (!endSeen) {
    r.err = Errorf("%w: END OF HEADER not found", ErrInvalidHeader());
    return r;
  }
  Status st;
  // Any version character above '2' takes the RINEX 3 records; '1' or other characters are
  // unsupported.
  if (rinexVer > '2') {
    st = parseObsTypes(v3Lines, r.obsTypes);
  } else if (rinexVer == '2') {
    st = parseObsTypesV2(v2Lines, r.obsTypes);
  } else {
    r.err = ErrNotSupportedVersion();
    return r;
  }
  // The warning carries the line number of the last header line read.
  if (!st) r.warnings.push_back({n, Sprintf("failed to parse obstypes: %v", st.error())});
  r.hasObsTypes = true;
  return r;
}

Status parseObsTypes(const std::vector<std::string>& lines, ObsTypes& out) {
  size_t i = 0;
  while (i < lines.size()) {
    std::string_view line = lines[i];
    if (line.size() < 6) return Failf("too short obstypes, s='%s'", line);
    // The system is the first column; the count is in columns 4 to 6.
    const std::string sys(line.substr(0, 1));
    const std::string_view countText = TrimSpace(line.substr(3, 3));
    auto count = Atoi(countText);
    if (!count) return Failf("failed to parse numCodes, err=%v", count.error());
    // A negative count is no list size: refuse it before anything is allocated.
    if (*count < 0) return Failf("failed to parse numCodes, err=%v", Errorf("negative count '%s'", countText));
    auto& list = out[sys];
    // assign resets the list, so a system listed twice keeps only its last list.
    list.assign(static_cast<size_t>(*count), std::string());
    for (int64_t j = 0; j < *count; ++j) {
      // Each record holds 13 codes; the 14th code starts the next collected line.
      if (j > 0 && j % 13 == 0) {
        if (++i >= lines.size()) return Fail(Error("obstypes header is missing"));
        line = lines[i];
      }
      // Code j sits in columns 8+4*(j%13) counted from 1: j=0 at index 7, j=12 at index 55.
      const size_t pos = 7 + 4 * static_cast<size_t>(j % 13);
      if (pos + 3 > line.size()) return Failf("too short obstypes, s='%s'", line);
      list[static_cast<size_t>(j)] = std::string(line.substr(pos, 3));
    }
    ++i;
  }
  return {};
}

Status parseObsTypesV2(const std::vector<std::string>& lines, ObsTypes& out) {
  if (lines.empty()) return Fail(Error("failed to parse obsTypes, no data found"));
  const std::string_view first = lines[0];
  const std::string_view countCols = Field(first, 0, 6);
  std::string digits(countCols);
  // Every non-digit in the six count columns becomes a blank, so "    -5" reads as 5.
  for (char& c : digits) {
    if (c < '0' || c > '9') c = ' ';
  }
  auto count = Atoi(TrimSpace(digits));
  if (!count) return Failf("failed to parse numCodes, s='%s', err=%v", countCols, count.error());
  // Six columns allow a million codes; no file has more than the RINEX 3 field can hold.
  if (*count > kMaxObsCodes) {
    return Failf("failed to parse numCodes, s='%s', err=%v", countCols,
                 Errorf("count %d above %d", *count, kMaxObsCodes));
  }
  std::vector<std::string> codes(static_cast<size_t>(*count));
  auto enter = [&] {
    for (auto sys : kV2Systems) out[std::string(sys)] = codes;
  };
  // Only the first 60 columns hold data; the first word is the count and is dropped.
  std::vector<std::string> fs = fields(Field(first, 0, 60));
  if (!fs.empty()) fs.erase(fs.begin());  // the count itself
  size_t lineIdx = 0, fi = 0;
  Status st;
  for (int64_t j = 0; j < *count; ++j) {
    // RINEX 2 records hold nine codes each, so code 9 starts the next collected line.
    if (j > 0 && j % 9 == 0) {
      if (++lineIdx >= lines.size()) {
        st = Fail(Error("obstypes header is missing"));
        break;
      }
      fs = fields(Field(lines[lineIdx], 0, 60));
      fi = 0;
    }
    if (j % 9 == 0) {
      // With count 11 the first line must hold 9 words and the second 2.
      const size_t need = static_cast<size_t>(std::min<int64_t>(9, *count - j));
      if (fs.size() < need) {
        st = Failf("not enough obsCodes, numCodes='%d', s='%v'", *count, fs);
        break;
      }
    }
    const std::string& f = fs[fi++];
    if (f.size() < 2) {
      st = Failf("failed to parse obsCode, s='%s'", f);
      break;
    }
    // Each code is cut to its first two characters.
    codes[static_cast<size_t>(j)] = f.substr(0, 2);
  }
  // This also runs after a failure, so every system gets the codes read so far, with empty texts
  // for the rest.
  enter();
  return st;
}

}  // namespace kavro::crinex::detail
