/*
 * Warns about configuration keys the tool does not read by walking the parsed tree against a
 * fixed, lower-cased table of known dotted paths. WarnUnknownConfigKeys makes one KeyCheck per
 * source and hands it the root. Section recurses into the maps listed as sections. Every unknown
 * path goes through unknown, which names only the first few unless debug is on. The KeyCheck
 * destructor then prints one line counting the rest, after the whole walk is done.
 */
#include "cmd/config_keys.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "common/log.h"

namespace kavro::cmd {
namespace {

using common::ConfigValue;

// Section keys are descended into. Value keys are accepted whatever they hold. CodeMapping is the
// one list whose entries' keys are checked.
enum class KeyKind : std::uint8_t { Section, Value, CodeMapping };

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Every key that a reader of the file looks up (the commonOpt section, the obsheader section,
// the qc section, the ObscodeMapping list), and the sections on the way to them, in lower case.
const std::unordered_map<std::string, KeyKind>& knownKeys() {
  // Built once, on the first call. Each value path adds itself as Value, and each prefix that ends
  // before a dot as Section; try_emplace keeps a prefix from replacing an entry already present.
  // For example "obsheader.marker.X" adds "obsheader.marker.x" as Value and "obsheader" and
  // "obsheader.marker" as Sections.
  static const std::unordered_map<std::string, KeyKind> keys = [] {
    constexpr std::string_view kValues[] = {
        // clang-format off
        "commonOpt.inclSat", "commonOpt.inclPRN", "commonOpt.exclSat", "commonOpt.exclPRN", "commonOpt.stime",
        "commonOpt.etime", "commonOpt.interval", "commonOpt.ignoreSkippedLLI", "commonOpt.secondsKeepLLI",
        "commonOpt.sort", "commonOpt.crxcmd", "commonOpt.usecrxcmd", "commonOpt.phaseshift", "commonOpt.outtimesys",
        "obsheader.runby", "obsheader.marker.name", "obsheader.marker.number", "obsheader.marker.type",
        "obsheader.marker.X", "obsheader.marker.Y", "obsheader.marker.Z", "obsheader.observer", "obsheader.agency",
        "obsheader.receiver.number", "obsheader.receiver.type", "obsheader.receiver.version",
        "obsheader.antenna.number", "obsheader.antenna.type", "obsheader.antenna.dh", "obsheader.antenna.de",
        "obsheader.antenna.dn", "obsheader.antenna.dx", "obsheader.antenna.dy", "obsheader.antenna.dz",
        "obsheader.antenna.phasecenter", "obsheader.antenna.VerdirX", "obsheader.antenna.VerdirY",
        "obsheader.antenna.VerdirZ", "obsheader.antenna.ZerodirAzi", "obsheader.antenna.ZerodirX",
        "obsheader.antenna.ZerodirY", "obsheader.antenna.ZerodirZ", "obsheader.antenna.CenterOfMassX",
        "obsheader.antenna.CenterOfMassY", "obsheader.antenna.CenterOfMassZ", "obsheader.SignalStrengthUnit",
        "obsheader.RcvClkOffsAppl", "obsheader.DCBinfo", "obsheader.PCVinfo", "obsheader.ScaleFactor",
        "obsheader.PhaseShifts", "obsheader.GloPhaseBias", "obsheader.LeapSeconds", "obsheader.DOI",
        "obsheader.License", "obsheader.StaInfo", "obsheader.Comments",
        "qc.elmask", "qc.elmaskSlipCount", "qc.elmaskNumObsCount", "qc.maxTimeGap",
        "qc.slip.gf.ref", "qc.slip.gf.thresh", "qc.slip.gf.type", "qc.slip.gf.win",
        "qc.slip.mp.ref", "qc.slip.mp.thresh", "qc.slip.mp.type", "qc.slip.mp.win",
        "qc.slip.mw.ref", "qc.slip.mw.thresh", "qc.slip.mw.type", "qc.slip.mw.win",
        // clang-format on
    };
    std::unordered_map<std::string, KeyKind> m;
    for (std::string_view k : kValues) {
      m[lower(k)] = KeyKind::Value;
      for (size_t dot = k.find('.'); dot != std::string_view::npos; dot = k.find('.', dot + 1)) {
        m.try_emplace(lower(k.substr(0, dot)), KeyKind::Section);
      }
    }
    m[lower("ObscodeMapping")] = KeyKind::CodeMapping;
    return m;
  }();
  return keys;
}

class KeyCheck {
 public:
  explicit KeyCheck(std::string_view source) : source_(source) {}
  ~KeyCheck() {
    if (unnamed_ > 0) {
      logger::Warnf("%s: and %d more unknown keys; ignored (--debug names every one)\n", source_, unnamed_);
    }
  }
  // Copying is removed so that the destructor's summary line cannot be printed twice for one
  // check.
  KeyCheck(const KeyCheck&) = delete;
  KeyCheck& operator=(const KeyCheck&) = delete;

  void Section(const ConfigValue& map, const std::string& path) {
    for (const auto& [name, child] : map.map) {
      // The path keeps the file's spelling for the warning, while the lookup lowers it, so
      // "CommonOpt.InclSat" matches "commonopt.inclsat" and is reported as written.
      const std::string key = path.empty() ? name : path + "." + name;
      auto it = knownKeys().find(lower(key));
      if (it == knownKeys().end()) {
        unknown(key, child.line);
      } else if (it->second == KeyKind::Section) {
        if (child.kind == ConfigValue::Kind::Map) {
          Section(child, key);
        } else if (child.kind != ConfigValue::Kind::Null) {
          common::WarnConfigValue(key, "a section of keys");
        }
      } else if (it->second == KeyKind::CodeMapping && child.kind == ConfigValue::Kind::List) {
        codeMapping(child, key);
      }
    }
  }

 private:
  // The entries of the list; what is not a list of maps is the reader's to report.
  void codeMapping(const ConfigValue& list, const std::string& key) {
    for (size_t i = 0; i < list.list.size(); ++i) {
      for (const auto& [name, child] : list.list[i].map) {
        const std::string n = lower(name);
        // The warning indexes the entry, so an unknown "code" in the third entry reads
        // "ObscodeMapping[2].code".
        if (n != "version" && n != "satsys" && n != "obscode") unknown(Sprintf("%s[%d].%s", key, i, name), child.line);
      }
    }
  }

  void unknown(const std::string& key, int line) {
    // Unless debug is on, once named_ reaches kWarningsShownPerCause, further keys are only
    // counted for the destructor's summary.
    if (!logger::g_debug && named_ >= logger::kWarningsShownPerCause) {
      ++unnamed_;
      return;
    }
    ++named_;
    // A line number above zero is shown with the source; otherwise only the source is named.
    if (line > 0) {
      logger::Warnf("%s:%d: unknown key '%s'; ignored\n", source_, line, key);
    } else {
      logger::Warnf("%s: unknown key '%s'; ignored\n", source_, key);
    }
  }

  std::string_view source_;
  uint32_t named_ = 0;
  uint64_t unnamed_ = 0;
};

}  // namespace

void WarnUnknownConfigKeys(const ConfigValue& root, std::string_view source) {
  KeyCheck check(source);
  check.Section(root, "");
}

}  // namespace kavro::cmd
