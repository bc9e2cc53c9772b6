#include "cmd/config_file.h"

#include <fcntl.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <stdexcept>

namespace kavro::cmd::detail {
/// Raised where the TOML library's own checks of its parser state fail.
[[noreturn]] inline void tomlCheckFailed(const char* check) {
  throw std::runtime_error(std::string("the text leads the TOML reader astray (") + check + ")");
}
}  // namespace kavro::cmd::detail

// The TOML library (toml++ 3.3.0 as the distribution ships it) checks its parser's state with
// assertions, and with NDEBUG turns them into assumptions: text that breaks one (a table header
// "[#x]", a time "Tq4:00") is then undefined behaviour, and an abort without NDEBUG. Its checks
// throw instead, and the text is refused like any that does not parse.
#pragma push_macro("NDEBUG")
#undef NDEBUG
#define TOML_ASSERT(expr) ((expr) ? static_cast<void>(0) : ::kavro::cmd::detail::tomlCheckFailed(#expr))
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <sstream>
#include <tuple>

#include "cmd/config_keys.h"
#include "common/log.h"
#include "common/number_parse.h"
#include "common/text.h"
#include "utils/byte_source.h"
#include "utils/user_name.h"

namespace kavro::cmd {

using common::ConfigValue;

namespace {

// A configuration is a few sections of a few levels. The bounds keep a hostile or broken file
// (a self-referencing YAML alias, aliases nested to expand a thousandfold at each level, blocks
// nested by the ten thousand) from exhausting the stack or memory; a file past them is
// unreadable like any other that does not parse.
constexpr int kMaxDepth = 64;
constexpr size_t kMaxValues = 100000;
constexpr uintmax_t kMaxFileBytes = 1 << 20;

Error tooDeep() { return Errorf("configuration nested deeper than %d levels", kMaxDepth); }

// A text of the file quoted in a message, cut when long: a number of 30,000 digits made a
// warning line as long.
std::string clipped(std::string_view text) {
  constexpr size_t kShown = 200;
  if (text.size() <= kShown) return std::string(text);
  return Sprintf("%s... (%d characters)", text.substr(0, kShown), text.size());
}

// Counts the values a conversion builds and the depth it is at.
struct Budget {
  size_t values = 0;
  Status Enter(int depth) {
    if (depth > kMaxDepth) return Fail(tooDeep());
    if (++values > kMaxValues) return Failf("configuration holds more than %d values", kMaxValues);
    return {};
  }
};

// A dotted key of the flat formats (properties, dotenv, INI) makes one level per part; the
// value stands on the given line.
Status setPath(ConfigValue& root, std::string_view key, ConfigValue v, int line) {
  if (std::ranges::count(key, '.') >= kMaxDepth) return Fail(tooDeep());
  v.line = line;
  root.SetPath(key, std::move(v));
  return {};
}

// ---- YAML with the 1.1 scalar rules ----

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?, the YAML 1.1 float without its '_'
// separators, read in one pass: a regular-expression engine that backtracks recursed once per
// digit and overflowed the stack on a number of some ten thousand digits.
bool isYamlFloat(std::string_view s) {
  size_t i = 0;
  auto sign = [&] {
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  };
  auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  };
  sign();
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  } else {
    if (!digits()) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    sign();
    if (!digits()) return false;
  }
  return i == s.size();
}

