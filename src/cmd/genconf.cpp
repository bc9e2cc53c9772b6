/*
 * Prints the built-in configuration template to standard output or, with --show-obscodemap, the
 * default observation-code mapping for seven satellite systems and RINEX 2.11 and 2.12; the run
 * step returns status 0 on both paths.
 */
#include <CLI/CLI.hpp>

#include <iostream>

#include "cmd/command.h"
#include "common/types.h"
#include "utils/obscode_mapping.h"

namespace kavro::cmd {

namespace {

constexpr const char* kTemplate =
#include "cmd/genconf_template.inc"
    ;

}  // namespace

CommandRow GenconfCommand() {
  // Static so that the capture-free lambdas can reach it: declare binds the flag to it, run reads
  // it after parsing, and every row this function returns shares it.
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
    if (showObscodemap) {
      using namespace common;
      std::cout << utils::GetDefaultObsCodeMapping({kSysGPS, kSysGLO, kSysQZS, kSysGAL, kSysBDS, kSysSBS, kSysIRN},
                                                   {"2.11", "2.12"})
                << "\n";
    } else {
      std::cout << kTemplate << "\n";
    }
    return 0;
  };
  return row;
}

}  // namespace kavro::cmd
