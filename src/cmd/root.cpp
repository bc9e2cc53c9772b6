#include "cmd/root.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>

#include "cmd/command.h"
#include "cmd/exit.h"
#include "common/escape.h"
#include "common/log.h"
#include "common/types.h"
#include "common/util.h"
#include "common/version.h"
#include "utils/byte_source.h"
#include "utils/output_form.h"
#include "utils/output_target.h"

namespace kavro::cmd {

namespace {

constexpr const char* kLongHelp =
    "kavro is a program for editing, pre-processing, and quality checking RINEX files, \n"
    "also includes features such as conversion from BINEX or RTCM to RINEX format, interactive viewer etc.\n";
constexpr const char* kShortHelp = "kavro: a RINEX pre-processing tool";

// Usage lines of our own ("kavro completion [bash|zsh|fish|powershell]"), the rest is CLI11's.
class Formatter : public CLI::Formatter {
 public:
  std::map<const CLI::App*, std::string> uses;
  std::map<const CLI::App*, std::string> summaries;  ///< one line per command in the command list
  std::string make_usage(const CLI::App* app, std::string name) const override {
    auto it = uses.find(app);
    if (it == uses.end()) return CLI::Formatter::make_usage(app, std::move(name));
    return "\nUsage:\n  " + it->second + "\n";
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    auto it = summaries.find(sub);
    if (it == summaries.end()) return CLI::Formatter::make_subcommand(sub);
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_name(), it->second, get_column_width());
    return out.str();
  }
};

struct Persistent {
  std::vector<CLI::Option*> stime, etime;
};

// Shared options: declared on the root and again on every subcommand, bound to the same
// variables, so they are accepted before and after the subcommand name.
void addPersistent(CLI::App& app, RootFlags& f, Persistent& p) {
  app.add_option("--config", f.config, "config file (default is $HOME/.kavro.yaml)");
  app.add_option("-o,--outfile", f.outfile, "output file [default: STDOUT]");
  p.stime.push_back(app.add_option("-s,--stime", f.stime, "start of time window (e.g. '2017/01/01 03:00:00')"));
  p.etime.push_back(app.add_option("-e,--etime", f.etime, "end of time window (e.g. '2017/01/01 15:00:00')"));
  app.add_option("--exclSat", f.exclSat, "list of satsys to exclude (e.g. 'G', 'REJ') [default: '']");
  app.add_option("--exclPRN", f.exclPRN, "list of PRN to exclude (e.g. 'G01,G02') [default: '']");
  app.add_option("--inclSat", f.inclSat, "list of satsys to include (e.g. 'G', 'REJ') [default: '']");
  app.add_option("--inclPRN", f.inclPRN, "list of PRN to include (e.g. 'G01,G02') [default: '']");
  app.add_option("--interval", f.interval, "time interval to output (seconds)");
  app.add_flag("--sort", f.sort, "sort timetag and PRN [default: false]");
  app.add_option("--sortorder-sys", f.sortorderSys,
                 Sprintf("set satellite system sorting order (e.g. 'GEJ', 'alphabetical') [default: '%s']",
                         common::SatSortOrderText()));
  app.add_option("--outver", f.outver, "RINEX version to output, e.g., '4.00'");
  app.add_option("--crxcmd", f.crxcmd,
                 "name or path of hatanaka RINEX decompression software (e.g. 'CRX2RNX') [default: built-in]");
  app.add_flag("--ignore-skipped-lli", f.ignoreSkippedLLI,
               "ignore skipped LLI flags by the interval change [default: false]");
  app.add_option("--seconds-keep-lli", f.secondsKeepLLI, "seconds to keep skipped LLI flags (seconds) [default: 3600]");
  app.add_option("--outsystime", f.outsystime, "system time to output timetags (e.g. 'G', 'R') [default: '']");
  app.add_option("--elmaskf", f.elmaskf,
                 "elmask angle (const; degrees) or file (for azimuth-dependent elmask) [default: '']");
  app.add_flag("-v,--verbose", logger::g_verbose, "enable verbose print to stderr [default: false]");
  app.add_flag("--debug", logger::g_debug, "enable debug print to stderr [default: false]");
}

// The deepest command the parser reached.
CLI::App* selected(CLI::App& root) {
  CLI::App* cur = &root;
  while (true) {
    auto subs = cur->get_subcommands();
    if (subs.empty()) return cur;
    cur = subs.front();
  }
}

const CLI::Option* findOption(const CLI::App* app, std::string_view name) {
  for (const CLI::Option* o : app->get_options()) {
    if (name.starts_with("--")) {
      for (const auto& l : o->get_lnames()) {
        if (name.substr(2) == l) return o;
      }
    } else if (name.size() >= 2) {
      for (const auto& sn : o->get_snames()) {
        if (name.substr(1, sn.size()) == sn) return o;
      }
    }
  }
  return nullptr;
}

// CLI11 takes a word such as "-1" for a positional argument when no option of that name exists;
// the command line convention here is that a word starting with "-" is an option unless it
// follows "--" or is the value of the option before it. Returns the offending word, if any.
std::optional<std::string> findNumberLikeOption(CLI::App& root, int argc, char** argv) {
  CLI::App* cur = &root;
  bool expectValue = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (expectValue) {
      expectValue = false;
      continue;
    }
    if (a == "--") return std::nullopt;
    if (a.size() >= 2 && a[0] == '-') {
      if (a.find('=') != std::string_view::npos) continue;
      const CLI::Option* o = findOption(cur, a);
      if (o == nullptr && a[1] != '-' && (std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.')) {
        return std::string(a);
      }
      // A short option with its value attached ("-ofile") takes no further word.
      bool attached = a[1] != '-' && a.size() > 2;
      if (o != nullptr && o->get_expected_max() > 0 && !attached) expectValue = true;
      continue;
    }
    if (cur == &root) {
      for (CLI::App* sub : root.get_subcommands([](CLI::App*) { return true; })) {
        if (sub->get_name() == a) cur = sub;
      }
    }
  }
  return std::nullopt;
}

// What a command printed must have reached standard output: a full disk or a broken redirect
// must not pass for success.
int checkStdout(int status) {
  if (std::cout.flush()) return status;
  const int err = errno;
  std::cerr << Sprintf("write /dev/stdout: %s\n", utils::ErrnoText(err));
  std::cerr.flush();
  return status == 0 ? 1 : status;
}

int failCommandLine(std::string msg, const std::string& usage) {
  EscapeMessageText(msg);  // it may quote a word of the command line: a file name
  std::cerr << "Error: " << msg << "\n" << usage;
  std::cerr.flush();
  std::cout << msg << "\n";
  std::cout.flush();
  return 1;
}

// Commands whose run step reads the whole command tree.
bool needsWholeTree(std::string_view name) { return name == "completion" || name == "genconf"; }

// The command a plain run names, when the run needs no other command's node: the first word
// at root level that is neither an option nor an option's value. Empty when the whole tree is
// wanted (help, version flag, completion, genconf, no command) or when a word is one the parser
// might read otherwise; the whole tree then decides, as it always did.
std::string soleCommand(const CLI::App& root, const std::vector<CommandRow>& rows, int argc, char** argv) {
  std::string name;
  bool expectValue = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-h" || a == "--help" || a.starts_with("--help=") || a == "--version" || a.starts_with("--version=")) {
      return "";
    }
    if (!name.empty()) continue;  // only help and version flags matter past the command name
    if (expectValue) {
      expectValue = false;
      continue;
    }
    if (a == "--") return "";
    if (a.size() >= 2 && a[0] == '-') {
      if (a.find('=') != std::string_view::npos) {
        if (a[1] != '-') return "";
        continue;
      }
      const CLI::Option* o = findOption(&root, a);
      if (o == nullptr) return "";
      const bool takesValue = o->get_expected_max() > 0;
      // Bundled short flags ("-vt") are left to the parser.
      if (a[1] != '-' && a.size() > 2 && !takesValue) return "";
      if (takesValue && (a[1] == '-' || a.size() == 2)) expectValue = true;
      continue;
    }
    for (const CommandRow& row : rows) {
      if (row.name == a && !needsWholeTree(row.name)) name = row.name;
    }
    if (name.empty()) return "";
  }
  return name;
}