ConfigValue resolvePlainScalar(const std::string& s) {
  static constexpr std::string_view kTrue[] = {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"};
  static constexpr std::string_view kFalse[] = {"n",     "N",     "no",  "No",  "NO", "false",
                                                "False", "FALSE", "off", "Off", "OFF"};
  static constexpr std::string_view kNull[] = {"", "~", "null", "Null", "NULL"};
  static constexpr std::string_view kPosInf[] = {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"};
  static constexpr std::string_view kNegInf[] = {"-.inf", "-.Inf", "-.INF"};
  static constexpr std::string_view kNaN[] = {".nan", ".NaN", ".NAN"};
  auto oneOf = [&s](std::span<const std::string_view> words) { return std::ranges::find(words, s) != words.end(); };
  if (oneOf(kNull)) return ConfigValue();
  if (oneOf(kTrue)) return ConfigValue::Bool(true);
  if (oneOf(kFalse)) return ConfigValue::Bool(false);
  if (oneOf(kPosInf)) return ConfigValue::Float(std::numeric_limits<double>::infinity());
  if (oneOf(kNegInf)) return ConfigValue::Float(-std::numeric_limits<double>::infinity());
  if (oneOf(kNaN)) return ConfigValue::Float(std::numeric_limits<double>::quiet_NaN());
  char c = s[0];
  if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
    std::string plain;
    for (char ch : s) {
      if (ch != '_') plain += ch;
    }
    // A leading 0 means octal in YAML 1.1 ("0o" is not YAML 1.1 and stays a text).
    bool octalLike = !plain.empty() && plain.find_first_of("oO") == std::string::npos;
    if (octalLike) {
      if (auto n = ParseInt(plain, 0)) return ConfigValue::Int(*n);
    }
    if (isYamlFloat(plain)) {
      if (auto f = ParseFloat(plain)) return ConfigValue::Float(*f);
    }
  }
  return ConfigValue::String(s);
}

// Thrown to leave a deep parse or conversion; caught in the format's parse function.
struct LimitReached {
  Error err;
};

// The library counts lines from 0, and has no place (-1) for a node it made up.
int yamlLine(const YAML::Node& n) { return n.Mark().line + 1; }

// Aliases are followed as the YAML library resolves them, so a self-reference would recurse
// without end and nested aliases multiply: the budget stops both.
ConfigValue fromYaml(const YAML::Node& n, Budget& budget, int depth) {
  if (auto st = budget.Enter(depth); !st) throw LimitReached{st.error()};
  switch (n.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined: return ConfigValue();
    case YAML::NodeType::Scalar:
      // "?" marks a plain scalar without a tag; quoted and tagged scalars stay texts.
      if (n.Tag() == "?") return resolvePlainScalar(n.Scalar());
      if (n.Tag() == "tag:yaml.org,2002:int" || n.Tag() == "!!int") {
        if (auto v = ParseInt(n.Scalar(), 0)) return ConfigValue::Int(*v);
      }
      if (n.Tag() == "tag:yaml.org,2002:float" || n.Tag() == "!!float") {
        if (auto v = ParseFloat(n.Scalar())) return ConfigValue::Float(*v);
      }
      return ConfigValue::String(n.Scalar());
    case YAML::NodeType::Sequence: {
      ConfigValue v = ConfigValue::MakeList();
      for (const auto& item : n) {
        v.list.push_back(fromYaml(item, budget, depth + 1));
        v.list.back().line = yamlLine(item);
      }
      return v;
    }
    case YAML::NodeType::Map: {
      ConfigValue v = ConfigValue::MakeMap();
      for (const auto& kv : n) {
        std::string key = kv.first.IsScalar() ? kv.first.Scalar() : std::string();
        ConfigValue& child = v.Child(key);
        child = fromYaml(kv.second, budget, depth + 1);
        child.line = yamlLine(kv.first);
      }
      return v;
    }
  }
  return ConfigValue();
}

Result<ConfigValue> parseYaml(std::string_view text) {
  try {
    YAML::Node root = YAML::Load(std::string(text));
    Budget budget;
    ConfigValue v = fromYaml(root, budget, 0);
    if (v.kind == ConfigValue::Kind::Null) return ConfigValue::MakeMap();
    if (v.kind != ConfigValue::Kind::Map) return Failf("%s", "configuration is not a map of keys");
    return v;
  } catch (const LimitReached& l) {
    return Fail(l.err);
  } catch (const std::exception& e) {
    return Fail(Error(clipped(e.what())));  // the library's text, its own escapes kept
  }
}

// ---- JSON ----

ConfigValue fromJson(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::boolean: return ConfigValue::Bool(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return ConfigValue::Int(j.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: return ConfigValue::Int(static_cast<int64_t>(j.get<uint64_t>()));
    case nlohmann::json::value_t::number_float: return ConfigValue::Float(j.get<double>());
    case nlohmann::json::value_t::string: return ConfigValue::String(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      ConfigValue v = ConfigValue::MakeList();
      for (const auto& item : j) v.list.push_back(fromJson(item));
      return v;
    }
    case nlohmann::json::value_t::object: {
      ConfigValue v = ConfigValue::MakeMap();
      for (auto it = j.begin(); it != j.end(); ++it) v.Child(it.key()) = fromJson(it.value());
      return v;
    }
    default: return ConfigValue();
  }
}

Result<ConfigValue> parseJson(std::string_view text) {
  try {
    // The parser keeps its own stack, but the conversion recurses: stop a deep document early.
    auto limit = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
      if (depth > kMaxDepth) throw LimitReached{tooDeep()};
      return true;
    };
    auto j = nlohmann::json::parse(text, limit);
    if (!j.is_object()) return Failf("%s", "configuration is not an object");
    return fromJson(j);
  } catch (const LimitReached& l) {
    return Fail(l.err);
  } catch (const std::exception& e) {
    return Fail(Error(clipped(e.what())));  // the library's text, its own escapes kept
  }
}

// ---- TOML ----

ConfigValue fromToml(const toml::node& n, int depth) {
  if (depth > kMaxDepth) throw LimitReached{tooDeep()};
  if (auto t = n.as_table()) {
    ConfigValue v = ConfigValue::MakeMap();
    for (const auto& [k, child] : *t) {
      ConfigValue& c = v.Child(std::string(k.str()));
      c = fromToml(child, depth + 1);
      c.line = static_cast<int>(k.source().begin.line);
    }
    return v;
  }
  if (auto a = n.as_array()) {
    ConfigValue v = ConfigValue::MakeList();
    for (const auto& child : *a) {
      v.list.push_back(fromToml(child, depth + 1));
      v.list.back().line = static_cast<int>(child.source().begin.line);
    }
    return v;
  }
  if (auto s = n.as_string()) return ConfigValue::String(s->get());
  if (auto i = n.as_integer()) return ConfigValue::Int(i->get());
  if (auto f = n.as_floating_point()) return ConfigValue::Float(f->get());
  if (auto b = n.as_boolean()) return ConfigValue::Bool(b->get());
  // Dates and times are kept as their TOML text (RFC 3339), which the date conversion reads.
  std::ostringstream os;
  n.visit([&os](const auto& x) { os << x; });
  return ConfigValue::String(os.str());
}

// The TOML library bounds nested arrays and inline tables itself, but builds a table per part
// of a dotted key ("[a.b.c]", "a.b.c = 1") and recurses over them: count the parts first.
// Dots inside strings and comments do not count; a run of key parts ends at "=" or at the "]"
// of a table header.
Status checkTomlKeyDepth(std::string_view text) {
  int dots = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '#') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c == '"' || c == '\'') {
      const bool multi = text.substr(i, 3) == std::string(3, c);
      const std::string_view close = multi ? std::string_view(c == '"' ? "\"\"\"" : "\'\'\'") : text.substr(i, 1);
      size_t j = i + (multi ? 3 : 1);
      while (j < text.size() && text.substr(j, close.size()) != close) {
        if (c == '"' && text[j] == '\\') ++j;  // an escaped character, a quote included
        ++j;
      }
      i = std::min(j + close.size(), text.size()) - 1;
    } else if (c == '.') {
      if (++dots >= kMaxDepth) return Fail(tooDeep());
    } else if (c == '=' || c == ']' || c == '\n' || c == '{' || c == ',' || c == '[') {
      dots = 0;
    }
  }
  return {};
}

