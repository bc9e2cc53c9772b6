#pragma once

#include <string_view>

namespace kavro::cmd {

/// Ends the process with a status after flushing the standard streams, without running static
/// destructors: worker threads may still be alive and must not see their globals torn down.
[[noreturn]] void ExitProcess(int status);

/// What the run is doing, for the one line written when memory runs out ("reading the
/// observation files"); kept in a fixed buffer, cut at 200 bytes. Set on the main thread.
void SetActivity(std::string_view what);

/// Memory ran out: writes "out of memory while <activity>" to standard error without
/// allocating, removes the temporary output files and ends the process with status 1.
[[noreturn]] void ExitOutOfMemory();

/// Installs the process's last line of defence: temporary outputs removed on SIGINT, SIGTERM,
/// SIGHUP and SIGQUIT (the signal then ends the process as usual), SIGXFSZ ignored (a write
/// past the file size limit fails as any other), and an exception that escapes a
/// thread ends the run through ExitOutOfMemory when it is std::bad_alloc, else after removing
/// the temporaries.
void InstallExitHandlers();

}  // namespace kavro::cmd
