/*
 * Holds the configuration tree and reads typed settings out of it. ConfigValue is a tagged value
 * whose maps keep their keys in insertion order behind a case-insensitive index, and SetPath
 * builds nested maps from dotted keys. The process-wide registry answers Get from an environment
 * variable named by the upper-cased key when that lookup is on, otherwise by searching the tree,
 * and Place says where a value came from for warnings. The GetConfig* functions convert leniently
 * and report success as a flag; the ReadConfig* functions wrap them and warn through
 * WarnConfigValue when a given value does not fit. GetCommonConfigFromConfFile lays the commonOpt
 * keys over NewCommonConfig's defaults, and ParseConfigDate tries a fixed list of date layouts in
 * order.
 */
#include "common/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>

#include "common/gnss_time.h"
#include "common/log.h"
#include "common/number_parse.h"
#include "common/util.h"

namespace kavro::common {

namespace {

// Byte-wise ASCII case folding that builds the case-insensitive key index. The cast to unsigned
// char keeps std::tolower defined for bytes above 127.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Upper-casing turns a key such as commonOpt.interval into the environment variable name
// COMMONOPT.INTERVAL.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The shortest decimal text without an exponent that reads back to the same double.
std::string shortestFixed(double f) {
  // Non-finite values have no fixed form, so they get words of their own. std::to_chars with fixed
  // format and no precision gives the shortest round-trip digits: 0.1 gives "0.1", and 1e20 gives
  // "100000000000000000000".
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  std::array<char, 400> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), f, std::chars_format::fixed);
  return std::string(buf.data(), r.ptr);
}

// ---- the registry's date conversion ----
//
// Each accepted form is a pattern of the fields below; any other character stands for itself.
//   yyyy  year, 4 digits            yy    year, 2 digits (69..99 -> 19xx, else 20xx)
//   mm    month, 2 digits           mon   month name, first 3 letters, any case ("Jan")
//   dd    day, 2 digits             _d    day, 1 or 2 digits after an optional blank
//   wkd   weekday, 3 letters        weekday  weekday name in full, any case
//   HH    hour 0..23, 1 or 2 digits h     hour 1..12, 1 or 2 digits, with AM
//   AM    "AM" or "PM"              MM    minute, 2 digits     SS    second, 2 digits
//   .fff  a fraction of exactly as many digits as f's ('.' or ',')
//   [.f]  a fraction of any length, or none; SS takes one too when no fraction field follows
//   ZONE  a zone abbreviation of 3 to 5 capitals (read, its offset ignored)
//   +hhmm, +hh:mm        a numeric zone offset ("+0530", "-07:00")
//   Z|+hhmm, Z|+hh:mm    "Z" or a numeric zone offset

enum class Tok : std::uint8_t {
  // clang-format off
  Lit, Year4, Year2, Month2, MonthAbbr, WeekdayAbbr, WeekdayFull, Day2, DayUnder, Hour24, Hour12, Min, Sec,
  FracOpt, FracFixed, AmPm, ZoneAbbr, ZoneNum, ZoneNumColon, ZoneZNum, ZoneZNumColon
  // clang-format on
};
// One tokenized piece of a pattern. It is either a field token, or Lit with its text in lit;
// digits is set only for FracFixed.
struct Chunk {
  Tok tok;
  std::string lit;
  int digits = 0;  // for fixed fractions
};

