#include "cmd/command.h"

namespace kavro::cmd {

// A new subcommand adds its row here.
std::vector<CommandRow> CommandTable() {
  return {CalCommand(),   CompletionCommand(), GenconfCommand(), IonCorrCommand(), MergeCommand(),
          QcCommand(),    TesmoCommand(),      VersionCommand(), ViewerCommand()};
}

}  // namespace kavro::cmd
