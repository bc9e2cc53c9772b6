#pragma once
// The configuration registry (the content of the one configuration file as a tree of keys),
// its typed lookups, the options record shared by every command, and the process-wide choice
// of the Compact RINEX decompression path.
//
// Keys are paths of names joined by "." ("commonOpt.inclSat"), matched without regard to case.
// Values keep the case they were written in. Once switched on, a non-empty environment variable
// named by the whole key in upper case ("COMMONOPT.INTERVAL") overrides the file's value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"

namespace kavro::common {

/// One value of the configuration tree: a scalar, a list or a map (keys kept as written and
/// matched without regard to case).
struct ConfigValue {
  enum class Kind : std::uint8_t { Null, Bool, Int, Float, String, List, Map };
  Kind kind = Kind::Null;
  bool b = false;
  int64_t i = 0;
  double f = 0;
  std::string s;
  std::vector<ConfigValue> list;
  std::vector<std::pair<std::string, ConfigValue>> map;  ///< file order; entries are added by Child
  int line = 0;  ///< line of the file where it stands (a map entry: its key's), 1-based; 0 unknown

  // Made in config.cpp: a member holds pairs of this type, and clang (unlike GCC) instantiates
  // their traits inside an implicit constructor while the type is still incomplete.
  ConfigValue();
  ~ConfigValue();
  ConfigValue(const ConfigValue&);
  ConfigValue(ConfigValue&&) noexcept;
  ConfigValue& operator=(const ConfigValue&);
  ConfigValue& operator=(ConfigValue&&) noexcept;

  static ConfigValue Bool(bool v);
  static ConfigValue Int(int64_t v);
  static ConfigValue Float(double v);
  static ConfigValue String(std::string v);
  // clang-format off
  static ConfigValue MakeList() { ConfigValue v; v.kind = Kind::List; return v; }
  static ConfigValue MakeMap() { ConfigValue v; v.kind = Kind::Map; return v; }
  // clang-format on

  bool IsScalar() const { return kind != Kind::List && kind != Kind::Map; }
  /// The child of a map by name (any case); null when absent or not a map.
  const ConfigValue* Find(std::string_view name) const;
  /// The child of a map (any case), created (as Null) when absent.
  ConfigValue& Child(std::string_view name);
  /// Sets the value at a dotted path below this map, creating maps on the way.
  void SetPath(std::string_view dottedKey, ConfigValue v);

 private:
  // The position in map of each name in lower case: a file of many keys is read in linear
  // time, where a search of the entries for every new key made it quadratic.
  std::unordered_map<std::string, size_t> index_;
};

/// Text of a scalar as the loose conversions see it: numbers in shortest decimal form,
/// booleans "true"/"false"; nullopt for lists, maps and null.
std::optional<std::string> ScalarText(const ConfigValue& v);

/// The process-wide registry. Filled once by the preparation step, read-only afterwards.
class ConfigRegistry {
 public:
  void Reset();
  /// The tree read from the file named source (as messages name it).
  void SetRoot(ConfigValue root, std::string source = "") {
    root_ = std::move(root);
    source_ = std::move(source);
  }
  void SetAutomaticEnv(bool on) { env_ = on; }
  /// The tree read, without the environment's values.
  const ConfigValue& Root() const { return root_; }
  /// The value of a key (environment first when switched on); nullopt when absent.
  std::optional<ConfigValue> Get(std::string_view key) const;
  /// Where the value of a key comes from, for messages: "file:line" (the file alone when its
  /// format gives no lines) or "environment variable NAME".
  std::string Place(std::string_view key) const;

 private:
  std::optional<std::string> envValue(std::string_view key) const;