// Scans left to right. A '.' followed by f's becomes a fixed fraction; otherwise the first field
// in kFields that the rest starts with is taken; otherwise one literal character is appended to
// the previous Lit chunk. For ", dd mon" the result is Lit(", "), Day2, Lit(" "), MonthAbbr.
std::vector<Chunk> tokenize(std::string_view pattern) {
  struct Field {
    std::string_view text;
    Tok tok;
  };
  // Longer fields first where one begins another.
  static constexpr Field kFields[] = {
      // clang-format off
      {"yyyy", Tok::Year4},         {"yy", Tok::Year2},             {"mm", Tok::Month2},
      {"mon", Tok::MonthAbbr},      {"weekday", Tok::WeekdayFull},  {"wkd", Tok::WeekdayAbbr},
      {"dd", Tok::Day2},            {"_d", Tok::DayUnder},          {"HH", Tok::Hour24},
      {"h", Tok::Hour12},           {"AM", Tok::AmPm},              {"MM", Tok::Min},
      {"SS", Tok::Sec},             {"[.f]", Tok::FracOpt},         {"ZONE", Tok::ZoneAbbr},
      {"Z|+hh:mm", Tok::ZoneZNumColon}, {"Z|+hhmm", Tok::ZoneZNum}, {"+hh:mm", Tok::ZoneNumColon},
      {"+hhmm", Tok::ZoneNum},
      // clang-format on
  };
  std::vector<Chunk> out;
  size_t i = 0;
  while (i < pattern.size()) {
    std::string_view rest = pattern.substr(i);
    // For ".fff", j stops at 4, so the chunk asks for 3 digits; ".f" alone asks for 1.
    if (rest.size() >= 2 && rest[0] == '.' && rest[1] == 'f') {
      size_t j = 1;
      while (j < rest.size() && rest[j] == 'f') ++j;
      out.push_back({Tok::FracFixed, "", static_cast<int>(j - 1)});
      i += j;
      continue;
    }
    bool matched = false;
    for (const auto& f : kFields) {
      if (rest.starts_with(f.text)) {
        out.push_back({f.tok, "", 0});
        i += f.text.size();
        matched = true;
        break;
      }
    }
    if (!matched) {
      // Adjacent literal characters share one chunk, so a Lit is matched as a whole run.
      if (!out.empty() && out.back().tok == Tok::Lit) {
        out.back().lit += pattern[i];
      } else {
        out.push_back({Tok::Lit, std::string(1, pattern[i]), 0});
      }
      ++i;
    }
  }
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes the name (its first n letters when n > 0) that v starts with, ignoring case; its index.
std::optional<size_t> takeName(std::string_view& v, std::span<const std::string_view> names, size_t n) {
  for (size_t k = 0; k < names.size(); ++k) {
    // With n = 3, "Monday" in the list is compared as "Mon". The first name in list order that
    // fits wins.
    const std::string_view name = n > 0 ? names[k].substr(0, n) : names[k];
    if (v.size() >= name.size() && EqualFoldASCII(v.substr(0, name.size()), name)) {
      v.remove_prefix(name.size());
      return k;
    }
  }
  return std::nullopt;
}

// Reads a sign, two hour digits, an optional colon and two minute digits into an offset in
// seconds. v is advanced only on success: "-07:00" gives -25200, and "0530" with no sign fails and
// leaves v as it was.
bool parseZoneNum(std::string_view& v, bool colon, int& offset) {
  if (v.empty() || (v[0] != '+' && v[0] != '-')) return false;
  int sign = v[0] == '-' ? -1 : 1;
  std::string_view w = v.substr(1);
  int hh = 0;
  int mm = 0;
  if (!ReadDigits(w, 2, 2, hh)) return false;
  if (colon) {
    if (w.empty() || w[0] != ':') return false;
    w.remove_prefix(1);
  }
  if (!ReadDigits(w, 2, 2, mm)) return false;
  offset = sign * (hh * 3600 + mm * 60);
  v = w;
  return true;
}

// Matches v against one layout chunk by chunk, consuming text as it goes. Fields absent from the
// layout keep the defaults of year 1, January 1, 00:00:00. Any mismatch, leftover text or
// impossible date gives nothing rather than an error, so the caller can try the next layout.
std::optional<Time> parseLayout(const std::vector<Chunk>& layout, std::string_view v) {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int min = 0;
  int sec = 0;
  int64_t nsec = 0;
  int offset = 0;
  // pm stays -1 unless an AM field was read; hour12 records that the hour came from a 12-hour
  // field.
  int pm = -1;
  bool hour12 = false;
  for (size_t ci = 0; ci < layout.size(); ++ci) {
    const Chunk& c = layout[ci];
    switch (c.tok) {
      case Tok::Lit:
        if (!v.starts_with(c.lit)) return std::nullopt;
        v.remove_prefix(c.lit.size());
        break;
      case Tok::Year4:
        if (!ReadDigits(v, 4, 4, year)) return std::nullopt;
        break;
      case Tok::Year2:
        if (!ReadDigits(v, 2, 2, year)) return std::nullopt;
        // Two-digit years pivot at 69: "75" gives 1975 and "21" gives 2021.
        year += year >= 69 ? 1900 : 2000;
        break;
      case Tok::Month2:
        // Any two digits are accepted here; the month range is checked only after the loop, so
        // "13" is rejected there.
        if (!ReadDigits(v, 2, 2, month)) return std::nullopt;
        break;
      case Tok::MonthAbbr: {
        auto m = takeName(v, kMonthNames, 3);
        if (!m) return std::nullopt;
        month = static_cast<int>(*m) + 1;
        break;
      }
      case Tok::WeekdayAbbr:
        if (!takeName(v, kWeekdayNames, 3)) return std::nullopt;
        break;
      case Tok::WeekdayFull:
        if (!takeName(v, kWeekdayNames, 0)) return std::nullopt;
        break;
      case Tok::Day2:
        if (!ReadDigits(v, 2, 2, day)) return std::nullopt;
        break;
      case Tok::DayUnder:
        // The optional padding blank lets both "Mar  5" and "Mar 15" match "mon _d".
        if (!v.empty() && v[0] == ' ') v.remove_prefix(1);
        if (!ReadDigits(v, 1, 2, day)) return std::nullopt;
        break;
      case Tok::Hour24:
        if (!ReadDigits(v, 1, 2, hour) || hour > 23) return std::nullopt;
        break;
      case Tok::Hour12:
        if (!ReadDigits(v, 1, 2, hour) || hour > 12) return std::nullopt;
        hour12 = true;
        break;
      case Tok::Min:
        if (!ReadDigits(v, 2, 2, min) || min > 59) return std::nullopt;
        break;
      case Tok::Sec: {
        if (!ReadDigits(v, 2, 2, sec) || sec > 59) return std::nullopt;
        // A fraction after the seconds is accepted even when the layout has none.
        bool nextIsFrac =
            ci + 1 < layout.size() && (layout[ci + 1].tok == Tok::FracOpt || layout[ci + 1].tok == Tok::FracFixed);
        // The fraction is optional at this point, so text with none still matches. When a fraction
        // chunk follows, that chunk reads the fraction instead.
        if (!nextIsFrac) ReadFraction(v, nsec);
        break;
      }
      case Tok::FracOpt:
        // An absent fraction is fine, but one that starts with a separator and then fails to read
        // rejects the layout.
        if (!v.empty() && (v[0] == '.' || v[0] == ',') && !ReadFraction(v, nsec)) return std::nullopt;
        break;
      case Tok::FracFixed: {
        // Needs the separator plus exactly c.digits digits. For .fff, ",123" is cut out and only
        // those four characters go to ReadFraction, so any further text is left for the next chunk
        // or the leftover check.
        if (v.size() < static_cast<size_t>(c.digits) + 1 || (v[0] != '.' && v[0] != ',')) return std::nullopt;
        std::string_view w = v.substr(0, c.digits + 1);
        for (size_t k = 1; k < w.size(); ++k) {
          if (!isDigit(w[k])) return std::nullopt;
        }
        ReadFraction(w, nsec);
        v.remove_prefix(c.digits + 1);
        break;
      }
      case Tok::AmPm:
        // Only the upper-case forms AM and PM are accepted.
        if (v.size() < 2) return std::nullopt;
        if (v.starts_with("PM")) {
          pm = 1;
        } else if (v.starts_with("AM")) {
          pm = 0;
        } else {
          return std::nullopt;
        }
        v.remove_prefix(2);
        break;
      case Tok::ZoneAbbr: {
        size_t j = 0;
        while (j < v.size() && std::isupper(static_cast<unsigned char>(v[j]))) ++j;
        if (j < 3 || j > 5) return std::nullopt;
        v.remove_prefix(j);  // abbreviations carry no offset of their own
        break;
      }
      case Tok::ZoneNum:
      case Tok::ZoneNumColon:
        if (!parseZoneNum(v, c.tok == Tok::ZoneNumColon, offset)) return std::nullopt;
        break;
      case Tok::ZoneZNum:
      case Tok::ZoneZNumColon:
        // "Z" means UTC, an offset of 0.
        if (!v.empty() && v[0] == 'Z') {
          v.remove_prefix(1);
          offset = 0;
        } else if (!parseZoneNum(v, c.tok == Tok::ZoneZNumColon, offset)) {
          return std::nullopt;
        }
        break;
    }
  }
  // Trailing text rejects the layout, so "2021-03-21 junk" does not match "yyyy-mm-dd".
  if (!v.empty()) return std::nullopt;
  // On the 12-hour clock "12:05AM" becomes 00:05 and "1:05PM" becomes 13:05. With no AM field, pm
  // stays -1 and the hour is kept as read.
  if (hour12) {
    if (pm == 1 && hour < 12) hour += 12;
    if (pm == 0 && hour == 12) hour = 0;
  }
  // Checked after the loop because month and year can appear in either order in a layout. Day 0,
  // or a day beyond DaysIn for that month and year, is rejected.
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(month, year)) return std::nullopt;
  // The parsed wall time is moved back by the zone offset: for 12:00 +0530 the offset is 19800 s,
  // giving 06:30. The cast to int64_t comes before the multiplication by 1e9, so the product
  // cannot overflow int.
  return Time::Date(year, month, day, hour, min, sec, nsec).Add(Duration(-static_cast<int64_t>(offset) * 1000000000));
}

