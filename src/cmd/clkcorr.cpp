// The clkcorr command: removes the effect of receiver clock jumps of whole milliseconds from one
// observation file and writes it as RINEX, with the correction that ran (and, when asked, the
// jumps found) recorded in header comments. Three corrections: the standard time-tag smoothing
// (default), a forced time-tag smoothing (--smtt) and a pseudorange smoothing (--smpr).

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cmd/command.h"
#include "cmd/output_options.h"
#include "cmd/root.h"
#include "common/log.h"
#include "common/time_text.h"
#include "common/types.h"
#include "common/util.h"
#include "rcvclk/clock_jump.h"
#include "rinex/obs/obs_header_values.h"
#include "rinex/obs/obs_merge.h"
#include "rinex/obs/obs_reader.h"
#include "rinex/obs/obs_writer.h"
#include "rinex/obs/phase_shift.h"
#include "utils/version_comment.h"

namespace kavro::cmd {

namespace {

constexpr double kDefaultSigmas = 2.0;
constexpr double kDefaultTimeGap = 300.0;  // s

struct ClkCorrFlags {
  bool smtt = false;
  bool smpr = false;
  bool printEvents = false;
  double sigmas = kDefaultSigmas;
  double timeGap = kDefaultTimeGap;
  std::string gfn;
};

// Written while the command line is parsed, read-only afterwards.
ClkCorrFlags g_clkFlags;

// The header comments naming the correction that ran and, with --printevents, the jumps found.
std::vector<std::string> correctionComments(const ClkCorrFlags& f, double sigmas,
                                            const std::vector<rcvclk::ClkJump>& jumps) {
  std::vector<std::string> out;
  if (f.smtt) {
    out.push_back("  corr opt: force timetag smoothing.");
  } else if (f.smpr) {
    out.push_back("  corr opt: force pseudo-range smoothing.");
  } else {
    out.push_back(Sprintf("  corr opt: standard timetag smoothing (sigma: %.2f)", sigmas));
  }
  if (f.printEvents && !jumps.empty()) {
    out.push_back("  detected clock jumps:");
    out.push_back(">num, epoch, msec, dr(in sec), dp(in sec)");
    for (size_t i = 0; i < jumps.size(); ++i) {
      const rcvclk::ClkJump& j = jumps[i];
      // The totals are seconds despite the column names; the epoch keeps its milliseconds, cut.
      out.push_back(Sprintf(" %3d, %s, %7.3f, %6.3f, %6.3f", i, common::DateTimeMsText(j.Epoch, '-'), j.TotalMsec,
                            j.TotalMsecr, j.TotalMsecp));
    }
  }
  return out;
}

int clkcorr(const std::string& path) {
  const ClkCorrFlags& f = g_clkFlags;
  double sigmas = f.sigmas, timeGap = f.timeGap;
  if (sigmas < 0) {
    logger::Warnf("invalid sigmas=%f passed. reset to the default of %.1f.\n", sigmas, kDefaultSigmas);
    sigmas = kDefaultSigmas;
  }
  if (timeGap < 0) {
    logger::Warnf("invalid timegap=%f passed. reset to the default of %.1f.\n", timeGap, kDefaultTimeGap);
    timeGap = kDefaultTimeGap;
  }

  auto read = rinex::ReadObsFile(path);
  if (!read) {
    logger::Errorf("failed to read rinex obs file: %s\n", path);
    logger::Errorf("%+v\n", read.error());
    return 1;
  }
  rinex::ObsD& obs = *read;
  rinex::RinexObsHeader& hdr = obs.HeaderData;

  if (!f.gfn.empty()) {
    auto gfn = rinex::ReadGfn(f.gfn);
    // A list of which no entry could be read would wipe the header's channels and leave the
    // GLONASS phases uncorrected while their codes are corrected.
    if (!gfn || gfn->empty()) {
      logger::Errorf("failed to parse the glonass frequency numbers: %s\n", f.gfn);
      return 1;
    }
    hdr.Gfn = std::move(*gfn);
  }

  // The codes are converted to --outver as merge converts them; a conversion that fails keeps
  // the input version, with a warning. Done before the correction, so that the conversion's
  // comments come before the ones of this command.
  if (common::IsSupportedRinexVersion(OutVersion()) && OutVersion() != hdr.Version) {
    std::vector<rinex::ObsD> one;
    one.push_back(std::move(obs));
    rinex::matchObsDataVersion(one, OutVersion());
    obs = std::move(one.front());
  }

  if (logger::g_verbose) logger::Infof("opt: smtt - %v, smpr - %v\n", f.smtt, f.smpr);

  std::vector<rcvclk::ClkJump> jumps;
  if (f.smtt) {
    rcvclk::SmoothTimeTag(obs, timeGap);
  } else if (f.smpr) {
    jumps = rcvclk::SmoothRange(obs, sigmas, timeGap);
  } else {
    jumps = rcvclk::CorrClock(obs, sigmas, timeGap);
  }
  if (!f.smtt && jumps.empty() && !obs.Data.empty()) logger::Infof("no receiver clock jump found in '%s'\n", path);

  rinex::Update(hdr, ObsHeaderConf());
  hdr.Comments.push_back(utils::KavroVersionComment("clkcorr"));
  for (auto& line : correctionComments(f, sigmas, jumps)) hdr.Comments.push_back(std::move(line));

  const common::CommonConfig& ro = RootOpt();
  const rinex::OutOptRinexObs out = ObsOutputOptions(ro, {.timeSystem = true});
  if (auto st = obs.Output(ro.OutFile, out); !st) {
    logger::Errorf("%v\n", st.error());
    return 1;
  }
  return 0;
}

int runClkCorr(const CommandContext& ctx) {
  if (!InputFilesGiven(ctx.args)) return 1;
  if (!OutputNameAllowed("--outfile", RootOpt().OutFile)) return 1;
  // Only the first argument, as given: a pattern is not expanded.
  if (!RunFilesAllowed({{ctx.args.front(), utils::Content::Observation}},
                       {{RootOpt().OutFile, utils::Content::Observation}})) {
    return 1;
  }
  return clkcorr(ctx.args.front());
}

void declareClkCorr(CLI::App& app) {
  auto& f = g_clkFlags;
  app.add_flag("--smtt", f.smtt, "force time tag smoothing");
  app.add_flag("--smpr", f.smpr, "force pseudo-range smoothing");
  app.add_flag("--printevents", f.printEvents, "print clock jump events in the header");
  app.add_option("--sigmas", f.sigmas, "sigmas for outlier rejection in calculation of msec jump");
  app.add_option("-g,--timegap", f.timeGap, "max time gap in continuous obs data to break (sec)");
  app.add_option("--gfn", f.gfn,
                 "list of glonass frequency numbers if no gfn in obs data (e.g. 'R01:1,R02:-4,...'). Both file and "
                 "string are accepted.");
}

}  // namespace

CommandRow ClkCorrCommand() {
  CommandRow row;
  row.name = "clkcorr";
  row.use = "clkcorr [flags]";
  row.shortHelp = "Correct obs rinex by timetag smoothing";
  row.longHelp =
      "Correct obs rinex by smoothing timetag so that the floating part of timetag\n"
      "is being kept below 1 msec. Instead, the pseido-range data become stepwise shape\n"
      "to be equivalent to the corresponding 1 msec clock jumps.\n"
      "\n"
      "Here, corresponding clock jump in data is corrected unifying the clock jump behavior\n"
      "that depends on the receiver type.\n"
      "\n"
      "Example:\n"
      "\n"
      "  >> kavro clkcorr rinexfile > smtted_rinex\n"
      "  >> kavro clkcorr --smtt rinexfile -o smtted_rinex\n"
      "  >> kavro clkcorr --smpr rinexfile -o smtted_rinex\n"
      "\n"
      "  to introduce glonass frequency numbers manually:\n"
      "  >> kavro clkcorr --gfn gfn.csv rinexfile -o smtted_rinex\n"
      "  >> kavro clkcorr --gfn "
      "\"R01:1,R02:-4,R03:5,R04:6,R05:1,R06:-4,R07:5,R08:6,R09:-6,R10:-7,R11:0,R12:-1,R13:-2,R14:-7,R15:0,R16:-1,R17:"
      "4,R18:-3,R19:3,R20:2,R21:4,R22:-3,R23:3,R24:2,R26:-5\" rinexfile -o smtted_rinex\n";
  row.declare = declareClkCorr;
  row.run = runClkCorr;
  return row;
}

}  // namespace kavro::cmd