  ConfigValue root_ = ConfigValue::MakeMap();
  std::string source_;
  bool env_ = false;
};
ConfigRegistry& Registry();

/// Not ok when absent, a list or map, or an empty text. Numbers give their shortest decimal text.
std::pair<std::string, bool> GetConfigAsString(std::string_view key);
/// Numbers, numeric texts and booleans (1/0); (0, false) otherwise.
std::pair<double, bool> GetConfigAsFloat64(std::string_view key);
/// As GetConfigAsFloat64 for integers: floats truncate toward zero; texts read with a 0x/0 prefix.
std::pair<int64_t, bool> GetConfigAsInt(std::string_view key);
/// A list gives each item's text, a text its blank-separated words; empty items dropped.
std::vector<std::string> GetConfigStringSlice(std::string_view key);
/// Absent false; integers true when not 0; texts 1 t T TRUE true True / 0 f F FALSE false False.
bool GetConfigBool(std::string_view key);
/// A whole number is Unix seconds; a text is tried against the date forms of ParseConfigDate.
std::optional<Time> GetConfigTime(std::string_view key);
/// The registry's date conversion of a text (RFC 3339, RFC 1123, "yyyy-mm-dd HH:MM:SS", ...).
std::optional<Time> ParseConfigDate(std::string_view text);

// The lookups of the readers of the file's sections. A key that is absent, null or an empty text
// gives nothing, silently; a value that does not convert gives nothing and one warning,
// "<place>: <key>: expected <what>, found <value>; ignored" (WarnConfigValue).

/// GetConfigAsString; a list or a map is warned about.
std::optional<std::string> ReadConfigText(std::string_view key, std::string_view what = "a text");
/// GetConfigAsFloat64; with fits, a number it refuses is warned about as well.
std::optional<double> ReadConfigNumber(std::string_view key, std::string_view what = "a number",
                                       bool (*fits)(double) = nullptr);
/// GetConfigAsInt; with fits, a number it refuses is warned about as well.
std::optional<int64_t> ReadConfigInt(std::string_view key, std::string_view what = "a whole number",
                                     bool (*fits)(int64_t) = nullptr);
/// GetConfigBool, where a text that is neither a true nor a false word is warned about.
std::optional<bool> ReadConfigBool(std::string_view key);
/// GetConfigStringSlice; a scalar that is no text, a map, or a list holding lists or maps is
/// warned about (the texts of such a list are still given).
std::optional<std::vector<std::string>> ReadConfigTextList(std::string_view key);
/// GetConfigTime.
std::optional<Time> ReadConfigTime(std::string_view key);
/// The warning about the value of key, which a reader cannot use: what was expected, the place
/// and the value found (a long text cut).
void WarnConfigValue(std::string_view key, std::string_view expected);

/// The earliest and the latest time any time window accepts.
Time GetInitialDate();  ///< 1980-01-06 00:00:00 UTC
Time GetLastDate();     ///< 2079-12-31 23:59:59.999999999 UTC

/// The options shared by all commands.
struct CommonConfig {
  Time Stime;  ///< start of the time window (inclusive), UTC
  Time Etime;  ///< end of the time window (inclusive), UTC
  std::vector<SatSys> ExclSat;
  std::vector<PRN> ExclPRN;
  std::vector<SatSys> InclSat;  ///< empty: no restriction
  std::vector<PRN> InclPRN;     ///< empty: no restriction
  bool DoSort = false;
  double Interval = 0;  ///< output interval, s; 0 keeps every epoch
  std::string CrinexCmd;
  bool UseCrinexCmd = false;
  bool KeepSkippedLLI = true;
  int64_t SecondsKeepLLI = 0;  ///< s; 0 keeps the process default
  std::string OutFile;         ///< empty: standard output
  std::string CfgFile;
  std::string PstblFile;
  std::string ElmaskVal;
  SatSys OutSysTime;  ///< empty: none chosen
};
/// "%+v": {Stime:... Etime:... ExclSat:[] ...}.
void AppendFormatted(std::string& out, const CommonConfig& c, const FormatSpec& spec);

CommonConfig NewCommonConfig();
/// NewCommonConfig() with the commonOpt values of the registry applied; a value that is absent
/// or unusable keeps the default (an unusable one with a warning).
CommonConfig GetCommonConfigFromConfFile();

/// One entry of the ObscodeMapping list.
struct ObsCodeMap {
  std::string Version;
  std::string Satsys;
  std::map<std::string, std::string> Obscode;  ///< two-character code -> three-character code
};
/// The ObscodeMapping list in file order; absent gives an empty list; undecodable an error.
Result<std::vector<ObsCodeMap>> GetObsCodeMappingToChange();

/// The external Compact RINEX decompression command and whether it is to be used.
extern std::string g_hatanakaDecompCmd;  ///< "CRX2RNX" until the preparation step
extern bool g_useHatanakaDecompCmd;      ///< off until the preparation step finds the command

/// An executable file for a name: a name with a directory part is tested as given; a bare name
/// is searched only in absolute entries of PATH (relative and empty entries are skipped, so the
/// working directory never supplies a command). Returns the resolved path.
std::optional<std::string> LookPath(std::string_view name);

}  // namespace kavro::common