// Tokenized once, on first use, and tried in list order by ParseConfigDate, so the first layout
// that matches in full decides. The leftover-text check keeps a short form such as yyyy-mm-dd from
// claiming a longer text.
const std::vector<std::vector<Chunk>>& dateLayouts() {
  static const std::vector<std::vector<Chunk>> layouts = [] {
    const char* forms[] = {
        "yyyy-mm-ddTHH:MM:SSZ|+hh:mm",       // RFC 3339
        "yyyy-mm-ddTHH:MM:SS",               // without zone
        "wkd, dd mon yyyy HH:MM:SS +hhmm",   // RFC 1123 numeric zone
        "wkd, dd mon yyyy HH:MM:SS ZONE",    // RFC 1123
        "dd mon yy HH:MM +hhmm",             // RFC 822 numeric zone
        "dd mon yy HH:MM ZONE",              // RFC 822
        "weekday, dd-mon-yy HH:MM:SS ZONE",  // RFC 850
        "wkd mon _d HH:MM:SS yyyy",          // C's asctime
        "wkd mon _d HH:MM:SS ZONE yyyy",     // the date command
        "wkd mon dd HH:MM:SS +hhmm yyyy",    // numeric zone between time and year
        "yyyy-mm-dd HH:MM:SS[.f] +hhmm ZONE",
        "yyyy-mm-dd",
        "dd mon yyyy",
        "yyyy-mm-ddTHH:MM:SS+hhmm",
        "yyyy-mm-dd HH:MM:SS +hh:mm",
        "yyyy-mm-dd HH:MM:SS +hhmm",
        "yyyy-mm-dd HH:MM:SSZ|+hh:mm",
        "yyyy-mm-dd HH:MM:SSZ|+hhmm",
        "yyyy-mm-dd HH:MM:SS",
        "h:MMAM",
        "mon _d HH:MM:SS",
        "mon _d HH:MM:SS.fff",
        "mon _d HH:MM:SS.ffffff",
        "mon _d HH:MM:SS.fffffffff",
    };
    std::vector<std::vector<Chunk>> out;
    for (const char* f : forms) out.push_back(tokenize(f));
    return out;
  }();
  return layouts;
}

}  // namespace

