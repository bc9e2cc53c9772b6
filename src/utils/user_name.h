#pragma once
// The name of the user running the process, for the RUN BY fields of output headers.

#include <string>

namespace kavro::utils {

/// The login name of the effective user; "unknown" when the system cannot tell it.
std::string UserName();

}  // namespace kavro::utils
