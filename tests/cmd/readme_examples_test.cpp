// The examples of the README's Usage part, run from the README's own text: every indented line
// that starts with "kavro " runs, in order, with sh -c in one scratch folder holding a copy of
// samples/, and must end with the status it states and leave the files it names; one that says
// nothing of its messages must print no warning. So the manual cannot drift from the program,
// the samples draw no complaint, and a command or option that the manual names must exist.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;

struct Example {
  int line = 0;      ///< line number in README.md, from 1
  std::string text;  ///< the command line as written, without its indentation
};

fs::path ProjectRoot() { return FixtureFile("x").parent_path().parent_path().parent_path(); }

/// The lines of the part under "## Usage", up to the next second-level heading, with their line
/// numbers.
std::vector<std::pair<int, std::string>> UsageLines(const std::string& readme) {
  std::vector<std::pair<int, std::string>> out;
  std::istringstream in(readme);
  std::string line;
  bool inUsage = false;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.starts_with("## ")) inUsage = line == "## Usage";
    else if (inUsage) out.emplace_back(n, line);
  }
  return out;
}

std::vector<Example> Examples(const std::string& readme) {
  std::vector<Example> out;
  for (const auto& [n, line] : UsageLines(readme)) {
    if (line.starts_with("    kavro ")) out.push_back({n, line.substr(4)});
  }
  return out;
}

/// The words of a command line as sh splits them (plain, '…' and "…" quoting), up to a comment.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string cur;
  bool inWord = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      if (inWord) words.push_back(cur);
      cur.clear();
      inWord = false;
    } else if (c == '#' && !inWord) {
      break;
    } else if (c == '\'' || c == '"') {
      const size_t end = text.find(c, i + 1);
      cur += text.substr(i + 1, end - i - 1);
      i = end == std::string::npos ? text.size() : end;
      inWord = true;
    } else {
      cur += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(cur);
  return words;
}

/// The comment at the end of an example (after a "#" outside quotes), without the "#"; empty
/// when it has none.
std::string Comment(const std::string& text) {
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '#' && (i == 0 || text[i - 1] == ' ')) {
      return text.substr(i + 1);
    }
  }
  return "";
}

/// The exit status the example states ("# exit status N" at its end), else 0.
int WantStatus(const std::string& text) {
  static const std::regex status(R"(#\s*exit status (\d+)\s*$)");
  std::smatch m;
  return std::regex_search(text, m, status) ? std::stoi(m[1]) : 0;
}

/// Files and folders the example names as its outputs.
std::vector<std::string> Outputs(const std::vector<std::string>& words) {
  static const std::set<std::string> fileOpts = {"-o",       "--outfile", "--outobs", "--outnav", "--outextra",
                                                 "--sliplog", "--qclog",  ">",        "--outdir"};
  std::vector<std::string> out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const size_t eq = w.find('=');
    if (w.starts_with("--") && eq != std::string::npos && fileOpts.contains(w.substr(0, eq))) {
      out.push_back(w.substr(eq + 1));
    } else if (fileOpts.contains(w) && i + 1 < words.size()) {
      out.push_back(words[++i]);
    } else if (w.starts_with(">") && w.size() > 1) {
      out.push_back(w.substr(1));
    }
  }
  return out;
}

/// The commands that `kavro help` lists under "Subcommands:".
std::vector<std::string> Commands(const std::string& help) {
  std::vector<std::string> out;
  const size_t list = help.find("Subcommands:\n");
  if (list == std::string::npos) return out;
  std::istringstream in(help.substr(list + 13));
  std::string line;
  static const std::regex row(R"(^  ([a-z0-9]+)\s)");
  for (std::smatch m; std::getline(in, line) && std::regex_search(line, m, row);) out.push_back(m[1]);
  return out;
}

struct ShellResult {
  int status = -1;
  std::string output;  ///< standard output and error
};

/// Runs a command line with sh -c in dir, with kavro's folder first on the search path and HOME
/// set to dir (so that no configuration file of the user's is read).
ShellResult RunShell(const std::string& line, const fs::path& dir, const fs::path& logDir) {
  const fs::path log = logDir / "output.txt";
  std::vector<std::string> env = {"PATH=" + fs::path(KavroBinary()).parent_path().string() + ":/usr/bin:/bin",
                                  "HOME=" + dir.string(), "TZ=UTC"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execle("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr), envp.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, ReadFileText(log)};
}

class ReadmeExamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
    readme_ = ReadFileText(ProjectRoot() / "README.md");
    ASSERT_FALSE(readme_.empty()) << "README.md not found under " << ProjectRoot();
  }
  std::string readme_;
};