// ---- ConfigValue ----

ConfigValue::ConfigValue() = default;
ConfigValue::~ConfigValue() = default;
ConfigValue::ConfigValue(const ConfigValue&) = default;
ConfigValue::ConfigValue(ConfigValue&&) noexcept = default;
ConfigValue& ConfigValue::operator=(const ConfigValue&) = default;
ConfigValue& ConfigValue::operator=(ConfigValue&&) noexcept = default;

// Each factory sets the kind tag together with the one member that kind reads; the other members
// keep their defaults.
ConfigValue ConfigValue::Bool(bool v) {
  ConfigValue c;
  c.kind = Kind::Bool;
  c.b = v;
  return c;
}
ConfigValue ConfigValue::Int(int64_t v) {
  ConfigValue c;
  c.kind = Kind::Int;
  c.i = v;
  return c;
}
ConfigValue ConfigValue::Float(double v) {
  ConfigValue c;
  c.kind = Kind::Float;
  c.f = v;
  return c;
}
ConfigValue ConfigValue::String(std::string v) {
  ConfigValue c;
  c.kind = Kind::String;
  c.s = std::move(v);
  return c;
}

// Lookup ignores case: index_ maps the lower-cased name to a position in map, which keeps the
// original spelling and insertion order. A value that is not a map has no children.
const ConfigValue* ConfigValue::Find(std::string_view name) const {
  if (kind != Kind::Map) return nullptr;
  auto it = index_.find(lower(name));
  return it == index_.end() ? nullptr : &map[it->second].second;
}

// A value that is not a map is first replaced by an empty map, and its old value is lost. A name
// equal to an existing one up to case returns that entry instead of adding a second.
ConfigValue& ConfigValue::Child(std::string_view name) {
  if (kind != Kind::Map) {
    *this = MakeMap();
  }
  // try_emplace stores the future position map.size() only when the name is new, and the entry is
  // appended to match, so index_ and map stay in step.
  auto [it, added] = index_.try_emplace(lower(name), map.size());
  if (added) map.emplace_back(std::string(name), ConfigValue());
  return map[it->second].second;
}

// For "a.b.c" it walks or creates maps a and a.b, replacing any scalar met on the way, then
// assigns v to c.
void ConfigValue::SetPath(std::string_view dottedKey, ConfigValue v) {
  ConfigValue* cur = this;
  while (true) {
    size_t dot = dottedKey.find('.');
    if (dot == std::string_view::npos) {
      cur->Child(dottedKey) = std::move(v);
      return;
    }
    cur = &cur->Child(dottedKey.substr(0, dot));
    if (cur->kind != Kind::Map) {
      *cur = MakeMap();
      // The new map takes its line from v so that warnings point at the key.
      cur->line = v.line;  // a map made for the key stands where the key does
    }
    dottedKey.remove_prefix(dot + 1);
  }
}

// Only scalars have text; lists, maps and null give nothing. Floats use the shortest fixed form,
// so 1.5 reads "1.5".
std::optional<std::string> ScalarText(const ConfigValue& v) {
  switch (v.kind) {
    case ConfigValue::Kind::Bool: return v.b ? "true" : "false";
    case ConfigValue::Kind::Int: return std::to_string(v.i);
    case ConfigValue::Kind::Float: return shortestFixed(v.f);
    case ConfigValue::Kind::String: return v.s;
    default: return std::nullopt;
  }
}

// ---- registry ----

namespace {

// A key is a path of names, but flat formats may also hold a name that itself contains dots
// ("commonOpt.interval" as one JSON key): every split of the path is tried, nested names first.
// A split that failed from a node is not tried again from that node: names such as "a" beside
// "a.a" at every level would otherwise cost twice as much for each further part of the key.
struct PathSearch {
  std::string_view key;
  std::vector<std::pair<const ConfigValue*, size_t>> failed;  // (node, offset of the rest)

