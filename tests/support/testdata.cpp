/*
 * Finds where test inputs live and gives tests scratch directories and small file helpers. Data
 * and fixture roots come from environment variables when set and non-empty, else from build-time
 * defaults; TempDir makes a uniquely named directory that the helpers read, write and list, and
 * deletes it with its contents when destroyed.
 */
#include "support/testdata.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace kavro::testing {

std::filesystem::path DataDir() {
  // An empty KAVRO_TESTDATA counts as unset, so the build default is used.
  if (const char* env = std::getenv("KAVRO_TESTDATA"); env && *env) return env;
  return KAVRO_TESTDATA_DEFAULT;
}

std::filesystem::path DataFile(const std::string& rel) { return DataDir() / rel; }

std::filesystem::path FixtureFile(const std::string& rel) {
  const char* env = std::getenv("KAVRO_SOURCE_DIR");
  std::filesystem::path root = env && *env ? env : KAVRO_SOURCE_DIR_DEFAULT;
  return root / "tests" / "testdata" / rel;
}

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  // Draws random names until create_directory reports that it made a new directory; an existing
  // name returns false and another name is tried.
  for (;;) {
    path_ = base / ("kavro-test-" + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::set<std::string> EntryNames(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

std::map<std::string, std::string> TreeContents(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    // Keys are relative to dir, so a file a/b.txt under dir appears as "a/b.txt" wherever dir
    // itself is.
    out[std::filesystem::relative(e.path(), dir).string()] = e.is_directory() ? "<folder>" : ReadFileText(e.path());
  }
  return out;
}

bool HasTemporaryFile(const std::filesystem::path& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    // Looks only at dir's own entries, not below them, and matches ".tmp" anywhere in a name, e.g.
    // out.tmp123.
    if (e.path().filename().string().find(".tmp") != std::string::npos) return true;
  }
  return false;
}

std::string KavroBinary() {
  const char* env = std::getenv("KAVRO_BIN");
  if (env && *env) return env;
#ifdef KAVRO_BIN_DEFAULT
  return KAVRO_BIN_DEFAULT;
#else
  return "";
#endif
}

}  // namespace kavro::testing
