/*
 * Reads the qc section of the configuration into a quality-check option set, starting from its
 * defaults. Each value goes through a reader that checks it as a word, a duration or a number in
 * range, and only a value that passes overwrites its field. The three slip detectors are read by
 * one routine under their own key prefixes. The general elevation mask also becomes the mask of
 * each detector.
 */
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
  // Matching is exact, so 'Offset' or ' offset' yields nothing and the default stays.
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

// A text of the key, as toValue reads it (a word, a duration); any other text is warned about.
template <class T, class ToValue>
void readText(const std::string& key, std::string_view what, ToValue toValue, T& field) {
  // When ReadConfigText yields no text, the field is kept and no warning is given here; a present
  // text that toValue rejects gives a warning and also keeps the field.
  if (auto s = common::ReadConfigText(key, what)) {
    if (auto v = toValue(*s)) {
      field = *v;
    } else {
      common::WarnConfigValue(key, what);
    }
  }
}

void readDetector(std::string_view name, SlipDetectionOpt& d) {
  const std::string key = Sprintf("qc.slip.%s.", name);
  readText(key + "ref", "ra or single", refOfWord, d.RefPosType);
  // Only thresholds above 0 are kept; 0 or a negative value leaves the default.
  if (auto v = common::ReadConfigNumber(key + "thresh", "a number above 0", [](double t) { return t > 0; })) {
    d.Threshold = *v;
  }
  readText(key + "type", "offset, sigma or velo", typeOfWord, d.SlipDetectionType);
  // The upper bound keeps the value castable to int, so for example 4294967296 is rejected.
  if (auto v = common::ReadConfigInt(key + "win", "a whole number of epochs above 0",
                                     [](int64_t w) { return w > 0 && w <= INT32_MAX; })) {
    d.WindowSize = static_cast<int>(*v);
  }
}

// An elevation mask of the qc section, in degrees.
std::optional<double> elevationMask(std::string_view key) {
  return common::ReadConfigNumber(key, "an elevation angle of 0 or more and below 90 degrees",
                                  qc::ElevationMaskInRange);
}

}  // namespace

qc::QcOption GetQcConfigFromConfFile() {
  qc::QcOption o = qc::NewQcOption();
  if (auto v = elevationMask("qc.elmask")) {
    o.ElmaskSlipDetect = *v;
    // Every detector mask follows qc.elmask; none of the later readers in this function sets
    // Elmask again.
    o.SlipDetOptMP.Elmask = o.SlipDetOptGF.Elmask = o.SlipDetOptMW.Elmask = *v;
  }
  if (auto v = elevationMask("qc.elmaskSlipCount")) o.ElmaskSlipCount = *v;
  if (auto v = elevationMask("qc.elmaskNumObsCount")) o.ElmaskNumObsCount = *v;
  // The text is parsed as a duration, so '2m0s' gives two minutes; text that does not parse gives
  // a warning and keeps the default gap.
  readText("qc.maxTimeGap", "a duration such as 120s or 2m0s", utils::ParseDuration, o.MaxTimeGap);
  readDetector("gf", o.SlipDetOptGF);
  readDetector("mp", o.SlipDetOptMP);
  readDetector("mw", o.SlipDetOptMW);
  return o;
}

}  // namespace kavro::cmd
