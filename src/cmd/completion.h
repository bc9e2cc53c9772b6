#pragma once
// Shell completion scripts generated from the command tree.

#include <string>
#include <string_view>
#include <vector>

#include "cmd/command.h"

namespace kavro::cmd {

struct CompletionOption {
  std::vector<std::string> names;  ///< "--outfile", "-o"
  std::string description;
  bool takesValue = false;
};

struct CompletionCommandInfo {
  std::string name;
  std::string shortHelp;
  std::vector<CompletionOption> options;  ///< own and shared options
  std::vector<std::string> validArgs;
};

/// The commands and options a completion script offers.
struct CompletionTree {
  std::string program;
  std::vector<CompletionOption> rootOptions;
  std::vector<CompletionCommandInfo> commands;
};

CompletionTree BuildCompletionTree(const CLI::App& root, const std::vector<CommandRow>& rows);
/// The script for "bash" (without descriptions), "zsh", "fish" or "powershell" (with them).
std::string CompletionScript(const CompletionTree& tree, std::string_view shell);

}  // namespace kavro::cmd
