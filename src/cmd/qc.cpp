// The qc command: the quality check of observation files against broadcast navigation files,
// with its summary (to --outfile or standard output) and, when asked, the slip log and the qc
// log. Settings come in layers: built-in defaults, the configuration's qc section, then these
// options; a layer moves only what it sets away from the built-in default.

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "cmd/command.h"
#include "cmd/exit.h"
#include "cmd/qc_config.h"
#include "cmd/root.h"
#include "common/log.h"
#include "qc/qc_option.h"
#include "qc/quality_check.h"
#include "utils/duration_parse.h"
#include "utils/output_group.h"
#include "utils/rinex_files.h"

namespace kavro::cmd {

namespace {

struct DetectorFlags {
  std::string type, ref;
  double thresh = 0;
  int64_t win = 0;
};

struct QcFlags {
  std::string sliplog, qclog;
  double elmask = 0, elmaskcount = 0, elmasknumobs = 0;
  int64_t maxgap = 0;
  DetectorFlags mp, gf, mw;
  bool calcpos = false;
};

DetectorFlags detectorDefaults(const qc::SlipDetectionOpt& d) {
  return {qc::ToString(d.SlipDetectionType), qc::ToString(d.RefPosType), d.Threshold, d.WindowSize};
}

// The options start at the built-in defaults, so a default is written in one place only.
QcFlags flagDefaults() {
  const qc::QcOption& d = qc::DefaultQcOption();
  QcFlags f;
  f.elmask = d.ElmaskSlipDetect;
  f.elmaskcount = d.ElmaskSlipCount;
  f.elmasknumobs = d.ElmaskNumObsCount;
  f.maxgap = d.MaxTimeGap / kSecond;
  f.mp = detectorDefaults(d.SlipDetOptMP);
  f.gf = detectorDefaults(d.SlipDetOptGF);
  f.mw = detectorDefaults(d.SlipDetOptMW);
  return f;
}

// Written while the command line is parsed, read-only afterwards.
QcFlags g_flags = flagDefaults();

// The option words of one detector over the defaults; a word or window that is not accepted
// leaves the default (the configuration's rule).
void applyDetectorFlags(const DetectorFlags& f, double elmask, qc::SlipDetectionOpt& d) {
  if (f.type == "offset") d.SlipDetectionType = qc::SlipDetectionType::Offset;
  if (f.type == "sigma") d.SlipDetectionType = qc::SlipDetectionType::Sigma;
  if (f.type == "velo") d.SlipDetectionType = qc::SlipDetectionType::Velo;
  if (f.ref == "ra") d.RefPosType = qc::RefPosType::Ra;
  if (f.ref == "single") d.RefPosType = qc::RefPosType::Single;
  if (f.win >= 1 && f.win <= INT32_MAX) d.WindowSize = static_cast<int>(f.win);
  d.Threshold = f.thresh;
  d.Elmask = elmask;
}

qc::QcOption preRunQC() {
  const qc::QcOption conf = GetQcConfigFromConfFile();
  qc::QcOption flagOpt = qc::NewQcOption();
  flagOpt.ElmaskSlipDetect = g_flags.elmask;
  flagOpt.ElmaskSlipCount = g_flags.elmaskcount;
  flagOpt.ElmaskNumObsCount = g_flags.elmasknumobs;
  applyDetectorFlags(g_flags.mp, g_flags.elmask, flagOpt.SlipDetOptMP);
  applyDetectorFlags(g_flags.gf, g_flags.elmask, flagOpt.SlipDetOptGF);
  applyDetectorFlags(g_flags.mw, g_flags.elmask, flagOpt.SlipDetOptMW);
  if (auto d = utils::ParseDuration(Sprintf("%ds", g_flags.maxgap))) {
    flagOpt.MaxTimeGap = *d;
  } else {
    logger::Infof("ignored invalid max time gap: sec='%v'\n", g_flags.maxgap);
  }

  qc::QcOption opt = qc::NewQcOption();
  opt.UpdateChanges(conf);
  opt.UpdateChanges(flagOpt);
  opt.CalcAprPos = g_flags.calcpos;
  opt.CommonOpt = RootOpt();
  return opt;
}

int runQC(const CommandContext& ctx) {
  const qc::QcOption opt = preRunQC();
  if (!OutputNameAllowed("--sliplog", g_flags.sliplog) || !OutputNameAllowed("--qclog", g_flags.qclog) ||
      !OutputNameAllowed("--outfile", RootOpt().OutFile)) {
    return 1;
  }
  const auto [obsFiles, navFiles] = utils::FindRinexFiles(utils::ExpandWildCard(ctx.args));
  if (obsFiles.empty()) {
    logger::Infof("no obs file found.");
    return 1;
  }
  if (navFiles.empty()) {
    logger::Infof("no nav file found.");
    return 1;
  }
  {
    std::vector<utils::RunFile> inputs;
    for (const auto& f : obsFiles) inputs.push_back({f, utils::Content::Observation});
    for (const auto& f : navFiles) inputs.push_back({f, utils::Content::Navigation});
    std::vector<utils::RunFile> outputs;
    if (!g_flags.sliplog.empty()) outputs.push_back({g_flags.sliplog, utils::Content::SlipLog});
    if (!g_flags.qclog.empty()) outputs.push_back({g_flags.qclog, utils::Content::QcLog});
    outputs.push_back({RootOpt().OutFile, utils::Content::Summary});
    if (!RunFilesAllowed(inputs, outputs)) return 1;
  }
  auto fail = [](const Error& e) {
    std::cerr << e.What() << "\n";
    std::cerr.flush();
    return 1;
  };
  // The logs and the summary are placed together once all are written: a run that fails leaves
  // none of them. Their places are tried before the check, which may take long.
  utils::OutputGroup group;
  if (auto st = utils::OutputGroup::CheckPlaces({g_flags.sliplog, g_flags.qclog, RootOpt().OutFile}); !st) {
    return fail(st.error());
  }
  SetActivity("checking the quality of the observation files");
  auto result = qc::QualityCheck(obsFiles, navFiles, opt);
  if (!result) {
    logger::Errorf("failed qc: obs='%v'\n", obsFiles);
    logger::Errorf("failed qc: nav='%v'\n", navFiles);
    logger::Errorf("failed qc: err='%+v'\n", result.error());
    return 1;
  }
  if (!result->NothingLeft.empty()) {
    // The selections left nothing to check: said as merge says it, and no report.
    logger::Warnf("%v\n", result->NothingLeft);
    return 1;
  }
  // The logs first: when one cannot be written, no summary claims a finished check.
  SetActivity("writing the quality check reports");
  if (!g_flags.sliplog.empty()) {
    if (auto st = result->OutputSlip(g_flags.sliplog); !st) return fail(st.error());
  }
  if (!g_flags.qclog.empty()) {
    if (auto st = result->OutputQClog(g_flags.qclog); !st) return fail(st.error());
  }
  if (auto st = result->OutputSummary(RootOpt().OutFile); !st) return fail(st.error());
  if (auto st = group.Place(); !st) return fail(st.error());
  return 0;
}

void declareDetector(CLI::App& app, std::string_view name, DetectorFlags& f) {
  const std::string p = Sprintf("--s.%s.", name);
  app.add_option(p + "type", f.type, "slip detection type ('offset', 'velo', 'sigma')");
  app.add_option(p + "ref", f.ref, "slip detection reference ('single', 'ra'(rolling average))");
  app.add_option(p + "thresh", f.thresh, "slip detection threshold ('offset': m, 'velo': m/s, 'sigma': sigmas))");
  app.add_option(p + "win", f.win, "size of window for rolling average (epochs)");
}

void declareQC(CLI::App& app) {
  const qc::QcOption& d = qc::DefaultQcOption();
  auto& f = g_flags;
  app.add_option("--sliplog", f.sliplog, "output slip log [default: None]");
  app.add_option("--qclog", f.qclog, "output qc log [default: None]");
  app.add_option("--elmask", f.elmask,
                 Sprintf("elevation mask for the slip detection (deg.) [default: %v]", d.ElmaskSlipDetect));
  app.add_option("--elmaskcount", f.elmaskcount,
                 Sprintf("elevation mask for the slip counts (deg.) [default: %v]", d.ElmaskSlipCount));
  app.add_option("--elmasknumobs", f.elmasknumobs,
                 Sprintf("elevation mask for counting the numobs (deg.) [default: %v]", d.ElmaskNumObsCount));
  app.add_option("-m,--maxgap", f.maxgap, "maximum time gap between consecutive data (seconds)");
  declareDetector(app, "mp", f.mp);
  declareDetector(app, "gf", f.gf);
  declareDetector(app, "mw", f.mw);
  app.add_flag("--calcpos", f.calcpos, "calculate approx position (experimental) [default: false]");
}

}  // namespace

CommandRow QcCommand() {
  CommandRow row;
  row.name = "qc";
  row.use = "qc [flags] FILE...";
  row.shortHelp = "Quality check of a rinex obs file";
  row.longHelp =
      "Quality check of a rinex obs file\n"
      "\n"
      "Example:\n"
      "\n"
      "  >> kavro qc rinexfile gpsnav glonav qzsnav ...\n"
      "  >> kavro qc -o qc.sum rinexfile gpsnav glonav qzsnav ...\n";
  row.declare = declareQC;
  row.run = runQC;
  return row;
}

}  // namespace kavro::cmd
