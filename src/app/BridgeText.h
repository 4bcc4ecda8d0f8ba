// The operator's words for what went wrong on the way to the maker's library under Wine.
#pragma once

#include <QString>

#include "device/wine/BridgeLibrary.h"

// The whole message of a failed bridged call: the library, the call, the cause with its figure,
// where the host's log is, and that the connection is gone.
QString BridgeFailureText(const BridgeFailure &failure);
// Why the mapped device of a port cannot be opened; empty when it can.
QString PortProblemText(const PortProblem &problem);
