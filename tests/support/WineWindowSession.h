// What the window's tests under wine64 share: the plan to run the x86_64 host on a DLL of the
// build folder, and the card and sector steps of a session, run the same way on every library
// so that two runs can be compared.
#pragma once

#include <QAction>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "app/Main.h"
#include "device/wine/HostPlan.h"

// The plan for `dll` (a file name in the build's library folder) in the prefix <build>/`prefix`.
// When it cannot run here, `skip` says why (the files not built, no wine64).
HostPlan PlanBuiltDll(const std::string &dll, const std::string &prefix, std::string &skip);

// On a connected window: the card 12345 / 张三 / 12.3 / 9 / group 7 written and read back, then
// sector 5's three data blocks written and read back. `act` runs one action; the fields as read
// back are appended to `readBack` (the card's five, then the sector's three).
void CardAndSectorSteps(TfrmMain &w, const std::function<void(QAction *)> &act, std::vector<QString> &readBack);
