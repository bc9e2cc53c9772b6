#pragma once

namespace kavro::cmd {

/// Parses the command line, runs the preparation step and the chosen subcommand;
/// returns the process exit status.
int Execute(int argc, char** argv);

}  // namespace kavro::cmd
