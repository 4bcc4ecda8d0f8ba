#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "device/DeviceLibrary.h"
#include "threads/HelperThread.h"

class QApplication;
class QWidget;

// The device the program drives: the maker's library when one is installed, else the
// built-in simulated issuer. `error` is set when a library was found but could not be used.
struct DeviceChoice {
    std::unique_ptr<DeviceLibrary> library;
    bool simulated = false;
    QString error;
};

DeviceChoice ChooseDevice(const QString &programDir);
#ifndef _WIN32
struct WineSearch;
// The same, with the places Wine is looked for given (the tests' stand-in installations), and the
// folder the package installs the hosts to (empty: none, for tests on a machine that has it).
DeviceChoice ChooseDevice(const QString &programDir, const WineSearch &wine, const std::string &installedHostDir);
#endif
void InstallFontFallbacks();
// Work the window needs at its first paint that another processor can do meanwhile: Qt's image
// format plugins are found and loaded (the menu bar's first icon asks for them) while the main
// thread builds the window. Ends with the object, which waits for it.
class StartupWarmUp {
  public:
    StartupWarmUp();

  private:
    HelperThread thread_;
};
// Sizes the main window within its screen and centres it there.
void PlaceMainWindow(QWidget &window);
// Sizes both windows within the screen and moves `window` to the right of `beside`, narrowed
// and with `beside` moved left where the pair would not fit; where even the narrowed window
// does not fit beside, it covers the right part of the screen.
// `narrow`, when given, makes `window` narrower where it would not fit beside otherwise.
void PlaceBeside(QWidget &window, QWidget &beside, const std::function<void()> &narrow = {});
class SimulatorWindow;
// The windows of a start, placed and shown, and placed again once the window manager has
// framed them.
void ShowProgramWindows(QWidget &main, SimulatorWindow *simulator);

// The program's run from entry to end: settings, device, window, message loop, shut-down.
int RunProgram(QApplication &app);
