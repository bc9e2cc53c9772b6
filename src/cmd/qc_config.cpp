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

// A word of the key, as toValue knows it; any other text is warned about.
template <class T>
void readWord(const std::string& key, std::string_view words, std::optional<T> (*toValue)(std::string_view),
              T& field) {
  if (auto s = common::ReadConfigText(key, words)) {
    if (auto v = toValue(*s)) {
      field = *v;
    } else {
      common::WarnConfigValue(key, words);
    }
  }
}

void readDetector(std::string_view name, SlipDetectionOpt& d) {
  const std::string key = Sprintf("qc.slip.%s.", name);
  readWord(key + "ref", "ra or single", refOfWord, d.RefPosType);
  constexpr std::string_view kThreshold = "a number above 0";
  if (auto v = common::ReadConfigNumber(key + "thresh", kThreshold)) {
    if (*v > 0) {
      d.Threshold = *v;
    } else {
      common::WarnConfigValue(key + "thresh", kThreshold);
    }
  }
  readWord(key + "type", "offset, sigma or velo", typeOfWord, d.SlipDetectionType);
  constexpr std::string_view kWindow = "a whole number of epochs above 0";
  if (auto v = common::ReadConfigInt(key + "win", kWindow)) {
    if (*v > 0 && *v <= INT32_MAX) {
      d.WindowSize = static_cast<int>(*v);
    } else {
      common::WarnConfigValue(key + "win", kWindow);
    }
  }
}

// An elevation mask of the qc section, in degrees.
std::optional<double> elevationMask(std::string_view key) {
  constexpr std::string_view kMask = "an elevation angle of 0 or more and below 90 degrees";
  auto v = common::ReadConfigNumber(key, kMask);
  if (!v) return std::nullopt;
  if (!qc::ElevationMaskInRange(*v)) {
    common::WarnConfigValue(key, kMask);
    return std::nullopt;
  }
  return v;
}

}  // namespace

qc::QcOption GetQcConfigFromConfFile() {
  qc::QcOption o = qc::NewQcOption();
  if (auto v = elevationMask("qc.elmask")) {
    o.ElmaskSlipDetect = *v;
    o.SlipDetOptMP.Elmask = o.SlipDetOptGF.Elmask = o.SlipDetOptMW.Elmask = *v;
  }
  if (auto v = elevationMask("qc.elmaskSlipCount")) o.ElmaskSlipCount = *v;
  if (auto v = elevationMask("qc.elmaskNumObsCount")) o.ElmaskNumObsCount = *v;
  constexpr std::string_view kDuration = "a duration such as 120s or 2m0s";
  if (auto s = common::ReadConfigText("qc.maxTimeGap", kDuration)) {
    if (auto d = utils::ParseDuration(*s)) {
      o.MaxTimeGap = *d;
    } else {
      common::WarnConfigValue("qc.maxTimeGap", kDuration);
    }
  }
  readDetector("gf", o.SlipDetOptGF);
  readDetector("mp", o.SlipDetOptMP);
  readDetector("mw", o.SlipDetOptMW);
  return o;
}

}  // namespace kavro::cmd
