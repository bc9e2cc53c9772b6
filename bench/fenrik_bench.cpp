// .Z decoding speed: a real compress file (RINEX 2 observations, 490 KB packed) and a synthetic
// stream that crosses every code width and clear codes.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_data.h"
#include "fenrik/lzw.h"

namespace {

namespace fs = std::filesystem;

// Serves the bytes of a string, in order, as the Input the Reader pulls from. It holds only a
// reference, so the string must outlive it. Read returns the number of bytes copied, and 0 once
// every byte has been handed out.
class MemInput : public kavro::fenrik::Input {
 public:
  explicit MemInput(const std::string& d) : d_(d) {}
  std::ptrdiff_t Read(char* buf, size_t n) override {
    // k is clamped to what is left, and pos_ never passes the size, so the subtraction cannot
    // wrap. Example: size 10, pos_ 8, n 4 gives k = 2, and the next call gives 0.
    size_t k = std::min(n, d_.size() - pos_);
    std::memcpy(buf, d_.data() + pos_, k);
    pos_ += k;
    return static_cast<std::ptrdiff_t>(k);
  }
  std::string ErrorText() const override { return {}; }

 private:
  const std::string& d_;
  size_t pos_ = 0;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using kavro::bench::DataFile;

// Decodes one whole .Z stream and returns the decoded byte count, or -1 if Open or any Read fails.
// Open must succeed before Read is called.
int64_t decodeAll(const std::string& z) {
  MemInput in(z);
  kavro::fenrik::Reader r(in);
  if (!r.Open()) return -1;
  static char buf[256 * 1024];
  int64_t total = 0;
  for (;;) {
    std::ptrdiff_t n = r.Read(buf, sizeof buf);
    if (n < 0) return -1;
    // A Read of 0 marks the end of the decoded stream.
    if (n == 0) return total;
    total += n;
  }
}

// Sums decoded bytes over all iterations, so the reported rate is of output, not of the packed
// input.
void runDecode(benchmark::State& state, const std::string& z) {
  int64_t bytes = 0;
  for (auto _ : state) {
    int64_t n = decodeAll(z);
    if (n < 0) {
      state.SkipWithError("decode failed");
      return;
    }
    bytes += n;
  }
  state.SetBytesProcessed(bytes);  // decoded bytes
}

void BM_DecodeRealFile(benchmark::State& state) {
  auto p = DataFile("compressed/badg0440.16o.Z");
  if (!fs::exists(p)) {
    state.SkipWithError("real data not found (set KAVRO_TESTDATA)");
    return;
  }
  runDecode(state, readFile(p));
}
BENCHMARK(BM_DecodeRealFile)->Unit(benchmark::kMillisecond);

void BM_DecodeSynthetic(benchmark::State& state) {
  // Text, noise (the ratio drops: clear codes), text again; made once by compress itself.
  static std::string z = [] {
    char tmpl[] = "/tmp/kavro-bench-XXXXXX";
    int fd = mkstemp(tmpl);
    std::string text;
    unsigned x = 1;
    // Stops after about 4 MiB of text (4u << 20 = 4,194,304 bytes).
    while (text.size() < (4u << 20)) {
      x = x * 1103515245 + 12345;
      text += 'G';
      text += std::to_string(x % 32);
      text += "  ";
      text += std::to_string(x % 100000000);
      text += ".123 8\n";
      // When a line ends within 40 bytes past a multiple of 1,000,000, 20,000 bytes are appended,
      // each the top byte of the generator. This puts a noise block roughly every megabyte.
      if (text.size() % 1000000 < 40)
        for (int i = 0; i < 20000; ++i) text += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    }
    if (fd >= 0) {
      (void)!write(fd, text.data(), text.size());
      close(fd);
    }
    std::string out;
    if (FILE* p = popen((std::string("compress -c ") + tmpl).c_str(), "r")) {
      char buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    // The temporary file is removed once compress has been read, whether or not popen succeeded.
    std::remove(tmpl);
    return out;
  }();
  // A .Z stream starts with a 3-byte header, so fewer bytes means compress produced nothing.
  if (z.size() < 3) {
    state.SkipWithError("compress (ncompress) not installed");
    return;
  }
  runDecode(state, z);
}
BENCHMARK(BM_DecodeSynthetic)->Unit(benchmark::kMillisecond);

}  // namespace
