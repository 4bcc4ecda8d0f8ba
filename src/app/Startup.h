#pragma once

class QApplication;

// The program's run from entry to end: settings, device, window, message loop, shut-down.
int RunProgram(QApplication &app);
