// End-to-end checks of configuration discovery and of the commonOpt section.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "cmd/config_file.h"
#include "common/version.h"
#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

class ConfigRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  }
  RunResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    env["HOME"] = home_.Path().string();
    return RunKavro(args, env);
  }
  // The debug line with the prepared options.
  std::string RootOpt(const RunResult& r) {
    size_t p = r.err.find("rootOpt: {");
    if (p == std::string::npos) return "";
    return r.err.substr(p, r.err.find('\n', p) - p);
  }
  void WriteYaml(const std::string& text) { WriteFileText(home_ / ".kavro.yml", text); }
  TempDir home_;
};

std::string configText(const std::string& ext, int interval) {
  std::string n = std::to_string(interval);
  if (ext == "json") return R"({"commonOpt": {"interval": )" + n + "}}";
  if (ext == "toml" || ext == "ini") return "[commonOpt]\ninterval = " + n + "\n";
  if (ext == "yaml" || ext == "yml") return "commonOpt:\n  interval: " + n + "\n";
  if (ext == "hcl") return "commonOpt {\n  interval = " + n + "\n}\n";
  return "commonOpt.interval=" + n + "\n";  // properties, props, prop, dotenv, env
}

TEST_F(ConfigRunTest, ExtensionsAreTriedInOrder) {
  const auto& exts = cmd::ConfigExtensions();
  for (size_t k = 0; k < exts.size(); ++k) {
    SCOPED_TRACE(exts[k].first);
    TempDir home;
    for (size_t j = k; j < exts.size(); ++j) {
      WriteFileText(home / (".kavro." + exts[j].first), configText(exts[j].first, static_cast<int>(j) + 1));
    }
    RunResult r = RunKavro({"-v", "--debug", "version"}, {{"HOME", home.Path().string()}});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("[info] Using config file: " + (home / (".kavro." + exts[k].first)).string() + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" Interval:" + std::to_string(k + 1) + " "), std::string::npos) << r.err;
  }
}

TEST_F(ConfigRunTest, FileWithoutExtensionIsNotLookedFor) {
  WriteFileText(home_ / ".kavro", configText("yml", 7));
  RunResult r = Run({"-v", "--debug", "version"});
  EXPECT_EQ(r.err.find("Using config file"), std::string::npos);
  EXPECT_NE(RootOpt(r).find(" Interval:0 "), std::string::npos);
}