// Texts on which the TOML library of the distribution (toml++ 3.3.0) reaches code it declares
// unreachable or merely assumes away (undefined behaviour, a crash at best), refused here with
// their line before the library sees them:
// - a character beyond ASCII where the library asks whether it is a blank: between the parts of
//   a line (around keys, "=", values, table headers; seen with "Zürich = 1") and after a
//   backslash of a multi-line basic text with the blanks and line ends it skips. TOML allows such
//   characters only in quoted texts and comments anyway; a leading byte-order mark is fine;
// - a table header whose "[" (or "[[") and blanks are followed by anything but a key or "]"
//   ("[#x]", "[" and a line end). The library stops at the first fault, so what follows one
//   needs no care.
Status checkTomlPitfalls(std::string_view text) {
  int line = 1;
  auto nonAscii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // A character beyond ASCII passes here to be named as such.
  auto keyStart = [&nonAscii](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '"' || c == '\'' || c == ']' ||
           nonAscii(c);
  };
  int depth = 0;          // arrays and inline tables open in a value
  bool lineStart = true;  // only blanks so far on this line
  size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const bool atLineStart = lineStart;
    lineStart = c == '\n' || ((c == ' ' || c == '\t') && lineStart);
    if (c == '\n') {
      ++line;
    } else if (c == '[' && depth == 0 && atLineStart) {
      size_t k = i + 1;
      if (k < text.size() && text[k] == '[') ++k;
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
      if (k < text.size() && !keyStart(text[k])) return Failf("line %d: table header without a key after its '['", line);
      i = k - 1;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (nonAscii(c)) {
      return Failf("line %d: character beyond ASCII outside a quoted text or comment (a key that holds one must be "
                   "quoted)",
                   line);
    } else if (c == '#') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c == '"' || c == '\'') {
      const bool basic = c == '"';
      const bool multi = text.substr(i, 3) == std::string(3, c);
      size_t j = i + (multi ? 3 : 1);
      for (; j < text.size(); ++j) {
        const char d = text[j];
        if (d == c && (!multi || text.substr(j, 3) == std::string(3, c))) {
          // Up to two quotes more belong to a multi-line text before its closing three.
          if (multi) {
            size_t run = 3;
            while (run < 5 && j + run < text.size() && text[j + run] == c) ++run;
            j += run - 1;
          }
          break;
        }
        if (d == '\n') {
          if (!multi) break;  // an unclosed one-line text, which the library refuses
          ++line;
        }
        if (basic && d == '\\' && j + 1 < text.size()) {
          size_t k = j + 1;
          if (multi) {
            while (k < text.size() && blank(text[k])) line += text[k++] == '\n';
            if (k < text.size() && nonAscii(text[k])) {
              return Failf("line %d: character beyond ASCII after a backslash in a multi-line text", line);
            }
            if (k > j + 1) {
              j = k - 1;
              continue;
            }
          }
          j = k;  // the escaped character
          if (!multi && text[k] == '\n') break;
        }
      }
      i = std::min(j, text.size());
      if (i < text.size() && text[i] == '\n') {
        ++line;
        lineStart = true;
      }
    }
  }
  return {};
}

