// A structured exception in the maker's library (an access violation, a bad instruction...) ends
// the host, but first the program is told which operation failed and how.
#pragma once

#include <cstdint>

// Called once, from the exception filter, with the exception's code; it writes the error frame.
// The heap may be what failed: the reporter must not allocate.
using CrashReporter = void (*)(uint32_t exceptionCode);

// Sets the process's error mode (no dialog for a fault, a missing file or a missing disk: there is
// nobody to answer one) and installs the filter. Exceptions the library handles itself never
// reach it.
void InstallCrashGuard(CrashReporter reporter);
// Installs the filter again: a library may install its own while it loads or in any call, and
// the host's must have the last word.
void RenewCrashGuard();
