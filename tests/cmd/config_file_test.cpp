// Configuration registry, its lookups and the file formats it reads.

#include "cmd/config_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "cmd/config_keys.h"
#include "cmd/obs_header_config.h"
#include "cmd/qc_config.h"
#include "common/config.h"
#include "common/log.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::cmd {
namespace {

using common::ConfigValue;
using common::Registry;

// Every test here loads its text into the registry that Registry() returns, which the
// common::GetConfig lookups then read; nothing is passed to them. The fixture therefore owns that
// shared state for the length of one test.
class ConfigTest : public ::testing::Test {
 protected:
  // Resetting after each test keeps a root, a source name or a SetAutomaticEnv(true) from one test
  // out of the next; the environment and place tests switch automatic env on and count on this.
  void TearDown() override { Registry().Reset(); }
  // Parses text in the given format, YAML unless told otherwise, and installs the result as the
  // registry root in place of any earlier one; a parse failure prints the reader's error text.
  void Load(std::string_view text, ConfigFormat f = ConfigFormat::Yaml) {
    auto v = ParseConfigText(text, f);
    ASSERT_TRUE(v.has_value()) << v.error().What();
    Registry().SetRoot(std::move(*v));
  }
};

// The YAML reader follows YAML 1.1 for plain scalars. Yes/No/On/OFF become booleans, 010 is octal
// (8) and 0x1F is hex (1*16+15 = 31). 2.10 is a float printed as 2.1 while the quoted "2.10" stays
// text, ~ is null, and a timestamp is kept as its text.
TEST_F(ConfigTest, YamlScalarsFollowYaml11) {
  Load(
      "a:\n"
      "  yes1: Yes\n  no1: No\n  on1: On\n  off1: OFF\n  yesq: \"Yes\"\n"
      "  oct: 010\n  hex: 0x1F\n  ver: 2.10\n  verq: \"2.10\"\n  ver2: 2\n  nul: ~\n  date: 2021-03-21 14:00:00\n"
      "  Mixed: Keep CASE\n");
  struct Case {
    const char* key;
    bool ok;
    std::string text;
  };
  // Key lookup ignores case: "A.MIXED" finds "Mixed", but the value keeps its own case. A null and
  // a missing key both give an empty text with ok false.
  const Case cases[] = {
      {"a.yes1", true, "true"},       {"a.no1", true, "false"}, {"a.on1", true, "true"},
      {"a.off1", true, "false"},      {"a.yesq", true, "Yes"},  {"a.oct", true, "8"},
      {"a.hex", true, "31"},          {"a.ver", true, "2.1"},   {"a.verq", true, "2.10"},
      {"a.ver2", true, "2"},          {"a.nul", false, ""},     {"a.date", true, "2021-03-21 14:00:00"},
      {"A.MIXED", true, "Keep CASE"}, {"a.absent", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The string lookup returns the value's text and a found flag; a boolean comes back as "true"
    // or "false".
    auto [s, ok] = common::GetConfigAsString(c.key);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(s, c.text);
  }
  // GetConfigBool accepts the YAML 1.1 boolean that the unquoted On became.
  EXPECT_TRUE(common::GetConfigBool("a.on1"));
  EXPECT_FALSE(common::GetConfigBool("a.yesq"));  // the text "Yes" is not a boolean word
}

// The float and int lookups read the same value differently. 15.7 gives 15 as an int; the text
// "0x10" is no float but is 16 as an int; the text "010" is 10 as a float but 8 as an int. A
// boolean true gives 1, and junk, a list or a missing key give (0, false).
TEST_F(ConfigTest, NumberLookups) {
  Load(
      "n:\n  f: 15.7\n  i: -5\n  t: \"30\"\n  t0: \"30.00\"\n  hex: \"0x10\"\n  oct: \"010\"\n  b: true\n"
      "  bad: abc\n  list: [1, 2]\n");
  struct Case {
    const char* key;
    bool fok;
    double f;
    bool iok;
    int64_t i;
  };
  // Each row gives the expected float result, then the expected int result, each with its ok flag;
  // the value is 0 whenever ok is false.
  const Case cases[] = {
      {"n.f", true, 15.7, true, 15},  {"n.i", true, -5, true, -5},   {"n.t", true, 30, true, 30},
      {"n.t0", true, 30, true, 30},   {"n.hex", false, 0, true, 16}, {"n.oct", true, 10, true, 8},
      {"n.b", true, 1, true, 1},      {"n.bad", false, 0, false, 0}, {"n.list", false, 0, false, 0},
      {"n.none", false, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // EXPECT_DOUBLE_EQ allows a few units of rounding, so 15.7 compares equal after a round trip
    // through text.
    auto [f, fok] = common::GetConfigAsFloat64(c.key);
    EXPECT_EQ(fok, c.fok);
    EXPECT_DOUBLE_EQ(f, c.f);
    auto [i, iok] = common::GetConfigAsInt(c.key);
    EXPECT_EQ(iok, c.iok);
    EXPECT_EQ(i, c.i);
  }
}

// GetConfigStringSlice splits a text on runs of blanks, so "a b  c" gives three words and the
// double blank gives no empty word. A list drops its empty items.
TEST_F(ConfigTest, StringSlices) {
  // A plain y would be the boolean true in YAML 1.1.
  Load("s:\n  words: \"a b  c\"\n  list: [x, \"\", w]\n  empty: \"\"\n");
  EXPECT_EQ(common::GetConfigStringSlice("s.words"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(common::GetConfigStringSlice("s.list"), (std::vector<std::string>{"x", "w"}));
  // An empty text and a missing key both give an empty vector rather than one empty element.
  EXPECT_TRUE(common::GetConfigStringSlice("s.empty").empty());
  EXPECT_TRUE(common::GetConfigStringSlice("s.none").empty());
}

// Boolean texts are "1", "T" and "True", and any nonzero number such as 2 also counts as true.
// Everything else is false, including the lowercase text "yes", 0 and a missing key.
TEST_F(ConfigTest, BooleanTexts) {
  Load("b:\n  t1: \"1\"\n  t2: \"T\"\n  t3: \"True\"\n  f1: \"False\"\n  x: \"yes\"\n  i: 2\n  z: 0\n");
  for (const char* k : {"b.t1", "b.t2", "b.t3", "b.i"}) EXPECT_TRUE(common::GetConfigBool(k)) << k;
  for (const char* k : {"b.f1", "b.x", "b.z", "b.none"}) EXPECT_FALSE(common::GetConfigBool(k)) << k;
}

// An environment variable named after the key, upper-cased with its dots kept, overrides the file
// only after SetAutomaticEnv(true). The variable is removed at the end so that later tests do not
// see it.
TEST_F(ConfigTest, EnvironmentOverridesOnlyWhenSwitchedOn) {
  Load("commonOpt:\n  interval: 15\n");
  ::setenv("COMMONOPT.INTERVAL", "30", 1);
  // Automatic env is still off, so the file's 15 wins over the variable's 30.
  EXPECT_EQ(common::GetConfigAsFloat64("commonOpt.interval").first, 15);
  Registry().SetAutomaticEnv(true);
  EXPECT_EQ(common::GetConfigAsFloat64("commonOpt.interval").first, 30);
  ::setenv("COMMONOPT.INTERVAL", "", 1);  // empty counts as absent
  // With automatic env on, an empty variable falls back to the file's 15 rather than reading as 0.
  EXPECT_EQ(common::GetConfigAsFloat64("commonOpt.interval").first, 15);
  ::unsetenv("COMMONOPT.INTERVAL");
}

// ParseConfigDate accepts many layouts and converts to UTC. For example, 14:00+09:00 becomes 05:00
// the same day, and 14:00 -0100 becomes 15:00. A two-digit year 21 reads as 2021. Slashes are
// refused, and so is a calendar date that does not exist (30 February).
TEST_F(ConfigTest, Dates) {
  struct Case {
    const char* text;
    bool ok;
    Time want;
  };
  // Fractions of a second become nanoseconds: .5 gives 500000000 and .25 gives 250000000.
  const Case cases[] = {
      {"2021-03-21 14:00:00", true, Time::Date(2021, 3, 21, 14, 0, 0, 0)},
      {"2021-03-21T14:00:00Z", true, Time::Date(2021, 3, 21, 14, 0, 0, 0)},
      {"2021-03-21T14:00:00+09:00", true, Time::Date(2021, 3, 21, 5, 0, 0, 0)},
      {"2021-03-21T14:00:00", true, Time::Date(2021, 3, 21, 14, 0, 0, 0)},
      {"2021-03-21", true, Time::Date(2021, 3, 21, 0, 0, 0, 0)},
      {"21 Mar 2021", true, Time::Date(2021, 3, 21, 0, 0, 0, 0)},
      {"Sun, 21 Mar 2021 14:00:00 -0100", true, Time::Date(2021, 3, 21, 15, 0, 0, 0)},
      {"Sun Mar 21 14:00:00 2021", true, Time::Date(2021, 3, 21, 14, 0, 0, 0)},
      {"Sunday, 21-Mar-21 14:00:00 UTC", true, Time::Date(2021, 3, 21, 14, 0, 0, 0)},
      {"2021-03-21 14:00:00.5 +0000 UTC", true, Time::Date(2021, 3, 21, 14, 0, 0, 500000000)},
      {"2021-03-21 14:00:00.25", true, Time::Date(2021, 3, 21, 14, 0, 0, 250000000)},
      {"2021/03/21 14:00:00", false, Time()},
      {"2021-02-30", false, Time()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = common::ParseConfigDate(c.text);
    // ASSERT rather than EXPECT, so that a case expected to parse but refused stops before *t is
    // read from an empty result.
    ASSERT_EQ(t.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*t, c.want) << t->String();
    }
  }
  // GetConfigTime reads a number as Unix seconds: 86400 is one day after the epoch, so 1970-01-02
  // 00:00.
  Load("t:\n  unix: 86400\n");
  EXPECT_EQ(common::GetConfigTime("t.unix"), Time::Date(1970, 1, 2, 0, 0, 0, 0));
}

// The same three settings are written in seven formats, and each must give the same lookups. The
// properties case continues a value with a trailing backslash, the dotenv case uses an export
// prefix and a quoted number, and the ini and HCL cases carry a comment line.
TEST_F(ConfigTest, EveryFormatGivesTheSameKeys) {
  struct Case {
    const char* name;
    ConfigFormat format;
    const char* text;
  };
  const Case cases[] = {
      {"yaml", ConfigFormat::Yaml, "commonOpt:\n  inclSat: GR\n  interval: 30\n  sort: true\n"},
      {"json", ConfigFormat::Json, R"({"commonOpt": {"inclSat": "GR", "interval": 30, "sort": true}})"},
      {"toml", ConfigFormat::Toml, "[commonOpt]\ninclSat = \"GR\"\ninterval = 30\nsort = true\n"},
      {"ini", ConfigFormat::Ini, "; comment\n[commonOpt]\ninclSat = GR\ninterval = 30\nsort = true\n"},
      {"properties", ConfigFormat::Properties,
       "# comment\ncommonOpt.inclSat = GR\ncommonOpt.interval: 30\ncommonOpt.sort=\\\n  true\n"},
      {"dotenv", ConfigFormat::Dotenv,
       "# comment\ncommonOpt.inclSat=GR\nexport commonOpt.interval=\"30\"\ncommonOpt.sort=true\n"},
      {"hcl", ConfigFormat::Hcl,
       "// comment\ncommonOpt {\n  inclSat = \"GR\"\n  interval = 30 # seconds\n  sort = true\n}\n"},
  };
  // Load replaces the root on each pass, so each format is checked on its own keys.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.text, c.format);
    // An all-lowercase key still finds inclSat in every format.
    EXPECT_EQ(common::GetConfigAsString("commonopt.inclsat"), (std::pair<std::string, bool>{"GR", true}));
    EXPECT_EQ(common::GetConfigAsFloat64("commonOpt.interval"), (std::pair<double, bool>{30, true}));
    EXPECT_TRUE(common::GetConfigBool("commonOpt.sort"));
  }
}

// A key holding dots addresses nested levels, at the top and inside a map alike. Here
// "slip.gf.win" under "qc" is found as qc.slip.gf.win.
TEST_F(ConfigTest, FlatKeysWithDots) {
  Load(R"({"commonOpt.interval": 30, "qc": {"slip.gf.win": 20}})", ConfigFormat::Json);
  EXPECT_EQ(common::GetConfigAsFloat64("commonOpt.interval"), (std::pair<double, bool>{30, true}));
  EXPECT_EQ(common::GetConfigAsInt("qc.slip.gf.win"), (std::pair<int64_t, bool>{20, true}));
}

// In HCL a labelled block adds its label as a key level, so marker "extra" gives
// obsheader.marker.extra. A trailing comma in a list is accepted, and a block comment before a
// block is skipped.
TEST_F(ConfigTest, HclBlocksAndLists) {
  Load(
      "obsheader {\n  marker \"extra\" {\n    name = \"ABCD\"\n  }\n  Comments = [\"one\", \"two\",]\n}\n"
      "/* block\n comment */ qc { elmask = 10.5 }\n",
      ConfigFormat::Hcl);
  EXPECT_EQ(common::GetConfigAsString("obsheader.marker.extra.name").first, "ABCD");
  // "Comments" is written capitalised in the file and is found under the lowercase key.
  EXPECT_EQ(common::GetConfigStringSlice("obsheader.comments"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(common::GetConfigAsFloat64("qc.elmask").first, 10.5);
}

// Each text is cut off or lacks a value. A YAML document that is a bare scalar rather than a map
// is refused too, as is a dotenv line without '='.
TEST_F(ConfigTest, MalformedTextsAreErrors) {
  struct Case {
    const char* name;
    ConfigFormat format;
    const char* text;
  };
  // Each row is parsed on its own; the only requirement is that ParseConfigText returns no value.
  const Case cases[] = {
      {"yaml", ConfigFormat::Yaml, "a: [1, 2\n"},    {"yaml scalar document", ConfigFormat::Yaml, "just text\n"},
      {"json", ConfigFormat::Json, "{\"a\": }"},     {"toml", ConfigFormat::Toml, "a = \n"},
      {"ini", ConfigFormat::Ini, "[section\nkey\n"}, {"hcl", ConfigFormat::Hcl, "a {\n b = 1\n"},
      {"dotenv", ConfigFormat::Dotenv, "novalue\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ParseConfigText(c.text, c.format).has_value());
  }
}

// Concatenates n copies of s, reserving the full size once; n = 0 gives an empty string.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Aliases nested so that each level holds nine of the one below: a few hundred bytes that
// would expand to some 400 million values.
std::string yamlLaughs() {
  // Level a holds nine "lol" texts. Each later level, b to i, holds nine aliases of the level
  // before, so i stands for 9^9 = 387,420,489 values in a few hundred bytes of text.
  std::string t = "a: &a [\"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\"]\n";
  std::string prev = "a";
  for (char c = 'b'; c <= 'i'; ++c) {
    t += std::string(1, c) + ": &" + c + " [";
    // The first alias of each level gets no comma, so a line reads b: &b [*a, *a, ...].
    for (int k = 0; k < 9; ++k) t += (k ? ", *" : "*") + prev;
    t += "]\n";
    // prev names the anchor just written, which the next level aliases.
    prev = std::string(1, c);
  }
  return t;
}

// A hostile or broken file must neither recurse without end nor expand without end: past the
// bounds it is unreadable, as any file that does not parse.
TEST_F(ConfigTest, NestingAndExpansionAreBounded) {
  // Each case must fail, and its error must contain err. Nesting is capped at 64 levels and
  // expansion at 100000 values, and the cases go far past both: 20000 HCL blocks, a TOML header of
  // 100001 dotted parts, and aliases that contain themselves.
  struct Case {
    const char* name;
    ConfigFormat format;
    std::string text;
    const char* err;  // part of the error text
  };
  // The ini case expects only a line number, so the ini reader's refusal is checked without a
  // nesting message.
  const Case cases[] = {
      {"yaml alias of itself", ConfigFormat::Yaml, "a: &a [*a]\n", "nested deeper than 64 levels"},
      {"yaml map holding itself", ConfigFormat::Yaml, "a: &a {b: *a}\n", "nested deeper than 64 levels"},
      {"yaml nested aliases", ConfigFormat::Yaml, yamlLaughs(), "more than 100000 values"},
      {"yaml deep lists", ConfigFormat::Yaml, "a: " + repeat("[", 100) + repeat("]", 100) + "\n",
       "nested deeper than 64 levels"},
      {"hcl 20000 nested blocks", ConfigFormat::Hcl, repeat("a {", 20000) + repeat("}", 20000),
       "nested deeper than 64 levels"},
      {"hcl labels", ConfigFormat::Hcl, "a " + repeat("\"x\" ", 100) + "{}\n", "nested deeper than 64 levels"},
      {"hcl lists", ConfigFormat::Hcl, "a = " + repeat("[", 20000) + repeat("]", 20000),
       "nested deeper than 64 levels"},
      {"json", ConfigFormat::Json, repeat("{\"a\":", 20000) + "1" + repeat("}", 20000), "nested deeper than 64 levels"},
      {"toml dotted table", ConfigFormat::Toml, "[" + repeat("a.", 100000) + "a]\nx = 1\n",
       "nested deeper than 64 levels"},
      {"toml dotted key", ConfigFormat::Toml, repeat("a.", 100) + "a = 1\n", "nested deeper than 64 levels"},
      {"toml arrays", ConfigFormat::Toml, "a = " + repeat("[", 100) + repeat("]", 100) + "\n", "nested"},
      {"properties", ConfigFormat::Properties, repeat("a.", 100000) + "a = 1\n", "nested deeper than 64 levels"},
      {"dotenv", ConfigFormat::Dotenv, repeat("a.", 100) + "a=1\n", "nested deeper than 64 levels"},
      {"ini", ConfigFormat::Ini, "[s]\n" + repeat("a.", 70) + "a = 1\n", "ini: error on line 2"},
  };
  // ASSERT_FALSE keeps error() from being read on a result that parsed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = ParseConfigText(c.text, c.format);
    ASSERT_FALSE(v.has_value());
    // A substring match, so the message may carry its place or other context around the bound.
    EXPECT_NE(v.error().What().find(c.err), std::string::npos) << v.error().What();
  }
}

// The bounds leave room for what a configuration holds: aliases used as intended, dots in
// TOML strings and numbers, a few levels of keys.
TEST_F(ConfigTest, OrdinaryFilesPassTheBounds) {
  // Dots inside a TOML comment, a string or a list of floats do not count as nesting. An alias
  // used once within the value limit is fine, and ten levels of YAML keys stay under the 64-level
  // cap.
  struct Case {
    const char* name;
    ConfigFormat format;
    std::string text;
    const char* key;
    const char* want;
  };
  // Each case loads and then looks up one key; the value must be found, with the given text.
  const Case cases[] = {
      {"yaml alias", ConfigFormat::Yaml, "base: &b {interval: 30}\ncommonOpt: *b\n", "commonOpt.interval", "30"},
      {"toml dots in strings and numbers", ConfigFormat::Toml,
       "# a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z.a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z.a\n"
       "[commonOpt]\nphaseshift = \"" +
           repeat("x.", 100) + "\"\nlist = [" + repeat("1.5, ", 100) +
           "1.5]\n"
           "interval = 30.0\n",
       "commonOpt.interval", "30"},
      {"ten levels", ConfigFormat::Yaml,
       "a:\n b:\n  c:\n   d:\n    e:\n     f:\n      g:\n       h:\n        i:\n         j: 1\n", "a.b.c.d.e.f.g.h.i.j",
       "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.text, c.format);
    EXPECT_EQ(common::GetConfigAsString(c.key), (std::pair<std::string, bool>{c.want, true}));
  }
}

// The TOML library reaches code it declares unreachable (or assumes away) for most characters
// beyond ASCII where it looks for blanks, and for a table header that does not begin with a key:
// such text is refused, with its line, before it gets there. Inside quoted texts and comments
// those characters are TOML's own and are read as written.
TEST_F(ConfigTest, TomlTextsTheLibraryMishandles) {
  // Errors for TOML must equal "line N: " followed by one of these texts exactly, with N the
  // 1-based line of the offending byte.
  const std::string outside =
      "character beyond ASCII outside a quoted text or comment (a key that holds one must be quoted)";
  const std::string afterBackslash = "character beyond ASCII after a backslash in a multi-line text";
  struct Case {
    const char* name;
    std::string text;
    std::string err;  ///< empty: read
  };
  // Rows with an empty err must parse. Bytes beyond ASCII are refused in a bare key, a table
  // header, after a value or as a blank, and also after a backslash inside a multi-line text.
  // Inside quoted keys, texts and comments they are accepted, and so is a leading byte-order mark.
  const Case cases[] = {
      {"two bytes", "\xCF\xA4", "line 1: " + outside},
      {"bare key", "Z\xC3\xBCrich = 1\n", "line 1: " + outside},
      {"table header", "[commonOpt]\ninterval = 30\n[\xC3\xBC]\n", "line 3: " + outside},
      {"after a value", "a = 1\nb = \"x\"\xC3\xBC\n", "line 2: " + outside},
      {"wide blank", "a\xE3\x80\x80= 1\n", "line 1: " + outside},
      {"after a line-ending backslash", "a = \"\"\"x\\\n\n  \xC3\xA4\"\"\"\n", "line 3: " + afterBackslash},
      {"right after a backslash", "a = \"\"\"x\\\xC3\xA4\"\"\"\n", "line 1: " + afterBackslash},
      {"after a text that spans lines", "a = '''x\ny'''\nb = 1 \xC3\xA4\n", "line 3: " + outside},
      {"quoted key", "\"Z\xC3\xBCrich\" = 1\n", ""},
      {"texts and comments",
       "# \xC3\xBC\na = \"\xC3\xBC\" # \xC3\xBC\nb = '\xC3\xBC'\nc = \"\"\"\n\xC3\xBC\"\"\"\n"
       "d = '''\xC3\xBC\\\n\xC3\xBC'''\ne = \"\"\"q\"\"\"\"\n",
       ""},
      {"byte-order mark", "\xEF\xBB\xBF" "a = 1\n", ""},
      {"header without a key", "[#x]\n", "line 1: table header without a key after its '['"},
      {"header broken by a line end", "a = 1\n[\r\ncommonOpt]\n", "line 2: table header without a key after its '['"},
      {"array-table header without a key", "a = \"[\"\n [[ .x]]\n", "line 2: table header without a key after its '['"},
      {"header after a one-line text", "a = 'x\n[!]\n", "line 2: table header without a key after its '['"},
      // Where the library's own checks of its state fail, the text is refused, not assumed away.
      {"time without its digit", "a = 1\nb = 2021-03-21Tq4:00:00Z\n",
       "the text leads the TOML reader astray (is_decimal_digit(*cp))"},
      {"arrays of arrays, then headers", "a = [\n  [1],\n  [ 2 ],\n]\nb = { c = [3] }\n[ \"d\" ]\n[[e]]\n", ""},
  };
  // An empty err means the text must parse; otherwise the error text must match exactly, line
  // number included.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = ParseConfigText(c.text, ConfigFormat::Toml);
    if (c.err.empty()) {
      EXPECT_TRUE(v.has_value()) << v.error().What();
    } else {
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error().What(), c.err);
    }
  }
}

// ObscodeMapping is a list of maps whose field names ignore case (Version, SATSYS). The unquoted
// 2.10 becomes the float 2.1, while the quoted "2.12" is kept as written.
TEST_F(ConfigTest, ObsCodeMappingList) {
  Load(
      "ObscodeMapping:\n"
      "  - version: 2.10\n    satsys: G\n    obscode:\n      C1: C1W\n"
      "  - Version: \"2.12\"\n    SATSYS: GPS\n    obscode: {P2: C2W}\n");
  // The result is expected or error-like: it has a value on success and carries error() otherwise.
  auto m = common::GetObsCodeMappingToChange();
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ((*m)[0].Version, "2.1");
  EXPECT_EQ((*m)[0].Obscode, (std::map<std::string, std::string>{{"C1", "C1W"}}));
  EXPECT_EQ((*m)[1].Version, "2.12");
  EXPECT_EQ((*m)[1].Satsys, "GPS");

  // A scalar where the list belongs is an error, while a missing ObscodeMapping gives an empty
  // list and no error.
  Load("ObscodeMapping: text\n");
  EXPECT_FALSE(common::GetObsCodeMappingToChange().has_value());
  Load("other: 1\n");
  auto empty = common::GetObsCodeMappingToChange();
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// Decode errors give the path to the bad node: the list index in brackets (1 for the second item),
// a field after a dot, and an obscode entry's code in brackets.
TEST_F(ConfigTest, ObsCodeMappingDecodeErrorsNameThePlace) {
  struct Case {
    const char* name;
    const char* yaml;
    const char* err;
  };
  // Each row loads its own YAML, and the mapping decode must fail with exactly that message.
  const Case cases[] = {
      {"a text, not a list", "ObscodeMapping: text\n", "ObscodeMapping: not a list"},
      {"a map, not a list", "ObscodeMapping: {satsys: G}\n", "ObscodeMapping: not a list"},
      {"item not a map", "ObscodeMapping:\n  - {satsys: G}\n  - text\n", "ObscodeMapping[1]: not a map"},
      {"satsys a list", "ObscodeMapping:\n  - satsys: [G]\n", "ObscodeMapping[0].satsys: not a text"},
      {"version a map", "ObscodeMapping:\n  - version: {a: 1}\n", "ObscodeMapping[0].version: not a text"},
      {"obscode a list", "ObscodeMapping:\n  - obscode: [C1]\n", "ObscodeMapping[0].obscode: not a map"},
      {"code a list", "ObscodeMapping:\n  - obscode: {C1: [C1W]}\n", "ObscodeMapping[0].obscode[C1]: not a text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.yaml);
    auto m = common::GetObsCodeMappingToChange();
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().What(), c.err);
  }
}

// Plain scalars take the YAML 1.1 float form; the text of one is scanned once, whatever its
// length (a backtracking match recursed once per character and overflowed the stack).
TEST_F(ConfigTest, YamlNumberForms) {
  // Each text is parsed as the value of key v, and the node's kind must match. Underscores are
  // allowed in a float (1_000.5), and a signed hex text is an Int. A dot alone, a bare exponent or
  // a trailing letter leave the text a String.
  struct Case {
    std::string text;
    ConfigValue::Kind kind;
  };
  // The 30,000-digit integer is kept as a String, while "0." followed by the same digits is a
  // Float.
  const Case cases[] = {
      {"1.5", ConfigValue::Kind::Float},   {".5", ConfigValue::Kind::Float},    {"+.5", ConfigValue::Kind::Float},
      {"5.", ConfigValue::Kind::Float},    {"-1e5", ConfigValue::Kind::Float},  {"2.5E-3", ConfigValue::Kind::Float},
      {"1_000.5", ConfigValue::Kind::Float}, {"12", ConfigValue::Kind::Int},    {"-0x1F", ConfigValue::Kind::Int},
      {"1e", ConfigValue::Kind::String},   {"1.2.3", ConfigValue::Kind::String}, {".", ConfigValue::Kind::String},
      {"-.e5", ConfigValue::Kind::String}, {"1e+", ConfigValue::Kind::String},  {"+", ConfigValue::Kind::String},
      {"1.5x", ConfigValue::Kind::String}, {std::string(30000, '1'), ConfigValue::Kind::String},
      {"0." + std::string(30000, '1'), ConfigValue::Kind::Float},
  };
  for (const auto& c : cases) {
    // Only the first 20 characters go into the trace, so the long cases do not flood the output.
    SCOPED_TRACE(c.text.substr(0, 20));
    auto v = ParseConfigText("v: " + c.text + "\n", ConfigFormat::Yaml);
    ASSERT_TRUE(v.has_value()) << v.error().What();
    EXPECT_EQ(v->Find("v")->kind, c.kind);
  }
}

// 30,000 digits: a number no double holds, read as the text it is, in every format that takes
// it at all; as a configured value it is one that does not fit, with one warning, and the run
// goes on. A format that refuses it says so in a line of reasonable length.
TEST_F(ConfigTest, LongNumbersAreReadWithoutRecursion) {
  // The same 30,000-digit number is written in each format. Any format may refuse it; a format
  // that accepts it must then survive every lookup on it.
  const std::string digits(30000, '1');
  struct Case {
    const char* name;
    ConfigFormat format;
    std::string text;
  };
  const Case cases[] = {
      {"yaml", ConfigFormat::Yaml, "commonOpt:\n  interval: " + digits + "\n"},
      {"yaml float", ConfigFormat::Yaml, "commonOpt:\n  interval: 0." + digits + "e-3\n"},
      {"json", ConfigFormat::Json, R"({"commonOpt": {"interval": )" + digits + "}}"},
      {"toml", ConfigFormat::Toml, "[commonOpt]\ninterval = " + digits + "\n"},
      {"hcl", ConfigFormat::Hcl, "commonOpt {\n  interval = " + digits + "\n}\n"},
      {"properties", ConfigFormat::Properties, "commonOpt.interval = " + digits + "\n"},
      {"ini", ConfigFormat::Ini, "[commonOpt]\ninterval = " + digits + "\n"},
      {"dotenv", ConfigFormat::Dotenv, "commonOpt.interval=" + digits + "\n"},
  };
  // A format that reads the number must let the int, string and time lookups run on it without
  // failing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = ParseConfigText(c.text, c.format);
    if (!v) {
      // Refused by the format's reader, like any text it does not take; the message quotes the
      // number cut, and names the line of the file.
      EXPECT_LT(v.error().What().size(), 300u) << v.error().What();
      // The ini reader refuses the line and names only its number.
      if (c.format == ConfigFormat::Ini) {
        EXPECT_EQ(v.error().What(), "ini: error on line 2");
      }
      continue;
    }
    // Installed with no source name, because only the warning count is checked here.
    Registry().SetRoot(std::move(*v));
    (void)common::GetConfigAsInt("commonOpt.interval");
    (void)common::GetConfigAsString("commonOpt.interval");
    (void)common::GetConfigTime("commonOpt.interval");
    // The capture starts after the earlier lookups, so it counts only what
    // GetCommonConfigFromConfFile logs.
    testing::LogCapture log;
    (void)common::GetCommonConfigFromConfFile();
    EXPECT_LE(log.Warnings().size(), 1u) << log.All();
  }

  // With source name "f", the single warning gives f:2. It quotes the first 40 digits, then "..."
  // and the full length, and Interval stays 0.
  auto v = ParseConfigText("commonOpt:\n  interval: " + digits + "\n", ConfigFormat::Yaml);
  ASSERT_TRUE(v.has_value()) << v.error().What();
  Registry().SetRoot(std::move(*v), "f");
  testing::LogCapture log;
  EXPECT_EQ(common::GetCommonConfigFromConfFile().Interval, 0);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"f:2: commonOpt.interval: expected a number of seconds, 0 or more, "
                                                      "found '" + std::string(40, '1') +
                                                      "...' (30000 characters); ignored\n"}));
}

// A value the reader of its key cannot use: one warning with its place, what the key takes and
// what was found; the default stays, as it did. Values that are the defaults themselves, or that
// a rule takes as not given, are no fault (no warning).
TEST_F(ConfigTest, WrongValuesAreWarnedAbout) {
  // Each case writes one key with one value and runs all three config readers. The expected
  // warning has the form conf.yml:LINE: key: what it takes, found X; ignored, where X is a quoted
  // text, a bare number, "a list" or "a map of keys". An empty warning means no message at all.
  struct Case {
    const char* key;
    const char* yaml;  // the value as the file writes it
    std::string warning;  ///< empty: none
  };
  // Shared expectation texts, so each one is spelt once across its several rows.
  const std::string kSat = "expected a text of system letters such as GRE";
  const std::string kPrn = "expected a text of satellites such as G01,J04";
  const std::string kBool = "expected Yes or No (true or false)";
  const std::string kDate = "expected a date and time such as 2021-03-21 14:00:00";
  const std::string kMask = "expected an elevation angle of 0 or more and below 90 degrees";
  // Ranges matter as much as types. qc.elmask 90 is refused because the angle must be below 90,
  // while 0 is accepted; a maxTimeGap of bare 120 lacks a unit, while 2m0s is fine. The number
  // 1.5e9 is shown as 1500000000.
  const Case cases[] = {
      // clang-format off
      {"commonOpt.interval", "abc", "commonOpt.interval: expected a number of seconds, 0 or more, found 'abc'"},
      {"commonOpt.interval", "-30", "commonOpt.interval: expected a number of seconds, 0 or more, found -30"},
      {"commonOpt.interval", "[30]", "commonOpt.interval: expected a number of seconds, 0 or more, found a list"},
      {"commonOpt.inclSat", "[E]", "commonOpt.inclSat: " + kSat + ", found a list"},
      {"commonOpt.exclSat", "{G: 1}", "commonOpt.exclSat: " + kSat + ", found a map of keys"},
      {"commonOpt.inclPRN", "[G01, J04]", "commonOpt.inclPRN: " + kPrn + ", found a list"},
      {"commonOpt.exclPRN", "[G01]", "commonOpt.exclPRN: " + kPrn + ", found a list"},
      {"commonOpt.stime", "2026/01/01 12:05:00", "commonOpt.stime: " + kDate + ", found '2026/01/01 12:05:00'"},
      {"commonOpt.etime", "2026-13-01", "commonOpt.etime: " + kDate + ", found '2026-13-01'"},
      {"commonOpt.stime", "1.5e9", "commonOpt.stime: " + kDate + ", found 1500000000"},
      {"commonOpt.sort", "maybe", "commonOpt.sort: " + kBool + ", found 'maybe'"},
      {"commonOpt.ignoreSkippedLLI", "1.5", "commonOpt.ignoreSkippedLLI: " + kBool + ", found 1.5"},
      {"commonOpt.usecrxcmd", "[Yes]", "commonOpt.usecrxcmd: " + kBool + ", found a list"},
      {"commonOpt.secondsKeepLLI", "1h", "commonOpt.secondsKeepLLI: expected a whole number of seconds, 0 or more, found '1h'"},
      {"commonOpt.secondsKeepLLI", "-5", "commonOpt.secondsKeepLLI: expected a whole number of seconds, 0 or more, found -5"},
      {"commonOpt.crxcmd", "[CRX2RNX]", "commonOpt.crxcmd: expected a command name or path, found a list"},
      {"commonOpt.phaseshift", "{G: 1}", "commonOpt.phaseshift: expected a file name or a phase-shift table, found a map of keys"},
      {"commonOpt.outtimesys", "[G]", "commonOpt.outtimesys: expected a time-system letter, found a list"},
      {"obsheader.marker.name", "[A, B]", "obsheader.marker.name: expected a text, found a list"},
      {"obsheader.marker.X", "abc", "obsheader.marker.X: expected a number, found 'abc'"},
      {"obsheader.antenna.dh", "1,5", "obsheader.antenna.dh: expected a number, found '1,5'"},
      {"obsheader.RcvClkOffsAppl", "2", "obsheader.RcvClkOffsAppl: expected 1 (applied) or 0 (not applied), found 2"},
      {"obsheader.RcvClkOffsAppl", "Yes please", "obsheader.RcvClkOffsAppl: expected 1 (applied) or 0 (not applied), found 'Yes please'"},
      {"obsheader.LeapSeconds", "18s", "obsheader.LeapSeconds: expected a whole number of leap seconds, found '18s'"},
      {"obsheader.LeapSeconds", "99999999999", "obsheader.LeapSeconds: expected a whole number of leap seconds, found 99999999999"},
      {"obsheader.Comments", "5", "obsheader.Comments: expected a list of texts, found 5"},
      {"obsheader.License", "{a: b}", "obsheader.License: expected a list of texts, found a map of keys"},
      {"qc.elmask", "90", "qc.elmask: " + kMask + ", found 90"},
      {"qc.elmaskSlipCount", "-1", "qc.elmaskSlipCount: " + kMask + ", found -1"},
      {"qc.elmaskNumObsCount", "high", "qc.elmaskNumObsCount: " + kMask + ", found 'high'"},
      {"qc.maxTimeGap", "120", "qc.maxTimeGap: expected a duration such as 120s or 2m0s, found 120"},
      {"qc.slip.gf.type", "fast", "qc.slip.gf.type: expected offset, sigma or velo, found 'fast'"},
      {"qc.slip.mp.ref", "RA", "qc.slip.mp.ref: expected ra or single, found 'RA'"},
      {"qc.slip.mw.thresh", "0", "qc.slip.mw.thresh: expected a number above 0, found 0"},
      {"qc.slip.gf.win", "0", "qc.slip.gf.win: expected a whole number of epochs above 0, found 0"},
      {"qc.slip.mp.win", "ten", "qc.slip.mp.win: expected a whole number of epochs above 0, found 'ten'"},
      {"commonOpt.interval", "0", ""},
      {"commonOpt.secondsKeepLLI", "0", ""},
      {"commonOpt.inclSat", "\"\"", ""},
      {"commonOpt.sort", "No", ""},
      {"commonOpt.usecrxcmd", "\"F\"", ""},
      {"commonOpt.ignoreSkippedLLI", "0", ""},
      {"commonOpt.stime", "", ""},
      {"commonOpt.crxcmd", "nosuchcommand-kavro", ""},  // not asked to be used
      {"obsheader.RcvClkOffsAppl", "0", ""},
      {"obsheader.Comments", "[]", ""},
      {"obsheader.marker.X", "\"12.5\"", ""},
      {"qc.elmask", "0", ""},
      {"qc.maxTimeGap", "2m0s", ""},
      {"qc.slip.gf.type", "velo", ""},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + ": " + c.yaml);
    // The key's last part on line 3, below its sections.
    std::string key = c.key;
    std::string yaml = "# a configuration\n";
    std::string indent;
    // Each pass writes the part before the first dot as a section, drops it with its dot, and
    // indents the next part two more blanks.
    for (size_t dot; (dot = key.find('.')) != std::string::npos; key.erase(0, dot + 1), indent += "  ") {
      yaml += indent + key.substr(0, dot) + ":\n";
    }
    yaml += indent + key + ": " + c.yaml + "\n";
    auto v = ParseConfigText(yaml, ConfigFormat::Yaml);
    ASSERT_TRUE(v.has_value()) << v.error().What();
    // The text ends in a newline, so the count of newlines is the number of the last line, which
    // holds the value.
    const int line = static_cast<int>(std::count(yaml.begin(), yaml.end(), '\n'));
    // The second argument is the source name that starts each warning.
    Registry().SetRoot(std::move(*v), "conf.yml");
    testing::LogCapture log;
    // All three readers run, so a warning from any section is caught; a bad value must yield one
    // message in total.
    const common::CommonConfig opt = common::GetCommonConfigFromConfFile();
    (void)ReadObsHeaderConfig();
    (void)GetQcConfigFromConfFile();
    if (c.warning.empty()) {
      EXPECT_EQ(log.Messages(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(log.Messages(), (std::vector<std::string>{"conf.yml:" + std::to_string(line) + ": " + c.warning +
                                                          "; ignored\n"}));
    }
    // Whether warned or accepted as a default, the commonOpt fields must still equal the defaults.
    const common::CommonConfig def = common::NewCommonConfig();
    EXPECT_EQ(opt.Interval, def.Interval);
    EXPECT_EQ(opt.Stime, def.Stime);
    EXPECT_EQ(opt.DoSort, def.DoSort);
    EXPECT_EQ(opt.SecondsKeepLLI, def.SecondsKeepLLI);
  }

  // A command asked to be used that is not found: the default command stays.
  auto v = ParseConfigText("commonOpt:\n  crxcmd: nosuchcommand-kavro\n  usecrxcmd: Yes\n", ConfigFormat::Yaml);
  ASSERT_TRUE(v.has_value());
  Registry().SetRoot(std::move(*v), "conf.yml");
  testing::LogCapture log;
  EXPECT_EQ(common::GetCommonConfigFromConfFile().CrinexCmd, "CRX2RNX");
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"conf.yml:2: commonOpt.crxcmd: expected a command found on the "
                                                      "search path, found 'nosuchcommand-kavro'; ignored\n"}));
}

