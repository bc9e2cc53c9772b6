/*
 * Builds the writer options for observation and navigation output from the shared options. Both
 * copy the selection and the sort flag; the observation variant also takes the interval, the LLI
 * handling and whichever optional fields the caller chose.
 */
#include "cmd/output_options.h"

#include "common/util.h"

namespace kavro::cmd {

rinex::OutOptRinexObs ObsOutputOptions(const common::CommonConfig& opt, const ObsOutputFields& fields) {
  rinex::OutOptRinexObs out;
  common::CopySelection(out, opt);
  out.SortPRN = opt.DoSort;
  out.Interval = opt.Interval;
  out.KeepSkippedLLI = opt.KeepSkippedLLI;
  if (fields.timeSystem) out.SysTime = opt.OutSysTime;
  if (fields.mask) out.ObsTypes = *fields.mask;
  if (fields.elevationMask) out.ElmaskVal = opt.ElmaskVal;
  return out;
}

rinex::OutOptRinexNav NavOutputOptions(const common::CommonConfig& opt) {
  rinex::OutOptRinexNav out;
  common::CopySelection(out, opt);
  out.SortPRN = opt.DoSort;
  return out;
}

}  // namespace kavro::cmd
