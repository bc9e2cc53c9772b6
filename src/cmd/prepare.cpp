/*
 * Turns the root command's flags and the configuration file into the process-wide options that
 * commands read through RootOpt, OutVersion and ObsHeaderConf. PrepareRun calls ParseConfig, which
 * starts from built-in defaults, replaces them with the file's values when a file was read, loads
 * the observation-header record, and then lets each given flag override. After that, PrepareRun
 * sets the output version, the Hatanaka decompressor, the LLI keep time, the elevation mask and
 * the satellite sort order. The getters return references to file-level globals, which hold the
 * parsed values only once PrepareRun has run.
 */
#include <cmath>

#include "cmd/config_file.h"
#include "cmd/obs_header_config.h"
#include "cmd/root.h"
#include "common/gnss_time.h"
#include "common/log.h"
#include "common/types.h"
#include "common/util.h"
#include "utils/obscode_mapping.h"
#include "utils/time_parse.h"

namespace kavro::cmd {

namespace {

common::CommonConfig g_rootOpt;
std::string g_outVersion;
// Starts as the not-configured record, so ObsHeaderConf returns a usable record even before the
// configuration is loaded.
rinex::ObsHeaderConfig g_obsHeaderConf = rinex::NewObsHeaderConfig();

// --stime / --etime: the option's text when given (reset when it does not read as a time in the
// supported years, to their start or end); else field keeps the file's value, or the default,
// which is that start or end itself: the whole last second of 2079 (a text in whole seconds would
// leave out an epoch at 23:59:59.5).
void applyTimeOption(bool given, const std::string& text, const char* name, Time reset, const char* resetName,
                     Time& field) {
  if (given) {
    auto t = utils::TimeParse(text);
    if (t && common::InSupportedYears(*t)) {
      field = *t;
      return;
    }
    // An error's text was made safe when it was built; a time's text is ours.
    const std::string why = t ? Sprintf("%v lies outside the years kavro supports", *t) : t.error().What();
    std::fputs(MessageSprintf("rootCmd: invalid %s '%s'\n%s\n", name, text, SafeText{why}).c_str(), stderr);
    std::fputs(Sprintf("rootCmd: %s is reset to '%s', the %s of the years kavro supports (%s)\n", name, reset,
                       resetName, common::kSupportedYearsText)
                   .c_str(),
               stderr);
    // A rejected option replaces the field with the reset bound, not with the value from the file.
    field = reset;
  }
}

}  // namespace

const common::CommonConfig& RootOpt() { return g_rootOpt; }
const std::string& OutVersion() { return g_outVersion; }
const rinex::ObsHeaderConfig& ObsHeaderConf() { return g_obsHeaderConf; }

void LoadObsHeaderConf(bool configRead) {
  // Without a configuration file the record is rebuilt from scratch, so values from an earlier
  // load do not carry over.
  g_obsHeaderConf = configRead ? ReadObsHeaderConfig() : rinex::NewObsHeaderConfig();
}

common::CommonConfig ParseConfig(const RootFlags& flags) {
  common::CommonConfig c = common::NewCommonConfig();
  // InitConfig reports whether a file was read; only then are the file's common settings taken,
  // otherwise the defaults remain.
  bool configRead = InitConfig(flags.config);
  if (configRead) {
    c = common::GetCommonConfigFromConfFile();
  }
  LoadObsHeaderConf(configRead);
  if (!flags.outfile.empty()) c.OutFile = flags.outfile;
  applyTimeOption(flags.stimeGiven, flags.stime, "stime", common::GetInitialDate(), "start", c.Stime);
  applyTimeOption(flags.etimeGiven, flags.etime, "etime", common::GetLastDate(), "end", c.Etime);
  // An empty parse result leaves the configured list, so an option with no usable entry cannot
  // clear it.
  if (auto v = common::ParseSatOpt(flags.exclSat); !v.empty()) c.ExclSat = v;
  if (auto v = common::ParsePRNOpt(flags.exclPRN); !v.empty()) c.ExclPRN = v;
  if (auto v = common::ParseSatOpt(flags.inclSat); !v.empty()) c.InclSat = v;
  if (auto v = common::ParsePRNOpt(flags.inclPRN); !v.empty()) c.InclPRN = v;
  // A zero or negative numeric flag counts as not given and keeps the configured value.
  if (flags.interval > 0) c.Interval = flags.interval;
  if (flags.sort) c.DoSort = true;
  if (flags.ignoreSkippedLLI) c.KeepSkippedLLI = false;
  if (flags.secondsKeepLLI > 0) c.SecondsKeepLLI = flags.secondsKeepLLI;
  if (!flags.outsystime.empty()) c.OutSysTime = common::ParseSysTimeOpt(flags.outsystime);
  // Each mapping entry rewrites codes for its system and version; when the mapping cannot be read,
  // none of its entries are applied, not just the bad one.
  if (auto mapping = common::GetObsCodeMappingToChange()) {
    for (const auto& entry : *mapping) {
      for (const auto& [from, to] : entry.Obscode) utils::ReplaceCode(entry.Satsys, entry.Version, from, to);
    }
  } else {
    logger::Warnf("%s: %v; the whole ObscodeMapping list is ignored\n", common::Registry().Place("ObscodeMapping"),
                  mapping.error());
  }
  if (logger::g_debug) logger::Debugf("commonConf: %+v\n", c);
  return c;
}

bool SetHatanakaDecompCmd(const std::string& name) {
  // When the command is not on the search path, the decompression globals are left as they were
  // and the built-in decoder is used.
  if (!common::LookPath(name)) {
    logger::Warnf("Hatanaka RINEX decompression is not available: '%s'\n", name);
    logger::Warnf("use built-in decompression function");
    return false;
  }
  common::g_hatanakaDecompCmd = name;
  common::g_useHatanakaDecompCmd = true;
  if (logger::g_verbose) logger::Infof("common.HatanakaDecompCmd is set as '%s'\n", name);
  return true;
}

void PrepareRun(const RootFlags& flags) {
  g_rootOpt = ParseConfig(flags);

  if (flags.outver >= 2) {
    // Version 2 is written as '2', and other versions use two decimals, so 3.04 gives '3.04' and 3
    // gives '3.00'. Values below 2 leave OutVersion unchanged.
    std::string ver = flags.outver == 2 ? std::string("2") : Sprintf("%4.2f", flags.outver);
    if (common::IsSupportedRinexVersion(ver)) {
      g_outVersion = ver;
      if (logger::g_debug) logger::Debugf("outver is specified: outver='%s'\n", ver);
    } else {
      logger::Warnf("outver '%s' is not supported\n", ver);
    }
  }

  // The --crxcmd flag takes precedence over the configuration's decompressor, which is used only
  // when it is enabled and non-empty.
  if (!flags.crxcmd.empty()) {
    SetHatanakaDecompCmd(flags.crxcmd);
  } else if (g_rootOpt.UseCrinexCmd && !g_rootOpt.CrinexCmd.empty()) {
    SetHatanakaDecompCmd(g_rootOpt.CrinexCmd);
  }

  // SecondsKeepLLI comes from the file or from the flag merged in ParseConfig and is converted
  // from seconds to a duration.
  if (g_rootOpt.SecondsKeepLLI > 0) common::SetKeepLLIDuration(kSecond * g_rootOpt.SecondsKeepLLI);
  if (!flags.elmaskf.empty()) g_rootOpt.ElmaskVal = flags.elmaskf;

  // Any sort-order option turns on sorting, even one that fails to apply.
  if (!flags.sortorderSys.empty()) {
    if (flags.sortorderSys == "alpha" || flags.sortorderSys == "alphabetical") {
      common::ChangeSatSortOrderAlphabetical();
    } else if (auto st = common::ChangeSatSortOrder(common::ParseSatOpt(flags.sortorderSys)); !st) {
      logger::Warnf("failed to change satellite sorting order: err='%w'\n", st.error());
    }
    if (logger::g_verbose) logger::Infof("satellite sorting order is changed as '%s'\n", common::SatSortOrderText());
    g_rootOpt.DoSort = true;
  }
  if (logger::g_debug) logger::Debugf("rootOpt: %+v\n", g_rootOpt);
}

}  // namespace kavro::cmd
