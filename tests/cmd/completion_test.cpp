// Completion scripts: generated from the command tree and completing for real in bash, zsh and
// fish; written to --outfile when given.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

bool haveShell(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  }
  std::string Script(const std::string& shell) {
    RunResult r = RunKavro({"completion", shell}, {{"HOME", dir_.Path().string()}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    return r.out;
  }
  // Runs a shell script file and returns what it printed.
  std::string Shell(const std::string& shell, const std::string& script) {
    WriteFileText(dir_ / "run.sh", script);
    const auto out = dir_ / "out.txt";
    std::string cmd = "cd '" + dir_.Path().string() + "' && " + shell + " '" + (dir_ / "run.sh").string() + "' > '" +
                      out.string() + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadFileText(out);
    return ReadFileText(out);
  }
  TempDir dir_;
};

TEST_F(CompletionTest, Bash) {
  WriteFileText(dir_ / "kavro.bash", Script("bash"));
  struct Case {
    const char* name;
    const char* words;  // bash array text
    int cword;
    const char* want;
  };
  const Case cases[] = {
      {"command name", "kavro ve", 1, "version"},
      {"commands after a shared option and its value", "kavro -o ve ve", 3, "version"},
      {"option of a command", "kavro cal --sa", 2, "--satsys"},
      {"shared option after a command", "kavro genconf --show", 2, "--show-obscodemap"},
      {"root options", "kavro --outf", 1, "--outfile"},
      {"completion shells", "kavro completion ''", 2, "bash zsh fish powershell"},
      {"help topics", "kavro help ca", 2, "cal"},
  };
  std::string script = "source ./kavro.bash\ncomplete -p kavro\n";
  for (const auto& c : cases) {
    script += std::string("COMP_WORDS=(") + c.words + "); COMP_CWORD=" + std::to_string(c.cword) +
              "; COMPREPLY=(); _kavro; echo \"" + c.name + "=${COMPREPLY[*]}\"\n";
  }
  std::string out = Shell("bash", script);
  EXPECT_NE(out.find("complete -o default -F _kavro kavro"), std::string::npos) << out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(out.find(std::string(c.name) + "=" + c.want + "\n"), std::string::npos) << out;
  }
}

TEST_F(CompletionTest, Fish) {
  if (!haveShell("fish")) GTEST_SKIP() << "fish not installed";
  WriteFileText(dir_ / "kavro.fish", Script("fish"));
  std::string out = Shell("fish",
                          "source ./kavro.fish\n"
                          "echo '#1'; complete -C 'kavro ve'\n"
                          "echo '#2'; complete -C 'kavro cal --sa'\n"
                          "echo '#3'; complete -C 'kavro completion '\n"
                          "echo '#4'; complete -C 'kavro cal -'\n");
  EXPECT_NE(out.find("#1\nversion\tShow version\n#2"), std::string::npos) << out;
  EXPECT_NE(out.find("#2\n--satsys\tsatellite system of GNSS week to be shown\n#3"), std::string::npos) << out;
  EXPECT_NE(out.find("#3\nbash\nfish\npowershell\nzsh\n#4"), std::string::npos) << out;
  EXPECT_NE(out.find("-3\tthree month layout\n"), std::string::npos) << out;
  EXPECT_NE(out.find("--outfile\toutput file [default: STDOUT]\n"), std::string::npos) << out;
}

TEST_F(CompletionTest, Zsh) {
  if (!haveShell("zsh")) GTEST_SKIP() << "zsh not installed";
  std::filesystem::create_directory(dir_ / "fpath");
  WriteFileText(dir_ / "fpath" / "_kavro", Script("zsh"));
  // A real interactive zsh on a pseudo-terminal, with the completion system loaded from fpath.
  auto complete = [&](const std::string& line) {
    return Shell("zsh -f",
                 "zmodload zsh/zpty\n"
                 "zpty -b z 'zsh -f -i'\n"
                 "zpty -w z 'PS1=\"\"; fpath=(" +
                     (dir_ / "fpath").string() +
                     " $fpath); autoload -U compinit; compinit -u -D; kavro() { : }; print RE\"\"ADY'\n"
                     // Type only once compinit has finished: a tab typed earlier is inserted as
                     // text on a loaded machine. The echo of the command line shows RE""ADY.
                     "out=''\n"
                     "for i in {1..100}; do\n"
                     "  while zpty -r -t z chunk; do out+=$chunk; done\n"
                     "  [[ $out == *READY* ]] && break\n"
                     "  sleep 0.1\n"
                     "done\n"
                     "zpty -n -w z $'" +
                     line +
                     "\\t'\n"
                     "out=''\n"
                     "for i in {1..30}; do\n"
                     "  while zpty -r -t z chunk; do out+=$chunk; done\n"
                     "  [[ $out == *DONE* ]] && break\n"
                     "  (( i == 5 )) && zpty -w z $'\\x05 # DONE'\n"
                     "  sleep 0.2\n"
                     "done\n"
                     "print -r -- \"$out\"\n"
                     "zpty -d z\n");
  };
  // zle redraws the line with the completed word (its trailing blank may come wrapped in
  // attribute escapes).
  std::string out = complete("kavro ve");
  EXPECT_NE(out.find("kavro version"), std::string::npos) << out;
  out = complete("kavro cal --sats");
  EXPECT_NE(out.find("kavro cal --satsys"), std::string::npos) << out;
  out = complete("kavro completion fi");
  EXPECT_NE(out.find("kavro completion fish"), std::string::npos) << out;
}

TEST_F(CompletionTest, ScriptsNameEveryCommand) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    std::string s = Script(shell);
    // fish names options without their dashes.
    for (const char* name :
         {"cal", "completion", "genconf", "version", "help", "show-obscodemap", "satsys", "outfile"}) {
      EXPECT_NE(s.find(name), std::string::npos) << name;
    }
    // Descriptions in every script but the bash one.
    EXPECT_EQ(s.find("Displays a GNSS calendar") != std::string::npos, std::string(shell) != "bash");
  }
}

TEST_F(CompletionTest, OutputFile) {
  const auto path = dir_ / "comp.zsh";
  RunResult r = RunKavro({"completion", "zsh", "-o", path.string()}, {{"HOME", dir_.Path().string()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFileText(path), Script("zsh"));

  const std::string bad = (dir_ / "no" / "such" / "dir" / "comp.zsh").string();
  r = RunKavro({"completion", "bash", "-o", bad}, {{"HOME", dir_.Path().string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "cannot open file:  " + bad + "\n");

  // A control character in the name is shown escaped, not sent to the terminal.
  const std::string dir = (dir_ / "no").string();
  r = RunKavro({"completion", "bash", "-o", dir + "/\x1b[2Jx/comp.bash"}, {{"HOME", dir_.Path().string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "cannot open file:  " + dir + "/\\x1b[2Jx/comp.bash\n");

  // A file that opens but takes nothing: said on standard output too, with status 1.
  if (std::filesystem::exists("/dev/full")) {
    r = RunKavro({"completion", "bash", "-o", "/dev/full"}, {{"HOME", dir_.Path().string()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "cannot write file:  /dev/full\n");
  }
}

}  // namespace
}  // namespace kavro::testing
