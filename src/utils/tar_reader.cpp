/*
 * Reads tar archives member by member from a ByteSource. Next drains what the previous member
 * left, reads 512-byte header blocks and checks their checksum. It folds GNU long-name ('L', 'K')
 * and pax ('x') records into the header of the member that follows, and installs a MemberSource
 * bounded to that member's content. Member returns that source, and NewCompressedTarFileScanner
 * wraps it in a line scanner. Any failure, end of archive included, is stored and returned again
 * by every later Next; NewTarFileReader picks a gzip or bzip2 decompressor by file name and gives
 * the reader ownership of it.
 */
#include "utils/tar_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "utils/decompress.h"

namespace kavro::utils {

namespace {

constexpr size_t kBlock = 512;
// Long names and pax records are held in memory: a bigger one is a damaged or hostile archive.
constexpr std::int64_t kMaxSpecialFile = 1 << 20;

const Error& errHeader() {
  static const Error e("tar archive: invalid header", ErrCode::Format);
  return e;
}
const Error& errFieldTooLong() {
  static const Error e("tar archive: header field too long", ErrCode::Format);
  return e;
}

// The text up to the first NUL, or all n bytes when the field is full and has none.
std::string_view cString(const char* p, size_t n) {
  const void* z = std::memchr(p, '\0', n);
  return {p, z ? static_cast<size_t>(static_cast<const char*>(z) - p) : n};
}

/// An octal field (blanks and NULs around it), or a base-256 one (top bit of the first byte).
std::optional<std::int64_t> parseNumeric(const char* p, size_t n) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  // Base 256: the low six bits of the first byte and all following bytes form a big-endian number.
  if (n > 0 && (u[0] & 0x80)) {
    if (u[0] & 0x40) return std::nullopt;  // negative
    std::uint64_t v = u[0] & 0x3F;
    for (size_t i = 1; i < n; ++i) {
      // Any bit at position 55 or above would be pushed past 63 bits by the next 8-bit shift, so
      // the value is refused.
      if (v >> 55) return std::nullopt;
      v = v << 8 | u[i];
    }
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  size_t i = 0, e = n;
  while (i < e && (p[i] == ' ' || p[i] == '\0')) ++i;
  while (e > i && (p[e - 1] == ' ' || p[e - 1] == '\0')) --e;
  // An all-blank field reads as 0; for example, 0000644 followed by a blank and a NUL reads as
  // 420.
  if (i == e) return 0;
  std::int64_t v = 0;
  for (; i < e; ++i) {
    if (p[i] < '0' || p[i] > '7') return std::nullopt;
    if (v > (INT64_MAX >> 3)) return std::nullopt;
    v = v * 8 + (p[i] - '0');
  }
  return v;
}

bool checksumOk(const char* b) {
  auto want = parseNumeric(b + 148, 8);
  if (!want) return false;
  std::int64_t u = 0, s = 0;  // old writers summed signed bytes
  for (size_t i = 0; i < kBlock; ++i) {
    // The checksum field itself counts as eight blanks, and the stored value may match either the
    // unsigned or the signed byte sum.
    char c = (i >= 148 && i < 156) ? ' ' : b[i];
    u += static_cast<unsigned char>(c);
    s += static_cast<signed char>(c);
  }
  return *want == u || *want == s;
}

/// "path" and "size" of pax records "LEN key=value\n".
Status parsePax(std::string_view data, std::optional<std::string>& path, std::optional<std::int64_t>& size) {
  while (!data.empty()) {
    size_t sp = data.find(' ');
    // LEN counts the whole record: its digits, the blank, key=value and the newline. For example,
    // "12 path=a/b" plus its newline is 12 bytes, and rec becomes "path=a/b".
    if (sp == std::string_view::npos || sp == 0) return Fail(errHeader());
    size_t len = 0;
    for (size_t i = 0; i < sp; ++i) {
      // Stopping once len exceeds the data keeps the decimal from overflowing; such a length is
      // refused below anyway.
      if (data[i] < '0' || data[i] > '9' || len > data.size()) return Fail(errHeader());
      len = len * 10 + static_cast<size_t>(data[i] - '0');
    }
    if (len <= sp + 1 || len > data.size() || data[len - 1] != '\n') return Fail(errHeader());
    std::string_view rec = data.substr(sp + 1, len - sp - 2);
    size_t eq = rec.find('=');
    if (eq == std::string_view::npos) return Fail(errHeader());
    std::string_view key = rec.substr(0, eq), val = rec.substr(eq + 1);
    // A later record with the same key replaces an earlier one.
    if (key == "path") path = std::string(val);
    if (key == "size") {
      std::int64_t v = 0;
      if (val.empty()) return Fail(errHeader());
      for (char c : val) {
        if (c < '0' || c > '9' || v > (INT64_MAX - 9) / 10) return Fail(errHeader());
        v = v * 10 + (c - '0');
      }
      size = v;
    }
    data.remove_prefix(len);
  }
  return {};
}

}  // namespace

class TarReader::MemberSource : public ByteSource {
 public:
  // Content is followed by zero padding up to a block boundary: size 1000 gives 1000 % 512 = 488
  // and padding 24, ending at 1024.
  MemberSource(ByteSource& src, std::int64_t size) : src_(src), left_(size), pad_((kBlock - size % kBlock) % kBlock) {}
  Result<size_t> Read(char* buf, size_t n) override {
    // Reads are capped at the content left, so a reader never sees the padding or the next header;
    // a source that ends early is a cut archive.
    if (left_ == 0) return 0;
    auto r = src_.Read(buf, static_cast<size_t>(std::min<std::int64_t>(left_, static_cast<std::int64_t>(n))));
    if (!r) return r;
    if (*r == 0) return Fail(ErrUnexpectedEOF());
    left_ -= static_cast<std::int64_t>(*r);
    return r;
  }
  /// Reads what is left of the content and the padding to the next block.
  Status Drain() {
    char buf[64 * 1024];
    std::int64_t rest = left_ + pad_;
    while (rest > 0) {
      auto r = src_.Read(buf, static_cast<size_t>(std::min<std::int64_t>(rest, sizeof buf)));
      if (!r) return Fail(r.error());
      if (*r == 0) return Fail(ErrUnexpectedEOF());
      rest -= static_cast<std::int64_t>(*r);
    }
    left_ = pad_ = 0;
    return {};
  }

