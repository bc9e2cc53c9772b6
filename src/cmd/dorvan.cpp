// The dorvan command: RTCM 3 files to one RINEX navigation file and one RINEX observation file.
// Every input is read whole first; the a-priori date that fixes the week of the MSM time tags
// is then settled from the option, the dates the data state and the ephemerides, and the
// navigation file is written before the observation file.

#include <malloc.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cmd/command.h"
#include "cmd/root.h"
#include "common/log.h"
#include "common/types.h"
#include "common/util.h"
#include "rinex/obs/obs_header_values.h"
#include "rtcm3/file_reader.h"
#include "rtcm3/nav_output.h"
#include "rtcm3/obs_convert.h"
#include "utils/rinex_files.h"
#include "utils/time_parse.h"
#include "utils/user_name.h"
#include "utils/version_comment.h"

namespace kavro::cmd {

namespace {

struct DorvanFlags {
  std::string outobs, outnav, aprdate, phaseshift;
  bool fixaprdate = false;
  double outvero = 4, outvern = 4;
};

// Written while the command line is parsed and by preRunDorvan, read-only afterwards.
DorvanFlags g_dorvan;
std::string g_obsVersion, g_navVersion, g_phaseShift;

// The version text of --outvero/--outvern: "2" for exactly 2, else "%4.2f"; empty below 2
// (silently) or when not supported (with the warning).
std::string versionOption(double v, const char* warning) {
  if (!(v >= 2)) return "";
  std::string text = v == 2 ? "2" : Sprintf("%4.2f", v);
  if (common::IsSupportedRinexVersion(text)) return text;
  logger::Warnf(logger::Fmt(warning), v);
  return "";
}

void preRunDorvan() {
  g_obsVersion = versionOption(g_dorvan.outvero, "outvero '%f' is not supported\n");
  g_navVersion = versionOption(g_dorvan.outvern, "outvern '%f' is not supported\n");
  // --outver of the root stands in for a version left at its default (or given as 4).
  if (common::IsSupportedRinexVersion(OutVersion())) {
    if (g_dorvan.outvero == 4) g_obsVersion = OutVersion();
    if (g_dorvan.outvern == 4) g_navVersion = OutVersion();
  }
  g_phaseShift = g_dorvan.phaseshift.empty() ? RootOpt().PstblFile : g_dorvan.phaseshift;
}

std::string joinPaths(const std::vector<std::string>& files) {
  std::string s;
  for (size_t i = 0; i < files.size(); ++i) s += (i ? "," : "") + files[i];
  return s;
}

// aprGiven: the date came from --aprdate (or stands for a date that could not be parsed); else
// the first date the data state replaces it.
int runDorvan(const std::vector<std::string>& files, const std::string& outObs, const std::string& outNav, Time apr,
              bool aprGiven) {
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

  Time date = apr;
  if (!aprGiven) {
    // The first date the data state outright; else that of the first GPS week, in the latest
    // 1024-week era up to now. GLONASS dates never stand in: their four-year interval may be
    // years off.
    std::optional<Time> stated;
    for (const auto& c : contents) {
      if ((stated = rtcm3::FirstStatedDate(c))) break;
    }
    for (size_t i = 0; !stated && i < contents.size(); ++i) stated = rtcm3::FirstGPSDate(contents[i], apr);
    if (stated) {
      date = *stated;
      if (logger::g_verbose) logger::Infof("a priori date from the data: %v\n", date);
    }
  }
  std::vector<std::shared_ptr<rtcm3::RTCMEphemeris>> ephs;
  rtcm3::MSM7List msms;
  for (auto& c : contents) {
    const Time fileDate = rtcm3::SettleFileDates(c, date);
    if (!g_dorvan.fixaprdate && fileDate < date) date = fileDate;
    ephs.insert(ephs.end(), c.Ephs.begin(), c.Ephs.end());
    msms.Append(std::move(c.MSMs));
  }
  if (!g_dorvan.fixaprdate) {
    // GLONASS times may hang on this very date: they do not move it.
    for (const auto& e : ephs) {
      if (e->GetPRN().Sys == common::kSysGLO) continue;
      if (const Time t = e->GetToc(); t < date) date = t;
    }
  }
  if (logger::g_debug) logger::Debugf("approximate date: %+v\n", date);

  const common::CommonConfig& opt = RootOpt();
  const rtcm3::HeaderStamp stamp{Sprintf("kavro v.%s", kVersion), utils::UserName(), Time::Now()};
  bool written = false, failed = false;

  if (!outNav.empty()) {
    if (ephs.empty()) {
      logger::Infof("no ephemeris found in the RTCM3 file '%s'\n", joinPaths(files));
    } else {
      rinex::OutOptRinexNav navOpt;
      common::CopySelection(navOpt, opt);
      navOpt.SortPRN = opt.DoSort;
      if (auto st = rtcm3::OutputRinexNav(ephs, outNav, g_navVersion, navOpt, stamp,
                                          utils::KavroVersionComment("dorvan", kVersion));
          !st) {
        logger::Errorf("cannot output nav data. err='%v'\n", st.error());
        failed = true;
      } else {
        written = true;
      }
    }
  }

  if (!outObs.empty()) {
    if (msms.empty()) {
      logger::Infof("no obs data found in the RTCM3 file '%s'\n", joinPaths(files));
    } else {
      rinex::OutOptRinexObs obsOpt;
      common::CopySelection(obsOpt, opt);
      obsOpt.SortPRN = opt.DoSort;
      obsOpt.Interval = opt.Interval;
      obsOpt.KeepSkippedLLI = opt.KeepSkippedLLI;
      obsOpt.SysTime = opt.OutSysTime;
      // GLONASS channels of the ephemerides, for satellites whose messages give none.
      rtcm3::GloChannels nav;
      for (const auto& e : ephs) {
        if (const auto* g = dynamic_cast<const rtcm3::msg1020*>(e.get()); g && g->FcN <= 20) {
          nav[static_cast<int>(g->SlotN)] = static_cast<int>(g->FcN) - 7;
        }
      }
      if (auto st = rtcm3::ConvMSM7DatasToRinex(std::move(msms), outObs, date, g_obsVersion, obsOpt, ObsHeaderConf(),
                                                g_phaseShift, nav, stamp);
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
  preRunDorvan();
  const std::vector<std::string> files = utils::ExpandWildCard(ctx.args);
  Time apr = Time::Now();
  bool aprGiven = false;
  if (!g_dorvan.aprdate.empty()) {
    aprGiven = true;
    if (auto t = utils::TimeParse(g_dorvan.aprdate)) {
      apr = *t;
    } else {
      std::cerr << Sprintf("dorvan: invalid a priori date '%s'\n%s\n", g_dorvan.aprdate, t.error().What());
      std::cerr << Sprintf("dorvan: aprDate is set to now '%v'\n", apr);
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
  return runDorvan(files, g_dorvan.outobs, g_dorvan.outnav, apr, aprGiven);
}

void declareDorvan(CLI::App& app) {
  auto& f = g_dorvan;
  app.add_option("--outobs", f.outobs, "RINEX obs file to output [default: '']");
  app.add_option("--outnav", f.outnav, "RINEX nav file to output [default: '']");
  app.add_option("--aprdate", f.aprdate, "a priori date (yyyy/mm/dd HH:MM:SS) [default: '']");
  app.add_flag("--fixaprdate", f.fixaprdate,
               "fix a priori date (By default, the aprdate is updated based on the NAV data)");
  app.add_option("--outvero", f.outvero, "RINEX obs version to output [default: '4.00']");
  app.add_option("--outvern", f.outvern, "RINEX nav version to output [default: '4.00']");
  app.add_option("--phaseshift", f.phaseshift, "apply phase shift correction");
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
