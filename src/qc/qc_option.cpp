/*
 * Holds the text forms of the detector settings, the built-in defaults and the layered merge of
 * option records. UpdateChanges compares each field of a source record with DefaultQcOption() and
 * copies only those that differ, so an unset layer leaves earlier layers intact. Elevation masks
 * pass through ElevationMaskInRange first. ElmaskSlipDetect is also copied into the three
 * detectors' masks, and updateDetector copies every other detector field separately.
 */
#include "qc/qc_option.h"

#include <cmath>

#include "common/log.h"

namespace kavro::qc {
namespace {

// One detector of src laid over dst (see UpdateChanges); the mask is never taken.
void updateDetector(std::string_view name, SlipDetectionOpt& d, const SlipDetectionOpt& s, const SlipDetectionOpt& r) {
  // The comparison covers the whole record, Elmask included, so a source differing only in its
  // mask is logged as an update but changes nothing.
  const bool changed = !(s == r);
  if (changed && logger::g_verbose) logger::Infof("update slipOpt%s '%v': \n", name, d);
  if (s.RefPosType != r.RefPosType) d.RefPosType = s.RefPosType;
  if (!(s.Threshold == r.Threshold)) d.Threshold = s.Threshold;
  if (s.SlipDetectionType != r.SlipDetectionType) d.SlipDetectionType = s.SlipDetectionType;
  if (s.WindowSize != r.WindowSize) d.WindowSize = s.WindowSize;
  if (changed && logger::g_verbose) logger::Infof("                -> '%v'.\n", d);
}

}  // namespace

// NaN fails both comparisons and is rejected, as are 90 and any negative value.
bool ElevationMaskInRange(double deg) { return deg >= 0 && deg < 90; }

std::string ToString(SlipDetectionType t) {
  switch (t) {
    case SlipDetectionType::Offset: return "offset";
    case SlipDetectionType::Sigma: return "sigma";
    case SlipDetectionType::Velo: return "velo";
  }
  // Reached only for an integer cast to the enumeration outside its named values.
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
    // For an unnamed value the threshold text out[2] stays empty.
    default: out[0] = "unknown";
  }
  switch (RefPosType) {
    // With WindowSize 50 this gives "rolling average (window=50epochs)".
    case qc::RefPosType::Ra: out[1] = Sprintf("rolling average (window=%depochs)", WindowSize); break;
    case qc::RefPosType::Single: out[1] = "single epoch"; break;
    default: out[1] = "unknown";
  }
  out[3] = Sprintf("%.3f (degree)", Elmask);
  return out;
}

void AppendFormatted(std::string& out, const SlipDetectionOpt& o, const FormatSpec& spec) {
  PadToWidth(out,
        Sprintf("{%d %d %v %d %v}", static_cast<int>(o.SlipDetectionType), static_cast<int>(o.RefPosType), o.Threshold,
                o.WindowSize, o.Elmask),
        spec);
}

const QcOption& DefaultQcOption() {
  // A function-local static, built once on the first call and shared by every later caller.
  static const QcOption kDefault{};
  return kDefault;
}

QcOption NewQcOption() { return DefaultQcOption(); }

void QcOption::UpdateChanges(const QcOption& src) {
  const QcOption& ref = DefaultQcOption();
  // A field moves only when the source moved it away from the built-in default, so a layer that
  // leaves a field alone keeps what the layer below set.
  if (!(src.ElmaskSlipDetect == ref.ElmaskSlipDetect) && ElevationMaskInRange(src.ElmaskSlipDetect)) {
    if (logger::g_verbose) logger::Infof("update opt elmask '%f' -> '%f'.\n", ElmaskSlipDetect, src.ElmaskSlipDetect);
    ElmaskSlipDetect = src.ElmaskSlipDetect;
    SlipDetOptMP.Elmask = SlipDetOptGF.Elmask = SlipDetOptMW.Elmask = src.ElmaskSlipDetect;
  }
  if (!(src.ElmaskSlipCount == ref.ElmaskSlipCount) && ElevationMaskInRange(src.ElmaskSlipCount)) {
    if (logger::g_verbose) {
      logger::Infof("update opt elmaskSlipCount '%f' -> '%f'.\n", ElmaskSlipCount, src.ElmaskSlipCount);
    }
    ElmaskSlipCount = src.ElmaskSlipCount;
  }
  if (!(src.ElmaskNumObsCount == ref.ElmaskNumObsCount)) {
    if (ElevationMaskInRange(src.ElmaskNumObsCount)) {
      // Only whole degrees are kept: 12.7 becomes 12.
      const double v = std::floor(src.ElmaskNumObsCount);
      if (logger::g_verbose) logger::Infof("update opt elmaskNumObsCount '%f' -> '%f'.\n", ElmaskNumObsCount, v);
      ElmaskNumObsCount = v;
    } else {
      // Logged even without --verbose; the current value stays.
      logger::Infof("ignored invalid elmaskNumObsCount: '%f' (must be 0<v<90)\n", src.ElmaskNumObsCount);
    }
  }
  if (src.MaxTimeGap != ref.MaxTimeGap) {
    if (logger::g_verbose) logger::Infof("update opt maxTimeGap '%v' -> '%v'.\n", MaxTimeGap, src.MaxTimeGap);
    MaxTimeGap = src.MaxTimeGap;
  }
  // Each detector is compared with its own default, because the three defaults differ.
  updateDetector("MP", SlipDetOptMP, src.SlipDetOptMP, ref.SlipDetOptMP);
  updateDetector("MW", SlipDetOptMW, src.SlipDetOptMW, ref.SlipDetOptMW);
  updateDetector("GF", SlipDetOptGF, src.SlipDetOptGF, ref.SlipDetOptGF);
}

}  // namespace kavro::qc