// Where a value comes from: the file and line of its key (only the file where the format has
// no lines), or the environment variable that overrides it.
TEST_F(ConfigTest, PlaceOfAValue) {
  // Registry().Place gives "file:line" for a key. JSON gives the file alone.
  struct Case {
    const char* name;
    ConfigFormat format;
    std::string text;
    const char* place;
  };
  const Case cases[] = {
      {"yaml", ConfigFormat::Yaml, "# x\ncommonOpt:\n\n  interval: abc\n", "f:4"},
      {"yaml flow", ConfigFormat::Yaml, "commonOpt: {sort: Yes,\n  interval: abc}\n", "f:2"},
      {"json", ConfigFormat::Json, "{\"commonOpt\":\n {\"interval\": \"abc\"}}", "f"},
      {"toml", ConfigFormat::Toml, "[commonOpt]\nsort = true\ninterval = \"abc\"\n", "f:3"},
      {"toml dotted", ConfigFormat::Toml, "\ncommonOpt.interval = \"abc\"\n", "f:2"},
      {"hcl", ConfigFormat::Hcl, "commonOpt {\n  /* x\n  */ interval = \"abc\"\n}\n", "f:3"},
      {"properties", ConfigFormat::Properties, "# x\ncommonOpt.sort=\\\n  true\ncommonOpt.interval=abc\n", "f:4"},
      {"ini", ConfigFormat::Ini, "[commonOpt]\n; x\n\ninterval = abc\n", "f:4"},
      {"dotenv", ConfigFormat::Dotenv, "commonOpt.sort=true\n\ncommonOpt.interval=abc\n", "f:3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = ParseConfigText(c.text, c.format);
    ASSERT_TRUE(v.has_value()) << v.error().What();
    Registry().SetRoot(std::move(*v), "f");
    // Place is read straight from the root installed with source name "f".
    EXPECT_EQ(Registry().Place("commonOpt.interval"), c.place);
  }
  ::setenv("COMMONOPT.INTERVAL", "abc", 1);
  // With automatic env on and the variable set, a bad value is reported as coming from the
  // variable rather than from a file line.
  Registry().SetAutomaticEnv(true);
  // The variable is unset right after the read, and the expected message is checked afterwards.
  testing::LogCapture log;
  (void)common::GetCommonConfigFromConfFile();
  ::unsetenv("COMMONOPT.INTERVAL");
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"environment variable COMMONOPT.INTERVAL: commonOpt.interval: "
                                                      "expected a number of seconds, 0 or more, found 'abc'; "
                                                      "ignored\n"}));
}

