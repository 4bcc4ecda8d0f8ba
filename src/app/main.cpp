/*
 * Creates the QApplication, runs the program and returns its exit code.
 */
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <memory>

#include "app/Main.h"
#include "app/Startup.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return RunProgram(app);
}
