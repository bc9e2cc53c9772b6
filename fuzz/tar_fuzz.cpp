// libFuzzer target for the tar walker (ustar, GNU long names, pax records) and the members read
// through it as the navigation reader reads them: decompressed by their extension (.gz, .bz2,
// .Z) and split into lines. Besides crashes and sanitizer reports it checks that the archive
// read whole and read in small pieces of varying size gives the same members, contents and
// errors.
//
// The first input byte sets the mode, the rest is the archive:
//  - bit 0: the target writes the right checksum into each header block it can find by
//    walking the archive from the start, so that mutations get past the checksum test;
//  - bit 1: every other member is passed over unread (the walker skips its rest);
//  - bits 2-3: the archive is read as it is (0, 3), or through the gzip (1) or bzip2 (2)
//    decoder, as for .tar.gz and .tar.bz2 archives;
//  - bits 4-7: the largest piece of the piecewise reading.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "finding_check.h"
#include "piecewise_source.h"
#include "same_text.h"
#include "utils/byte_source.h"
#include "utils/decompress.h"
#include "utils/line_scanner.h"
#include "utils/tar_reader.h"

namespace {

using kavro::fuzz::check;

using namespace kavro;

// Enough of every member to compare; a few bytes of .Z or .bz2 expand to far more.
constexpr size_t kMaxMemberText = 1 << 20;

// Octal field as the writer of an archive puts it: digits, then NUL or blank.
int64_t octal(const char* p, size_t n) {
  int64_t v = 0;
  size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) v = v * 8 + (p[i] - '0');
  return v;
}

// Puts the checksum of each header block of a walk from the start into its field.
void fixChecksums(std::string& a) {
  size_t pos = 0;
  while (pos + 512 <= a.size()) {
    char* b = a.data() + pos;
    if (std::string_view(b, 512).find_first_not_of('\0') == std::string_view::npos) break;
    std::fill(b + 148, b + 156, ' ');
    unsigned sum = 0;
    for (size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(b[i]);
    const std::string field = fmt::format("{:06o}", sum & 0777777);
    std::copy(field.begin(), field.end(), b + 148);
    b[154] = '\0';
    const int64_t size = octal(b + 124, 12);
    if (size < 0 || size > static_cast<int64_t>(a.size())) break;
    pos += 512 + static_cast<size_t>((size + 511) / 512 * 512);
  }
}

// The member's content as the navigation reader sees it: lines after decompression by extension.
std::string readMember(utils::TarReader& tar, const std::string& name) {
  std::string_view ext;
  if (const auto dot = name.rfind('.'); dot != std::string::npos && name.find('/', dot) == std::string::npos)
    ext = std::string_view(name).substr(dot);
  auto sc = utils::NewCompressedTarFileScanner(tar, ext);
  if (!sc) return "open: " + sc.error().What() + "\n";
  std::string out;
  while (out.size() < kMaxMemberText && sc->Next()) {
    out += sc->Line();
    out += '\n';
  }
  if (out.size() >= kMaxMemberText) return out.substr(0, kMaxMemberText) + "...\n";
  if (const Error* e = sc->Err()) out += "read: " + e->What() + "\n";
  return out;
}

std::string walk(utils::ByteSource& raw, uint8_t mode) {
  std::unique_ptr<utils::ByteSource> decoded;
  const int wrap = (mode >> 2) & 3;
  if (wrap == 1 || wrap == 2) {
    auto d = wrap == 1 ? utils::NewGzipSource(raw) : utils::NewBzip2Source(raw);
    if (!d) return "wrap: " + d.error().What();
    decoded = std::move(*d);
  }
  utils::TarReader tar(decoded ? *decoded : raw);
  std::string out;
  for (int i = 0;; ++i) {
    auto h = tar.Next();
    if (!h) {
      out += "end: " + h.error().What() + "\n";
      // The walker stays at its error.
      auto again = tar.Next();
      check(!again && again.error().What() == h.error().What());
      break;
    }
    out += fmt::format("member '{}' type {} size {}\n", h->Name, static_cast<int>(h->Typeflag), h->Size);
    check(h->Size >= 0);
    if ((mode & 2) && i % 2 == 1) continue;
    if (h->Typeflag == '0') out += readMember(tar, h->Name);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string archive(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode & 1) fixChecksums(archive);

  utils::MemorySource whole(archive);
  const std::string a = walk(whole, mode);
  fuzz::PiecewiseSource pieces(archive, 1 + (mode >> 4) * 37, static_cast<uint32_t>(size));
  const std::string b = walk(pieces, mode);
  fuzz::CheckSameText(a, b);
  return 0;
}
