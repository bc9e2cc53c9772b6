#include "cmd/command.h"

namespace kavro::cmd {

// A new subcommand adds its row here.
std::vector<CommandRow> CommandTable() {
  return {CalCommand(),     CompletionCommand(), DorvanCommand(), GenconfCommand(),
          IonCorrCommand(), MergeCommand(),      TesmoCommand(),  VersionCommand()};
}

}  // namespace kavro::cmd