  // Tries each dot as a split point from left to right, descending into the child named by the
  // prefix, and only then tries the whole rest as one name. For "commonOpt.interval" it first
  // looks for interval under commonOpt, then for a key literally named commonOpt.interval.
  const ConfigValue* From(const ConfigValue& node, size_t at) {
    const std::pair<const ConfigValue*, size_t> state{&node, at};
    if (std::ranges::find(failed, state) != failed.end()) return nullptr;
    const std::string_view rest = key.substr(at);
    for (size_t dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.', dot + 1)) {
      if (const ConfigValue* child = node.Find(rest.substr(0, dot))) {
        if (const ConfigValue* r = From(*child, at + dot + 1)) return r;
      }
    }
    if (const ConfigValue* r = node.Find(rest)) return r;
    // A state is recorded only on failure; a success returns at once, so no (node, offset) pair is
    // searched twice.
    failed.push_back(state);
    return nullptr;
  }
};

const ConfigValue* searchPath(const ConfigValue& node, std::string_view key) { return PathSearch{key, {}}.From(node, 0); }

// A value as a warning shows what was found: a text quoted (a long one cut), a number or
// boolean as its text, a list or a map by its kind.
std::string describeFound(const ConfigValue& v) {
  // A text longer than 40 characters shows its first 40 and its full length.
  constexpr size_t kShown = 40;
  switch (v.kind) {
    case ConfigValue::Kind::String:
      if (v.s.size() > kShown) return Sprintf("'%s...' (%d characters)", v.s.substr(0, kShown), v.s.size());
      return Sprintf("'%s'", v.s);
    case ConfigValue::Kind::List: return "a list";
    case ConfigValue::Kind::Map: return "a map of keys";
    case ConfigValue::Kind::Null: return "nothing";
    default: return ScalarText(v).value_or("");
  }
}

// A value that a reader looks at: absent, null and an empty text count as not given.
std::optional<ConfigValue> givenValue(std::string_view key) {
  auto v = Registry().Get(key);
  if (!v || v->kind == ConfigValue::Kind::Null || (v->kind == ConfigValue::Kind::String && v->s.empty())) {
    return std::nullopt;
  }
  return v;
}

template <class T>
std::optional<T> converted(std::pair<T, bool> got) {
  // Turns the (value, ok) pairs of the GetConfigAs functions into an optional.
  return got.second ? std::optional<T>(std::move(got.first)) : std::nullopt;
}

// What a reader takes: the converted value v when fits (none: any) accepts it; otherwise
// nothing, and a warning unless the key gave nothing to convert.
template <class T>
std::optional<T> checked(std::string_view key, std::string_view what, std::optional<T> v, bool (*fits)(T)) {
  // With no fits function, any converted value is accepted. A key that is absent, null or empty
  // gives nothing silently; a value that is present but unconvertible or out of range warns.
  if (v && (fits == nullptr || fits(*v))) return v;
  if (v || givenValue(key)) WarnConfigValue(key, what);
  return std::nullopt;
}

}  // namespace

// Leaves an empty map, no source name and environment lookup off.
void ConfigRegistry::Reset() {
  root_ = ConfigValue::MakeMap();
  source_.clear();
  env_ = false;
}

// Used only when enabled. The upper-cased key names the variable, and a variable that is set but
// empty counts as unset, so the tree's value still applies.
std::optional<std::string> ConfigRegistry::envValue(std::string_view key) const {
  if (!env_) return std::nullopt;
  if (const char* e = std::getenv(upper(key).c_str()); e != nullptr && *e != '\0') return std::string(e);
  return std::nullopt;
}

std::optional<ConfigValue> ConfigRegistry::Get(std::string_view key) const {
  // The environment outranks the tree, and its value always arrives as a string.
  if (auto e = envValue(key)) return ConfigValue::String(std::move(*e));
  const ConfigValue* cur = searchPath(root_, key);
  if (cur == nullptr) return std::nullopt;
  // A null node counts as absent, so readers fall back to their defaults.
  if (cur->kind == ConfigValue::Kind::Null) return std::nullopt;
  return *cur;
}

// Names the origin for warnings: the environment variable, "source:line" when the node has a
// positive line, or the source alone. With no source name it says "configuration".
std::string ConfigRegistry::Place(std::string_view key) const {
  if (envValue(key)) return "environment variable " + upper(key);
  const std::string source = source_.empty() ? std::string("configuration") : source_;
  const ConfigValue* cur = searchPath(root_, key);
  if (cur == nullptr || cur->line <= 0) return source;
  return Sprintf("%s:%d", source, cur->line);
}

// One registry per process, created on first use.
ConfigRegistry& Registry() {
  static ConfigRegistry r;
  return r;
}

