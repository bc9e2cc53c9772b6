#include "utils/rinex_files.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>

#include "common/escape.h"
#include "common/log.h"
#include "common/text.h"
#include "utils/compressed_reader.h"
#include "utils/tar_reader.h"

namespace kavro::utils {

char FileKindLetter(FileKind k) {
  switch (k) {
    case FileKind::Observation: return 'O';
    case FileKind::CompactObservation: return 'D';
    case FileKind::Navigation: return 'N';
    case FileKind::GlonassNavigation: return 'G';
    case FileKind::GeoNavigation: return 'H';
    case FileKind::Meteo: return 'M';
    case FileKind::Summary: return 'S';
    case FileKind::Ionex: return 'I';
  }
  return '?';
}

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The kind of a type letter other than O and D (which callers decide on themselves).
FileKind kindOfLetter(char c) {
  switch (c) {
    case 'G': return FileKind::GlonassNavigation;
    case 'H': return FileKind::GeoNavigation;
    case 'I': return FileKind::Ionex;
    case 'M': return FileKind::Meteo;
    case 'S': return FileKind::Summary;
    default: return FileKind::Navigation;
  }
}

/// Classifies from the header lines of sc; path only names the file in the warning. With
/// labelled, a first line without a RINEX label is refused before its type letter is read.
Result<RinexType> classify(LineScanner& sc, const std::string& path, bool labelled) {
  auto nextLine = [&]() -> Result<std::string> {
    if (sc.Next()) return std::string(sc.Line());
    if (const Error* e = sc.Err()) return Fail(*e);
    return std::string();
  };
  auto l1 = nextLine();
  if (!l1) return Fail(l1.error());
  const std::string& line1 = *l1;
  if (labelled && !HasRinexLabel(line1)) {
    return Failf("no RINEX, Compact RINEX or IONEX header label: '%s'", SafeText{EscapeInput(line1)});
  }
  if (line1.size() < 60) return Failf("not a RINEX because too short header: '%s'", SafeText{EscapeInput(line1)});

  RinexType t;
  if (Field(line1, 20, 20) == "COMPACT RINEX FORMAT") {
    if (auto l2 = nextLine(); !l2) return Fail(l2.error());
    auto l3 = nextLine();
    if (!l3) return Fail(l3.error());
    const std::string& line3 = *l3;
    if (line3.size() < 60) return Failf("invalid RINEX version or type: '%s'", SafeText{EscapeInput(line3)});
    t.Version = std::string(TrimSpace(Field(line3, 0, 20)));
    char c = line3[20];
    if (c == 'G' || c == 'H' || c == 'I' || c == 'M' || c == 'N' || c == 'S') {
      logger::Warnf("Hatanaka compression file but not observation: file='%s'\n", path);
      t.Kind = kindOfLetter(c);
    } else {
      t.Kind = FileKind::CompactObservation;
    }
    return t;
  }

  t.Version = std::string(TrimSpace(Field(line1, 0, 9)));
  if (Field(line1, 19, 5) == "METEO") {
    t.Kind = FileKind::Meteo;
    return t;
  }
  const char raw = line1[20];
  const char c = upper(raw);
  switch (c) {
    case 'M':
    case 'I': t.Kind = kindOfLetter(c); return t;
    case 'O': t.Kind = FileKind::Observation; break;
    case 'S':
    case 'G':
    case 'H': t.Kind = kindOfLetter(c); break;
    case 'N':
    case 'C':
    case 'E':
    case 'J': t.Kind = FileKind::Navigation; break;
    default:
      return Failf("CheckRinexType: not supported ftype, %s '%s'", SafeText{EscapeInput(std::string_view(&raw, 1))},
                   path);
  }
  if (c == 'C' || c == 'E' || c == 'J') {
    t.Satsys = std::string(1, c);
  } else {
    t.Satsys = std::string(TrimSpace(Field(line1, 40, 1)));
  }
  if (t.Version.starts_with("2")) {
    if (t.Kind == FileKind::GlonassNavigation) t.Satsys = 'R';
    // RINEX 2 names the SBAS navigation file by its type letter alone, as it does GLONASS.
    if (t.Kind == FileKind::GeoNavigation) t.Satsys = 'S';
    if (t.Kind == FileKind::Navigation) t.Satsys = 'G';
    if (t.Kind == FileKind::Observation && t.Satsys.empty()) t.Satsys = 'G';
  }
  if (t.Satsys.empty()) {
    logger::Warnf("utils.CheckRinexType: cannot determine the satsys from header '%s'\n", SafeText{EscapeInput(line1)});
    logger::Warnf("utils.CheckRinexType: assumed as GPS data\n");
    t.Satsys = 'G';
  }
  if (Field(line1, 20, 16) == "J: QZSS NAV DATA") {
    t.Kind = FileKind::Navigation;
    t.Satsys = 'J';
  }
  return t;
}

Result<RinexType> checkType(const std::string& path, bool labelled) {
  auto file = FileSource::Open(path);
  if (!file) return Fail(file.error());
  if (IsTarPath(path)) {
    auto tar = NewTarFileReader(**file);
    if (!tar) return Fail(tar.error());
    for (;;) {
      auto h = (*tar)->Next();
      if (!h) return Fail(h.error());
      if (h->Typeflag != '0') continue;
      auto sc = NewCompressedTarFileScanner(**tar, FileExt(h->Name));
      if (!sc) {
        logger::Warnf("failed to read file '%s', err='%v'\n", h->Name, sc.error());
        continue;
      }
      return classify(*sc, path, labelled);
    }
  }
  // Three lines are needed: small reads, not a whole decompressed chunk.
  auto sc = NewCompressedFileScanner(**file, 4096);
  if (!sc) return Fail(sc.error());
  return classify(*sc, path, labelled);
}

bool hasMeta(std::string_view s) { return s.find_first_of("*?[\\") != std::string_view::npos; }

/// A '[' without its ']' (or a trailing '\') makes a pattern malformed.
bool wellFormed(std::string_view p) {
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\') {
      if (++i >= p.size()) return false;
    } else if (p[i] == '[') {
      size_t j = i + 1;
      if (j < p.size() && (p[j] == '^' || p[j] == '!')) ++j;
      if (j < p.size() && p[j] == ']') ++j;  // a leading ']' is a member
      while (j < p.size() && p[j] != ']') j += (p[j] == '\\') ? 2 : 1;
      if (j >= p.size()) return false;
      i = j;
    }
  }
  return true;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir == ".") return name;
  return std::filesystem::path(dir + "/" + name).lexically_normal().string();
}

