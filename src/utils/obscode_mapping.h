#pragma once
// The configured observation-code mapping: edits of the RINEX 2 code tables and their dump as a
// ready-to-edit configuration text.

#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"

namespace kavro::utils {

/// Makes a RINEX 2 code stand for another canonical code of the system ("G"/"GPS"; version
/// "2", "2.10", "2.11" or "2.12"). A code already standing for the new value gets the old one.
/// Anything that does not apply changes nothing, silently.
void ReplaceCode(std::string_view system, std::string_view version, std::string_view code2, std::string_view code3);
void ReplaceCodeTable(common::SatSys system, std::string_view version, std::string_view code2, std::string_view code3);

/// The current RINEX 2 tables of the systems and versions as an ObscodeMapping configuration
/// text (lines joined by a line feed, none after the last).
std::string GetDefaultObsCodeMapping(const std::vector<common::SatSys>& systems,
                                     const std::vector<std::string>& versions);

}  // namespace kavro::utils
