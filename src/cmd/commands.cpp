#include "cmd/command.h"

namespace kavro::cmd {

// A new subcommand adds its row here.
std::vector<CommandRow> CommandTable() {
  return {CalCommand(),   ClkCorrCommand(), CompletionCommand(), DorvanCommand(), GenconfCommand(), IonCorrCommand(),
          MergeCommand(), QcCommand(),      RnxCsvCommand(),     TesmoCommand(),  VersionCommand(), ViewerCommand()};
}

}  // namespace kavro::cmd
