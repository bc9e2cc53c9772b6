#pragma once
// Reading the configuration file into the registry tree, in the format its extension names.

#include <string>
#include <string_view>

#include "common/config.h"
#include "common/error.h"

namespace kavro::cmd {

enum class ConfigFormat { Yaml, Json, Toml, Properties, Hcl, Dotenv, Ini };

/// The extensions looked for after "$HOME/.kavro", in the order they are tried.
const std::vector<std::pair<std::string, ConfigFormat>>& ConfigExtensions();

/// Parses configuration text. YAML follows the 1.1 scalar rules (Yes/No/On/Off are booleans,
/// 010 is octal, plain 2.10 is the number 2.1 while "2.10" stays a text); keys are stored
/// as written (matched without regard to case), values as written.
Result<common::ConfigValue> ParseConfigText(std::string_view text, ConfigFormat format);
Result<common::ConfigValue> ReadConfigFile(const std::string& path, ConfigFormat format);

/// Chooses and reads the configuration file into the registry (the --config file as YAML, else
/// the first .kavro.<ext> that exists in the home folder: $HOME, or without it the home folder
/// of the account's password entry) and switches on the environment overrides. True when a
/// file was read. Without --config and without a home folder ($HOME set empty, an account
/// without one, a folder that does not exist) there is no file to read; a home folder that
/// cannot be searched is warned about. The keys the tool does not read are warned about.
bool InitConfig(const std::string& configPath);

}  // namespace kavro::cmd
