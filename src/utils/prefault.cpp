#include "utils/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kavro::utils {

namespace {

// Linux 5.14: populate (prefault) page tables writable.
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;
#endif

}  // namespace

void PopulatePages(void* p, size_t n) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto a = reinterpret_cast<uintptr_t>(p);
  const uintptr_t b = (a + page - 1) & ~(page - 1), e = (a + n) & ~(page - 1);
  // A failure (an older kernel) only leaves the pages to be faulted in one by one.
  if (e > b) (void)::madvise(reinterpret_cast<void*>(b), e - b, kPopulateWrite);
}

}  // namespace kavro::utils
