#pragma once
// The user running the process: the name for the RUN BY fields of output headers, and the home
// folder of the account for the configuration file when HOME is not set.

#include <string>

namespace kavro::utils {

/// The login name of the effective user; "unknown" when the system cannot tell it.
std::string UserName();

/// The home folder of the password entry of the user running the process (its real user id),
/// the folder a login gives as HOME; empty when there is no entry or it names no folder.
std::string AccountHome();

}  // namespace kavro::utils
