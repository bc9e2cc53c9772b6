#pragma once

namespace kavro::cmd {

/// Ends the process with a status after flushing the standard streams, without running static
/// destructors: worker threads may still be alive and must not see their globals torn down.
[[noreturn]] void ExitProcess(int status);

}  // namespace kavro::cmd