// Empty text counts as not given, so an absent key and "" both return false.
std::pair<std::string, bool> GetConfigAsString(std::string_view key) {
  auto v = Registry().Get(key);
  if (!v) return {"", false};
  auto s = ScalarText(*v);
  if (!s || s->empty()) return {"", false};
  return {*s, true};
}

// Booleans convert to 1 or 0, strings go through ParseFloat, and lists, maps and null fail.
std::pair<double, bool> GetConfigAsFloat64(std::string_view key) {
  auto v = Registry().Get(key);
  if (!v) return {0, false};
  switch (v->kind) {
    case ConfigValue::Kind::Float: return {v->f, true};
    case ConfigValue::Kind::Int: return {static_cast<double>(v->i), true};
    case ConfigValue::Kind::Bool: return {v->b ? 1.0 : 0.0, true};
    case ConfigValue::Kind::String: {
      auto f = ParseFloat(v->s);
      if (!f) return {0, false};
      return {*f, true};
    }
    default: return {0, false};
  }
}

std::pair<int64_t, bool> GetConfigAsInt(std::string_view key) {
  auto v = Registry().Get(key);
  if (!v) return {0, false};
  switch (v->kind) {
    case ConfigValue::Kind::Int: return {v->i, true};
    case ConfigValue::Kind::Float:
      // NaN and magnitudes near or beyond the int64 range are refused. Other values truncate
      // toward zero: 2.9 gives 2 and -2.9 gives -2.
      if (std::isnan(v->f) || std::fabs(v->f) >= 9.2e18) return {0, false};
      return {static_cast<int64_t>(std::trunc(v->f)), true};
    case ConfigValue::Kind::Bool: return {v->b ? 1 : 0, true};
    case ConfigValue::Kind::String: {
      // "30.0" and "30.00" count as whole numbers.
      std::string_view s = v->s;
      // "30.00" loses its all-zero fraction and parses as 30. "30." keeps its dot, and "30.5" is
      // passed whole, so ParseInt judges both.
      if (size_t dot = s.find('.'); dot != std::string_view::npos && dot + 1 < s.size() &&
                                    s.find_first_not_of('0', dot + 1) == std::string_view::npos) {
        s = s.substr(0, dot);
      }
      auto n = ParseInt(s, 0);
      if (!n) return {0, false};
      return {*n, true};
    }
    default: return {0, false};
  }
}

// A list gives its non-empty scalar items and drops nested lists and maps; a string is split with
// Fields; any other kind gives an empty list.
std::vector<std::string> GetConfigStringSlice(std::string_view key) {
  std::vector<std::string> out;
  auto v = Registry().Get(key);
  if (!v) return out;
  if (v->kind == ConfigValue::Kind::List) {
    for (const auto& item : v->list) {
      auto s = ScalarText(item);
      if (s && !s->empty()) out.push_back(*s);
    }
  } else if (v->kind == ConfigValue::Kind::String) {
    for (std::string_view f : Fields(v->s)) out.emplace_back(f);
  }
  return out;
}

bool GetConfigBool(std::string_view key) {
  auto v = Registry().Get(key);
  if (!v) return false;
  switch (v->kind) {
    case ConfigValue::Kind::Bool: return v->b;
    case ConfigValue::Kind::Int: return v->i != 0;
    case ConfigValue::Kind::String: {
      // Only these exact spellings count as true, so "yes", "TRUE " with a trailing blank, or any
      // other text reads as false.
      static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
      return std::find(std::begin(kTrue), std::end(kTrue), v->s) != std::end(kTrue);
    }
    default: return false;
  }
}

std::optional<Time> ParseConfigDate(std::string_view text) {
  for (const auto& layout : dateLayouts()) {
    if (auto t = parseLayout(layout, text)) return t;
  }
  return std::nullopt;
}

std::optional<Time> GetConfigTime(std::string_view key) {
  auto v = Registry().Get(key);
  if (!v) return std::nullopt;
  // An integer is taken as seconds since the Unix epoch; floats and other kinds give nothing.
  if (v->kind == ConfigValue::Kind::Int) return Time::Unix(v->i);
  if (v->kind == ConfigValue::Kind::String) return ParseConfigDate(v->s);
  return std::nullopt;
}

// The warning reads, for example, "source:12: commonOpt.interval: expected a number of seconds, 0
// or more, found 'abc'; ignored".
void WarnConfigValue(std::string_view key, std::string_view expected) {
  auto v = Registry().Get(key);
  logger::Warnf("%s: %s: expected %s, found %s; ignored\n", Registry().Place(key), key, expected,
                v ? describeFound(*v) : std::string("nothing"));
}

// The text, number and integer readers share checked; only the number and integer readers take a
// range test.
std::optional<std::string> ReadConfigText(std::string_view key, std::string_view what) {
  return checked<std::string>(key, what, converted(GetConfigAsString(key)), nullptr);
}

std::optional<double> ReadConfigNumber(std::string_view key, std::string_view what, bool (*fits)(double)) {
  return checked(key, what, converted(GetConfigAsFloat64(key)), fits);
}

