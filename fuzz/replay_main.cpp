// A plain main for a fuzz target: hands each input named on the command line (a file, or every
// file below a directory, in name order) once to the target's entry point. Builds without
// libFuzzer link it, so that ctest replays the kept inputs with the build's own compiler and
// sanitizers, and a corpus found by scripts/fuzz can be replayed against a GCC build.
//
// A target that finds a fault aborts, as under libFuzzer; a sanitizer report ends the run the
// same way. An input that cannot be read fails the run. No input at all (a target whose seeds
// are all made from real data, on a clone without it) is a skip, exit status 77: a replay that
// tested nothing neither passes nor fails.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// The exit status ctest takes for a skip (the tests' SKIP_RETURN_CODE).
constexpr int kSkipped = 77;

bool replayFile(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::vector<uint8_t> bytes;
  bool ok = f != nullptr;
  if (ok) {
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    ok = !std::ferror(f);
    std::fclose(f);
  }
  if (!ok) {
    std::fprintf(stderr, "%s: cannot read\n", path.c_str());
    return false;
  }
  // An empty input still gets a valid pointer, as libFuzzer gives it.
  static const uint8_t kNone = 0;
  LLVMFuzzerTestOneInput(bytes.empty() ? &kNone : bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  size_t replayed = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    std::error_code ec;
    if (!std::filesystem::is_directory(arg, ec)) {
      ok = replayFile(arg) && ok;
      ++replayed;
      continue;
    }
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(arg, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    if (ec) {
      std::fprintf(stderr, "%s: %s\n", arg.c_str(), ec.message().c_str());
      ok = false;
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      ok = replayFile(f) && ok;
      ++replayed;
    }
  }
  if (replayed == 0 && ok) {
    std::printf("0 inputs replayed: skipped (seeds made from real data need it: set KAVRO_TESTDATA)\n");
    return kSkipped;
  }
  std::printf("%zu inputs replayed\n", replayed);
  return ok && replayed > 0 ? 0 : 1;
}
