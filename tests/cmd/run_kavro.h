#pragma once
// Runs the built kavro binary with a controlled environment and captures its streams.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kavro::testing {

struct RunResult {
  int status = -1;
  std::string out;  ///< standard output
  std::string err;  ///< standard error
};

/// How RunKavro builds the environment of the run.
enum class RunEnv {
  WithPathAndTZ,  ///< env plus PATH and TZ=UTC unless given
  Exactly,        ///< env alone, as "env -i" runs a command (the sanitizers' options aside)
};

/// Runs KAVRO_BIN with args in the environment env (see RunEnv); an entry with an empty name is
/// ignored. stdin is /dev/null. With stdoutPath, standard output goes to that file (e.g.
/// /dev/full) instead of RunResult::out. inChild, when given, runs in the child just before the
/// binary starts (to redirect standard output otherwise, or set a limit).
RunResult RunKavro(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const std::string& stdoutPath = "", RunEnv how = RunEnv::WithPathAndTZ,
                   const std::function<void()>& inChild = {});

/// Removes the "2006/01/02 15:04:05 file.cpp:12: " prefixes of log lines.
std::string StripLogPrefixes(const std::string& text);

}  // namespace kavro::testing
