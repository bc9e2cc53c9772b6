// The rnxcsv command: observations, or the results of a quality check (--qcmode), as CSV, one
// block per satellite. The exporters live in the csv module.

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "cmd/command.h"
#include "cmd/exit.h"
#include "cmd/output_options.h"
#include "cmd/qc_config.h"
#include "cmd/root.h"
#include "common/text.h"
#include "common/util.h"
#include "csv/csv_export.h"
#include "qc/qc_option.h"
#include "rinex/obs/obs_edit.h"
#include "utils/output_group.h"
#include "utils/rinex_files.h"

namespace kavro::cmd {

namespace {

using csv::csvWriterOpt;

struct RnxCsvFlags {
  csvWriterOpt csv;  // the writer options the flags fill in directly
  bool noHeader = false;
  bool noSpace = false;
  std::string obstypes;
  bool qcmode = false;
};

// Written while the command line is parsed, read-only afterwards.
RnxCsvFlags g_csvFlags;

// These two lines bypass the loggers: they carry their own level word.
void printPlain(const std::string& line) {
  std::cerr << line;
  std::cerr.flush();
}

int rnxcsv(const std::vector<std::string>& obsPaths, const std::vector<std::string>& navPaths) {
  const RnxCsvFlags& f = g_csvFlags;
  const common::CommonConfig& ro = RootOpt();
  csvWriterOpt opt = f.csv;
  if (f.noHeader) opt.headerLabel = false;
  if (f.noSpace) {
    opt.fixedWidth = false;
    opt.sep = std::string(TrimSpace(opt.sep));
  }

  common::ObsTypes mask;
  if (auto m = rinex::ReadObstype(f.obstypes); !m) {
    printPlain(MessageSprintf("[warning] ignore invalid obstypesOpt '%s', w='%v'\n", f.obstypes, m.error()));
  } else {
    mask = std::move(*m);
  }

  // Every file of the export (one per satellite with --outdir) and the folders made for them
  // are placed once all are written, or none of them.
  utils::OutputGroup group;
  SetActivity(opt.outDir.empty() ? Sprintf("writing '%s'", ro.OutFile.empty() ? "/dev/stdout" : ro.OutFile)
                                 : Sprintf("writing the CSV files in '%s'", opt.outDir));
  Status st;
  if (f.qcmode) {
    qc::QcOption qcOpt = qc::NewQcOption();
    qcOpt.UpdateChanges(GetQcConfigFromConfFile());
    qcOpt.CommonOpt = ro;
    st = csv::qcToCsv(obsPaths, navPaths, ro.OutFile, opt, qcOpt);
  } else {
    const rinex::OutOptRinexObs out = ObsOutputOptions(ro, {.mask = &mask, .elevationMask = true});
    st = csv::obsToCsv(obsPaths, navPaths, ro.OutFile, opt, out);
  }
  if (st) st = group.Place();
  if (!st) {
    printPlain(Sprintf("[error] failed to output csv, w='%v'\n", st.error()));
    return 1;
  }
  return 0;
}

int runRnxCsv(const CommandContext& ctx) {
  if (!InputFilesGiven(ctx.args)) return 1;
  // With --outdir the output file is not written.
  if (g_csvFlags.csv.outDir.empty() && !OutputNameAllowed("--outfile", RootOpt().OutFile)) return 1;
  const auto [obsPaths, navPaths] = utils::FindRinexFiles(utils::ExpandWildCard(ctx.args));
  std::vector<utils::RunFile> inputs;
  for (const auto& f : obsPaths) inputs.push_back({f, utils::Content::Observation});
  for (const auto& f : navPaths) inputs.push_back({f, utils::Content::Navigation});
  // With --outdir the satellite files are named by the data; the other output is the CSV text.
  std::vector<utils::RunFile> outputs;
  if (g_csvFlags.csv.outDir.empty()) outputs.push_back({RootOpt().OutFile, utils::Content::Csv});
  if (!RunFilesAllowed(inputs, outputs)) return 1;
  return rnxcsv(obsPaths, navPaths);
}

void declareRnxCsv(CLI::App& app) {
  auto& f = g_csvFlags;
  app.add_option("--sep", f.csv.sep, "field delimiter [default: ', ']");
  app.add_option("--narepr", f.csv.naRepr, "representation of a missing value [default: '']");
  app.add_flag("--no-header", f.noHeader, "supress header output");
  app.add_option("--timefmt", f.csv.timeFormat, "date format [default: 'YYYY-mm-dd HH:MM:SS.SSS']");
  app.add_flag("--no-space", f.noSpace,
               "remove white spaces in the output file (output fixed-width (f14.3) data in default)");
  app.add_option("--outdir", f.csv.outDir, "set output directory and output csv files separately [default: stdout]");
  app.add_option("-t,--obstypes", f.obstypes, "mask of obscodes (e.g. 'C1C,L1C,L2X&R:S1C,C1P&E:L5X') [default: '']");
  app.add_flag("--qcmode", f.qcmode, "output qc results [default: false]");
}

}  // namespace

CommandRow RnxCsvCommand() {
  CommandRow row;
  row.name = "rnxcsv";
  row.use = "rnxcsv [flags]";
  row.shortHelp = "Convert RINEX files to csv format";
  row.longHelp =
      "Convert RINEX files to csv format for convenient reading. \n"
      "\n"
      "Example:\n"
      "\n"
      "  >> kavro rnxcsv obsfile > rnx.csv                  // all satellites merged\n"
      "  >> kavro rnxcsv obsfile --outdir ./out             // csv file is output separately for each satellite\n"
      "  >> kavro rnxcsv obsfile navfile > rnx.csv          // output csv that includes az and el angles\n"
      "  >> kavro rnxcsv obsfile navfile --qcmode > rnx.csv // output qc results to csv files\n";
  row.declare = declareRnxCsv;
  row.run = runRnxCsv;
  return row;
}

}  // namespace kavro::cmd
