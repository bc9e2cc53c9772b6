#pragma once
// The root command: shared options, the preparation step run before every subcommand, and the
// process-wide values that step sets.

#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "rinex/obs/obs_header_values.h"
#include "utils/output_check.h"

namespace kavro::cmd {

/// Parses the command line, runs the preparation step and the chosen subcommand;
/// returns the process exit status.
int Execute(int argc, char** argv);

/// The shared options as prepared for the subcommands (read-only once the preparation step ran).
const common::CommonConfig& RootOpt();
/// The RINEX version chosen by --outver, empty when not given or not supported.
const std::string& OutVersion();
/// The configuration's obsheader values (nothing configured when no file was read); the
/// commands that write observation headers hand them to rinex::Update.
const rinex::ObsHeaderConfig& ObsHeaderConf();

/// False, with "no input file" (no line end) on standard error, when files is empty: the run
/// step then ends with status 1.
bool InputFilesGiven(const std::vector<std::string>& files);

/// False, with an error naming the option and the file, when the output named path asks for a
/// form the tool does not write (utils::OutputFormOf: Compact RINEX, .bz2, ...); checked before
/// any input is opened. Standard output ("") is always allowed.
bool OutputNameAllowed(std::string_view option, const std::string& path);

/// The check of a run's inputs and outputs, made before anything is read
/// (utils::CheckRunFiles); a refusal is printed as an error and gives false.
bool RunFilesAllowed(const std::vector<utils::RunFile>& inputs, const std::vector<utils::RunFile>& outputs);

/// The values of the root's shared options as given on the command line.
struct RootFlags {
  std::string config;
  std::string outfile;
  // Read only when given (stimeGiven, etimeGiven): without them the window is the configuration
  // file's, else the years kavro supports (common::InSupportedYears).
  std::string stime;
  std::string etime;
  std::string exclSat, exclPRN, inclSat, inclPRN;
  double interval = 0;
  bool sort = false;
  std::string sortorderSys;
  double outver = 0;
  std::string crxcmd;
  bool ignoreSkippedLLI = false;
  int64_t secondsKeepLLI = 0;
  std::string outsystime;
  std::string elmaskf;
  bool stimeGiven = false;  ///< --stime appeared on the command line
  bool etimeGiven = false;
};

/// The merged options: defaults, the configuration file (when one was read), then the flags.
common::CommonConfig ParseConfig(const RootFlags& flags);
/// The preparation step: ParseConfig, output version, decompression command, keep-LLI duration,
/// elevation mask and satellite-system order.
void PrepareRun(const RootFlags& flags);
/// Selects the external decompression command when it is found; warns and keeps the built-in
/// decoder otherwise.
bool SetHatanakaDecompCmd(const std::string& name);

/// Reads the obsheader section of the configuration into the header settings; called by the
/// preparation step in every run (configRead tells whether a file was read).
void LoadObsHeaderConf(bool configRead);

}  // namespace kavro::cmd
