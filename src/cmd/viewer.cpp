// The viewer command: writes one self-contained HTML page that charts the observations of
// RINEX observation files, or with --qcmode the quality-check series and cycle slips of the
// observation files against navigation files.

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "cmd/command.h"
#include "cmd/exit.h"
#include "cmd/output_options.h"
#include "cmd/qc_config.h"
#include "cmd/root.h"
#include "common/log.h"
#include "common/util.h"
#include "qc/qc_option.h"
#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_writer.h"
#include "utils/rinex_files.h"
#include "viewer/generator/qc_viewer.h"
#include "viewer/generator/rinex_viewer.h"

namespace kavro::cmd {

namespace {

struct ViewerFlags {
  bool qcmode = false;
  std::string obstypes;
};

// Written while the command line is parsed, read-only afterwards.
ViewerFlags g_viewer;

// A generator's failure: a selection that left nothing is said as merge says it (a warning);
// anything else with the view's error line. Either way no page, and exit status 1.
int reportFailure(const Error& e, logger::Fmt errorLine) {
  if (Is(e, ErrCode::NotFound)) {
    logger::Warnf("%v\n", e);
  } else {
    logger::Errorf(errorLine, e);
  }
  return 1;
}

int runViewerGenerator(const std::vector<std::string>& files, const std::string& outPath, bool qcMode) {
  if (files.empty()) {
    logger::Infof("no input file found.");
    return 1;
  }
  const auto [obsFiles, navFiles] = utils::FindRinexFiles(files);
  if (obsFiles.empty()) {
    logger::Infof("no obs RINEX file found.");
    return 1;
  }

  {
    std::vector<utils::RunFile> inputs;
    for (const auto& f : obsFiles) inputs.push_back({f, utils::Content::Observation});
    for (const auto& f : navFiles) inputs.push_back({f, utils::Content::Navigation});
    if (!RunFilesAllowed(inputs, {{outPath, utils::Content::Page}})) return 1;
  }
  common::ObsTypes mask;
  if (auto m = rinex::ReadObstype(g_viewer.obstypes); !m) {
    std::cerr << MessageSprintf("[warning] ignore invalid obstypesOpt '%s', w='%v'\n", g_viewer.obstypes, m.error())
              << std::flush;
  } else {
    mask = std::move(*m);
  }

  const common::CommonConfig& opt = RootOpt();
  SetActivity(Sprintf("making the viewer page '%s'", outPath.empty() ? "/dev/stdout" : outPath));
  if (qcMode) {
    // The defaults under the configuration file's qc section; the code mask plays no part.
    qc::QcOption qcOpt = qc::NewQcOption();
    qcOpt.UpdateChanges(GetQcConfigFromConfFile());
    qcOpt.CommonOpt = opt;
    if (auto st = viewer::GenQCViewerHTML(outPath, obsFiles, navFiles, qcOpt); !st) {
      return reportFailure(st.error(), "error in generating QC viewer html: %v\n");
    }
    return 0;
  }
  const rinex::OutOptRinexObs out = ObsOutputOptions(opt, {.mask = &mask, .elevationMask = true});
  if (auto st = viewer::GenRinexViewerHTML(obsFiles, navFiles, outPath, out); !st) {
    return reportFailure(st.error(), "error in generating RINEX viewer html: %v\n");
  }
  return 0;
}

int runViewer(const CommandContext& ctx) {
  if (!OutputNameAllowed("--outfile", RootOpt().OutFile)) return 1;
  return runViewerGenerator(utils::ExpandWildCard(ctx.args), RootOpt().OutFile, g_viewer.qcmode);
}

void declareViewer(CLI::App& app) {
  app.add_flag("--qcmode", g_viewer.qcmode, "Switch viewer type to QC mode [default: false]");
  app.add_option("-t,--obstypes", g_viewer.obstypes,
                 "mask of obscodes (e.g. 'C1C,L1C,L2X&R:S1C,C1P&E:L5X') [default: '']");
}

}  // namespace

CommandRow ViewerCommand() {
  CommandRow row;
  row.name = "viewer";
  row.use = "viewer [flags] FILE...";
  row.shortHelp = "Generate a HTML5-based viewer";
  row.longHelp =
      "Generate a HTML5-based viewer that is interactive, single file.\n"
      "\tCurrently supports RINEX obs and QC results.\n"
      "\n"
      "Example:\n"
      "\n"
      "  generate a RINEX obs data viewer\n"
      "  >> kavro viewer rinexobs > obsviewer.html\n"
      "\n"
      "  generate a QC result viewer\n"
      "  >> kavro viewer --qcmode rinexobs rinexnav > QCviewer.html\n";
  row.declare = declareViewer;
  row.run = runViewer;
  return row;
}

}  // namespace kavro::cmd
