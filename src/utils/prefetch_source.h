#pragma once
// A byte source whose reads run on a thread of their own, a few chunks ahead of the caller, so
// that decompression overlaps with the parsing of the text it has already produced.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/error.h"
#include "utils/byte_source.h"

namespace kavro::utils {

class PrefetchSource : public ByteSource {
 public:
  /// Takes src over and starts reading it at once, chunk bytes at a time, at most depth chunks
  /// ahead of Read().
  explicit PrefetchSource(std::unique_ptr<ByteSource> src, size_t chunk = 64 * 1024, size_t depth = 4);
  /// Stops the reading thread (after the read it is in) and joins it.
  ~PrefetchSource() override;
  PrefetchSource(const PrefetchSource&) = delete;
  PrefetchSource& operator=(const PrefetchSource&) = delete;

  /// The bytes in the order src gave them; src's error once the bytes before it are handed out.
  Result<size_t> Read(char* buf, size_t n) override;

 private:
  struct Slot {
    std::unique_ptr<char[]> data;  // chunk bytes, left uninitialised until read into
    size_t len = 0;
    std::optional<Error> err;  // src failed after the len bytes of this slot
    bool last = false;         // src ended (or failed) after this slot
  };

  void produce();

  std::unique_ptr<ByteSource> src_;
  size_t chunk_;
  std::vector<Slot> slots_;
  std::mutex mu_;
  std::condition_variable cv_;
  size_t filled_ = 0;    // slots handed over by the reading thread, in total
  size_t consumed_ = 0;  // slots given back by Read(), in total
  bool stop_ = false;
  size_t pos_ = 0;     // read position in the current slot (consumed_ % depth)
  bool done_ = false;  // the last slot was read out
  std::thread worker_;
};

}  // namespace kavro::utils
