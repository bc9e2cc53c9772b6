// libFuzzer target for the configuration readers: the configuration file in each of its seven
// formats, then the registry lookups the commands make on what was read (the shared options, the
// header and quality-check settings, the observation-code mapping, the check of unknown keys, and
// every typed lookup of every key in the file); and the tables given by option: phase shifts
// (inline text and file), the elevation-mask file and the GLONASS frequency-number list. Crashes,
// sanitizer reports, time-outs and memory blow-ups are the findings (a configuration is a few KB;
// nothing it says may cost more than a little).
//
// The first input byte picks the reader (its value mod 11), the rest is the text:
//   0 YAML, 1 JSON, 2 TOML, 3 properties, 4 HCL, 5 dotenv, 6 INI,
//   7 phase-shift text, 8 phase-shift file, 9 elevation-mask file, 10 GLONASS frequency numbers.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "captured_log.h"
#include "scratch_file.h"
#include "cmd/config_file.h"
#include "cmd/config_keys.h"
#include "cmd/obs_header_config.h"
#include "cmd/qc_config.h"
#include "common/config.h"
#include "common/elmask.h"
#include "rinex/obs/phase_shift.h"

namespace {

using namespace kavro;

constexpr cmd::ConfigFormat kFormats[] = {
    cmd::ConfigFormat::Yaml, cmd::ConfigFormat::Json,   cmd::ConfigFormat::Toml, cmd::ConfigFormat::Properties,
    cmd::ConfigFormat::Hcl,  cmd::ConfigFormat::Dotenv, cmd::ConfigFormat::Ini};

// Dotted paths of the tree's values, at most a few hundred.
void collectKeys(const common::ConfigValue& v, const std::string& prefix, std::vector<std::string>& keys) {
  if (keys.size() >= 300) return;
  if (!prefix.empty()) keys.push_back(prefix);
  if (v.kind != common::ConfigValue::Kind::Map) return;
  for (const auto& [k, child] : v.map) collectKeys(child, prefix.empty() ? k : prefix + "." + k, keys);
}

void lookUpEverything(const common::ConfigValue& root) {
  common::Registry().Reset();
  common::Registry().SetRoot(root, "fuzz.yml");
  cmd::WarnUnknownConfigKeys(root, "fuzz.yml");
  (void)common::GetCommonConfigFromConfFile();
  (void)cmd::ReadObsHeaderConfig();
  (void)cmd::GetQcConfigFromConfFile();
  (void)common::GetObsCodeMappingToChange();
  std::vector<std::string> keys;
  collectKeys(root, "", keys);
  for (const auto& k : keys) {
    (void)common::GetConfigAsString(k);
    (void)common::GetConfigAsFloat64(k);
    (void)common::GetConfigAsInt(k);
    (void)common::GetConfigStringSlice(k);
    (void)common::GetConfigBool(k);
    (void)common::GetConfigTime(k);
    (void)common::ReadConfigBool(k);
    (void)common::ReadConfigTextList(k);
    (void)common::Registry().Place(k);
  }
  common::Registry().Reset();
}

void phaseShifts(const rinex::PhaseShiftRaw& raw) {
  for (const char* version : {"2.11", "3.04", "4.02"}) {
    const common::PhaseShifts ps = rinex::convPsRawToPhaseShifts(version, raw);
    (void)ps.ToHeaderRINEX();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CapturedLog::Get().Clear();
  if (size == 0) return 0;
  const int reader = data[0] % 11;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (reader) {
    case 7:
      if (auto raw = rinex::readPhaseShiftFromString(text)) phaseShifts(*raw);
      break;
    case 8:
      if (auto raw = rinex::readPhaseShiftFromFile(fuzz::ScratchFile(text))) phaseShifts(*raw);
      break;
    case 9: {
      common::Elmask m = common::ReadElmaskFile(fuzz::ScratchFile(text));
      m.Sort();
      for (double az = -30; az <= 390; az += 7.5) (void)m.GetMaskStep(az);
      break;
    }
    case 10: (void)rinex::ReadGfn(fuzz::ScratchFile(text)); break;
    default:
      if (auto v = cmd::ParseConfigText(text, kFormats[reader])) lookUpEverything(*v);
      break;
  }
  fuzz::CapturedLog::Get().Clear();
  return 0;
}