Result<ConfigValue> parseToml(std::string_view text) {
  if (auto st = checkTomlKeyDepth(text); !st) return Fail(st.error());
  if (auto st = checkTomlPitfalls(text); !st) return Fail(st.error());
  try {
    toml::table t = toml::parse(text);
    return fromToml(t, 0);
  } catch (const LimitReached& l) {
    return Fail(l.err);
  } catch (const std::exception& e) {
    return Fail(Error(clipped(e.what())));  // the library's text, its own escapes kept
  }
}

// ---- INI (keys of the unnamed section at the top, others as section.key) ----

// The INI library tells no line to its handler: the text is handed to it a line at a time, as
// its own reader of a text does (a line longer than its buffer comes in pieces), counting them.
struct IniText {
  std::string_view rest;
  ConfigValue root = ConfigValue::MakeMap();
  int nextLine = 1;              // of the next piece
  std::vector<int> lineOfPiece;  // the library counts pieces: the line of each, the last handed over last
};

char* iniReadLine(char* buf, int size, void* stream) {
  auto* t = static_cast<IniText*>(stream);
  if (t->rest.empty() || size < 2) return nullptr;
  size_t n = 0;
  while (n < static_cast<size_t>(size - 1) && n < t->rest.size()) {
    if (t->rest[n++] == '\n') break;
  }
  std::memcpy(buf, t->rest.data(), n);
  buf[n] = '\0';
  t->lineOfPiece.push_back(t->nextLine);
  if (buf[n - 1] == '\n') ++t->nextLine;
  t->rest.remove_prefix(n);
  return buf;
}