// Runs the command line. With a sole command, only that command's node is built (building all
// of them was most of the start-up time of every run); whenever that run would print help or an
// error, or picks another node, it returns nothing before printing anything, and the caller runs
// again with the whole tree.
std::optional<int> execute(int argc, char** argv, bool trySole) {
  RootFlags flags;
  Persistent persistent;
  auto formatter = std::make_shared<Formatter>();

  CLI::App root(std::string(kShortHelp) + "\n\n" + kLongHelp, "kavro");
  root.formatter(formatter);
  // As with the usual flag packages, a repeated option keeps its last value.
  root.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  root.set_help_flag("-h,--help", "help for kavro");
  root.set_version_flag("--version", std::string("kavro version ") + common::kVersion);
  root.require_subcommand(0, 1);
  bool toggle = false;
  root.add_flag("-t,--toggle", toggle, "Help message for toggle");
  addPersistent(root, flags, persistent);
  formatter->uses[&root] = "kavro [flags]\n  kavro [command]";

  std::vector<CommandRow> rows = CommandTable();
  const std::string sole = trySole ? soleCommand(root, rows, argc, argv) : std::string();
  if (trySole && sole.empty()) return std::nullopt;
  std::vector<std::vector<std::string>> args(rows.size() + 1);
  std::vector<CLI::App*> apps(rows.size(), nullptr);
  for (size_t i = 0; i < rows.size(); ++i) {
    const CommandRow& row = rows[i];
    if (!sole.empty() && row.name != sole) continue;
    CLI::App* sub = root.add_subcommand(row.name, row.longHelp.empty() ? row.shortHelp : row.longHelp);
    sub->set_help_flag("-h,--help", "help for " + row.name);
    if (row.declare) row.declare(*sub);
    addPersistent(*sub, flags, persistent);
    sub->add_option("args", args[i])->group("");
    formatter->uses[sub] = "kavro " + row.use;
    formatter->summaries[sub] = row.shortHelp;
    apps[i] = sub;
  }
  // "kavro help [command]"
  CLI::App* helpApp = nullptr;
  if (sole.empty()) {
    helpApp = root.add_subcommand("help", "Help about any command");
    helpApp->add_option("command", args.back())->group("");
    formatter->uses[helpApp] = "kavro help [command]";
  }

  auto rowOf = [&](const CLI::App* app) -> const CommandRow* {
    for (size_t i = 0; i < apps.size(); ++i) {
      if (apps[i] == app) return &rows[i];
    }
    return nullptr;
  };
  auto printHelp = [&](CLI::App* app) {
    if (const CommandRow* row = rowOf(app); row && row->help) {
      row->help();
      return;
    }
    // App::help() would describe the command selected below app instead.
    std::cout << app->get_formatter()->make_help(app, app->get_name(), CLI::AppFormatMode::Normal);
    std::cout.flush();
  };

  if (auto bad = findNumberLikeOption(root, argc, argv)) {
    if (!sole.empty()) return std::nullopt;
    CLI::App* at = &root;
    for (int i = 1; i < argc; ++i) {
      for (CLI::App* sub : apps) {
        if (at == &root && sub->get_name() == argv[i]) at = sub;
      }
    }
    return failCommandLine(MessageSprintf("unknown shorthand flag: '%c' in %s", (*bad)[1], *bad), at->help());
  }
  if (!sole.empty()) {
    try {
      root.parse(argc, argv);
    } catch (const CLI::Error&) {
      return std::nullopt;
    }
    if (selected(root) == &root || selected(root)->get_name() != sole) return std::nullopt;
  }
  try {
    if (sole.empty()) root.parse(argc, argv);  // a sole run has parsed above
  } catch (const CLI::CallForHelp&) {
    printHelp(selected(root));
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    printHelp(selected(root));
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    CLI::App* at = selected(root);
    if (at == &root) {
      auto extras = root.remaining();
      if (const auto* ex = dynamic_cast<const CLI::ExtrasError*>(&e);
          ex != nullptr && !extras.empty() && !extras.front().starts_with("-")) {
        return failCommandLine(Sprintf("unknown command %q for %q", extras.front(), "kavro"),
                               "Run 'kavro --help' for usage.\n");
      }
    }
    // Its words come from the command line: a line end or a backslash in them is shown escaped.
    std::string what = e.what();
    EscapeOutsideText(what);
    return failCommandLine(std::move(what), at->help());
  }

  CLI::App* at = selected(root);
  if (at == &root) {
    std::cout << root.help();
    return 0;
  }
  if (at == helpApp) {
    const auto& topic = args.back();
    CLI::App* target = &root;
    if (!topic.empty()) {
      for (CLI::App* a : apps) {
        if (a->get_name() == topic.front()) target = a;
      }
      if (target == &root && topic.front() != "help") {
        std::cout << MessageSprintf("Unknown help topic %v\n", topic);
      }
      if (topic.front() == "help") target = helpApp;
    }
    printHelp(target);
    return 0;
  }

  size_t idx = 0;
  while (apps[idx] != at) ++idx;
  const CommandRow& row = rows[idx];
  if (row.argRule) {
    if (std::string msg = row.argRule(args[idx]); !msg.empty()) {
      if (!sole.empty()) return std::nullopt;
      return failCommandLine(msg, at->help());
    }
  }

  SetActivity("reading the configuration");
  for (auto* o : persistent.stime) flags.stimeGiven = flags.stimeGiven || o->count() > 0;
  for (auto* o : persistent.etime) flags.etimeGiven = flags.etimeGiven || o->count() > 0;
  PrepareRun(flags);
  // A damaged file shows the first warnings of each cause; --debug shows them all.
  logger::SetWarningLimit(logger::g_debug ? 0 : logger::kWarningsShownPerCause);

  CommandContext ctx{args[idx], &root, at, &rows};
  SetActivity("running '" + row.name + "'");
  const int status = row.run(ctx);
  // What was held back is said before the command ends, whatever its outcome.
  logger::EndRun();
  return checkStdout(status);
}

}  // namespace

