// The dorvan command: RTCM 3 files to one RINEX navigation file and one RINEX observation file.
// Every input is read whole first; every observation epoch and ephemeris is then dated from the
// data's own evidence, the option settling only what the data leave open (run_dates.h), and the
// navigation file is written before the observation file.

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
#include "rtcm3/file_reader.h"
#include "rtcm3/nav_output.h"
#include "rtcm3/obs_convert.h"
#include "rtcm3/run_dates.h"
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
void sayObservationsNotConverted(const std::vector<rtcm3::FileContent>& contents) {
  std::map<int, int64_t> notConverted;
  for (const auto& c : contents) {
    for (const auto& [type, count] : c.NotConverted) notConverted[type] += count;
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
  std::vector<rtcm3::FileContent> contents;
  for (const auto& f : files) {
    auto c = rtcm3::ReadRTCMFile(f);
    if (!c) {
      logger::Warnf("failed to read RTCM file: file='%s', err='%v'\n", f, c.error());
      continue;
    }
    for (const auto& [type, count] : c->NotConverted) {
      if (logger::g_verbose) logger::Infof("%s: %d messages of type %d not converted\n", f, count, type);
    }
    contents.push_back(std::move(*c));
  }
  if (g_dorvan.outobs.empty() && g_dorvan.outnav.empty()) {
    logger::Warnf("nothing to write: give --outobs or --outnav\n");
    return 1;
  }

  rtcm3::RunDates dates = rtcm3::SettleAprioriDate(contents, apr, aprGiven, g_dorvan.fixaprdate);
  std::vector<std::shared_ptr<rtcm3::RTCMEphemeris>> ephs;
  rtcm3::MSM7List msms;
  for (auto& c : contents) {
    ephs.insert(ephs.end(), c.Ephs.begin(), c.Ephs.end());
    msms.Append(std::move(c.MSMs));
  }
  if (logger::g_debug) logger::Debugf("approximate date: %+v\n", dates.Date);

  const common::CommonConfig& opt = RootOpt();
  const utils::HeaderStamp stamp = utils::RunStamp();
  bool written = false, failed = false;

  const std::string& outNav = g_dorvan.outnav;
  if (!outNav.empty()) {
    if (ephs.empty()) {
      logger::Infof("no ephemeris found in the RTCM3 file '%s'\n", joinPaths(files));
    } else {
      if (auto st = rtcm3::OutputRinexNav(ephs, outNav, conv.navVersion, NavOutputOptions(opt), stamp,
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
    if (msms.empty()) {
      logger::Infof("no obs data found in the RTCM3 file '%s'\n", joinPaths(files));
      // What the files held instead, so that the user knows why.
      sayObservationsNotConverted(contents);
    } else {
      // Observation messages of kinds not converted beside those converted: the output lacks them.
      sayObservationsNotConverted(contents);
      // No elevation mask: the conversion streams the epochs only without one.
      const rinex::OutOptRinexObs obsOpt = ObsOutputOptions(opt, {.timeSystem = true});
      if (auto st =
              rtcm3::ConvMSM7DatasToRinex(std::move(msms), std::move(dates.Epochs), outObs, conv.obsVersion, obsOpt,
                                          ObsHeaderConf(), conv.phaseShift, rtcm3::GloChannelsOf(ephs), stamp);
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
