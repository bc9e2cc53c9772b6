#pragma once

#include <exception>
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

/// An exception nobody caught ends the run: std::bad_alloc through ExitOutOfMemory; a thread
/// that could not start (ThreadStartError) with "cannot start a thread while <activity>:
/// <cause>"; any other with "internal error while <activity>: <what it says>". One line on
/// standard error, the temporary outputs removed, status 1.
[[noreturn]] void ExitUncaught(std::exception_ptr e);

/// Installs the process's last line of defence: temporary outputs removed on SIGINT, SIGTERM,
/// SIGHUP and SIGQUIT (the signal then ends the process as usual), SIGXFSZ ignored (a write
/// past the file size limit fails as any other), and an exception that escapes a thread ends
/// the run through ExitUncaught.
void InstallExitHandlers();

}  // namespace kavro::cmd
