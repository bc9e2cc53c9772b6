// End-to-end checks of the root command: the command-line failure path, help, version and the
// preparation step's messages, by running the built binary.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/version.h"
#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

// Each test gets its own fixture and so its own home_ folder; Run hands that folder to the binary
// as HOME, and RunKavro adds PATH and TZ=UTC.
class RootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty binary path skips the test here, before its body runs.
    if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  }
  // Every run through Run has a HOME; a test that must run without one calls RunKavro directly.
  RunResult Run(const std::vector<std::string>& args) { return RunKavro(args, {{"HOME", home_.Path().string()}}); }
  TempDir home_;
};

TEST_F(RootTest, RejectedCommandLine) {
  // One rejected command line: the binary must exit with 1, print 'Error: <message>' on standard
  // error and the message alone on standard output.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string msg;    // also the whole standard output
    std::string after;  // what follows the message on standard error
  };
  // An empty msg leaves the message's wording unchecked, yet standard output must still equal it.
  // The '-1' case shows that a negative number after a command is read as a short option.
  const Case cases[] = {
      {"unknown command",
       {"nosuchcommand"},
       "unknown command \"nosuchcommand\" for \"kavro\"",
       "Run 'kavro --help' for usage.\n"},
      {"unknown option of a command", {"cal", "--nosuchoption"}, "", "kavro cal"},
      {"root-only option after a command", {"cal", "--toggle"}, "", "kavro cal"},
      {"no completion shell",
       {"completion"},
       "accepts 1 arg(s), received 0",
       "kavro completion [bash|zsh|fish|powershell]"},
      {"two completion shells", {"completion", "bash", "zsh"}, "accepts 1 arg(s), received 2", "kavro completion"},
      {"unknown completion shell",
       {"completion", "tcsh"},
       "invalid argument \"tcsh\" for \"kavro completion\"",
       "kavro completion"},
      {"negative number taken for an option", {"cal", "-1", "2024"}, "unknown shorthand flag: '1' in -1", "kavro cal"},
      {"option value of the wrong type", {"--interval", "abc", "version"}, "", "kavro version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    // ASSERT stops the whole test, not just this case, as the cut below needs the prefix.
    ASSERT_TRUE(r.err.starts_with("Error: ")) << r.err;
    // Seven is the length of 'Error: ', so msg is the first line of standard error without it: for
    // 'Error: unknown command ...\nRun ...' it is 'unknown command ...'. With no newline, find
    // gives npos and substr takes the rest.
    std::string msg = r.err.substr(7, r.err.find('\n') - 7);
    if (!c.msg.empty()) {
      EXPECT_EQ(msg, c.msg);
    }
    // Standard output must be exactly the message plus one newline, so the message goes to both
    // streams and nothing else reaches standard output.
    EXPECT_EQ(r.out, msg + "\n");
    // after only needs to appear somewhere in standard error, such as the command's usage line.
    EXPECT_NE(r.err.find(c.after), std::string::npos) << r.err;
  }
}

// RunKavro with an empty map still adds PATH and TZ but no HOME; getting the parser's message and
// status 1 shows the command line is rejected before configuration is read.
TEST_F(RootTest, RejectedCommandLineReadsNoConfiguration) {
  // Without HOME the configuration step would end the run with its own message.
  RunResult r = RunKavro({"nosuchcommand"}, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "unknown command \"nosuchcommand\" for \"kavro\"\n");
}