std::optional<int64_t> ReadConfigInt(std::string_view key, std::string_view what, bool (*fits)(int64_t)) {
  return checked(key, what, converted(GetConfigAsInt(key)), fits);
}

std::optional<bool> ReadConfigBool(std::string_view key) {
  auto v = givenValue(key);
  if (!v) return std::nullopt;
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  // Ints count as booleans, with nonzero meaning true. A string counts only if it is one of the
  // true or false spellings, so "yes" warns and gives nothing, as do floats, lists and maps.
  const bool isBool = v->kind == ConfigValue::Kind::Bool || v->kind == ConfigValue::Kind::Int ||
                      (v->kind == ConfigValue::Kind::String &&
                       (GetConfigBool(key) || std::ranges::find(kFalse, v->s) != std::end(kFalse)));
  if (!isBool) {
    WarnConfigValue(key, "Yes or No (true or false)");
    return std::nullopt;
  }
  return GetConfigBool(key);
}

std::optional<std::vector<std::string>> ReadConfigTextList(std::string_view key) {
  auto v = givenValue(key);
  if (!v) return std::nullopt;
  const bool nested = v->kind == ConfigValue::Kind::List && std::ranges::any_of(v->list, [](const ConfigValue& item) {
                        return item.kind == ConfigValue::Kind::List || item.kind == ConfigValue::Kind::Map;
                      });
  // A nested list warns yet still returns its scalar items. Any kind other than a list or a text
  // warns and gives nothing.
  if ((v->kind != ConfigValue::Kind::List && v->kind != ConfigValue::Kind::String) || nested) {
    WarnConfigValue(key, "a list of texts");
    if (!nested) return std::nullopt;
  }
  return GetConfigStringSlice(key);
}

std::optional<Time> ReadConfigTime(std::string_view key) {
  // An absent time stays silent; one that no layout parses warns with an example of the expected
  // form.
  return checked<Time>(key, "a date and time such as 2021-03-21 14:00:00", GetConfigTime(key), nullptr);
}

// The default time window runs from GpsOrigin to LastDate.
Time GetInitialDate() { return GpsOrigin(); }
Time GetLastDate() { return LastDate(); }

// The default decompression command name, copied into each NewCommonConfig.
std::string g_hatanakaDecompCmd = "CRX2RNX";
bool g_useHatanakaDecompCmd = false;

// Defaults before the configuration file is read: the full time window, the default command, and
// skipped loss-of-lock flags kept.
CommonConfig NewCommonConfig() {
  CommonConfig c;
  c.Stime = GetInitialDate();
  c.Etime = GetLastDate();
  c.CrinexCmd = g_hatanakaDecompCmd;
  c.KeepSkippedLLI = true;
  return c;
}

CommonConfig GetCommonConfigFromConfFile() {
  CommonConfig c = NewCommonConfig();
  // A text that parses to no systems leaves the default in place rather than clearing it.
  auto sats = [](std::string_view key, std::vector<SatSys>& field) {
    if (auto s = ReadConfigText(key, "a text of system letters such as GRE")) {
      if (auto v = ParseSatOpt(*s); !v.empty()) field = v;
    }
  };
  auto prns = [](std::string_view key, std::vector<PRN>& field) {
    if (auto s = ReadConfigText(key, "a text of satellites such as G01,J04")) {
      if (auto v = ParsePRNOpt(*s); !v.empty()) field = v;
    }
  };
  // A time outside the supported years is warned about and ignored, not clamped.
  auto window = [](std::string_view key, Time& field) {
    auto t = ReadConfigTime(key);
    if (!t) return;
    if (!InSupportedYears(*t)) {
      WarnConfigValue(key, "a time in the years kavro supports (" + std::string(kSupportedYearsText) + ")");
      return;
    }
    field = *t;
  };
  sats("commonOpt.inclSat", c.InclSat);
  sats("commonOpt.exclSat", c.ExclSat);
  prns("commonOpt.inclPRN", c.InclPRN);
  prns("commonOpt.exclPRN", c.ExclPRN);
  window("commonOpt.stime", c.Stime);
  window("commonOpt.etime", c.Etime);
  // 0 is the default itself: every epoch kept, the process's duration for loss-of-lock flags.
  if (auto v = ReadConfigNumber("commonOpt.interval", "a number of seconds, 0 or more",
                                [](double s) { return s >= 0; });
      v && *v > 0) {
    c.Interval = *v;
  }
  // Only true changes the default; false or an absent key keeps skipped flags.
  if (ReadConfigBool("commonOpt.ignoreSkippedLLI").value_or(false)) c.KeepSkippedLLI = false;
  if (auto v = ReadConfigInt("commonOpt.secondsKeepLLI", "a whole number of seconds, 0 or more",
                             [](int64_t s) { return s >= 0; });
      v && *v > 0) {
    c.SecondsKeepLLI = *v;
  }
  if (ReadConfigBool("commonOpt.sort").value_or(false)) c.DoSort = true;
  // A command that is not found is not used. Only when its use is asked for is that worth a
  // word: the template names CRX2RNX, which few have installed.
  const auto crxcmd = ReadConfigText("commonOpt.crxcmd", "a command name or path");
  // The configured command is adopted only when LookPath finds it; otherwise the default stays.
  if (crxcmd && LookPath(*crxcmd)) c.CrinexCmd = *crxcmd;
  if (ReadConfigBool("commonOpt.usecrxcmd").value_or(false)) {
    c.UseCrinexCmd = true;
    // The warning comes only when use of the command is asked for and the configured one was not
    // adopted.
    if (crxcmd && c.CrinexCmd != *crxcmd) WarnConfigValue("commonOpt.crxcmd", "a command found on the search path");
  }
  if (auto v = ReadConfigText("commonOpt.phaseshift", "a file name or a phase-shift table")) c.PstblFile = *v;
  if (auto v = ReadConfigText("commonOpt.outtimesys", "a time-system letter")) c.OutSysTime = ParseSysTimeOpt(*v);
  return c;
}

