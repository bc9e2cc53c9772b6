#include "fenrik/lzw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "support/testdata.h"

namespace kavro::fenrik {
namespace {

// Hands out its bytes in pieces of at most `step`, as a pipe or a tar member may.
class MemInput : public Input {
 public:
  explicit MemInput(std::string data, size_t step = SIZE_MAX, bool failAfter = false)
      : data_(std::move(data)), step_(step), failAfter_(failAfter) {}
  std::ptrdiff_t Read(char* buf, size_t n) override {
    if (pos_ == data_.size() && failAfter_) return -1;
    size_t k = std::min({n, step_, data_.size() - pos_});
    std::copy_n(data_.data() + pos_, k, buf);
    pos_ += k;
    return static_cast<std::ptrdiff_t>(k);
  }
  std::string ErrorText() const override { return "read failed"; }

 private:
  std::string data_;
  size_t step_, pos_ = 0;
  bool failAfter_;
};

struct Decoded {
  std::string out;
  Fault fault = Fault::None;
  std::string err;
};

Decoded decode(Input& in, size_t readSize = 100000) {
  Decoded d;
  Reader r(in);
  if (!r.Open()) return {"", r.Failure(), r.ErrorText()};
  std::string buf(readSize, '\0');
  for (;;) {
    std::ptrdiff_t n = r.Read(buf.data(), buf.size());
    if (n < 0) {
      d.fault = r.Failure();
      d.err = r.ErrorText();
      break;
    }
    if (n == 0) break;
    d.out.append(buf.data(), static_cast<size_t>(n));
  }
  return d;
}

Decoded decode(const std::string& data, size_t step = SIZE_MAX, size_t readSize = 100000) {
  MemInput in(data, step);
  return decode(in, readSize);
}

// Runs a shell command of the test's own making; the output of compress is the reference.
std::string runCapture(const std::string& cmd) {
  std::string out;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

bool haveCompress() { return std::system("command -v compress >/dev/null 2>&1") == 0; }

// Text that compresses well, then noise that makes the ratio drop (so compress emits clear
// codes), then text again: every code width from 9 bits up is crossed several times.
std::string mixedData(size_t textBytes, size_t noiseBytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  const char* words[] = {"G01", "R12", "E05", " 23456789.123", "  -1234.567 8", "\n", "C07", "  0.000", "S1C"};
  while (s.size() < textBytes) s += words[rng() % 9];
  for (size_t i = 0; i < noiseBytes; ++i) s += static_cast<char>(rng());
  while (s.size() < 2 * textBytes + noiseBytes) s += words[rng() % 9];
  return s;
}

// compress -d of a file: its status and output. It is the reference for every case, including
// its own -b9 output once the 9-bit table is full, which it rejects as corrupt.
struct Reference {
  bool ok;
  std::string out;
};
Reference referenceDecode(const std::filesystem::path& z, const std::filesystem::path& out) {
  int rc = std::system(("compress -d -c " + z.string() + " > " + out.string() + " 2>/dev/null").c_str());
  return {rc == 0, kavro::testing::ReadFileText(out)};
}

TEST(FenrikTest, AgreesWithCompressAtEveryMaxBits) {
  if (!haveCompress()) GTEST_SKIP() << "compress (ncompress) not installed";
  kavro::testing::TempDir dir;
  struct Input {
    const char* name;
    std::string data;
  };
  const Input inputs[] = {{"small text", mixedData(300, 0, 5)}, {"text, noise, text", mixedData(400000, 300000, 7)}};
  int bothFailed = 0;
  for (const auto& in : inputs) {
    kavro::testing::WriteFileText(dir / "in", in.data);
    for (int bits = 9; bits <= 16; ++bits) {
      SCOPED_TRACE(std::string(in.name) + " -b" + std::to_string(bits));
      std::string z = runCapture("compress -c -b" + std::to_string(bits) + " " + (dir / "in").string());
      ASSERT_GT(z.size(), 3u);
      ASSERT_EQ(static_cast<unsigned char>(z[2]) & 0x1F, bits);
      kavro::testing::WriteFileText(dir / "in.Z", z);
      Reference ref = referenceDecode(dir / "in.Z", dir / "ref");
      if (ref.ok) {
        ASSERT_TRUE(ref.out == in.data);
      }
      // Whole reads, reads of odd sizes (as from a pipe) and small output requests all agree.
      for (size_t step : {size_t{SIZE_MAX}, size_t{777}}) {
        Decoded d = decode(z, step, step == SIZE_MAX ? 100000 : 1000);
        if (ref.ok) {
          EXPECT_EQ(d.fault, Fault::None) << d.err;
          EXPECT_TRUE(d.out == in.data);
        } else {
          EXPECT_EQ(d.err, "fenrik: Corrupt input ");
          ++bothFailed;
        }
      }
    }
  }
  // Only the full 9-bit table trips compress itself (once per read pattern).
  EXPECT_EQ(bothFailed, 2);
}

TEST(FenrikTest, AgreesWithCompressOnRealFiles) {
  const char* files[] = {"compressed/badg0440.16o.Z", "compressed/ac660270.18o.Z", "crinex1/tlse0440.16d.Z",
                         "compressed/sample.crx.Z"};
  if (!haveCompress()) GTEST_SKIP() << "compress (ncompress) not installed";
  kavro::testing::TempDir dir;
  for (const char* f : files) {
    SCOPED_TRACE(f);
    auto path = kavro::testing::DataFile(f);
    KAVRO_REQUIRE_DATA(path);
    Decoded d = decode(kavro::testing::ReadFileText(path));
    EXPECT_EQ(d.fault, Fault::None) << d.err;
    Reference ref = referenceDecode(path, dir / "ref");
    ASSERT_TRUE(ref.ok);
    EXPECT_EQ(d.out.size(), ref.out.size());
    EXPECT_TRUE(d.out == ref.out);
  }
}

TEST(FenrikTest, Failures) {
  // A valid stream to damage: "ab" compressed with 16 bits in block mode.
  std::string ok = std::string("\x1f\x9d\x90", 3) + std::string("\x61\xc4\x00", 3);
  ASSERT_EQ(decode(ok).out, "ab");
  struct Case {
    const char* name;
    std::string in;
    Fault fault;
    std::string err;
  };
  const Case cases[] = {
      {"empty source", "", Fault::Empty, "EOF"},
      {"wrong magic", "\x1f\x8b\x08rest", Fault::BadMagic, "fenrik: Bad magic number "},
      {"one byte", "\x1f", Fault::BadMagic, "fenrik: Bad magic number "},
      {"17 bits", std::string("\x1f\x9d\x91\x61\x00", 5), Fault::MaxBits, "fenrik: maxbits exceeded "},
      // First code 0x100 (the clear code) is not a byte.
      {"first code above 255", std::string("\x1f\x9d\x90\x00\x01\x00", 6), Fault::FirstCode,
       "fenrik: Other error :-( "},
      // Second code 0x1FF when the next free entry is 257.
      {"code past the table", std::string("\x1f\x9d\x90\x61\xfe\x03\x00", 7), Fault::Corrupt, "fenrik: Corrupt input "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.in);
    EXPECT_EQ(d.fault, c.fault);
    EXPECT_EQ(d.err, c.err);
  }
}

TEST(FenrikTest, ShortStreams) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"header only", std::string("\x1f\x9d\x90", 3), ""},
      // The missing flag byte counts as zero: maxbits 0, nothing to decode.
      {"two magic bytes", std::string("\x1f\x9d", 2), ""},
      {"one code", std::string("\x1f\x9d\x90\x41\x00", 5), "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.in);
    EXPECT_EQ(d.fault, Fault::None) << d.err;
    EXPECT_EQ(d.out, c.want);
  }
}

TEST(FenrikTest, RefillFailureNamesTheRead) {
  if (!haveCompress()) GTEST_SKIP() << "compress (ncompress) not installed";
  kavro::testing::TempDir dir;
  kavro::testing::WriteFileText(dir / "in", mixedData(100000, 0, 3));
  std::string z = runCapture("compress -c " + (dir / "in").string());
  // The source fails once the first 9,000 bytes are delivered.
  MemInput in(z.substr(0, 9000), SIZE_MAX, true);
  Decoded d = decode(in);
  EXPECT_EQ(d.fault, Fault::Refill);
  EXPECT_EQ(d.err.rfind("rsize(0), insize(", 0), 0u) << d.err;
  EXPECT_NE(d.err.find(") len(inbuf)- iBufSize(64): read failed"), std::string::npos) << d.err;
  EXPECT_FALSE(d.out.empty());
}

}  // namespace
}  // namespace kavro::fenrik

namespace kavro::fenrik {
namespace {

TEST(FenrikTest, FuzzFindingsFailCleanly) {
  auto dir = kavro::testing::FixtureFile("fenrik");
  ASSERT_TRUE(std::filesystem::exists(dir));
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().rfind("fenrik_lzw-", 0) != 0) continue;
    SCOPED_TRACE(e.path().filename().string());
    Decoded d = decode(kavro::testing::ReadFileText(e.path()));
    if (d.fault != Fault::None) {
      EXPECT_FALSE(d.err.empty());
    }
  }
}

}  // namespace
}  // namespace kavro::fenrik
