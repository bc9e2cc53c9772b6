#pragma once
// The keys the tool reads from the configuration file, and the warnings about the others.

#include <string_view>

#include "common/config.h"

namespace kavro::cmd {

/// One warning for each key of the tree that the tool does not read (a misspelt "includeSat",
/// a section of another program), with its place in the file named source; a section that holds
/// a single value is warned about as a value that does not fit. Past the first few, the unknown
/// keys are counted in one line (--debug names them all). Names match without regard to case.
void WarnUnknownConfigKeys(const common::ConfigValue& root, std::string_view source);

}  // namespace kavro::cmd
