#include "cmd/command.h"

namespace kavro::cmd {

// A new subcommand adds its row here.
std::vector<CommandRow> CommandTable() {
  return {CalCommand(),     ClkCorrCommand(), CompletionCommand(), GenconfCommand(), IonCorrCommand(),
          MergeCommand(),   QcCommand(),      RnxCsvCommand(),     VersionCommand()};
}

}  // namespace kavro::cmd