TEST_F(RootTest, RootAloneShowsHelp) {
  // The root with no command, alone or with only -t, --toggle or -v, prints its help on standard
  // output and exits with 0.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--toggle"}, {"-t"}, {"-v"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args[0]);
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    // The long description must match with its trailing space before the first newline; 'genconf'
    // checks that the command list is part of the same help.
    EXPECT_NE(r.out.find("kavro is a program for editing, pre-processing, and quality checking RINEX files, \n"
                         "also includes features such as conversion from BINEX or RTCM to RINEX format, "
                         "interactive viewer etc.\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("genconf"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(RootTest, HelpTextsOfSharedOptions) {
  RunResult r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  // Each text is searched on its own and printed on failure, so a missing one names itself.
  for (const char* text : {"config file (default is $HOME/.kavro.yaml)", "output file [default: STDOUT]",
                           "start of time window (e.g. '2017/01/01 03:00:00')",
                           "set satellite system sorting order (e.g. 'GEJ', 'alphabetical') [default: 'GREJCSI']",
                           "seconds to keep skipped LLI flags (seconds) [default: 3600]", "Help message for toggle",
                           "RINEX version to output, e.g., '4.00'"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
}

TEST_F(RootTest, Version) {
  // version ignores extra words, and --version prints the same single line.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"version"}, {"version", "extra", "words"}, {"--version"}}) {
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("kavro version ") + common::kVersion + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(RootTest, FailedWriteOfStandardOutputIsAnError) {
  // On /dev/full every write fails with no space left; the third argument of RunKavro sends
  // standard output there instead of to the pipe.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const auto& args : std::vector<std::vector<std::string>>{{"version"}, {"genconf"}, {"cal", "2", "2020"}}) {
    SCOPED_TRACE(args.front());
    RunResult r = RunKavro(args, {{"HOME", home_.Path().string()}}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    // The failed write must turn the exit status into 1 and leave only this message on standard
    // error, for each of the three commands.
    EXPECT_EQ(r.err, "write /dev/stdout: no space left on device\n");
  }
}

// The commands that only print write on standard output whatever -o names, and make no file.
TEST_F(RootTest, PrintingCommandsIgnoreTheOutputOption) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string outPiece;  // a piece of what is printed
  };
  const Case cases[] = {
      {"version", {"version"}, std::string("kavro version ") + common::kVersion + "\n"},
      {"genconf", {"genconf"}, "# Configuration file for kavro software\n"},
      {"code table", {"genconf", "--show-obscodemap"}, "# ObscodeMapping changes"},
      {"cal", {"cal", "1", "2026"}, "GPS           January 2026\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same path serves every case, since home_ lives for the whole test; a file left by one
    // case would also fail the check of every later one.
    const std::string path = (home_ / "out.txt").string();
    std::vector<std::string> args = c.args;
    // -o is appended after the command's own words, so it is parsed as a shared option after the
    // command.
    args.insert(args.end(), {"-o", path});
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.outPiece), std::string::npos) << r.out.substr(0, 200);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// An interval of 0 or less, or an output version below 2, is no error: it is ignored without
// a word and the run goes on.
TEST_F(RootTest, ValuesIgnoredWithoutAWord) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string debug;  // a piece of the debug dump that shows the value left as it was
  };
  // With 30 then -0.5 the dump still shows Interval:0: only the last value counts, and once
  // ignored it leaves the default, not the earlier 30. The empty debug piece of the last case is
  // found at position 0 of any text, so there only the absence of 'outver' is checked.
  const Case cases[] = {
      {"interval zero", {"--interval", "0"}, " Interval:0 "},
      {"negative interval", {"--interval", "-5"}, " Interval:0 "},
      {"negative interval after a good one", {"--interval", "30", "--interval", "-0.5"}, " Interval:0 "},
      {"version below two", {"--outver", "1.5"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // version is the command, so the run only prints the version line and any message on standard
    // error comes from the shared options.
    args.push_back("version");
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("kavro version ") + common::kVersion + "\n");
    EXPECT_EQ(r.err, "");
    // The same line again with --debug in front, whose dump on standard error shows the values the
    // options ended with.
    args.insert(args.begin(), "--debug");
    r = Run(args);
    EXPECT_NE(r.err.find(c.debug), std::string::npos) << r.err;
    // No case, not even the interval ones, may log anything about outver.
    EXPECT_EQ(r.err.find("outver"), std::string::npos) << r.err;
  }
}

TEST_F(RootTest, HelpSubcommand) {
  // help version shows that command's short text; help alone shows the root help, as no arguments
  // do.
  RunResult r = Run({"help", "version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Show version"), std::string::npos);
  r = Run({"help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("kavro is a program for editing"), std::string::npos) << r.out;
}

TEST_F(RootTest, RepeatedOptionKeepsTheLastValue) {
  // The second -o comes either before or after the command; both times the dump shows b, with
  // spaces around it so a longer name can't match.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--debug", "-o", "a", "-o", "b", "version"},
                                                                {"--debug", "-o", "a", "version", "-o", "b"}}) {
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(" OutFile:b "), std::string::npos) << r.err;
  }
}

// The command is picked before the parser runs, to build only its options: a command's name
// given as an option's value must stay the value.
TEST_F(RootTest, CommandNameAsAnOptionValue) {
  // Three spellings give 'cal' as the output option's value; the version line on standard output
  // shows cal wasn't taken as the command, and the dump shows it as OutFile.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--debug", "-o", "cal", "version"},
                                                                {"--debug", "--outfile", "cal", "version"},
                                                                {"--debug", "-ocal", "version"}}) {
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("kavro version "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(" OutFile:cal "), std::string::npos) << r.err;
  }
}