 private:
  ByteSource& src_;
  std::int64_t left_;
  std::int64_t pad_;
};

TarReader::TarReader(ByteSource& src, std::unique_ptr<ByteSource> owned) : src_(&src), owned_(std::move(owned)) {}
TarReader::~TarReader() = default;

ByteSource& TarReader::Member() {
  // Before any member has been opened, the caller gets an empty source of size 0 that reads
  // nothing.
  if (!member_) member_ = std::make_unique<MemberSource>(*src_, 0);
  return *member_;
}

// Draining puts the source at the next header block; the member is dropped even when draining
// fails.
Status TarReader::skipRest() {
  if (!member_) return {};
  auto st = member_->Drain();
  member_.reset();
  return st;
}

Result<TarHeader> TarReader::Next() {
  // Errors are sticky: after any failure, ErrEOF included, each call repeats it without reading.
  if (err_) return Fail(*err_);
  auto fail = [&](const Error& e) -> Result<TarHeader> {
    err_ = e;
    return Fail(e);
  };
  if (auto st = skipRest(); !st) return fail(st.error());

  std::optional<std::string> longName, paxPath;
  std::optional<std::int64_t> paxSize;
  char b[kBlock];
  for (;;) {
    auto r = ReadFull(*src_, b, kBlock);
    if (!r) return fail(r.error());
    if (*r == 0) return fail(ErrEOF());
    if (*r < kBlock) return fail(ErrUnexpectedEOF());
    if (std::all_of(b, b + kBlock, [](char c) { return c == 0; })) {
      // End of archive: two zero blocks, or one at the very end.
      auto r2 = ReadFull(*src_, b, kBlock);
      if (!r2) return fail(r2.error());
      // A zero block followed by the end of input or by a second zero block ends the archive. A
      // partial block after it is a cut archive, and any other data is a damaged header.
      if (*r2 == 0 || (*r2 == kBlock && std::all_of(b, b + kBlock, [](char c) { return c == 0; })))
        return fail(ErrEOF());
      if (*r2 < kBlock) return fail(ErrUnexpectedEOF());
      return fail(errHeader());
    }
    if (!checksumOk(b)) return fail(errHeader());
    auto size = parseNumeric(b + 124, 12);
    if (!size) return fail(errHeader());
    TarHeader h;
    h.Typeflag = b[156];
    h.Size = *size;
    std::string_view magic(b + 257, 6), version(b + 263, 2);
    std::string_view name = cString(b, 100);
    // Only ustar version 00 keeps a directory prefix in bytes 345-499, joined to the name with a
    // slash.
    if (magic == std::string_view("ustar\0", 6) && version == "00") {
      std::string_view prefix = cString(b + 345, 155);
      h.Name = prefix.empty() ? std::string(name) : std::string(prefix) + "/" + std::string(name);
    } else {
      h.Name = std::string(name);  // GNU and old archives keep other data where ustar has its prefix
    }

    if (h.Typeflag == 'L' || h.Typeflag == 'K' || h.Typeflag == 'x') {
      // These records are read whole into memory, bounded by kMaxSpecialFile, and drained to their
      // block boundary before the next header.
      if (h.Size > kMaxSpecialFile) return fail(errFieldTooLong());
      std::string data(static_cast<size_t>(h.Size), '\0');
      MemberSource body(*src_, h.Size);
      auto got = ReadFull(body, data.data(), data.size());
      if (!got) return fail(got.error());
      if (auto st = body.Drain(); !st) return fail(st.error());
      // A 'K' record (a long link name) is read and dropped; 'L' sets the name of the next member,
      // up to its first NUL.
      if (h.Typeflag == 'L') longName = std::string(cString(data.data(), data.size()));
      if (h.Typeflag == 'x') {
        if (auto st = parsePax(data, paxPath, paxSize); !st) return fail(st.error());
      }
      continue;  // these describe the member that follows
    }
    if (longName) h.Name = *longName;
    // A pax path wins over a GNU long name, and a pax size over the header's size field.
    if (paxPath) h.Name = *paxPath;
    if (paxSize) h.Size = *paxSize;
    // A NUL type means a regular file, or a directory when the name ends with a slash.
    if (h.Typeflag == '\0') h.Typeflag = (!h.Name.empty() && h.Name.back() == '/') ? '5' : '0';
    // Only regular files and pax global headers carry content a reader may take.
    std::int64_t content = h.Size;
    // Link, device, directory and FIFO types get no readable content, so the next header is read
    // directly after this one; h.Size keeps the stated size.
    if (h.Typeflag == '1' || h.Typeflag == '2' || h.Typeflag == '3' || h.Typeflag == '4' || h.Typeflag == '5' ||
        h.Typeflag == '6')
      content = 0;
    member_ = std::make_unique<MemberSource>(*src_, content);
    return h;
  }
}

Result<std::unique_ptr<TarReader>> NewTarFileReader(FileSource& file) {
  const std::string& name = file.Name();
  if (name.ends_with(".tgz") || name.ends_with(".tar.gz")) {
    auto gz = NewGzipSource(file);
    if (!gz) return Fail(gz.error());
    // The reference is taken before the move; moving the unique_ptr leaves the decompressor in
    // place, so src stays valid while the reader owns it.
    ByteSource& src = **gz;
    return std::make_unique<TarReader>(src, std::move(*gz));
  }
  if (name.ends_with(".tbz") || name.ends_with(".tar.bz2")) {
    auto bz = NewBzip2Source(file);
    if (!bz) return Fail(bz.error());
    ByteSource& src = **bz;
    return std::make_unique<TarReader>(src, std::move(*bz));
  }
  // A plain archive reads the file directly and owns nothing.
  return std::make_unique<TarReader>(file);
}

Result<LineScanner> NewCompressedTarFileScanner(TarReader& tar, std::string_view ext) {
  // The scanner reads the current member, so it must be used up before tar.Next is called.
  auto src = NewSourceForKind(tar.Member(), ext);
  if (!src) return Fail(src.error());
  return LineScanner(std::move(*src));
}

}  // namespace kavro::utils
