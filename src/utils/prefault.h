#pragma once
// Memory made present ahead of use. A converter that fills tens of megabytes pays for every new
// page on first touch; on virtual machines such a fault can cost tens of microseconds, while
// the kernel fills the same pages in one call for a small part of that.

#include <cstddef>

namespace kavro::utils {

/// Makes the whole pages inside [p, p + n) present and writable now; does nothing where the
/// system cannot (before Linux 5.14).
void PopulatePages(void* p, size_t n);

}  // namespace kavro::utils