TEST_F(RootTest, SharedOptionsBeforeAndAfterTheCommand) {
  // The shared options work before the command, after it, and in the --name=value form.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--debug", "--interval", "30", "version"},
                                                                {"version", "--debug", "--interval", "30"},
                                                                {"--debug", "version", "--interval=30"}}) {
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("rootOpt: {"), std::string::npos);
    EXPECT_NE(r.err.find(" Interval:30 "), std::string::npos) << r.err;
  }
}

TEST_F(RootTest, InvalidTimeWindowIsReset) {
  // '2017/13/01' has a month 13 and '2024-01-05' uses dashes; each is logged as invalid and reset
  // to an end of the supported range, and the run still prints the version and exits with 0.
  RunResult r = Run({"--stime", "2017/13/01", "--etime", "2024-01-05", "--debug", "version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("kavro version ") + common::kVersion + "\n");
  // Stripping the date and source location of each log line lets the whole message block be
  // matched as one string.
  std::string err = StripLogPrefixes(r.err);
  EXPECT_NE(err.find("rootCmd: invalid stime '2017/13/01'\ncannot parse '2017/13/01' as dateTimestr\n"
                     "rootCmd: stime is reset to '1980-01-06 00:00:00 +0000 UTC', the start of the years kavro "
                     "supports (1980-01-06 to 2079-12-31)\n"
                     "rootCmd: invalid etime '2024-01-05'\ncannot parse '2024-01-05' as dateTimestr\n"
                     "rootCmd: etime is reset to '2079-12-31 23:59:59.999999999 +0000 UTC', the end of the years kavro "
                     "supports (1980-01-06 to 2079-12-31)\n"),
            std::string::npos)
      << err;
  // The dump confirms that the reset values became the window.
  EXPECT_NE(err.find("rootOpt: {Stime:1980-01-06 00:00:00 +0000 UTC Etime:2079-12-31 23:59:59.999999999 +0000 UTC "),
            std::string::npos);
}

TEST_F(RootTest, TimeWindowDefaultsAndOptions) {
  // Without -s and -e the window is the whole supported range.
  RunResult r = Run({"--debug", "version"});
  EXPECT_NE(r.err.find("rootOpt: {Stime:1980-01-06 00:00:00 +0000 UTC Etime:2079-12-31 23:59:59.999999999 +0000 UTC "),
            std::string::npos);
  // The short options accept unpadded fields ('2024/1/5 3:04:05') and a compact form ('20240105
  // 150000'), both shown in UTC.
  r = Run({"--debug", "-s", "2024/1/5 3:04:05", "-e", "20240105 150000", "version"});
  EXPECT_NE(r.err.find("rootOpt: {Stime:2024-01-05 03:04:05 +0000 UTC Etime:2024-01-05 15:00:00 +0000 UTC "),
            std::string::npos)
      << r.err;
}

TEST_F(RootTest, OutputVersion) {
  struct Case {
    const char* name;
    const char* value;
    std::string want;  // the log line after the prefix, "" for none
  };
  // 2 and 2.0 both log '2', while 3 gives '3.00' and 2.1 gives '2.10'; 3.06 is only warned about,
  // and 1.5 draws no line at all.
  const Case cases[] = {
      {"two", "2", "[debug] outver is specified: outver='2'\n"},
      {"two point zero", "2.0", "[debug] outver is specified: outver='2'\n"},
      {"three", "3", "[debug] outver is specified: outver='3.00'\n"},
      {"two point one", "2.1", "[debug] outver is specified: outver='2.10'\n"},
      {"unsupported", "3.06", "[warning] outver '3.06' is not supported\n"},
      {"below two", "1.5", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Run({"--debug", "--outver", c.value, "version"});
    EXPECT_EQ(r.status, 0);
    std::string err = StripLogPrefixes(r.err);
    // With no expected line, the word outver must not appear anywhere in the log.
    if (c.want.empty()) {
      EXPECT_EQ(err.find("outver"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find(c.want), std::string::npos) << err;
    }
  }
}

TEST_F(RootTest, SortOrder) {
  struct Case {
    const char* name;
    const char* value;
    const char* order;
    const char* warning;  // "" when none
  };
  // 'Alpha' is not the keyword, so its letters are read as systems: 'A' is warned about and the
  // default GREJCSI stays. 'EJ' moves E and J to the front and keeps the rest in default order: EJ
  // then GRCSI.
  const Case cases[] = {
      {"alpha", "alpha", "CEGIJRS", ""},
      {"alphabetical", "alphabetical", "CEGIJRS", ""},
      {"keyword is case-sensitive", "Alpha", "GREJCSI", "[warning] not supported satsys: sys='A'\n"},
      {"systems first", "EJ", "EJGRCSI", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Run({"-v", "--debug", "--sortorder-sys", c.value, "version"});
    std::string err = StripLogPrefixes(r.err);
    EXPECT_NE(err.find(std::string("[info] satellite sorting order is changed as '") + c.order + "'\n"),
              std::string::npos)
        << err;
    // Sorting is on in every case, even when the order ends as the default.
    EXPECT_NE(err.find("DoSort:true"), std::string::npos);
    // A warning is only looked for when its first character shows the text isn't empty.
    if (*c.warning) {
      EXPECT_NE(err.find(c.warning), std::string::npos) << err;
    }
  }
}

TEST_F(RootTest, SelectionWarningsKeepTheGoodItems) {
  // Each list keeps its good items: 'XG' leaves [G] with a warning for X, 'G01,Z9' leaves [G01]
  // with Z9 skipped, and the time system Q is skipped; the run still exits with 0.
  RunResult r = Run({"--debug", "--inclSat", "XG", "--exclPRN", "G01,Z9", "--outsystime", "Q", "version"});
  EXPECT_EQ(r.status, 0);
  std::string err = StripLogPrefixes(r.err);
  EXPECT_NE(err.find("[warning] not supported satsys: sys='X'\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[warning] invalid PRNOpt: skipped 'Z9'"), std::string::npos) << err;
  EXPECT_NE(err.find("[warning] not supported timeSysOpt: skipped 'Q'"), std::string::npos) << err;
  EXPECT_NE(err.find("ExclPRN:[G01] InclSat:[G] "), std::string::npos) << err;
}

TEST_F(RootTest, DecompressionCommand) {
  // A decompression command that can't be run draws exactly two warnings, the second naming the
  // built-in function, and the run still succeeds.
  RunResult r = Run({"--crxcmd", "nosuchcommand-kavro", "version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(StripLogPrefixes(r.err),
            "[warning] Hatanaka RINEX decompression is not available: 'nosuchcommand-kavro'\n"
            "[warning] use built-in decompression function\n");
  // sh, found through the PATH that RunKavro passes, is accepted and with -v reported by one info
  // line and nothing else.
  r = Run({"-v", "--crxcmd", "sh", "version"});
  EXPECT_EQ(StripLogPrefixes(r.err), "[info] common.HatanakaDecompCmd is set as 'sh'\n");
}

TEST_F(RootTest, KeepLLIAndElevationMask) {
  // -5 seconds ends as SecondsKeepLLI:0 and --ignore-skipped-lli as KeepSkippedLLI:false; the mask
  // 10 is kept as ElmaskVal:10.
  RunResult r = Run({"--debug", "--seconds-keep-lli", "-5", "--elmaskf", "10", "--ignore-skipped-lli", "version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("KeepSkippedLLI:false SecondsKeepLLI:0 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ElmaskVal:10 "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kavro::testing