TEST_F(ConfigRunTest, ConfigOptionIsReadAsYaml) {
  WriteFileText(home_ / "myconf.txt", "commonOpt:\n  interval: 12\n");
  RunResult r = Run({"--config", (home_ / "myconf.txt").string(), "-v", "--debug", "version"});
  EXPECT_NE(r.err.find("Using config file: " + (home_ / "myconf.txt").string()), std::string::npos);
  EXPECT_NE(RootOpt(r).find(" Interval:12 "), std::string::npos);

  // A missing --config file is not an error and gives no "Using config file" line, and the
  // home directory's file is not consulted instead.
  WriteYaml("commonOpt:\n  interval: 5\n");
  r = Run({"--config", (home_ / "missing.txt").string(), "-v", "--debug", "version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("Using config file"), std::string::npos);
  EXPECT_NE(RootOpt(r).find(" Interval:0 "), std::string::npos);
}

// A file that is not read leaves every setting at its default, but the user is told which file
// and why: a system to exclude that silently does not apply is a wrong result. No such file
// stops a command (version included), hangs it (a FIFO) or exhausts it (nested aliases).
TEST_F(ConfigRunTest, FileNotReadIsNamedWithTheReason) {
  const std::string dir = home_.Path().string();
  ASSERT_EQ(::mkfifo((dir + "/fifo.yml").c_str(), 0600), 0);
  WriteFileText(home_ / "syntax.yml", "commonOpt:\n  exclSat: G\n  bad: [\n");
  WriteFileText(home_ / "big.yml", "commonOpt:\n  exclSat: G\n" + std::string(1 << 20, '#'));
  struct Case {
    const char* name;
    std::string config;  // --config, or "" for the home directory's file
    std::string homeFile;
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"missing", dir + "/missing.yml", "", "", "open " + dir + "/missing.yml: no such file or directory"},
      {"syntax error", dir + "/syntax.yml", "", "",
       "yaml-cpp: error at line 4, column 1: end of sequence flow not found"},
      {"FIFO", dir + "/fifo.yml", "", "", "not a regular file: " + dir + "/fifo.yml"},
      {"over 1 MiB", dir + "/big.yml", "", "", dir + "/big.yml: larger than 1048576 bytes"},
      // Once a crash of every command.
      {"home file with an alias of itself", "", ".kavro.yml", "commonOpt: &a [*a]\n",
       "configuration nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.homeFile.empty()) WriteFileText(home_ / c.homeFile, c.text);
    std::vector<std::string> args = {"--debug", "version"};
    if (!c.config.empty()) args.insert(args.begin(), {"--config", c.config});
    RunResult r = Run(args);
    if (!c.homeFile.empty()) std::filesystem::remove(home_ / c.homeFile);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("kavro version ") + common::kVersion + "\n");
    const std::string path = c.config.empty() ? dir + "/" + c.homeFile : c.config;
    EXPECT_NE(StripLogPrefixes(r.err).find("[warning] configuration file '" + path + "' not read: " + c.reason + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Using config file"), std::string::npos);
    EXPECT_NE(RootOpt(r).find(" ExclSat:[] "), std::string::npos) << RootOpt(r);
  }
}

TEST_F(ConfigRunTest, UsingConfigFileOnlyWhenVerbose) {
  WriteYaml("commonOpt:\n  interval: 5\n");
  EXPECT_EQ(Run({"version"}).err, "");
  EXPECT_NE(Run({"-v", "version"}).err.find("Using config file"), std::string::npos);
  EXPECT_NE(Run({"--debug", "version"}).err.find("Using config file"), std::string::npos);
}

// The home folder of the password entry of the test's own account; empty when it has none.
std::string accountHome() {
  std::vector<char> buf(1 << 16);
  passwd pw{};
  passwd* res = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &res) != 0 || res == nullptr || !res->pw_dir) return "";
  return res->pw_dir;
}

// cron, service units and "env -i" run without HOME: the configuration is looked for in the
// account's home folder, where a login would have set HOME. With HOME set empty there is no
// home configuration, and the command runs as without one. Once the run ended with status 1
// and "$HOME is not defined" on standard output, that is in the output file of "> file"; later
// the home configuration was skipped without HOME.
TEST_F(ConfigRunTest, NoHomeDirectory) {
  const std::string version = std::string("kavro version ") + common::kVersion + "\n";
  const std::string account = accountHome();
  bool accountConfig = false;  // a file there would be read, and might be warned about
  for (const auto& [ext, fmt] : cmd::ConfigExtensions()) {
    accountConfig = accountConfig || (!account.empty() && std::filesystem::exists(account + "/.kavro." + ext));
  }
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string verbose;  // the information line of -v
    bool defaults;        // no file read: every setting at its default
  };
  const Case cases[] = {
      {"empty environment",
       {},
       account.empty()
           ? std::string("[info] no configuration file read: $HOME is not set and the account has no home folder\n")
           : "[info] $HOME is not set: the configuration file is looked for in the account's home folder '" + account +
                 "'\n",
       !accountConfig},
      {"HOME empty", {{"HOME", ""}}, "[info] no configuration file read: $HOME is not set\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.defaults) std::cout << "the account's home folder holds a configuration file: its settings not checked\n";
    const auto out = home_ / "out.txt";
    WriteFileText(out, "");
    RunResult r = RunKavro({"version"}, c.env, out.string(), RunEnv::Exactly);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFileText(out), version);
    if (c.defaults) {
      EXPECT_EQ(r.err, "");
    }

    r = RunKavro({"-v", "--debug", "version"}, c.env, "", RunEnv::Exactly);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, version);
    EXPECT_NE(StripLogPrefixes(r.err).find(c.verbose), std::string::npos) << r.err;
    if (c.defaults) {
      EXPECT_NE(RootOpt(r).find(" Interval:0 "), std::string::npos) << r.err;
    }
  }
  // With --config the home directory is not needed.
  WriteFileText(home_ / "c.yml", "commonOpt:\n  interval: 5\n");
  RunResult r = RunKavro({"--config", (home_ / "c.yml").string(), "--debug", "version"}, {}, "", RunEnv::Exactly);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, version);
  EXPECT_NE(RootOpt(r).find(" Interval:5 "), std::string::npos) << r.err;
}