/// Names in dir matching pattern (one path element), sorted.
void globDir(const std::string& dir, const std::string& pattern, std::vector<std::string>& out) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    // Leading dots match as any other character would (no FNM_PERIOD).
    if (::fnmatch(pattern.c_str(), e->d_name, FNM_PATHNAME) == 0) names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& n : names) out.push_back(joinPath(dir, n));
}

bool globInto(const std::string& pattern, std::vector<std::string>& out) {
  // A path that exists is taken as it stands, before any pattern matching: a name holding a
  // backslash or brackets is a name (taking "back\slash" for an escaped "s" would lose it).
  struct stat st;
  if (::lstat(pattern.c_str(), &st) == 0) {
    out.push_back(pattern);
    return true;
  }
  if (!wellFormed(pattern)) return false;
  if (!hasMeta(pattern)) return true;
  size_t slash = pattern.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".")
                          : slash == 0               ? std::string("/")
                                                     : pattern.substr(0, slash);
  const std::string file = pattern.substr(slash == std::string::npos ? 0 : slash + 1);
  if (!hasMeta(dir)) {
    globDir(dir, file, out);
    return true;
  }
  if (dir == pattern) return false;
  std::vector<std::string> dirs;
  if (!globInto(dir, dirs)) return false;
  for (const auto& d : dirs) globDir(d, file, out);
  return true;
}

}  // namespace

bool IsTarPath(std::string_view path) {
  return path.ends_with(".tgz") || path.ends_with(".tar.gz") || path.ends_with(".tbz") || path.ends_with(".tar.bz2") ||
         path.ends_with(".tar");
}

bool HasRinexLabel(std::string_view line1) {
  const std::string_view label = TrimRight(Field(line1, 60, 20));
  return label == "RINEX VERSION / TYPE" || label == "CRINEX VERS   / TYPE" || label == "IONEX VERSION / TYPE";
}

Result<RinexType> CheckRinexType(const std::string& path) { return checkType(path, false); }

Result<RinexType> CheckLabelledRinexType(const std::string& path) { return checkType(path, true); }

std::pair<std::vector<std::string>, std::vector<std::string>> FindRinexFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> obs, nav;
  // An input left out is named with the reason at every verbosity: a damaged day must not
  // drop out of a month's merge unnoticed.
  for (const auto& p : paths) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) {
      Error e(Sprintf("stat %s: %s", p, ErrnoText(errno)), ErrCode::Io);
      logger::Warnf("not a file and skipped: file='%s', err='%v'\n", p, e);
      continue;
    }
    auto t = CheckRinexType(p);
    if (!t) {
      logger::Warnf("not a RINEX file and skipped: file='%s', err='%v'\n", p, t.error());
      continue;
    }
    if (IsObservationKind(t->Kind) && IsTarPath(p)) {
      // The observation reader takes no archive: read as text it would give a screen of
      // misleading warnings and no epoch.
      logger::Warnf("tar archives are read for navigation files only: %s\n", p);
      continue;
    }
    if (IsObservationKind(t->Kind)) {
      obs.push_back(p);
    } else if (IsNavigationKind(t->Kind)) {
      nav.push_back(p);
    } else {
      logger::Warnf("neither observation nor navigation data and skipped: file='%s', type='%c'\n", p,
                    FileKindLetter(t->Kind));
    }
  }
  return {std::move(obs), std::move(nav)};
}

std::vector<std::string> ExpandWildCardSinglePath(const std::string& pattern) {
  std::vector<std::string> out;
  if (!globInto(pattern, out)) out.clear();
  return out;
}

std::vector<std::string> ExpandWildCard(const std::vector<std::string>& patterns) {
  std::vector<std::string> out;
  for (const auto& p : patterns) {
    auto m = ExpandWildCardSinglePath(p);
    // A mistyped input must not drop out of a merge unnoticed.
    if (m.empty()) logger::Warnf("no file matches '%s'\n", p);
    out.insert(out.end(), m.begin(), m.end());
  }
  return out;
}

}  // namespace kavro::utils
