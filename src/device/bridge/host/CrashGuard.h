// A structured exception in the maker's library (an access violation, a bad instruction...) ends
// the host, but first the program is told which operation failed and how.
#pragma once

#include <cstdint>

// Called once, from the exception filter, with the exception's code; it writes the error frame.
using CrashReporter = void (*)(uint32_t exceptionCode);

// Installs the filter. Exceptions the library handles itself never reach it.
void InstallCrashGuard(CrashReporter reporter);
