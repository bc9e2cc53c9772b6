/*
 * Declares the converters' shared version and phase-shift options and turns their parsed values
 * into the texts a run writes with, consulting the root options for the output version and the
 * phase-shift table.
 */
#include "cmd/convert_options.h"

#include <CLI/CLI.hpp>

#include "cmd/root.h"
#include "common/log.h"
#include "common/rinex_version.h"
#include "common/util.h"

namespace kavro::cmd {

namespace {

std::string versionText(double v, const char* option) {
  // The negated test also turns NaN into "". For example 1.5 gives "", 2 gives "2", and 3.05 gives
  // "3.05" if supported.
  if (!(v >= 2)) return "";
  const std::string text = v == 2 ? std::string("2") : Sprintf("%4.2f", v);
  if (common::IsSupportedRinexVersion(text)) return text;
  logger::Warnf("%s '%f' is not supported\n", option, v);
  return "";
}

}  // namespace

void DeclareConverterOptions(CLI::App& app, ConverterFlags& flags) {
  app.add_option("--outvero", flags.outvero, "RINEX obs version to output [default: '4.00']");
  app.add_option("--outvern", flags.outvern, "RINEX nav version to output [default: '4.00']");
  app.add_option("--phaseshift", flags.phaseshift, "apply phase shift correction");
}

ConverterSettings SettleConverterOptions(const ConverterFlags& flags) {
  ConverterSettings s;
  s.obsVersion = versionText(flags.outvero, "outvero");
  s.navVersion = versionText(flags.outvern, "outvern");
  // This applies only when the root version is supported, and only to options still at 4, whether
  // by default or given as 4.
  if (common::IsSupportedRinexVersion(OutVersion())) {
    if (flags.outvero == 4) s.obsVersion = OutVersion();
    if (flags.outvern == 4) s.navVersion = OutVersion();
  }
  s.phaseShift = flags.phaseshift.empty() ? RootOpt().PstblFile : flags.phaseshift;
  return s;
}

}  // namespace kavro::cmd