Result<ConfigValue> parseIni(std::string_view text) {
  auto handler = [](void* user, const char* section, const char* name, const char* value) -> int {
    auto* t = static_cast<IniText*>(user);
    std::string key = (section && *section) ? std::string(section) + "." + name : std::string(name);
    return setPath(t->root, key, ConfigValue::String(value ? value : ""), t->lineOfPiece.back()) ? 1 : 0;
  };
  // As a C string the text ends at its first NUL byte.
  IniText t;
  t.rest = text.substr(0, text.find('\0'));
  int rc = ini_parse_stream(iniReadLine, &t, handler, &t);
  if (rc > 0 && static_cast<size_t>(rc) <= t.lineOfPiece.size()) rc = t.lineOfPiece[rc - 1];
  if (rc != 0) return Failf("ini: error on line %d", rc);
  return std::move(t.root);
}

// ---- Java-style properties ----

Result<ConfigValue> parseProperties(std::string_view text) {
  ConfigValue root = ConfigValue::MakeMap();
  std::istringstream in{std::string(text)};
  std::string line;
  std::string logical;
  int lineNo = 0;
  int logicalLine = 0;  // where the logical line began
  while (std::getline(in, line)) {
    ++lineNo;
    if (logical.empty()) logicalLine = lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t(TrimSpace(line));
    if (logical.empty() && (t.empty() || t[0] == '#' || t[0] == '!')) continue;
    // An odd number of trailing backslashes continues the line.
    size_t bs = 0;
    while (bs < t.size() && t[t.size() - 1 - bs] == '\\') ++bs;
    if (bs % 2 == 1) {
      logical += t.substr(0, t.size() - 1);
      continue;
    }
    logical += t;
    size_t sep = logical.find_first_of("=: \t");
    std::string key(TrimSpace(logical.substr(0, sep)));
    std::string value;
    if (sep != std::string::npos) {
      std::string rest = logical.substr(sep);
      size_t i = 0;
      while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
      if (i < rest.size() && (rest[i] == '=' || rest[i] == ':')) ++i;
      value = std::string(TrimSpace(rest.substr(i)));
    }
    if (!key.empty()) {
      if (auto st = setPath(root, key, ConfigValue::String(value), logicalLine); !st) return Fail(st.error());
    }
    logical.clear();
  }
  return root;
}

// ---- dotenv (NAME=value; read into the registry only, never into the process environment) ----

Result<ConfigValue> parseDotenv(std::string_view text) {
  ConfigValue root = ConfigValue::MakeMap();
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string t(TrimSpace(line));
    if (t.empty() || t[0] == '#') continue;
    if (t.starts_with("export ")) t = std::string(TrimSpace(t.substr(7)));
    size_t eq = t.find_first_of("=:");
    if (eq == std::string::npos) return Failf("dotenv: line %d: no '=' found", lineNo);
    std::string key(TrimSpace(t.substr(0, eq)));
    std::string value(TrimSpace(t.substr(eq + 1)));
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    } else if (size_t hash = value.find(" #"); hash != std::string::npos) {
      value = std::string(TrimSpace(value.substr(0, hash)));
    }
    if (key.empty()) return Failf("dotenv: line %d: empty name", lineNo);
    if (auto st = setPath(root, key, ConfigValue::String(value), lineNo); !st)
      return Failf("dotenv: line %d: %v", lineNo, st.error());
  }
  return root;
}

