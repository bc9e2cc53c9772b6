#include "qc/qc_option.h"

#include <cmath>

#include "common/log.h"
#include "utils/go_duration.h"

namespace kavro::qc {
namespace {

bool maskInRange(double v) { return v >= 0 && v < 90; }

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

// One detector of src laid over dst (see UpdateChanges); the mask is never taken.
void updateDetector(std::string_view name, SlipDetectionOpt& d, const SlipDetectionOpt& s, const SlipDetectionOpt& r) {
  const bool changed = !(s == r);
  if (changed && logger::g_verbose) logger::Infof("update slipOpt%s '%v': \n", name, d);
  if (s.RefPosType != r.RefPosType) d.RefPosType = s.RefPosType;
  if (!(s.Threshold == r.Threshold)) d.Threshold = s.Threshold;
  if (s.SlipDetectionType != r.SlipDetectionType) d.SlipDetectionType = s.SlipDetectionType;
  if (s.WindowSize != r.WindowSize) d.WindowSize = s.WindowSize;
  if (changed && logger::g_verbose) logger::Infof("                -> '%v'.\n", d);
}

}  // namespace

std::string ToString(SlipDetectionType t) {
  switch (t) {
    case SlipDetectionType::Offset: return "offset";
    case SlipDetectionType::Sigma: return "sigma";
    case SlipDetectionType::Velo: return "velo";
  }
  return "";
}

std::string ToString(RefPosType r) {
  switch (r) {
    case RefPosType::Ra: return "ra";
    case RefPosType::Single: return "single";
  }
  return "";
}

std::array<std::string, 4> SlipDetectionOpt::ToString() const {
  std::array<std::string, 4> out;
  switch (SlipDetectionType) {
    case qc::SlipDetectionType::Offset:
      out[0] = "offset";
      out[2] = Sprintf("%.3f (m)", Threshold);
      break;
    case qc::SlipDetectionType::Sigma:
      out[0] = "sigma";
      out[2] = Sprintf("%.3f (sigmas)", Threshold);
      break;
    case qc::SlipDetectionType::Velo:
      out[0] = "velocity";
      out[2] = Sprintf("%.3f (m/s)", Threshold);
      break;
    default: out[0] = "unknown";
  }
  switch (RefPosType) {
    case qc::RefPosType::Ra: out[1] = Sprintf("rolling average (window=%depochs)", WindowSize); break;
    case qc::RefPosType::Single: out[1] = "single epoch"; break;
    default: out[1] = "unknown";
  }
  out[3] = Sprintf("%.3f (degree)", Elmask);
  return out;
}

void GoFormat(std::string& out, const SlipDetectionOpt& o, const GoSpec& spec) {
  GoPad(out,
        Sprintf("{%d %d %v %d %v}", static_cast<int>(o.SlipDetectionType), static_cast<int>(o.RefPosType), o.Threshold,
                o.WindowSize, o.Elmask),
        spec);
}

const QcOption& DefaultQcOption() {
  static const QcOption kDefault{};
  return kDefault;
}

QcOption NewQcOption() { return DefaultQcOption(); }

void QcOption::UpdateChanges(const QcOption& src) {
  const QcOption& ref = DefaultQcOption();
  // A field moves only when the source moved it away from the built-in default, so a layer that
  // leaves a field alone keeps what the layer below set.
  if (!(src.ElmaskSlipDetect == ref.ElmaskSlipDetect) && maskInRange(src.ElmaskSlipDetect)) {
    if (logger::g_verbose) logger::Infof("update opt elmask '%f' -> '%f'.\n", ElmaskSlipDetect, src.ElmaskSlipDetect);
    ElmaskSlipDetect = src.ElmaskSlipDetect;
    SlipDetOptMP.Elmask = SlipDetOptGF.Elmask = SlipDetOptMW.Elmask = src.ElmaskSlipDetect;
  }
  if (!(src.ElmaskSlipCount == ref.ElmaskSlipCount) && maskInRange(src.ElmaskSlipCount)) {
    if (logger::g_verbose) {
      logger::Infof("update opt elmaskSlipCount '%f' -> '%f'.\n", ElmaskSlipCount, src.ElmaskSlipCount);
    }
    ElmaskSlipCount = src.ElmaskSlipCount;
  }
  if (!(src.ElmaskNumObsCount == ref.ElmaskNumObsCount)) {
    if (maskInRange(src.ElmaskNumObsCount)) {
      const double v = std::floor(src.ElmaskNumObsCount);
      if (logger::g_verbose) logger::Infof("update opt elmaskNumObsCount '%f' -> '%f'.\n", ElmaskNumObsCount, v);
      ElmaskNumObsCount = v;
    } else {
      logger::Infof("ignored invalid elmaskNumObsCount: '%f' (must be 0<v<90)\n", src.ElmaskNumObsCount);
    }
  }
  if (src.MaxTimeGap != ref.MaxTimeGap) {
    if (logger::g_verbose) logger::Infof("update opt maxTimeGap '%v' -> '%v'.\n", MaxTimeGap, src.MaxTimeGap);
    MaxTimeGap = src.MaxTimeGap;
  }
  updateDetector("MP", SlipDetOptMP, src.SlipDetOptMP, ref.SlipDetOptMP);
  updateDetector("MW", SlipDetOptMW, src.SlipDetOptMW, ref.SlipDetOptMW);
  updateDetector("GF", SlipDetOptGF, src.SlipDetOptGF, ref.SlipDetOptGF);
}

QcOption GetQcConfigFromConfFile() {
  QcOption o = NewQcOption();
  if (auto [v, ok] = common::GetConfigAsFloat64("qc.elmask"); ok && maskInRange(v)) {
    o.ElmaskSlipDetect = v;
    o.SlipDetOptMP.Elmask = o.SlipDetOptGF.Elmask = o.SlipDetOptMW.Elmask = v;
  }
  if (auto [v, ok] = common::GetConfigAsFloat64("qc.elmaskSlipCount"); ok && maskInRange(v)) o.ElmaskSlipCount = v;
  if (auto [v, ok] = common::GetConfigAsFloat64("qc.elmaskNumObsCount"); ok && maskInRange(v)) {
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

}  // namespace kavro::qc
