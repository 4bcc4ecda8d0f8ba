#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

// Where the build puts the shared libraries: CTest names the build folder; run by hand, the
// test program sits in <build>/tests.
inline std::string BuiltLibraryDir()
{
    if (const char *bin = std::getenv("TL310_BINARY_DIR"))
        return std::string(bin) + "/lib";
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    std::string path(exe, static_cast<size_t>(n));
    path = path.substr(0, path.rfind('/'));
    return path.substr(0, path.rfind('/')) + "/lib";
}