bool InputFilesGiven(const std::vector<std::string>& files) {
  if (!files.empty()) return true;
  std::cerr << "no input file";
  std::cerr.flush();
  return false;
}

bool OutputNameAllowed(std::string_view option, const std::string& path) {
  auto form = utils::OutputFormOf(path);
  if (form) return true;
  logger::Errorf("%v\n", Errorf("%s '%s': %w", option, path, form.error()));
  return false;
}

bool RunFilesAllowed(const std::vector<utils::RunFile>& inputs, const std::vector<utils::RunFile>& outputs) {
  if (auto st = utils::CheckRunFiles(inputs, outputs); !st) {
    logger::Errorf("%v\n", st.error());
    return false;
  }
  return true;
}

int Execute(int argc, char** argv) {
  // Before any file is opened: a descriptor the process was started without is not handed to
  // an output file.
  utils::ReserveStandardDescriptors();
  InstallExitHandlers();
  try {
    const bool verbose = logger::g_verbose, debug = logger::g_debug;
    if (auto status = execute(argc, argv, true)) return *status;
    // The flags a sole run may have set are set again by the same words.
    logger::g_verbose = verbose;
    logger::g_debug = debug;
    return *execute(argc, argv, false);
  } catch (...) {
    // The stack is unwound: the writers have dropped their temporary files and the pools
    // have joined their threads.
    ExitUncaught(std::current_exception());
  }
}

}  // namespace kavro::cmd