// Each key the tool does not read is named once with its place, whatever the case of the
// names; the keys it reads, and the sections on the way to them, are not.
TEST_F(ConfigTest, UnknownKeys) {
  // WarnUnknownConfigKeys walks the root and names each unknown key once, at the highest unknown
  // level, ignoring case.
  struct Case {
    const char* name;
    ConfigFormat format;
    std::string text;
    std::vector<std::string> warnings;
  };
  // An unknown section such as 'other' or 'qc.slip.xx' is named alone, not its inner keys. Obscode
  // entries take any code names, so XX: YY is accepted. A section given a plain value gets a type
  // warning instead. JSON places have no line.
  const Case cases[] = {
      {"misspelt", ConfigFormat::Yaml, "commonOpt:\n  inclSat: G\n  includeSat: G\n",
       {"f:3: unknown key 'commonOpt.includeSat'; ignored\n"}},
      {"any case", ConfigFormat::Yaml,
       "COMMONOPT:\n  interval: 30\nObsHeader:\n  MARKER:\n    x: 1\nqc:\n  Slip:\n    GF:\n      WIN: 3\n", {}},
      {"section of another program", ConfigFormat::Yaml, "commonOpt:\n  sort: Yes\nother:\n  a: 1\n  b: 2\n",
       {"f:3: unknown key 'other'; ignored\n"}},
      {"unknown detector", ConfigFormat::Yaml, "qc:\n  slip:\n    gf:\n      win: 5\n    xx:\n      win: 5\n",
       {"f:5: unknown key 'qc.slip.xx'; ignored\n"}},
      {"section holding a value", ConfigFormat::Yaml, "obsheader:\n  marker: ABCD\n",
       {"f:2: obsheader.marker: expected a section of keys, found 'ABCD'; ignored\n"}},
      {"code mapping entry", ConfigFormat::Yaml,
       "ObscodeMapping:\n  - version: \"2.11\"\n    satsis: G\n    obscode: {L1: L1X, XX: YY}\n",
       {"f:3: unknown key 'ObscodeMapping[0].satsis'; ignored\n"}},
      {"flat json keys", ConfigFormat::Json, R"({"commonOpt.interval": 30, "qc.slip": {"mw.win": 3, "mw.wind": 3}})",
       {"f: unknown key 'qc.slip.mw.wind'; ignored\n"}},
      {"properties", ConfigFormat::Properties, "commonOpt.sort=true\ncommonOpt.sorting=true\n",
       {"f:2: unknown key 'commonOpt.sorting'; ignored\n"}},
      {"new section from a flat key", ConfigFormat::Dotenv, "commonOpt.sort=true\n\nqcx.elmask=5\n",
       {"f:3: unknown key 'qcx'; ignored\n"}},
      {"hcl block", ConfigFormat::Hcl, "commonOpt {\n  sort = true\n}\nmisc \"x\" {\n  a = 1\n}\n",
       {"f:4: unknown key 'misc'; ignored\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = ParseConfigText(c.text, c.format);
    ASSERT_TRUE(v.has_value()) << v.error().What();
    Registry().SetRoot(std::move(*v), "f");
    testing::LogCapture log;
    // The same source name "f" is passed here to prefix each message.
    WarnUnknownConfigKeys(Registry().Root(), "f");
    EXPECT_EQ(log.Messages(), c.warnings);
  }
}

// A file of many keys is told about in a few lines; --debug names them all.
TEST_F(ConfigTest, ManyUnknownKeysAreCounted) {
  // With 40 unknown keys, the first ten are named in file order, and one summary line covers the
  // remaining 30.
  std::string text = "commonOpt:\n";
  for (int k = 0; k < 40; ++k) text += "  k" + std::to_string(k) + ": 1\n";
  Load(text);
  testing::LogCapture log;
  WarnUnknownConfigKeys(Registry().Root(), "f");
  // Ten named keys plus the summary line: 11 messages.
  ASSERT_EQ(log.Messages().size(), 11u);
  EXPECT_EQ(log.Messages()[9], "f:11: unknown key 'commonOpt.k9'; ignored\n");
  EXPECT_EQ(log.Messages()[10], "f: and 30 more unknown keys; ignored (--debug names every one)\n");
  log.Clear();
  // With the debug switch on, every one of the 40 keys is named with no summary. The switch is
  // turned off again so that later tests log normally.
  logger::g_debug = true;
  WarnUnknownConfigKeys(Registry().Root(), "f");
  logger::g_debug = false;
  EXPECT_EQ(log.Messages().size(), 40u);
}

// LookPath skips empty, "." and relative PATH entries, so a file in the working directory is not
// found by bare name. A name with a directory part is tested as given. An absolute entry returns
// the directory joined with the name, and an empty name is never found.
TEST(LookPathTest, OnlyAbsoluteSearchPathEntries) {
  testing::TempDir dir;
  const auto exe = dir / "kavro-test-cmd";
  testing::WriteFileText(exe, "#!/bin/sh\n");
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  // getenv can return null, in which case an empty PATH is saved to restore.
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  auto oldCwd = std::filesystem::current_path();
  // The working directory becomes the temp directory, so "./kavro-test-cmd" and the "." entry both
  // point at the script.
  std::filesystem::current_path(dir.Path());

  ::setenv("PATH", ("::.:" + std::string("relative")).c_str(), 1);
  EXPECT_FALSE(common::LookPath("kavro-test-cmd").has_value());   // "", "." and relative entries skipped
  EXPECT_TRUE(common::LookPath("./kavro-test-cmd").has_value());  // a directory part is tested as given
  ::setenv("PATH", ("/nonexistent:" + dir.Path().string()).c_str(), 1);
  // The missing directory is passed over and the next absolute entry supplies the path.
  EXPECT_EQ(common::LookPath("kavro-test-cmd"), exe.string());
  EXPECT_FALSE(common::LookPath("").has_value());

  // EXPECT does not return early, so the working directory and PATH are always restored here for
  // the tests that follow.
  std::filesystem::current_path(oldCwd);
  ::setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
}  // namespace kavro::cmd
