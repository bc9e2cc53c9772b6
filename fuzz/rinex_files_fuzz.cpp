// libFuzzer target for input discovery: the expansion of input patterns over a small tree of
// files with awkward names (a backslash, brackets, a star, a leading dot), and the type check
// of a file from its header with the split of inputs into observation and navigation files.
// Besides crashes and sanitizer reports it checks that every path a pattern gives exists and
// lies in the tree, that a path that exists stands for itself, and that the split agrees with
// the type check.
//
// The first input byte picks the operation: even, the rest is a pattern below the tree's root
// ("." and ".." parts are not followed out of it); odd, the rest is a file's content, named with
// the extension the byte's upper bits choose (plain, .gz, .Z, .bz2, .tar, .tgz, .crx).

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "captured_log.h"
#include "utils/rinex_files.h"

namespace {

using namespace kavro;

// The tree is made on first use and removed when the process ends normally, so that a test run
// leaves nothing in /tmp.
const std::string& root() {
  struct Tree {
    std::string dir;
    Tree() {
      char name[] = "/tmp/kavro-rinex-files-fuzz-XXXXXX";
      if (!mkdtemp(name)) std::abort();
      dir = name;
      for (const char* f : {"a.rnx", "b.crx", "back\\slash.05o", "s[1].rnx", "star*.txt", ".hidden.rnx", "d1/x.rnx",
                            "d2/x.rnx", "d2/y.05n", "w\\d/z.rnx", "trail\\"}) {
        const std::filesystem::path p = std::filesystem::path(dir) / f;
        std::filesystem::create_directories(p.parent_path());
        std::FILE* out = std::fopen(p.c_str(), "wb");
        if (!out || std::fclose(out) != 0) std::abort();
      }
    }
    ~Tree() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  };
  static const Tree tree;
  return tree.dir;
}

void expand(std::string_view text) {
  if (text.size() > 200 || text.find('\0') != std::string_view::npos) return;
  // Only below the root: a ".." part could walk the whole file system.
  if (text.find("..") != std::string_view::npos) return;
  const std::string& r = root();
  const std::string pattern = r + "/" + std::string(text);
  const auto paths = utils::ExpandWildCardSinglePath(pattern);
  if (paths.size() > 100) std::abort();
  for (const auto& p : paths) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) std::abort();
    if (!p.starts_with(r)) std::abort();
  }
  struct stat st;
  if (::lstat(pattern.c_str(), &st) == 0 && (paths.size() != 1 || paths[0] != pattern)) std::abort();
}

void classify(std::string_view content, unsigned pick) {
  static constexpr const char* kExt[] = {".rnx", ".rnx.gz", ".rnx.Z", ".rnx.bz2", ".tar", ".tgz", ".crx"};
  const std::string path = root() + "/input" + kExt[pick % 7];
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(content.data(), 1, content.size(), f) != content.size() || std::fclose(f) != 0) std::abort();
  const auto t = utils::CheckRinexType(path);
  const auto [obs, nav] = utils::FindRinexFiles({path, root() + "/missing.rnx"});
  if (obs.size() + nav.size() > 1) std::abort();
  const bool isObs = t && utils::IsObservationKind(t->Kind) && !utils::IsTarPath(path);
  const bool isNav = t && utils::IsNavigationKind(t->Kind);
  if (isObs != (obs.size() == 1) || isNav != (nav.size() == 1)) std::abort();
  std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CapturedLog::Get().Clear();
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    expand(text);
  } else {
    classify(text, data[0] / 2);
  }
  fuzz::CapturedLog::Get().Clear();
  return 0;
}