// ---- HCL subset: attributes, nested blocks (with labels), lists, comments ----

class HclParser {
 public:
  explicit HclParser(std::string_view s) : s_(s) {}

  Result<ConfigValue> Parse() {
    ConfigValue root = ConfigValue::MakeMap();
    if (auto st = body(root, false); !st) return std::unexpected(st.error());
    return root;
  }

 private:
  void skipSpace(bool newlines = true) {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || (newlines && c == '\n') || c == ',') {
        ++pos_;
      } else if (c == '#' || (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/')) {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
        size_t end = s_.find("*/", pos_ + 2);
        pos_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else {
        break;
      }
    }
  }
  Error err(std::string_view what) { return Errorf("hcl: line %d: %s", lineAt(pos_), what); }
  // The line of a position; the parser moves forward, so the count goes on from the last one.
  int lineAt(size_t pos) {
    pos = std::min(pos, s_.size());
    if (pos < linePos_) {
      linePos_ = 0;
      line_ = 1;
    }
    line_ += static_cast<int>(std::count(s_.begin() + static_cast<std::ptrdiff_t>(linePos_),
                                         s_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    linePos_ = pos;
    return line_;
  }
  Result<std::string> ident() {
    if (pos_ < s_.size() && s_[pos_] == '"') return quoted();
    size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' ||
                                s_[pos_] == '-' || s_[pos_] == '.')) {
      ++pos_;
    }
    if (start == pos_) return Fail(err("name expected"));
    return std::string(s_.substr(start, pos_ - start));
  }
  Result<std::string> quoted() {
    ++pos_;
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c == '\\' && pos_ < s_.size()) {
        char e = s_[pos_++];
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
      } else if (c == '\n') {
        return Fail(err("unterminated string"));
      } else {
        out += c;
      }
    }
    if (pos_ >= s_.size()) return Fail(err("unterminated string"));
    ++pos_;
    return out;
  }
  Result<ConfigValue> value() {
    skipSpace();
    if (pos_ >= s_.size()) return Fail(err("value expected"));
    char c = s_[pos_];
    if (c == '"') {
      auto q = quoted();
      if (!q) return std::unexpected(q.error());
      return ConfigValue::String(*q);
    }
    if (c == '[') {
      ++pos_;
      Nest nest(*this);
      if (depth_ > kMaxDepth) return Fail(err(tooDeep().What()));
      ConfigValue list = ConfigValue::MakeList();
      while (true) {
        skipSpace();
        if (pos_ >= s_.size()) return Fail(err("unterminated list"));
        if (s_[pos_] == ']') {
          ++pos_;
          return list;
        }
        auto v = value();
        if (!v) return v;
        list.list.push_back(std::move(*v));
      }
    }
    if (c == '{') {
      ++pos_;
      Nest nest(*this);
      if (depth_ > kMaxDepth) return Fail(err(tooDeep().What()));
      ConfigValue m = ConfigValue::MakeMap();
      if (auto st = body(m, true); !st) return std::unexpected(st.error());
      return m;
    }
    size_t start = pos_;
    while (pos_ < s_.size() && !IsAsciiSpace(s_[pos_]) && s_[pos_] != ',' && s_[pos_] != ']' && s_[pos_] != '}') {
      ++pos_;
    }
    std::string word(s_.substr(start, pos_ - start));
    if (word == "true") return ConfigValue::Bool(true);
    if (word == "false") return ConfigValue::Bool(false);
    if (auto n = ParseInt(word, 0)) return ConfigValue::Int(*n);
    if (auto f = ParseFloat(word)) return ConfigValue::Float(*f);
    return Fail(err("invalid value '" + clipped(word) + "'"));
  }
  // Attributes "name = value" and blocks "name ["label" ...] { ... }" until '}' or the end.
  Status body(ConfigValue& into, bool nested) {
    while (true) {
      skipSpace();
      if (pos_ >= s_.size()) {
        if (nested) return Fail(err("'}' expected"));
        return {};
      }
      if (s_[pos_] == '}') {
        if (!nested) return Fail(err("unexpected '}'"));
        ++pos_;
        return {};
      }
      const int line = lineAt(pos_);
      auto name = ident();
      if (!name) return std::unexpected(name.error());
      skipSpace(false);
      if (pos_ < s_.size() && (s_[pos_] == '=' || s_[pos_] == ':')) {
        ++pos_;
        auto v = value();
        if (!v) return std::unexpected(v.error());
        v->line = line;
        into.Child(*name) = std::move(*v);
        continue;
      }
      std::vector<std::string> path{*name};
      while (pos_ < s_.size() && s_[pos_] == '"') {
        auto label = quoted();
        if (!label) return std::unexpected(label.error());
        path.push_back(*label);
        skipSpace(false);
      }
      if (pos_ >= s_.size() || s_[pos_] != '{') return Fail(err("'=' or '{' expected"));
      ++pos_;
      // Each name and label is one level of maps.
      Nest nest(*this, static_cast<int>(std::min<size_t>(path.size(), kMaxDepth + 1)));
      if (depth_ > kMaxDepth) return Fail(err(tooDeep().What()));
      ConfigValue* target = &into;
      for (const auto& p : path) {
        target = &target->Child(p);
        if (target->kind != ConfigValue::Kind::Map) {
          *target = ConfigValue::MakeMap();
          target->line = line;
        }
      }
      if (auto st = body(*target, true); !st) return st;
    }
  }

  // Levels of maps or lists entered while it lives; the parser recurses once per block.
  struct Nest {
    explicit Nest(HclParser& p, int levels = 1) : p_(p), levels_(levels) { p_.depth_ += levels_; }
    ~Nest() { p_.depth_ -= levels_; }
    HclParser& p_;
    int levels_;
  };

  std::string_view s_;
  size_t pos_ = 0;
  int depth_ = 0;
  size_t linePos_ = 0;  // lineAt: the position counted up to, and its line
  int line_ = 1;
};

