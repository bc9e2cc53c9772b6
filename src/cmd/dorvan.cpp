// The dorvan command: RTCM 3 files to one RINEX navigation file and one RINEX observation file.
// Two passes over the inputs: the first keeps what each message states of time, a few bytes a
// message (stream_facts.h); the dates of every epoch and ephemeris are settled from those facts,
// the option settling only what the data leave open (run_dates.h); the second reads the inputs
// again and writes the navigation file, then the observation file, while it reads
// (run_inputs.h). Memory follows the number of epochs and distinct ephemerides, not the bytes.

#include <malloc.h>

#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cmd/command.h"
#include "cmd/convert_options.h"
#include "cmd/output_options.h"
#include "cmd/root.h"
#include "common/log.h"
#include "common/types.h"
#include "rinex/obs/obs_header_values.h"
#include "rtcm3/nav_output.h"
#include "rtcm3/obs_convert.h"
#include "rtcm3/run_dates.h"
#include "rtcm3/run_inputs.h"
#include "rtcm3/stream_facts.h"
#include "utils/output_group.h"
#include "utils/rinex_files.h"
#include "utils/time_parse.h"
#include "utils/version_comment.h"

namespace kavro::cmd {

namespace {

struct DorvanFlags {
  std::string outobs, outnav, aprdate;
  bool fixaprdate = false;
  ConverterFlags convert;
};

// Written while the command line is parsed, read-only afterwards.
DorvanFlags g_dorvan;

std::string joinPaths(const std::vector<std::string>& files) {
  std::string s;
  for (size_t i = 0; i < files.size(); ++i) s += (i ? "," : "") + files[i];
  return s;
}

// Names, once per message number and for all files together, the observation messages the
// files hold that this tool does not convert (MSM4, legacy observations, SBAS MSM7).
void sayObservationsNotConverted(const rtcm3::RunFacts& facts) {
  std::map<int, int64_t> notConverted;
  for (const auto& f : facts.Files) {
    for (const auto& [type, count] : f.NotConverted) notConverted[type] += count;
  }
  for (const auto& [type, count] : notConverted) {
    const std::string_view kind = rtcm3::ObservationKind(type);
    if (kind.empty()) continue;
    if (count == 1) {
      logger::Infof("1 message of type %d (%s) is not converted\n", type, kind);
    } else {
      logger::Infof("%d messages of type %d (%s) are not converted\n", count, type, kind);
    }
  }
}

// aprGiven: the date came from --aprdate; else apr is the clock, and the data date themselves
// where they can.
int runDorvan(const std::vector<std::string>& files, const ConverterSettings& conv, Time apr, bool aprGiven) {
  // The conversion hands the writer a fresh values block of a few hundred kilobytes for every
  // batch of epochs. Kept in the heap when freed (not unmapped), the next batch reuses those
  // pages instead of faulting in new ones: a fifth of the run on an hour of 1 Hz data.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  if (files.empty()) {
    logger::Infof("no input file found.");
    return 1;
  }
  // First pass: what every input states, a few bytes a message.
  rtcm3::RunFacts facts;
  for (const auto& f : files) {
    if (auto st = rtcm3::ReadFactsOfFile(f, facts); !st) {
      logger::Warnf("failed to read RTCM file: file='%s', err='%v'\n", f, st.error());
      continue;
    }
    for (const auto& [type, count] : facts.Files.back().NotConverted) {
      if (logger::g_verbose) logger::Infof("%s: %d messages of type %d not converted\n", f, count, type);
    }
  }
  if (g_dorvan.outobs.empty() && g_dorvan.outnav.empty()) {
    logger::Warnf("nothing to write: give --outobs or --outnav\n");
    return 1;
  }

  const rtcm3::RunDates dates = rtcm3::SettleDates(facts, apr, aprGiven, g_dorvan.fixaprdate);
  if (logger::g_debug) logger::Debugf("approximate date: %+v\n", dates.Date);

  // Second pass: the inputs read again, each output written as it is read.
  const std::unique_ptr<rtcm3::RunInputs> inputs = rtcm3::FileInputs(facts);
  const common::CommonConfig& opt = RootOpt();
  const utils::HeaderStamp stamp = utils::RunStamp();
  bool written = false, failed = false;

  const std::string& outNav = g_dorvan.outnav;
  if (!outNav.empty()) {
    if (facts.Records.empty()) {
      logger::Infof("no ephemeris found in the RTCM3 file '%s'\n", joinPaths(files));
    } else {
      if (auto st = rtcm3::StreamRinexNav(facts, dates, *inputs, outNav, conv.navVersion, NavOutputOptions(opt), stamp,
                                          utils::KavroVersionComment("dorvan"));
          !st) {
        logger::Errorf("cannot output nav data. err='%v'\n", st.error());
        failed = true;
      } else {
        written = true;
      }
    }
  }

