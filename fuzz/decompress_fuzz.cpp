// libFuzzer target for the decompressing byte sources every reader may sit on: gzip (several
// members), bzip2 (several streams) and Unix compress (.Z, through the built-in decoder).
// Besides crashes and sanitizer reports it checks that the bytes and the error do not depend on
// how the compressed input arrives (whole, or in small pieces of varying size) nor on how much
// output each read asks for: a difference would mean lost or repeated bytes.
//
// The first input byte picks the decoder (its value mod 3: gzip, bzip2, .Z) and sets the piece
// and read sizes; the rest is the compressed stream.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "piecewise_source.h"
#include "utils/byte_source.h"
#include "utils/decompress.h"

namespace {

using namespace kavro;

// A few KB can expand to hundreds of MB; enough has been compared by then.
constexpr size_t kMaxOut = 4 << 20;

constexpr std::string_view kKinds[] = {".gz", ".bz2", ".Z"};

struct Outcome {
  std::string out;
  std::string err;
};

Outcome decode(utils::ByteSource& in, std::string_view kind, size_t readSize) {
  Outcome o;
  auto src = utils::NewSourceForKind(in, kind);
  if (!src) {
    o.err = "open: " + src.error().What();
    return o;
  }
  std::string buf(readSize, '\0');
  while (o.out.size() < kMaxOut) {
    auto r = (*src)->Read(buf.data(), buf.size());
    if (!r) {
      o.err = r.error().What();
      break;
    }
    if (*r == 0) break;
    if (*r > buf.size()) std::abort();
    o.out.append(buf.data(), *r);
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string_view kind = kKinds[mode % 3];
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  utils::MemorySource whole{std::string(stream)};
  const Outcome a = decode(whole, kind, 256 * 1024);
  fuzz::PiecewiseSource pieces(stream, 1 + mode / 3, static_cast<uint32_t>(size));
  const Outcome b = decode(pieces, kind, 1 + (mode * 7 + size) % 4099);

  // A cut-off at kMaxOut may fall at different places; compare what both produced.
  const size_t common = std::min(a.out.size(), b.out.size());
  const bool differ = a.out.compare(0, common, b.out, 0, common) != 0;
  if (differ ||
      (a.out.size() < kMaxOut && b.out.size() < kMaxOut && (a.out.size() != b.out.size() || a.err != b.err))) {
    // A finding explains itself: what each reading produced and how it ended.
    std::fprintf(stderr, "%s: whole %zu bytes, err '%s'; in pieces %zu bytes, err '%s'%s\n", std::string(kind).c_str(),
                 a.out.size(), a.err.c_str(), b.out.size(), b.err.c_str(), differ ? "; the bytes differ" : "");
    std::abort();
  }
  return 0;
}