// The folder of the home configuration: HOME when set; without it (cron, service units,
// "env -i"), the home folder of the account's password entry, which a login gives as HOME. A
// HOME set empty names no folder: the run goes on with the defaults and the options.
std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr) {
    if (*home == '\0' && (logger::g_debug || logger::g_verbose)) {
      logger::Infof("no configuration file read: $HOME is not set");
    }
    return home;
  }
  std::string account = utils::AccountHome();
  if (logger::g_debug || logger::g_verbose) {
    if (account.empty()) {
      logger::Infof("no configuration file read: $HOME is not set and the account has no home folder");
    } else {
      logger::Infof("$HOME is not set: the configuration file is looked for in the account's home folder '%s'", account);
    }
  }
  return account;
}

// The first .kavro.<ext> of the home folder, in the order of ConfigExtensions. A folder that
// does not exist holds none (a service account's "/nonexistent"); one that cannot be searched
// (its permissions, a file in its place) is warned about at every verbosity, as is a name that
// cannot be looked at: settings the user relies on would silently not apply, and a later name
// read in its place would turn the order of the names around.
std::optional<std::pair<std::string, ConfigFormat>> findHomeConfig(const std::string& home) {
  struct stat st {};
  int err = 0;
  if (::stat(home.c_str(), &st) != 0) {
    err = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    err = ENOTDIR;
  } else if (::faccessat(AT_FDCWD, home.c_str(), X_OK, AT_EACCESS) != 0) {
    err = errno;
  }
  if (err == ENOENT) {
    if (logger::g_debug || logger::g_verbose) {
      logger::Infof("no configuration file read: the home folder '%s' does not exist", home);
    }
    return std::nullopt;
  }
  if (err != 0) {
    logger::Warnf("no configuration file read: the home folder '%s' cannot be searched: %s\n", home, ErrnoText(err));
    return std::nullopt;
  }
  for (const auto& [ext, fmt] : ConfigExtensions()) {
    std::string candidate = home + "/.kavro." + ext;
    if (::stat(candidate.c_str(), &st) == 0) return std::pair{candidate, fmt};
    if (errno == ENOENT) continue;
    logger::Warnf("configuration file '%s' not read: %s\n", candidate, ErrnoText(errno));
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

const std::vector<std::pair<std::string, ConfigFormat>>& ConfigExtensions() {
  static const std::vector<std::pair<std::string, ConfigFormat>> exts = {
      // clang-format off
      {"json", ConfigFormat::Json},          {"toml", ConfigFormat::Toml},     {"yaml", ConfigFormat::Yaml},
      {"yml", ConfigFormat::Yaml},           {"properties", ConfigFormat::Properties},
      {"props", ConfigFormat::Properties},   {"prop", ConfigFormat::Properties}, {"hcl", ConfigFormat::Hcl},
      {"dotenv", ConfigFormat::Dotenv},      {"env", ConfigFormat::Dotenv},    {"ini", ConfigFormat::Ini},
      // clang-format on
  };
  return exts;
}

Result<ConfigValue> ParseConfigText(std::string_view text, ConfigFormat format) {
  switch (format) {
    case ConfigFormat::Yaml: return parseYaml(text);
    case ConfigFormat::Json: return parseJson(text);
    case ConfigFormat::Toml: return parseToml(text);
    case ConfigFormat::Properties: return parseProperties(text);
    case ConfigFormat::Hcl: return HclParser(text).Parse();
    case ConfigFormat::Dotenv: return parseDotenv(text);
    case ConfigFormat::Ini: return parseIni(text);
  }
  return Failf("%s", "unknown configuration format");
}

Result<ConfigValue> ReadConfigFile(const std::string& path, ConfigFormat format) {
  // A FIFO would hold the run until someone writes to it, a device could be read for ever.
  auto file = utils::FileSource::Open(path);
  if (!file) return Fail(file.error());
  std::string text;
  char buf[64 * 1024];
  for (;;) {
    auto n = (*file)->Read(buf, sizeof buf);
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    if (text.size() + *n > kMaxFileBytes) return Failf("%s: larger than %d bytes", path, kMaxFileBytes);
    text.append(buf, *n);
  }
  return ParseConfigText(text, format);
}

bool InitConfig(const std::string& configPath) {
  std::string path;
  ConfigFormat format = ConfigFormat::Yaml;
  if (!configPath.empty()) {
    path = configPath;
  } else if (const std::string home = homeFolder(); !home.empty()) {
    if (auto found = findHomeConfig(home)) std::tie(path, format) = *found;
  }
  common::Registry().SetAutomaticEnv(true);
  if (path.empty()) return false;
  auto v = ReadConfigFile(path, format);
  if (!v) {
    // Going on without the file is right for a run, but not without saying so: a setting the
    // user relies on (a system excluded) would silently not apply.
    logger::Warnf("configuration file '%s' not read: %v\n", path, v.error());
    return false;
  }
  common::Registry().SetRoot(std::move(*v), path);
  if (logger::g_debug || logger::g_verbose) logger::Infof("Using config file: %s", path);
  WarnUnknownConfigKeys(common::Registry().Root(), path);
  return true;
}

}  // namespace kavro::cmd
