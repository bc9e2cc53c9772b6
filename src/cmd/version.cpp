/*
 * Builds the version command's table row; running it prints the program name and common::kVersion
 * to standard output, then returns exit status 0.
 */
#include <iostream>

#include "cmd/command.h"
#include "common/version.h"

namespace kavro::cmd {

CommandRow VersionCommand() {
  CommandRow row;
  row.name = "version";
  row.use = "version";
  row.shortHelp = "Show version";
  row.longHelp = "Show version";
  row.run = [](const CommandContext&) {
    std::cout << "kavro version " << common::kVersion << "\n";
    return 0;
  };
  return row;
}

}  // namespace kavro::cmd
