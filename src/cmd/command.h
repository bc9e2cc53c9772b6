#pragma once
// The command table: every subcommand is one file providing one row.

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kavro::cmd {

/// What a run step receives.
struct CommandContext {
  std::vector<std::string> args;  ///< positional arguments after the command name
  CLI::App* root = nullptr;       ///< the whole command tree (completion scripts)
  CLI::App* self = nullptr;
  const std::vector<struct CommandRow>* rows = nullptr;  ///< the command table
};

/// One subcommand.
struct CommandRow {
  std::string name;
  std::string use;        ///< usage line, e.g. "completion [bash|zsh|fish|powershell]"
  std::string shortHelp;  ///< one line in the command list
  std::string longHelp;   ///< description shown by its help; shortHelp when empty
  /// Declares the command's own options on its CLI11 node (may be null).
  std::function<void(CLI::App&)> declare;
  /// Argument rule checked before the preparation step; returns an error message or "".
  std::function<std::string(const std::vector<std::string>&)> argRule;
  /// Words offered by shell completion for the first argument.
  std::vector<std::string> validArgs;
  /// Replaces the framework's help (may be null).
  std::function<void()> help;
  /// The run step; returns the exit status.
  std::function<int(const CommandContext&)> run;
};

/// All subcommands, in the order they are listed.
std::vector<CommandRow> CommandTable();

CommandRow CalCommand();
CommandRow VersionCommand();
CommandRow GenconfCommand();
CommandRow CompletionCommand();
CommandRow MergeCommand();
CommandRow IonCorrCommand();
CommandRow QcCommand();
CommandRow TesmoCommand();
CommandRow DorvanCommand();
CommandRow ViewerCommand();
CommandRow ClkCorrCommand();
CommandRow RnxCsvCommand();

}  // namespace kavro::cmd