TEST(ReadmeExamplesParseTest, WordsStatusAndOutputs) {
  struct Case {
    const char* name;
    const char* line;
    std::vector<std::string> words;
    int status;
    std::vector<std::string> outputs;
    std::string comment = "";
  };
  const Case cases[] = {
      {"plain", "kavro merge a.rnx -o b.rnx", {"kavro", "merge", "a.rnx", "-o", "b.rnx"}, 0, {"b.rnx"}},
      {"quoted time", R"(kavro merge -s "2026/01/01 06:00:00" a -o 'c d')",
       {"kavro", "merge", "-s", "2026/01/01 06:00:00", "a", "-o", "c d"}, 0, {"c d"}},
      {"stated status", "kavro merge x -o y   # exit status 1", {"kavro", "merge", "x", "-o", "y"}, 1, {"y"},
       " exit status 1"},
      {"a comment that states no status", "kavro merge -s yesterday x -o y   # reset, with a message",
       {"kavro", "merge", "-s", "yesterday", "x", "-o", "y"}, 0, {"y"}, " reset, with a message"},
      {"# inside quotes is no comment", "kavro merge -t 'a # b' x -o y", {"kavro", "merge", "-t", "a # b", "x", "-o", "y"},
       0, {"y"}},
      {"redirection and every output option",
       "kavro x --outobs a --outnav=b --outextra c --sliplog d --qclog e --outdir f --outfile g > h",
       {"kavro", "x", "--outobs", "a", "--outnav=b", "--outextra", "c", "--sliplog", "d", "--qclog", "e", "--outdir",
        "f", "--outfile", "g", ">", "h"},
       0,
       {"a", "b", "c", "d", "e", "f", "g", "h"}},
      {"redirection without a blank", "kavro genconf >kavro.yml", {"kavro", "genconf", ">kavro.yml"}, 0, {"kavro.yml"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto words = Words(c.line);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(WantStatus(c.line), c.status);
    EXPECT_EQ(Outputs(words), c.outputs);
    EXPECT_EQ(Comment(c.line), c.comment);
  }
}

TEST_F(ReadmeExamplesTest, EveryExampleRunsAsWritten) {
  const std::vector<Example> examples = Examples(readme_);
  ASSERT_GE(examples.size(), 10u) << "no examples found under '## Usage' in README.md";
  TempDir scratch;
  TempDir logs;
  std::error_code ec;
  fs::copy(ProjectRoot() / "samples", scratch / "samples", fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << "copying samples/: " << ec.message();
  for (const Example& ex : examples) {
    SCOPED_TRACE("README.md:" + std::to_string(ex.line) + ": " + ex.text);
    const int want = WantStatus(ex.text);
    const auto outputs = Outputs(Words(ex.text));
    for (const auto& o : outputs) fs::remove_all(scratch / o, ec);
    const ShellResult r = RunShell(ex.text, scratch.Path(), logs.Path());
    EXPECT_EQ(r.status, want) << r.output;
    // An example that says nothing of its messages runs clean: a warning there is a fault of
    // the sample (or of the program).
    if (Comment(ex.text).empty()) {
      EXPECT_EQ(r.output.find("[warning]"), std::string::npos) << "a warning the README does not mention:\n" << r.output;
    }
    for (const auto& o : outputs) {
      const fs::path p = scratch / o;
      if (want != 0) {
        EXPECT_FALSE(fs::exists(p)) << o << " written by a run that failed";
      } else if (fs::is_directory(p)) {
        EXPECT_FALSE(fs::is_empty(p)) << "folder " << o << " is empty";
      } else {
        EXPECT_TRUE(fs::exists(p) && fs::file_size(p) > 0) << o << " not written";
      }
    }
  }
}

TEST_F(ReadmeExamplesTest, EveryCommandHasAnExample) {
  const RunResult help = RunKavro({"help"}, {});
  ASSERT_EQ(help.status, 0);
  const std::vector<std::string> commands = Commands(help.out);
  ASSERT_GE(commands.size(), 12u) << help.out;
  std::set<std::string> shown;
  for (const Example& ex : Examples(readme_)) {
    const auto words = Words(ex.text);
    if (words.size() > 1) shown.insert(words[1]);
  }
  for (const auto& c : commands) {
    if (c == "help") continue;
    EXPECT_TRUE(shown.contains(c)) << "no example of 'kavro " << c << "' in README.md's Usage part";
  }
}

TEST_F(ReadmeExamplesTest, EveryOptionNamedIsOneTheProgramKnows) {
  std::set<std::string> known;
  static const std::regex opt(R"((?:^|[^A-Za-z0-9-])(--[A-Za-z][A-Za-z0-9.-]*))");
  const RunResult root = RunKavro({"help"}, {});
  for (const auto& c : Commands(root.out)) {
    // cal writes its help on standard error; help's options are the root's.
    const RunResult r = c == "help" ? root : RunKavro({c, "--help"}, {});
    const std::string text = r.out + r.err;
    for (std::sregex_iterator it(text.begin(), text.end(), opt), end; it != end; ++it) known.insert((*it)[1]);
  }
  ASSERT_TRUE(known.contains("--outfile"));
  for (const auto& [n, line] : UsageLines(readme_)) {
    for (std::sregex_iterator it(line.begin(), line.end(), opt), end; it != end; ++it) {
      std::string name = (*it)[1];
      // "--h." and "--s.mp." stand for a family of options.
      const bool family = name.ends_with(".");
      bool found = known.contains(name);
      for (const auto& k : known) found = found || (family && k.starts_with(name));
      EXPECT_TRUE(found) << "README.md:" << n << ": " << name << " is not an option of kavro";
    }
  }
}

}  // namespace
}  // namespace kavro::testing