  const std::string& outObs = g_dorvan.outobs;
  if (!outObs.empty()) {
    if (facts.Epochs.empty()) {
      logger::Infof("no obs data found in the RTCM3 file '%s'\n", joinPaths(files));
      // What the files held instead, so that the user knows why.
      sayObservationsNotConverted(facts);
    } else {
      // Observation messages of kinds not converted beside those converted: the output lacks them.
      sayObservationsNotConverted(facts);
      // No elevation mask: the conversion streams the epochs only without one.
      const rinex::OutOptRinexObs obsOpt = ObsOutputOptions(opt, {.timeSystem = true});
      rtcm3::MSM7Converter converter(std::move(facts.Scan), rtcm3::EpochFeed(facts, dates, *inputs), facts.NavChannels,
                                     stamp);
      if (auto st = rtcm3::WriteConverted(converter, outObs, conv.obsVersion, obsOpt, ObsHeaderConf(), conv.phaseShift);
          !st) {
        logger::Errorf("cannot output obs data. err='%v'\n", st.error());
        failed = true;
      } else {
        written = true;
      }
    }
  }
  return written && !failed ? 0 : 1;
}

int runStep(const CommandContext& ctx) {
  const ConverterSettings conv = SettleConverterOptions(g_dorvan.convert);
  if (!OutputNameAllowed("--outnav", g_dorvan.outnav) || !OutputNameAllowed("--outobs", g_dorvan.outobs)) return 1;
  const std::vector<std::string> files = utils::ExpandWildCard(ctx.args);
  Time apr = Time::Now();
  bool aprGiven = false;
  if (!g_dorvan.aprdate.empty()) {
    if (auto t = utils::TimeParse(g_dorvan.aprdate)) {
      apr = *t;
      aprGiven = true;
    } else {
      // As if none were given: the clock must not date a stream that dates itself, nor put one
      // that does not after the clock.
      std::cerr << MessageSprintf("dorvan: invalid a priori date '%s'\n%s\n", g_dorvan.aprdate, t.error());
      std::cerr << "dorvan: --aprdate is left out: the data's own date is used, else the clock's\n";
      std::cerr.flush();
    }
  }
  {
    std::vector<utils::RunFile> inputs;
    for (const auto& f : files) inputs.push_back({f, utils::Content::Rtcm3});
    std::vector<utils::RunFile> outputs;
    if (!g_dorvan.outobs.empty()) outputs.push_back({g_dorvan.outobs, utils::Content::Observation});
    if (!g_dorvan.outnav.empty()) outputs.push_back({g_dorvan.outnav, utils::Content::Navigation});
    if (!RunFilesAllowed(inputs, outputs)) return 1;
  }
  // Both files are placed once both are written, or neither; their places are tried first.
  utils::OutputGroup group;
  const std::pair<const std::string&, const char*> places[] = {{g_dorvan.outnav, "nav"}, {g_dorvan.outobs, "obs"}};
  for (const auto& [path, kind] : places) {
    if (auto st = utils::OutputGroup::CheckPlaces({path}); !st) {
      logger::Errorf("cannot output %s data. err='%v'\n", kind, st.error());
      return 1;
    }
  }
  const int status = runDorvan(files, conv, apr, aprGiven);
  if (status != 0) return status;
  if (auto st = group.Place(); !st) {
    logger::Errorf("%v\n", st.error());
    return 1;
  }
  return 0;
}

void declareDorvan(CLI::App& app) {
  auto& f = g_dorvan;
  app.add_option("--outobs", f.outobs, "RINEX obs file to output [default: '']");
  app.add_option("--outnav", f.outnav, "RINEX nav file to output [default: '']");
  app.add_option("--aprdate", f.aprdate, "a priori date (yyyy/mm/dd HH:MM:SS) [default: '']");
  app.add_flag("--fixaprdate", f.fixaprdate,
               "fix a priori date (By default, the aprdate is updated based on the NAV data)");
  DeclareConverterOptions(app, f.convert);
}

}  // namespace

CommandRow DorvanCommand() {
  CommandRow row;
  row.name = "dorvan";
  row.use = "dorvan [flags] FILE...";
  row.shortHelp = "Convert a RTCM3 file to RINEX files";
  row.longHelp =
      "Convert a RTCM3 file to RINEX files\n"
      "\tCurrently supports msg types 1019, 1020, 1044, 1046 ephemerides\n"
      "\tand msg types 1077, 1087, 1097, 1017 observations.\n"
      "\n"
      "Example:\n"
      "\n"
      "  convert a RTCM3 file to RINEX obs and nav files.\n"
      "  >> kavro dorvan --outobs rinexobs --outnav rinexnav rtcm3file\n";
  row.declare = declareDorvan;
  row.run = runStep;
  return row;
}

}  // namespace kavro::cmd
