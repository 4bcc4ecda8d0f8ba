// The cause of a failed bridged call as the library's host reported it (an error frame), in the
// operator's words: sBridgeFailed's %3.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

// `code` and `message` as the error frame carried them (device/bridge/README.md gives each
// code's message); the figures (exception code, buffer size, versions) are kept.
QString HostErrorCause(uint32_t code, const std::string &message);
