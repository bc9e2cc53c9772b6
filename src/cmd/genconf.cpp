#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "cmd/command.h"
#include "common/types.h"
#include "utils/obscode_mapping.h"
#include "utils/output_target.h"

namespace kavro::cmd {

namespace {

constexpr const char* kTemplate =
#include "cmd/genconf_template.inc"
    ;

}  // namespace

CommandRow GenconfCommand() {
  static bool showObscodemap = false;
  CommandRow row;
  row.name = "genconf";
  row.use = "genconf";
  row.shortHelp = "Generate a default conf file";
  row.longHelp =
      "Generate a default conf file of kavro software\n"
      "\n"
      "Example:\n"
      "  generate the default conf file\n"
      "  >> kavro genconf > kavro.yml\n"
      "  generate a conf file for changing the obscode mapping, which includes all default values\n"
      "  >> kavro genconf --show-obscodemap > kavro_obscodemap.yml";
  row.declare = [](CLI::App& app) {
    app.add_flag("--show-obscodemap", showObscodemap, "show default obscode mapping");
  };
  row.run = [](const CommandContext&) {
    std::string text;
    if (showObscodemap) {
      using namespace common;
      text = utils::GetDefaultObsCodeMapping({kSysGPS, kSysGLO, kSysQZS, kSysGAL, kSysBDS, kSysSBS, kSysIRN},
                                             {"2.11", "2.12"});
    } else {
      text = kTemplate;
    }
    text += "\n";
    // Standard output closed or full: the file is lost, which the status must say.
    auto out = utils::OutputTarget::Open("");
    Status st = out ? ((*out)->Write(text), (*out)->Commit()) : Status(std::unexpected(out.error()));
    if (!st) {
      std::cerr << st.error().What() << "\n";
      std::cerr.flush();
      return 1;
    }
    return 0;
  };
  return row;
}

}  // namespace kavro::cmd
