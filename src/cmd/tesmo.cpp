// The tesmo command: BINEX files to a RINEX navigation file (0x01 ephemerides), a RINEX
// observation file (0x7f-05 epochs) and the extra site-data file (0x7e-00 ancillary records).
// All inputs are read first, for what the outputs need to know beforehand (RunFacts); the outputs
// are then written in this order, each reading its records again as it writes: navigation,
// observation, extra site data. They are placed together or not at all, so the first that fails
// ends the run, as an error.

#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <vector>

#include "binex/byte_reader.h"
#include "binex/extra_data.h"
#include "binex/input_records.h"
#include "binex/nav_output.h"
#include "binex/obs_convert.h"
#include "binex/stream_facts.h"
#include "cmd/command.h"
#include "cmd/convert_options.h"
#include "cmd/exit.h"
#include "cmd/output_options.h"
#include "cmd/root.h"
#include "common/log.h"
#include "common/types.h"
#include "rinex/obs/obs_header_values.h"
#include "utils/output_group.h"
#include "utils/rinex_files.h"

namespace kavro::cmd {

namespace {

struct TesmoFlags {
  std::string outobs, outnav, outextra;
  ConverterFlags convert;
};

// Written while the command line is parsed, read-only afterwards.
TesmoFlags g_tesmo;

int runTesmo(const CommandContext& ctx) {
  const ConverterSettings conv = SettleConverterOptions(g_tesmo.convert);
  if (!OutputNameAllowed("--outnav", g_tesmo.outnav) || !OutputNameAllowed("--outobs", g_tesmo.outobs) ||
      !OutputNameAllowed("--outextra", g_tesmo.outextra)) {
    return 1;
  }
  const std::vector<std::string> files = utils::ExpandWildCard(ctx.args);
  if (files.empty()) {
    logger::Infof("no input file found.");
    return 1;
  }
  // Asked for nothing, the run has nothing to read the inputs for.
  if (g_tesmo.outnav.empty() && g_tesmo.outobs.empty() && g_tesmo.outextra.empty()) {
    logger::Warnf("nothing to write: give --outobs, --outnav or --outextra\n");
    return 1;
  }
  {
    std::vector<utils::RunFile> inputs;
    for (const auto& f : files) inputs.push_back({f, utils::Content::Binex});
    std::vector<utils::RunFile> outputs;
    if (!g_tesmo.outnav.empty()) outputs.push_back({g_tesmo.outnav, utils::Content::Navigation});
    if (!g_tesmo.outobs.empty()) outputs.push_back({g_tesmo.outobs, utils::Content::Observation});
    if (!g_tesmo.outextra.empty()) outputs.push_back({g_tesmo.outextra, utils::Content::ExtraData});
    if (!RunFilesAllowed(inputs, outputs)) return 1;
  }
  // The outputs are placed once all are written, or none; their places are tried first.
  utils::OutputGroup group;
  const std::pair<const std::string&, const char*> places[] = {
      {g_tesmo.outnav, "RINEX nav"}, {g_tesmo.outobs, "RINEX obs"}, {g_tesmo.outextra, "extra site data"}};
  for (const auto& [path, kind] : places) {
    if (auto st = utils::OutputGroup::CheckPlaces({path}); !st) {
      logger::Errorf("failed to output %s: err=%v\n", kind, st.error());
      return 1;
    }
  }
  const common::CommonConfig& opt = RootOpt();

  // The first pass: what each input holds, settled over all of them before anything is written.
  binex::RunFacts facts;
  std::vector<std::string> read;  // the inputs read, by their number in facts
  SetActivity("reading the BINEX files");
  for (const std::string& path : files) {
    logger::ReadingFile reading(path);
    if (binex::ReadInput(facts, path)) read.push_back(path);
  }
  facts.Settle(Time::Now());
  facts.DropGalileoDuplicates();
  // The second pass: each output reads its records again where they lie, and writes as it reads.
  binex::InputRecords records(read);

  int written = 0;

  if (!g_tesmo.outnav.empty()) {
    binex::RecordEphemerides ephs(facts, records);
    if (ephs.size() == 0) {
      logger::Infof("no ephemeris found in the BINEX file '%v'\n", files);
    } else {
      const rinex::OutOptRinexNav out = NavOutputOptions(opt);
      SetActivity(Sprintf("writing '%s'", g_tesmo.outnav));
      if (auto st = binex::OutputRinexNav(ephs, g_tesmo.outnav, conv.navVersion, out); st) {
        ++written;
      } else {
        logger::Errorf("failed to output RINEX nav: err=%v\n", st.error());
        return 1;
      }
    }
  }

  if (!g_tesmo.outobs.empty()) {
    const common::GloFreqNumber fcn = facts.NavChannels();
    if (logger::g_debug) logger::Debugf("FCN in nav: %v", static_cast<const std::map<common::PRN, int>&>(fcn));
    if (!facts.AnyEpoch()) {
      logger::Infof("no observation data found in the BINEX file '%v'\n", files);
    } else {
      const rinex::OutOptRinexObs out = ObsOutputOptions(opt, {.timeSystem = true});
      binex::RecordEpochs epochs(facts, records);
      SetActivity(Sprintf("writing '%s'", g_tesmo.outobs));
      if (auto st = binex::OutputRinexFrom0x7f(epochs, epochs.Times(), facts.TakeObsTypes().Finish(), fcn,
                                               g_tesmo.outobs, conv.obsVersion, out, ObsHeaderConf(), conv.phaseShift);
          st) {
        ++written;
      } else {
        logger::Errorf("failed to output RINEX obs: err=%v\n", st.error());
        return 1;
      }
    }
  }

  if (!g_tesmo.outextra.empty()) {
    if (facts.Kept(binex::FactKind::Ancillary).empty()) {
      logger::Infof("no extra site data found in the BINEX file '%v'\n", files);
    } else {
      SetActivity(Sprintf("writing '%s'", g_tesmo.outextra));
      if (auto st = binex::OutputExtraData(binex::RecordAncillary(facts, records), g_tesmo.outextra); st) {
        ++written;
      } else {
        logger::Errorf("failed to output extra site data: err=%v\n", st.error());
        return 1;
      }
    }
  }
  if (written == 0) return 1;
  if (auto st = group.Place(); !st) {
    logger::Errorf("%v\n", st.error());
    return 1;
  }
  return 0;
}

void declareTesmo(CLI::App& app) {
  auto& f = g_tesmo;
  app.add_option("--outobs", f.outobs, "RINEX obs file to output [default: '']");
  app.add_option("--outnav", f.outnav, "RINEX nav file to output [default: '']");
  app.add_option("--outextra", f.outextra, "Extra site data (e.g. meteo, tilt data) to output [default: '']");
  DeclareConverterOptions(app, f.convert);
}

}  // namespace

CommandRow TesmoCommand() {
  CommandRow row;
  row.name = "tesmo";
  row.use = "tesmo [flags] FILE...";
  row.shortHelp = "Convert a BINEX file to RINEX files";
  row.longHelp =
      "Convert a BINEX file to RINEX files\n"
      "\tCurrently supports 0x01 ephemerides and 0x7f-05 observations.\n"
      "\n"
      "Example:\n"
      "\n"
      "  convert a BINEX file to RINEX obs and nav files.\n"
      "  >> kavro tesmo --outobs rinexobs --outnav rinexnav binex\n";
  row.declare = declareTesmo;
  row.run = runTesmo;
  return row;
}

}  // namespace kavro::cmd
