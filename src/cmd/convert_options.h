#pragma once
// The options the converters (tesmo, dorvan) share: the RINEX versions of the observation and
// navigation files they write and the phase-shift table.

#include <string>

#include "cmd/command.h"

namespace kavro::cmd {

/// --outvero, --outvern, --phaseshift as given.
struct ConverterFlags {
  double outvero = 4, outvern = 4;
  std::string phaseshift;
};

/// What the run uses of them, once the root options are prepared.
struct ConverterSettings {
  std::string obsVersion, navVersion;  ///< empty: none that can be written
  std::string phaseShift;              ///< table text or file name; empty: none
};

/// Declares --outvero, --outvern and --phaseshift on the command's node.
void DeclareConverterOptions(CLI::App& app, ConverterFlags& flags);

/// Each version option as text: "" below 2, "2" for exactly 2, else "%4.2f"; a text that is no
/// supported version warns "outvero '%f' is not supported" (or outvern) and gives "". The root
/// --outver, when supported, stands in for a version option left at 4; --phaseshift falls back
/// to the configured table.
ConverterSettings SettleConverterOptions(const ConverterFlags& flags);

}  // namespace kavro::cmd