// A home folder that cannot be searched may hold the configuration the user relies on: it is
// warned about at every verbosity, and the command runs with the defaults. So is a
// configuration name that cannot be looked at; a later name is not read in its place. A home
// folder that does not exist (a service account's) holds no configuration, as one without the
// file.
TEST_F(ConfigRunTest, HomeFolderThatCannotBeSearched) {
  const std::string dir = home_.Path().string();
  WriteFileText(home_ / "file", "commonOpt:\n  interval: 5\n");
  std::filesystem::create_symlink("loop", home_ / "loop");
  std::filesystem::create_directories(home_ / "locked");
  WriteFileText(home_ / "locked/.kavro.yml", "commonOpt:\n  interval: 5\n");
  ::chmod((dir + "/locked").c_str(), 0600);
  std::filesystem::create_directories(home_ / "looped");
  std::filesystem::create_symlink(".kavro.toml", home_ / "looped/.kavro.toml");
  WriteFileText(home_ / "looped/.kavro.yml", "commonOpt:\n  interval: 5\n");
  struct Case {
    const char* name;
    std::string home;
    std::string warning;  // standard error without -v, log prefixes removed
    bool asRoot = true;   // root searches any folder
  };
  const Case cases[] = {
      {"a file", dir + "/file",
       "[warning] no configuration file read: the home folder '" + dir +
           "/file' cannot be searched: not a directory\n"},
      {"a link to itself", dir + "/loop",
       "[warning] no configuration file read: the home folder '" + dir +
           "/loop' cannot be searched: too many levels of symbolic links\n"},
      {"a folder without search permission", dir + "/locked",
       "[warning] no configuration file read: the home folder '" + dir +
           "/locked' cannot be searched: permission denied\n",
       false},
      {"a configuration name that links to itself", dir + "/looped",
       "[warning] configuration file '" + dir + "/looped/.kavro.toml' not read: too many levels of symbolic links\n"},
      {"a folder that does not exist", dir + "/missing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.asRoot && ::geteuid() == 0) {
      std::cout << "skipped as root, who searches any folder: " << c.name << "\n";
      continue;
    }
    RunResult r = RunKavro({"version"}, {{"HOME", c.home}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("kavro version ") + common::kVersion + "\n");
    EXPECT_EQ(StripLogPrefixes(r.err), c.warning);
    r = RunKavro({"--debug", "version"}, {{"HOME", c.home}});
    EXPECT_NE(RootOpt(r).find(" Interval:0 "), std::string::npos) << r.err;
  }
  ::chmod((dir + "/locked").c_str(), 0700);
}

// A plain scalar of 30,000 digits once overflowed the stack of every command (the home
// configuration is read before any of them runs): now it is a value that does not fit.
TEST_F(ConfigRunTest, LongNumberInHomeConfig) {
  WriteFileText(home_ / ".kavro.yaml", "commonOpt:\n  interval: " + std::string(30000, '1') + "\n");
  RunResult r = Run({"version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("kavro version ") + common::kVersion + "\n");
  EXPECT_EQ(StripLogPrefixes(r.err), "[warning] " + (home_ / ".kavro.yaml").string() +
                                         ":2: commonOpt.interval: expected a number of seconds, 0 or more, found '" +
                                         std::string(40, '1') + "...' (30000 characters); ignored\n");
}

// The faults users made: each value is named with its place, what was expected and what was
// found; the run goes on with the defaults, as before.
TEST_F(ConfigRunTest, WrongValuesAreWarnedAbout) {
  WriteYaml(
      "commonOpt:\n"
      "  interval: abc\n"
      "  inclSat: [E]\n"
      "  includeSat: G\n"
      "  stime: 2026/01/01 12:05:00\n"
      "  sort: Yes\n");
  RunResult r = Run({"--debug", "version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("kavro version ") + common::kVersion + "\n");
  const std::string file = (home_ / ".kavro.yml").string();
  std::vector<std::string> warnings;
  const std::string err = StripLogPrefixes(r.err);
  for (std::string_view rest = err; !rest.empty();) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with("[warning] ")) warnings.emplace_back(line.substr(10));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                file + ":4: unknown key 'commonOpt.includeSat'; ignored",
                file + ":3: commonOpt.inclSat: expected a text of system letters such as GRE, found a list; "
                       "ignored",
                file + ":5: commonOpt.stime: expected a date and time such as 2021-03-21 14:00:00, found "
                       "'2026/01/01 12:05:00'; ignored",
                file + ":2: commonOpt.interval: expected a number of seconds, 0 or more, found 'abc'; ignored",
            }));
  // The good value still applies.
  EXPECT_NE(RootOpt(r).find(" DoSort:true "), std::string::npos) << RootOpt(r);
}

TEST_F(ConfigRunTest, EnvironmentOverridesOnlyWithAFile) {
  RunResult r = Run({"--debug", "version"}, {{"COMMONOPT.INTERVAL", "30"}});
  EXPECT_NE(RootOpt(r).find(" Interval:0 "), std::string::npos) << RootOpt(r);
  WriteYaml("commonOpt:\n  interval: 15\n");
  r = Run({"--debug", "version"}, {{"COMMONOPT.INTERVAL", "30"}});
  EXPECT_NE(RootOpt(r).find(" Interval:30 "), std::string::npos) << RootOpt(r);
  r = Run({"--debug", "version"});
  EXPECT_NE(RootOpt(r).find(" Interval:15 "), std::string::npos) << RootOpt(r);
}

TEST_F(ConfigRunTest, CommonOptRules) {
  struct Case {
    const char* name;
    std::string yaml;
    std::vector<std::string> args;
    std::vector<std::string> want;  // pieces of the rootOpt line
  };
  const Case cases[] = {
      // clang-format off
      {"stime with dashes", "commonOpt:\n  stime: 2021-03-21 14:00:00\n", {}, {"{Stime:2021-03-21 14:00:00 +0000 UTC "}},
      {"stime with slashes is ignored", "commonOpt:\n  stime: 2021/03/21 14:00:00\n", {},
       {"{Stime:1980-01-06 00:00:00 +0000 UTC "}},
      {"window outside the accepted range", "commonOpt:\n  stime: 1975-01-01 00:00:00\n  etime: 2080-01-01 00:00:00\n",
       {}, {"{Stime:1980-01-06 00:00:00 +0000 UTC Etime:2079-12-31 23:59:59.999999999 +0000 UTC "}},
      {"last accepted end", "commonOpt:\n  etime: 2079-12-31 23:59:59\n", {}, {" Etime:2079-12-31 23:59:59 +0000 UTC "}},
      {"file window kept without options", "commonOpt:\n  stime: 2021-03-21 14:00:00\n  etime: 2021-03-21 15:00:00\n",
       {}, {"{Stime:2021-03-21 14:00:00 +0000 UTC Etime:2021-03-21 15:00:00 +0000 UTC "}},
      {"option wins over the file", "commonOpt:\n  stime: 2021-03-21 14:00:00\n", {"--stime", "2022/01/01 00:00:00"},
       // clang-format on
       {"{Stime:2022-01-01 00:00:00 +0000 UTC "}},
      {"zero interval and negative keep",
       "commonOpt:\n  interval: 0\n  secondsKeepLLI: -5\n",
       {},
       {" Interval:0 ", " SecondsKeepLLI:0 "}},
      {"keep seconds",
       "commonOpt:\n  secondsKeepLLI: 600\n  ignoreSkippedLLI: Yes\n",
       {},
       {" KeepSkippedLLI:false SecondsKeepLLI:600 "}},
      {"sort No", "commonOpt:\n  sort: No\n", {}, {" DoSort:false "}},
      {"sort Yes", "commonOpt:\n  sort: Yes\n", {}, {" DoSort:true "}},
      {"sort option cannot turn it off", "commonOpt:\n  sort: Yes\n", {"--sort=false"}, {" DoSort:true "}},
      {"empty inclSat", "commonOpt:\n  inclSat: \"\"\n", {}, {" InclSat:[] "}},
      {"inclSat kept when the option is empty", "commonOpt:\n  inclSat: RE\n", {"--inclSat", ""}, {" InclSat:[R E] "}},
      {"option replaces inclSat", "commonOpt:\n  inclSat: RE\n", {"--inclSat", "J"}, {" InclSat:[J] "}},
      // clang-format off
      {"PRN lists", "commonOpt:\n  inclPRN: G01,J04\n  exclPRN: R01\n", {}, {" ExclPRN:[R01] InclSat:[] InclPRN:[G01 J04] "}},
      {"crxcmd not found", "commonOpt:\n  crxcmd: nosuchcommand-kavro\n", {}, {" CrinexCmd:CRX2RNX UseCrinexCmd:false "}},
      // clang-format on
      {"crxcmd found", "commonOpt:\n  crxcmd: sh\n  usecrxcmd: Yes\n", {}, {" CrinexCmd:sh UseCrinexCmd:true "}},
      {"phase shifts and time system",
       "commonOpt:\n  phaseshift: pstbl.dat\n  outtimesys: GLO\n",
       {},
       {" PstblFile:pstbl.dat ", " OutSysTime:R}"}},
      {"outsystime overrides with the empty system",
       "commonOpt:\n  outtimesys: GLO\n",
       {"--outsystime", "X"},
       {" OutSysTime:}"}},
      {"outfile", "", {"-o", "out.rnx"}, {" OutFile:out.rnx "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteYaml(c.yaml);
    std::vector<std::string> args = {"--debug"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("version");
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    std::string line = RootOpt(r);
    for (const auto& w : c.want) EXPECT_NE(line.find(w), std::string::npos) << w << "\n" << line;
  }
}

TEST_F(ConfigRunTest, ConfiguredDecompressionCommand) {
  WriteYaml("commonOpt:\n  crxcmd: sh\n  usecrxcmd: Yes\n");
  RunResult r = Run({"-v", "version"});
  EXPECT_NE(StripLogPrefixes(r.err).find("[info] common.HatanakaDecompCmd is set as 'sh'\n"), std::string::npos)
      << r.err;
  // Named but not asked for: not selected.
  WriteYaml("commonOpt:\n  crxcmd: sh\n");
  r = Run({"-v", "version"});
  EXPECT_EQ(r.err.find("HatanakaDecompCmd"), std::string::npos);
}

TEST_F(ConfigRunTest, GeneratedTemplateReadsBack) {
  RunResult gen = Run({"genconf"});
  ASSERT_EQ(gen.status, 0);
  ASSERT_TRUE(gen.out.ends_with("\n"));
  ASSERT_FALSE(gen.out.ends_with("\n\n"));
  auto tree = cmd::ParseConfigText(gen.out, cmd::ConfigFormat::Yaml);
  ASSERT_TRUE(tree.has_value()) << tree.error().What();
  // Header placeholders stay commented out: nothing from obsheader would reach a header.
  EXPECT_EQ(tree->Find("obsheader"), nullptr);
  EXPECT_EQ(tree->Find("ObscodeMapping"), nullptr);
  const auto* qc = tree->Find("qc");
  ASSERT_NE(qc, nullptr);
  ASSERT_NE(qc->Find("slip"), nullptr);
  EXPECT_EQ(qc->Find("slip")->Find("mw")->Find("win")->i, 50);
  EXPECT_EQ(qc->Find("maxTimeGap")->s, "120s");

  WriteYaml(gen.out);
  RunResult r = Run({"--debug", "version"});
  EXPECT_EQ(r.err.find("[warning]"), std::string::npos) << r.err;  // every key known, every value fits
  std::string line = RootOpt(r);
  EXPECT_NE(line.find(" InclSat:[G J E R I C S] "), std::string::npos) << line;
  EXPECT_NE(line.find(" DoSort:true "), std::string::npos) << line;
  EXPECT_NE(line.find(" Interval:0 "), std::string::npos) << line;
}

}  // namespace
}  // namespace kavro::testing
