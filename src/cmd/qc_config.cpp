#include "cmd/qc_config.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/message_format.h"
#include "utils/duration_parse.h"

namespace kavro::cmd {
namespace {

using qc::RefPosType;
using qc::SlipDetectionOpt;
using qc::SlipDetectionType;

// The configuration word of a test or reference; nothing for any other text (words are exact,
// lower case).
std::optional<SlipDetectionType> typeOfWord(std::string_view w) {
  if (w == "offset") return SlipDetectionType::Offset;
  if (w == "sigma") return SlipDetectionType::Sigma;
  if (w == "velo") return SlipDetectionType::Velo;
  return std::nullopt;
}
std::optional<RefPosType> refOfWord(std::string_view w) {
  if (w == "ra") return RefPosType::Ra;
  if (w == "single") return RefPosType::Single;
  return std::nullopt;
}

void readDetector(std::string_view name, SlipDetectionOpt& d) {
  const std::string key = Sprintf("qc.slip.%s.", name);
  if (auto [s, ok] = common::GetConfigAsString(key + "ref"); ok) {
    if (auto r = refOfWord(s)) d.RefPosType = *r;
  }
  if (auto [v, ok] = common::GetConfigAsFloat64(key + "thresh"); ok && v > 0) d.Threshold = v;
  if (auto [s, ok] = common::GetConfigAsString(key + "type"); ok) {
    if (auto t = typeOfWord(s)) d.SlipDetectionType = *t;
  }
  if (auto [v, ok] = common::GetConfigAsInt(key + "win"); ok && v > 0 && v <= INT32_MAX) {
    d.WindowSize = static_cast<int>(v);
  }
}

}  // namespace

qc::QcOption GetQcConfigFromConfFile() {
  qc::QcOption o = qc::NewQcOption();
  if (auto [v, ok] = common::GetConfigAsFloat64("qc.elmask"); ok && qc::ElevationMaskInRange(v)) {
    o.ElmaskSlipDetect = v;
    o.SlipDetOptMP.Elmask = o.SlipDetOptGF.Elmask = o.SlipDetOptMW.Elmask = v;
  }
  if (auto [v, ok] = common::GetConfigAsFloat64("qc.elmaskSlipCount"); ok && qc::ElevationMaskInRange(v)) {
    o.ElmaskSlipCount = v;
  }
  if (auto [v, ok] = common::GetConfigAsFloat64("qc.elmaskNumObsCount"); ok && qc::ElevationMaskInRange(v)) {
    o.ElmaskNumObsCount = v;
  }
  if (auto [s, ok] = common::GetConfigAsString("qc.maxTimeGap"); ok) {
    if (auto d = utils::ParseDuration(s)) o.MaxTimeGap = *d;
  }
  readDetector("gf", o.SlipDetOptGF);
  readDetector("mp", o.SlipDetOptMP);
  readDetector("mw", o.SlipDetOptMW);
  return o;
}

}  // namespace kavro::cmd