// Builds one brace-wrapped list of fields, then lets PadToWidth apply the width given in spec.
void AppendFormatted(std::string& out, const CommonConfig& c, const FormatSpec& spec) {
  std::string body = Sprintf(
      "{Stime:%v Etime:%v ExclSat:%v ExclPRN:%v InclSat:%v InclPRN:%v DoSort:%v Interval:%v CrinexCmd:%s "
      "UseCrinexCmd:%v KeepSkippedLLI:%v SecondsKeepLLI:%d OutFile:%s CfgFile:%s PstblFile:%s ElmaskVal:%s "
      "OutSysTime:%s}",
      c.Stime, c.Etime, c.ExclSat, c.ExclPRN, c.InclSat, c.InclPRN, c.DoSort, c.Interval, c.CrinexCmd, c.UseCrinexCmd,
      c.KeepSkippedLLI, c.SecondsKeepLLI, c.OutFile, c.CfgFile, c.PstblFile, c.ElmaskVal, c.OutSysTime);
  PadToWidth(out, body, spec);
}

// An absent key gives an empty list. A value that is not a list, or an item that is not a map,
// fails the whole read. A null item adds a default ObsCodeMap so that later items keep their
// indices.
Result<std::vector<ObsCodeMap>> GetObsCodeMappingToChange() {
  std::vector<ObsCodeMap> out;
  auto v = Registry().Get("ObscodeMapping");
  if (!v) return out;
  if (v->kind != ConfigValue::Kind::List) {
    return Fail(Error("ObscodeMapping: not a list"));
  }
  for (size_t idx = 0; idx < v->list.size(); ++idx) {
    const ConfigValue& item = v->list[idx];
    if (item.kind == ConfigValue::Kind::Null) {
      out.emplace_back();
      continue;
    }
    if (item.kind != ConfigValue::Kind::Map) return Failf("ObscodeMapping[%d]: not a map", idx);
    ObsCodeMap m;
    for (const auto& [rawKey, val] : item.map) {
      // Keys are matched without regard to case, and unknown keys are ignored.
      const std::string k = lower(rawKey);
      if (k == "version" || k == "satsys") {
        auto s = ScalarText(val);
        if (!s) {
          // A null version or satsys is skipped, and the field keeps its default.
          if (val.kind == ConfigValue::Kind::Null) continue;
          return Failf("ObscodeMapping[%d].%s: not a text", idx, k);
        }
        (k == "version" ? m.Version : m.Satsys) = *s;
      } else if (k == "obscode") {
        if (val.kind == ConfigValue::Kind::Null) continue;
        if (val.kind != ConfigValue::Kind::Map) return Failf("ObscodeMapping[%d].obscode: not a map", idx);
        for (const auto& [ck, cv] : val.map) {
          auto s = ScalarText(cv);
          if (!s) {
            if (cv.kind == ConfigValue::Kind::Null) {
              // A null code value is stored as empty text; code keys are kept as spelled.
              s = "";
            } else {
              return Failf("ObscodeMapping[%d].obscode[%s]: not a text", idx, ck);
            }
          }
          m.Obscode[ck] = *s;
        }
      }
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Works like a shell's command lookup. A name containing '/' is checked as given; otherwise each
// absolute PATH entry is tried in order and the first executable found wins. Empty and relative
// entries are skipped.
std::optional<std::string> LookPath(std::string_view name) {
  auto isExecutable = [](const std::string& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return false;
    // Any one of the owner, group or other execute bits counts. Directories are excluded because
    // their execute bit means searchable.
    return (st.st_mode & 0111) != 0;
  };
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string p(name);
    if (isExecutable(p)) return p;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  // With no PATH set, nothing is found.
  if (path == nullptr) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir[0] == '/') {
      std::string p = std::string(dir) + "/" + std::string(name);
      if (isExecutable(p)) return p;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace kavro::common
