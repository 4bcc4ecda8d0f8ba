#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <memory>

#include "app/Main.h"
#include "app/Startup.h"
#include "platform/InstalledFonts.h"

int main(int argc, char *argv[])
{
    // Read while Qt starts up: the window's first font waits for it.
    StartReadingFontConfig();
    QApplication app(argc, argv);
    return RunProgram(app);
}
