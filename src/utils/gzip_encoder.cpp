#include "utils/gzip_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>

namespace kavro::utils {

namespace {

// The compressor's output goes through a buffer of this size.
constexpr size_t kOutBuffer = size_t{64} << 10;
// avail_in is 32 bits wide: larger input goes in pieces.
constexpr size_t kInPiece = size_t{1} << 30;

Error zlibError(int rc, const z_stream& zs) {
  if (rc == Z_MEM_ERROR) return Error("gzip: out of memory", ErrCode::Io);
  return Errorf(ErrCode::Io, "gzip: %s", zs.msg != nullptr ? zs.msg : "compression failed");
}

}  // namespace

struct GzipEncoder::Stream {
  z_stream zs{};
  bool finished = false;
  std::unique_ptr<char[]> buf = std::make_unique_for_overwrite<char[]>(kOutBuffer);
  ~Stream() { deflateEnd(&zs); }
};

GzipEncoder::GzipEncoder(std::unique_ptr<Stream> s) : s_(std::move(s)) {}

GzipEncoder::~GzipEncoder() = default;

Result<std::unique_ptr<GzipEncoder>> GzipEncoder::New() {
  auto s = std::make_unique<Stream>();
  // 15 + 16: a 32 KiB window and the gzip wrapper instead of zlib's.
  if (const int rc = deflateInit2(&s->zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY); rc != Z_OK) {
    return Fail(zlibError(rc, s->zs));
  }
  return std::unique_ptr<GzipEncoder>(new GzipEncoder(std::move(s)));
}

Status GzipEncoder::Add(std::string_view in, std::string& out) { return run(in, false, out); }

Status GzipEncoder::Finish(std::string& out) {
  auto st = run({}, true, out);
  s_->finished = true;
  return st;
}

Status GzipEncoder::run(std::string_view in, bool finish, std::string& out) {
  if (s_->finished) return Fail(Error("gzip: the member is already ended", ErrCode::Io));
  z_stream& zs = s_->zs;
  do {
    const size_t piece = std::min(in.size(), kInPiece);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(piece);
    in.remove_prefix(piece);
    const int flush = finish && in.empty() ? Z_FINISH : Z_NO_FLUSH;
    // Until the compressor has taken all of the piece and, to end the member, written its end.
    for (;;) {
      zs.next_out = reinterpret_cast<Bytef*>(s_->buf.get());
      zs.avail_out = static_cast<uInt>(kOutBuffer);
      const int rc = deflate(&zs, flush);
      out.append(s_->buf.get(), kOutBuffer - zs.avail_out);
      if (rc == Z_STREAM_END) break;
      // Z_BUF_ERROR: no progress was possible, which only means it wants more room or input.
      if (rc != Z_OK && rc != Z_BUF_ERROR) return Fail(zlibError(rc, zs));
      if (flush != Z_FINISH && zs.avail_in == 0 && zs.avail_out != 0) break;
    }
  } while (!in.empty());
  return {};
}

}  // namespace kavro::utils
